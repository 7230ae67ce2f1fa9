// Line-of-sight isectors computed by the synchronous service against real
// geometry: heights and normals, transforms, masks, segment extents, the
// hierarchy cache and the service's membership rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/app/taIsectorLOS.h"
#include "host/app/taIsectorService.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgTransform.h"
#include "tests/host/app/taIsectorTestTerrain.h"

using isecttest::HeightField;

namespace {

tbMatrix<double> translate(double x, double y, double z) {
    tbMatrix<double> m;
    m.makeTranslate(x, y, z);
    return m;
}
tbMatrix<double> rotate(double h, double p, double r) {
    tbMatrix<double> m;
    m.makeRotate(h, p, r);
    return m;
}
tbMatrix<double> scale(double x, double y, double z) {
    tbMatrix<double> m;
    m.makeScale(x, y, z);
    return m;
}

// A LOS isector that looks straight down from (x, y, z) over length metres.
tbRefPtr<taIsectorLOS> makeDownward(tgNode* target, double x, double y, double z, double length) {
    tbRefPtr<taIsectorLOS> isector = new taIsectorLOS;
    isector->setTarget(target);
    isector->setPosition(x, y, z);
    // The segment runs along the local +y axis, and a pitch of -90 turns that axis straight down.
    // A distance d along the segment is therefore the world height z - d.
    isector->setRotate(0.0, -90.0, 0.0, false);
    isector->setSegmentRangeExtent(0.0, length);
    return isector;
}

// Members are initialised in declaration order, so root exists before the constructor body adds
// the terrain to it. The field stays beside the graph because the tests ask it for the heights and
// normals they expect from a hit.
struct Scene {
    HeightField field;
    tbRefPtr<tgTransform> root = new tgTransform(nullptr);
    tbRefPtr<tgGeometry> terrain;
    Scene() {
        terrain = field.makeGeometry();
        root->addChild(terrain, -1, ~0u);
    }
};

}  // namespace

// --- heights and normals ------------------------------------------------

struct DownwardCase {
    // Used as the suffix of the generated test name, so GoogleTest needs it to be unique, not
    // empty and made of plain letters and digits.
    const char* name;
    double x, y;
};

// GoogleTest finds this overload through the argument's type and prints the case name in its
// messages instead of the raw bytes of the struct. It has to stay in the same namespace as the
// type.
void PrintTo(const DownwardCase& c, std::ostream* os) { *os << c.name; }

class taIsectorDownwardTest : public ::testing::TestWithParam<DownwardCase> {};

// Points chosen to land inside cells, on a cell diagonal, on a grid vertex
// and on cell edges, where a gap between two triangles would lose the hit.
const DownwardCase kDownwardCases[] = {
    {"cellInterior", 3.3, -7.9}, {"cellDiagonal", 1.25, 1.25},    {"gridVertex", 5.0, 10.0},
    {"verticalEdge", 7.5, 3.1},  {"horizontalEdge", -12.2, 20.0}, {"nearCorner", -49.0, -49.5},
    {"farCorner", 49.9, 49.9},
};

// Takes the expected height and normal from HeightField::surfaceAt, which works on the height
// field directly, and compares them with what the service found in the triangles of the same
// terrain.
TEST_P(taIsectorDownwardTest, hitsHeightFieldWhereExpectedWithTheTrianglesNormal) {
    const DownwardCase& c = GetParam();
    Scene scene;
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> isector = makeDownward(scene.root, c.x, c.y, 100.0, 200.0);
    // Adds the bit to the mode the isector already has instead of replacing that mode. The start
    // is above the terrain, so the reported normal has to point up.
    isector->setMode(isector->getMode() | taIsector::MODE_NORMAL_FACING_START);
    ASSERT_EQ(service->push_back_isector(isector, taIsectorService::MODE_EVERY_FRAME), TB_SUCCESS);
    service->compute();

    double z;
    tbVec3<double> expectedNormal;
    ASSERT_TRUE(scene.field.surfaceAt(c.x, c.y, &z, &expectedNormal));
    tbVec3<double> point;
    tbVec3<float> normal;
    ASSERT_EQ(isector->getHitPoint(&point), 1);
    ASSERT_EQ(isector->getHitNormal(&normal), 1);
    EXPECT_NEAR(point[0], c.x, 1e-9);
    EXPECT_NEAR(point[1], c.y, 1e-9);
    EXPECT_NEAR(point[2], z, 1e-6);
    // On an edge either neighbour's normal is right; both point up.
    if (std::string(c.name) == "cellInterior") {
        EXPECT_NEAR(normal[0], expectedNormal[0], 1e-5);
        EXPECT_NEAR(normal[1], expectedNormal[1], 1e-5);
        EXPECT_NEAR(normal[2], expectedNormal[2], 1e-5);
    }
    EXPECT_NEAR(tbVec3<double>(normal).length(), 1.0, 1e-5);
    EXPECT_GT(normal[2], 0.5f);
    // The fraction is measured from the start of the segment. It starts at z = 100 and is 200
    // long, so a surface at z = 10 would give (100 - 10) / 200 = 0.45.
    double fraction;
    ASSERT_EQ(isector->getHitFraction(&fraction), 1);
    EXPECT_NEAR(fraction, (100.0 - z) / 200.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(points, taIsectorDownwardTest, ::testing::ValuesIn(kDownwardCases),
                         [](const ::testing::TestParamInfo<DownwardCase>& info) { return info.param.name; });

TEST(taIsectorTest, sampledAcrossTheTerrainEveryHeightMatches) {
    Scene scene;
    tbRefPtr<taIsectorService> service = new taIsectorService;
    std::vector<tbRefPtr<taIsectorLOS>> isectors;
    for (int k = 0; k < 400; ++k) {
        // Lays out 20 columns by 20 rows, with small extra terms that keep the samples from lining
        // up exactly. For k = 23, column 3 of row 1, x = -49.3 + 14.73 + 0.007 = -34.563 and y =
        // -49.1 + 4.89 + 0.033 = -44.177. The largest x is 44.123 and the largest y 44.019, so the
        // samples stay on the terrain.
        const double x = -49.3 + (k % 20) * 4.91 + 0.007 * (k / 20), y = -49.1 + (k / 20) * 4.89 + 0.011 * (k % 20);
        isectors.push_back(makeDownward(scene.root, x, y, 60.0, 120.0));
        service->push_back_isector(isectors.back(), taIsectorService::MODE_EVERY_FRAME);
    }
    service->compute();
    // An LOS isector contributes one segment, so the 400 isectors must add up to 400 in this pass.
    EXPECT_EQ(service->getLastNumSegments(), 400u);
    for (const tbRefPtr<taIsectorLOS>& isector : isectors) {
        // The isector's own position supplies x and y for the expected height, so the loop needs
        // no second copy of the sampling formula.
        const tbVec3<double>& p = isector->getPosition();
        double z;
        tbVec3<double> n;
        ASSERT_TRUE(scene.field.surfaceAt(p[0], p[1], &z, &n));
        tbVec3<double> hit;
        ASSERT_EQ(isector->getHitPoint(&hit), 1) << p[0] << ", " << p[1];
        EXPECT_NEAR(hit[2], z, 1e-6) << p[0] << ", " << p[1];
    }
}

TEST(taIsectorTest, normalFacesTheStartOnlyWithModeBit8) {
    Scene scene;
    tbRefPtr<taIsectorService> service = new taIsectorService;
    // From below, looking up: the front faces point away from the segment.
    tbRefPtr<taIsectorLOS> plain = new taIsectorLOS;
    plain->setTarget(scene.root);
    plain->setPosition(3.3, -7.9, -40.0);
    plain->setRotate(0.0, 90.0, 0.0, false);
    plain->setSegmentRangeExtent(0.0, 100.0);
    tbRefPtr<taIsectorLOS> facing = new taIsectorLOS;
    facing->setTarget(scene.root);
    facing->setPosition(3.3, -7.9, -40.0);
    facing->setRotate(0.0, 90.0, 0.0, false);
    facing->setSegmentRangeExtent(0.0, 100.0);
    // This is the one difference between the two isectors: plain keeps its default mode, while
    // target, placement and extent are the same.
    facing->setMode(taIsector::MODE_NORMAL_FACING_START);
    service->push_back_isector(plain, 2);
    service->push_back_isector(facing, 2);
    service->compute();

    tbVec3<float> up, down;
    ASSERT_EQ(plain->getHitNormal(&up), 1);
    ASSERT_EQ(facing->getHitNormal(&down), 1);
    // Plain reports the triangle's own normal, which points up and away from the start below the
    // terrain. Facing reports the same normal turned round towards its start.
    EXPECT_GT(up[2], 0.5f);
    EXPECT_LT(down[2], -0.5f);
    // The x component has to change sign as well, because the normal is negated as a whole and not
    // just mirrored in z.
    EXPECT_FLOAT_EQ(up[0], -down[0]);
}

TEST(taIsectorTest, segmentRunsAlongLocalPlusYOfThePlacement) {
    // A wall facing south at y = 30: heading 0 looks north (+y) and hits it,
    // heading 90 looks west (-x) and misses it, heading 180 looks south.
    tbRefPtr<tgGeometry> wall = new tgGeometry(nullptr);
    wall->setVertices({{-50, 30, -10}, {50, 30, -10}, {50, 30, 10}, {-50, 30, 10}});
    // Two triangles share the diagonal from vertex 0 to vertex 2 and together cover the rectangle
    // from x = -50 to 50 and z = -10 to 10.
    wall->setIndices({0, 2, 1, 0, 3, 2});
    tbRefPtr<taIsectorService> service = new taIsectorService;
    struct Aim {
        double heading;
        bool hits;
    };
    for (const Aim aim : {Aim{0.0, true}, Aim{90.0, false}, Aim{180.0, false}, Aim{20.0, true}}) {
        tbRefPtr<taIsectorLOS> isector = new taIsectorLOS;
        // The target is the geometry itself, with no group or transform above it, so its vertices
        // are already world coordinates.
        isector->setTarget(wall);
        isector->setPosition(0.0, 0.0, 0.0);
        isector->setRotate(aim.heading, 0.0, 0.0, false);
        isector->setSegmentRangeExtent(0.0, 100.0);
        // MODE_ONCE makes the service let go of the isector after the compute below, so the next
        // aim starts with an empty service.
        service->push_back_isector(isector, taIsectorService::MODE_ONCE);
        service->compute();
        tbVec3<double> hit;
        EXPECT_EQ(isector->getHitPoint(&hit), aim.hits ? 1 : 0) << aim.heading;
        // At y = 30 the hit's x is -30 * tan(heading). Heading 20 gives about -10.92, well inside
        // the wall, and heading 0 gives 0.
        if (aim.hits) {
            EXPECT_NEAR(hit[1], 30.0, 1e-9);
            // Positive heading turns +y towards -x.
            EXPECT_NEAR(hit[0], -30.0 * std::tan(aim.heading * tbMath<double>::DEG2RAD), 1e-9);
        }
    }
}

// Compares the segment with the placement matrix before each compute and the hit with the wall
// after it, so an error in following the placement can be told from an error in the intersection.
TEST(taIsectorTest, aReaimedIsectorsSegmentFollowsEveryNewPlacement) {
    // One isector turned and moved again and again (the same angles twice
    // in a row, back to earlier ones, roll too): its segment is always the
    // placement matrix's (0, start, 0) to (0, end, 0), and its hits follow.
    tbRefPtr<tgGeometry> wall = new tgGeometry(nullptr);
    wall->setVertices({{-50, 30, -10}, {50, 30, -10}, {50, 30, 10}, {-50, 30, 10}});
    wall->setIndices({0, 2, 1, 0, 3, 2});
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> isector = new taIsectorLOS;
    isector->setTarget(wall);
    // Starting at 2 instead of 0 means that both ends depend on the rotation, so an old direction
    // shows at the start as well as at the end.
    isector->setSegmentRangeExtent(2.0, 100.0);
    service->push_back_isector(isector, taIsectorService::MODE_EVERY_FRAME);
    struct Placement {
        double x, heading, pitch, roll;
        bool hits;
    };
    // Row 2 repeats row 1, row 4 moves without turning and row 6 goes back to the first placement,
    // so a direction or position kept too long would show. With pitch -80 the segment advances
    // just 100 * cos(80 deg), about 17.4, along y and stops short of the wall at 30.
    const Placement placements[] = {{0.0, 0.0, 0.0, 0.0, true},    {0.0, 0.0, 0.0, 0.0, true},
                                    {0.0, 90.0, 0.0, 0.0, false},  {5.0, 90.0, 0.0, 0.0, false},
                                    {5.0, 10.0, 5.0, 30.0, true},  {0.0, 0.0, 0.0, 0.0, true},
                                    {0.0, 0.0, -80.0, 0.0, false}, {-3.0, -20.0, 2.0, -45.0, true}};
    for (const Placement& p : placements) {
        isector->setPosition(p.x, 0.0, 0.0);
        isector->setRotate(p.heading, p.pitch, p.roll, false);
        tbVec3<double> start, end;
        // Asked for before compute runs: the world segment follows from the placement and extent
        // alone and does not wait for the service.
        ASSERT_TRUE(isector->getWorldSegment(&start, &end));
        const tbMatrix<double> placement = isector->getPlacementMatrix();
        const tbVec3<double> expectedStart = placement.transformPoint(tbVec3<double>(0.0, 2.0, 0.0));
        const tbVec3<double> expectedEnd = placement.transformPoint(tbVec3<double>(0.0, 100.0, 0.0));
        for (int a = 0; a < 3; ++a) {
            // Compared exactly, without a tolerance. Working out the segment by another formula
            // that rounds differently would fail here even if it were equally accurate.
            EXPECT_EQ(start[a], expectedStart[a]) << p.heading << " " << p.pitch << " " << p.roll;
            EXPECT_EQ(end[a], expectedEnd[a]) << p.heading << " " << p.pitch << " " << p.roll;
        }
        service->compute();
        tbVec3<double> hit;
        EXPECT_EQ(isector->getHitPoint(&hit), p.hits ? 1 : 0) << p.heading << " " << p.pitch;
        // The wall is a plane of constant y, so y is 30 for each hit whatever the heading, pitch
        // or roll.
        if (p.hits) {
            EXPECT_NEAR(hit[1], 30.0, 1e-9);
        }
    }
}

// --- extent and nearest hit ----------------------------------------------

struct ExtentCase {
    const char* name;
    // Distances along the segment, not heights. The isector is at z = 50 looking down, so a
    // distance d is the height 50 - d: the range 35 to 100 starts at z = 15, between the two
    // plates.
    double start, end;
    bool hits;
    double expectedZ;  // when it hits
};

void PrintTo(const ExtentCase& c, std::ostream* os) { *os << c.name; }

class taIsectorExtentTest : public ::testing::TestWithParam<ExtentCase> {};

// Plates at z = 20 and z = 10 below an isector at z = 50 looking down.
const ExtentCase kExtentCases[] = {
    {"tooShort", 0.0, 25.0, false, 0.0},
    {"reachesUpperPlate", 0.0, 35.0, true, 20.0},
    {"bothInReachNearestWins", 0.0, 100.0, true, 20.0},
    {"startsBelowUpperPlate", 35.0, 100.0, true, 10.0},
    {"backwardsFromBelow", 45.0, 0.0, true, 10.0},
    {"empty", 10.0, 10.0, false, 0.0},
};

// A start greater than the end is allowed and reverses the segment: 45 to 0 runs up from z = 5 to
// z = 50 and meets the plate at 10 first. Nearest therefore means nearest to the segment's start,
// not to the isector's position. Equal values give a segment without length, which hits nothing.
TEST_P(taIsectorExtentTest, hitsTheNearestSurfaceWithinTheExtentOnly) {
    const ExtentCase& c = GetParam();
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    root->addChild(isecttest::makePlate(5.0, 20.0), -1, ~0u);
    root->addChild(isecttest::makePlate(5.0, 10.0), -1, ~0u);
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> isector = makeDownward(root, 0.3, 0.2, 50.0, 1.0);
    // Replaces the extent that makeDownward set, while the position and the downward aim stay as
    // they are.
    isector->setSegmentRangeExtent(c.start, c.end);
    service->push_back_isector(isector, 2);
    service->compute();
    // Filled with a value that no case expects as a height, so the miss branch can tell whether
    // getHitPoint wrote to it.
    tbVec3<double> hit(7.0, 7.0, 7.0);
    ASSERT_EQ(isector->getHitPoint(&hit), c.hits ? 1 : 0);
    if (c.hits)
        EXPECT_NEAR(hit[2], c.expectedZ, 1e-9);
    else
        EXPECT_EQ(hit, tbVec3<double>(7.0, 7.0, 7.0));  // untouched without a hit
}

INSTANTIATE_TEST_SUITE_P(extents, taIsectorExtentTest, ::testing::ValuesIn(kExtentCases),
                         [](const ::testing::TestParamInfo<ExtentCase>& info) { return info.param.name; });

TEST(taIsectorTest, aHitIsClearedWhenTheSegmentNoLongerReaches) {
    Scene scene;
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> isector = makeDownward(scene.root, 0.0, 0.0, 100.0, 200.0);
    service->push_back_isector(isector, 2);
    service->compute();
    // Passing null asks just for the number of hits. This first hit is needed so that the miss
    // below has something to clear.
    ASSERT_EQ(isector->getHitPoint(nullptr), 1);
    isector->setPosition(500.0, 0.0, 100.0);  // off the terrain
    service->compute();
    EXPECT_EQ(isector->getHitPoint(nullptr), 0);
    EXPECT_EQ(isector->getHitNormal(nullptr), 0);
    // A miss counts as a result too. The count therefore tells an isector computed without a hit
    // from one that has not been computed yet.
    EXPECT_EQ(isector->getResultCount(), 2u);
}

// --- transforms ------------------------------------------------------------

TEST(taIsectorTest, transformedGeometryIsHitAtItsTransformedPlace) {
    // terrain -> rotate heading 30 -> translate (1000, -200, 50).
    Scene scene;
    tbRefPtr<tgTransform> place = new tgTransform(nullptr);
    // The product applies its left factor first: the terrain turns about its own origin and is
    // then moved. In the other order the offset would be turned as well and the terrain would end
    // up elsewhere.
    place->setMatrixAffine(rotate(30.0, 0.0, 0.0) * translate(1000.0, -200.0, 50.0));
    // The terrain now has two parents, scene.root and place. The isectors aim at world, which
    // leads to it through place, so the untransformed path must not contribute.
    place->addChild(scene.terrain, -1, ~0u);
    tbRefPtr<tgNode> world = new tgNode(nullptr);
    world->addChild(place, -1, ~0u);

    tbRefPtr<taIsectorService> service = new taIsectorService;
    const tbMatrix<double> worldToLocal = place->getMatrixAffine().getInverse();
    for (const tbVec3<double> local : {tbVec3<double>(3.3, -7.9, 0.0), tbVec3<double>(-31.0, 22.0, 0.0)}) {
        // Only x and y of this point are used. They say where to stand above the terrain so that
        // the ray comes down near the chosen local point.
        const tbVec3<double> above = place->getMatrixAffine().transformPoint(local);
        tbRefPtr<taIsectorLOS> isector = makeDownward(world, above[0], above[1], 500.0, 1000.0);
        isector->setMode(taIsector::MODE_NORMAL_FACING_START);
        service->push_back_isector(isector, taIsectorService::MODE_ONCE);
        service->compute();

        double z;
        tbVec3<double> localNormal;
        // The z passed in does not matter here: the matrix is a heading and a move, so x and y do
        // not depend on z. The result is the local point again, apart from rounding.
        const tbVec3<double> back = worldToLocal.transformPoint(tbVec3<double>(above[0], above[1], 0.0));
        ASSERT_TRUE(scene.field.surfaceAt(back[0], back[1], &z, &localNormal));
        tbVec3<double> hit;
        tbVec3<float> normal;
        ASSERT_EQ(isector->getHitPoint(&hit), 1);
        ASSERT_EQ(isector->getHitNormal(&normal), 1);
        EXPECT_NEAR(hit[0], above[0], 1e-9);
        EXPECT_NEAR(hit[1], above[1], 1e-9);
        EXPECT_NEAR(hit[2], z + 50.0, 1e-6);
        // transformVector leaves out the translation, as a direction must not be moved. The
        // rotation matrix can be used on the normal directly because a pure rotation is its own
        // inverse transpose.
        const tbVec3<double> expected = rotate(30.0, 0.0, 0.0).transformVector(localNormal);
        EXPECT_NEAR(normal[0], expected[0], 1e-5);
        EXPECT_NEAR(normal[1], expected[1], 1e-5);
        EXPECT_NEAR(normal[2], expected[2], 1e-5);
    }
    // Not where the untransformed terrain would be.
    tbRefPtr<taIsectorLOS> origin = makeDownward(world, 0.0, 0.0, 500.0, 1000.0);
    // World (0, 0) is about 1020 units from where the terrain's origin was moved to, so a hit here
    // could come only from ignoring the transform.
    service->push_back_isector(origin, taIsectorService::MODE_ONCE);
    service->compute();
    EXPECT_EQ(origin->getHitPoint(nullptr), 0);
}

TEST(taIsectorTest, nestedTransformsApplyTheChildsMatrixFirst) {
    // A plate of half-size 1 at z = 1, scaled (10, 10, 3) by the inner node,
    // then moved by (100, 0, 5) by the outer node: it covers x in [90, 110]
    // at z = 8. Applied the other way round it would sit at x in [990, 1010].
    tbRefPtr<tgTransform> outer = new tgTransform(nullptr);
    outer->setMatrixAffine(translate(100.0, 0.0, 5.0));
    tbRefPtr<tgTransform> inner = new tgTransform(nullptr);
    inner->setMatrixAffine(scale(10.0, 10.0, 3.0));
    inner->addChild(isecttest::makePlate(1.0, 1.0), -1, ~0u);
    outer->addChild(inner, -1, ~0u);

    tbRefPtr<taIsectorService> service = new taIsectorService;
    // (108, 9) goes back to (0.8, 0.9) on the plate of half-size 1, close to its edge, so both the
    // scale and the move have to be right. The height is 1 * 3 + 5 = 8.
    tbRefPtr<taIsectorLOS> inside = makeDownward(outer, 108.0, 9.0, 50.0, 100.0);
    // x = 1000 is the middle of the place the plate would take with the matrices in the wrong
    // order, so a hit here would give that mistake away.
    tbRefPtr<taIsectorLOS> outside = makeDownward(outer, 1000.0, 0.0, 50.0, 100.0);
    service->push_back_isector(inside, 2);
    service->push_back_isector(outside, 2);
    service->compute();
    tbVec3<double> hit;
    ASSERT_EQ(inside->getHitPoint(&hit), 1);
    EXPECT_NEAR(hit[2], 8.0, 1e-9);
    EXPECT_EQ(outside->getHitPoint(nullptr), 0);
}

namespace {
// A transform of a module whose class was shut down: its class type is gone
// while the node stays in the scene (a light lobe after the module's shutdown).
class TypelessTransform : public tgTransform {
public:
    TypelessTransform() : tgTransform(nullptr) {}
    // The walk through the graph gets null when it asks this node for its class type. It must
    // neither follow that pointer nor need it to find the node's matrix.
    tbClassType* getClassType() const override { return nullptr; }
};
}  // namespace

// A walk that treated the node as a plain group would still reach the plate but lose the move by
// (100, 0, 5). One isector stands over the moved plate and one over the place it would have
// without the move, so both halves of that mistake show.
TEST(taIsectorTest, aNodeWhoseClassTypeIsGoneIsWalkedAndStillPlacesItsChildren) {
    tbRefPtr<tgTransform> place = new TypelessTransform;
    place->setMatrixAffine(translate(100.0, 0.0, 5.0));
    place->addChild(isecttest::makePlate(10.0, 1.0), -1, ~0u);
    tbRefPtr<tgNode> world = new tgNode(nullptr);
    world->addChild(place, -1, ~0u);

    tbRefPtr<taIsectorService> service = new taIsectorService;
    // The moved plate covers x from 90 to 110 at z = 1 + 5 = 6.
    tbRefPtr<taIsectorLOS> above = makeDownward(world, 104.0, 3.0, 50.0, 100.0);
    // (4, 3) lies within the plate's own range of -10 to 10, so this one would hit at z = 1 if the
    // matrix were skipped.
    tbRefPtr<taIsectorLOS> beside = makeDownward(world, 4.0, 3.0, 50.0, 100.0);
    service->push_back_isector(above, 2);
    service->push_back_isector(beside, 2);
    service->compute();
    tbVec3<double> hit;
    ASSERT_EQ(above->getHitPoint(&hit), 1);
    EXPECT_NEAR(hit[2], 6.0, 1e-9);
    EXPECT_EQ(beside->getHitPoint(nullptr), 0) << "the plate was hit where its transform does not put it";
}

TEST(taIsectorTest, nonUniformScaleTurnsTheNormalByTheInverseTranspose) {
    // A 45-degree ramp z = x, stretched 2x along x, becomes z = x / 2, whose
    // normal is (-1, 0, 2) / sqrt(5), not the stretched (-2, 0, 1).
    tbRefPtr<tgGeometry> ramp = new tgGeometry(nullptr);
    // The four corners all satisfy z = x. The isector at world x = 4 stands over local x = 4 / 2 =
    // 2, which is why the hit is expected at z = 2.
    ramp->setVertices({{-10, -10, -10}, {10, -10, 10}, {10, 10, 10}, {-10, 10, -10}});
    ramp->setIndices({0, 1, 2, 0, 2, 3});
    tbRefPtr<tgTransform> stretch = new tgTransform(nullptr);
    stretch->setMatrixAffine(scale(2.0, 1.0, 1.0));
    stretch->addChild(ramp, -1, ~0u);
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> isector = makeDownward(stretch, 4.0, 0.0, 50.0, 100.0);
    service->push_back_isector(isector, 2);
    service->compute();
    tbVec3<double> hit;
    tbVec3<float> normal;
    ASSERT_EQ(isector->getHitPoint(&hit), 1);
    ASSERT_EQ(isector->getHitNormal(&normal), 1);
    EXPECT_NEAR(hit[2], 2.0, 1e-9);
    // The expected normal is about (-0.447, 0, 0.894). Stretching the normal like a point would
    // give about (-0.894, 0, 0.447), far outside the tolerance.
    EXPECT_NEAR(normal[0], -1.0 / std::sqrt(5.0), 1e-6);
    EXPECT_NEAR(normal[1], 0.0, 1e-6);
    EXPECT_NEAR(normal[2], 2.0 / std::sqrt(5.0), 1e-6);
}

TEST(taIsectorTest, sharedGeometryUnderTwoTransformsIsHitInBothPlaces) {
    tbRefPtr<tgGeometry> plate = isecttest::makePlate(1.0, 0.0);
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    for (double x : {0.0, 50.0}) {
        tbRefPtr<tgTransform> place = new tgTransform(nullptr);
        // The height x / 10 differs between the places, 0 for the first and 5 for the second, so a
        // hit computed with the other place's matrix shows up in z.
        place->setMatrixAffine(translate(x, 0.0, x / 10.0));
        // Both transforms hold the same geometry node. Its triangles are stored once, and only the
        // path to it tells the two places apart.
        place->addChild(plate, -1, ~0u);
        root->addChild(place, -1, ~0u);
    }
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> a = makeDownward(root, 0.5, 0.0, 50.0, 100.0);
    tbRefPtr<taIsectorLOS> b = makeDownward(root, 50.5, 0.0, 50.0, 100.0);
    service->push_back_isector(a, 2);
    service->push_back_isector(b, 2);
    service->compute();
    tbVec3<double> ha, hb;
    ASSERT_EQ(a->getHitPoint(&ha), 1);
    ASSERT_EQ(b->getHitPoint(&hb), 1);
    EXPECT_NEAR(ha[2], 0.0, 1e-9);
    EXPECT_NEAR(hb[2], 5.0, 1e-9);
    EXPECT_EQ(service->getBvhCacheSize(), 1u);  // one hierarchy for both places
}

TEST(taIsectorTest, manyPlacedGeometriesAreEachHitWhereTheyAreAndMissedBetween) {
    // A 10 x 10 grid of the same plate (half-size 2) at (10 i, 10 j, i + j).
    tbRefPtr<tgGeometry> plate = isecttest::makePlate(2.0, 0.0);
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) {
            tbRefPtr<tgTransform> place = new tgTransform(nullptr);
            // The height i + j makes neighbouring plates differ by 1, so a hit on a neighbour
            // fails the height check.
            place->setMatrixAffine(translate(10.0 * i, 10.0 * j, double(i + j)));
            place->addChild(plate, -1, ~0u);
            root->addChild(place, -1, ~0u);
        }
    tbRefPtr<taIsectorService> service = new taIsectorService;
    std::vector<tbRefPtr<taIsectorLOS>> onPlates, between;
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) {
            // An offset of 1.5 stays inside the plate's half-size of 2. The offset of 5 used for
            // the other list is midway between plates, which end at 2 and start again at 8.
            onPlates.push_back(makeDownward(root, 10.0 * i + 1.5, 10.0 * j - 1.5, 50.0, 100.0));
            between.push_back(makeDownward(root, 10.0 * i + 5.0, 10.0 * j + 5.0, 50.0, 100.0));
            service->push_back_isector(onPlates.back(), 2);
            service->push_back_isector(between.back(), 2);
        }
    // A level segment between the plates' heights meets none of them.
    tbRefPtr<taIsectorLOS> slanted = new taIsectorLOS;
    slanted->setTarget(root);
    slanted->setPosition(0.0, 0.0, 0.5);
    slanted->setRotate(0.0, 0.0, 0.0, false);  // along +y at z = 0.5: under plate (0, 0), into none
    // A negative start puts the near end behind the position. The segment runs from y = -50 to y =
    // 200 and so passes along the whole column of plates at x = 0.
    slanted->setSegmentRangeExtent(-50.0, 200.0);
    service->push_back_isector(slanted, 2);
    service->compute();
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) {
            tbVec3<double> hit;
            // Index 10 * j + i follows the order in which the loops above filled the two lists,
            // with i running fastest.
            ASSERT_EQ(onPlates[std::size_t(10 * j + i)]->getHitPoint(&hit), 1) << i << ", " << j;
            EXPECT_NEAR(hit[2], double(i + j), 1e-9);
            EXPECT_EQ(between[std::size_t(10 * j + i)]->getHitPoint(nullptr), 0) << i << ", " << j;
        }
    EXPECT_EQ(slanted->getHitPoint(nullptr), 0);  // parallel to every plate
    // The service still holds the isector, so changing its placement and extent is enough: the
    // next compute picks them up without another push.
    slanted->setRotate(0.0, -30.0, 0.0, false);
    slanted->setPosition(0.0, 0.0, 20.0);
    slanted->setSegmentRangeExtent(0.0, 200.0);
    service->compute();
    // z = 20 - y tan(30 deg) meets plate (0, j) at z = j when |y - 10 j| <= 2;
    // it passes over the plates before that one.
    tbVec3<double> hit;
    ASSERT_EQ(slanted->getHitPoint(&hit), 1);
    const double slope = std::tan(30.0 * tbMath<double>::DEG2RAD);
    int expected = -1;
    // Follows the slope down to find the first plate in its way. For j = 0, 1 and 2 the segment is
    // at y = 34.6, 32.9 and 31.2, too far from plates centred at 0, 10 and 20. For j = 3 it is at
    // y = 29.4, within 2 of 30, so expected becomes 3. The loop stops at the first match because
    // that is the nearest hit.
    for (int j = 0; j < 10 && expected < 0; ++j) {
        const double y = (20.0 - j) / slope;
        if (std::fabs(y - 10.0 * j) <= 2.0) expected = j;
    }
    // expected stays -1 if the numbers are changed so that no plate is in reach, and the
    // comparisons below would then mean nothing.
    ASSERT_GE(expected, 0);
    EXPECT_NEAR(hit[2], double(expected), 1e-9);
    EXPECT_NEAR(hit[1], (20.0 - expected) / slope, 1e-9);
}

// --- masks -----------------------------------------------------------------

struct MaskCase {
    const char* name;
    unsigned int groupMask;  // the group above the upper plate
    unsigned int plateMask;  // the upper plate itself
    unsigned int isectorMask;
    double expectedZ;  // 20: upper plate; 10: lower plate (mask 0x1)
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class taIsectorMaskTest : public ::testing::TestWithParam<MaskCase> {};

// Two masks match when they share a bit. In groupMaskPrunesMatchingChild the plate's 0x1 would
// match, but the group's 0x2 & 0x1 is 0, so the plate is not reached. In
// childMaskExcludesUnderMatchingGroup the group passes with 0x3 & 0x1 and the plate itself fails.
// In anyCommonBitIsEnough the group shares only bit 0x4 with the isector.
const MaskCase kMaskCases[] = {
    {"defaultMasksHitNearest", ~0u, ~0u, ~0u, 20.0},
    {"isectorExcludesUpperPlate", 0x2u, 0x2u, 0x1u, 10.0},
    {"isectorSelectsUpperPlate", 0x2u, 0x2u, 0x2u, 20.0},
    {"groupMaskPrunesMatchingChild", 0x2u, 0x1u, 0x1u, 10.0},
    {"childMaskExcludesUnderMatchingGroup", 0x3u, 0x2u, 0x1u, 10.0},
    {"anyCommonBitIsEnough", 0x6u, 0x5u, 0x5u, 20.0},
};

// A plate can be hit when its own mask and the mask of the group above it both share a bit with
// the isector's. Each case expects a hit, and its height tells which plate was reached.
TEST_P(taIsectorMaskTest, nodesOutsideTheMaskAndTheirSubtreesAreSkipped) {
    const MaskCase& c = GetParam();
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    tbRefPtr<tgNode> group = new tgNode(nullptr);
    tbRefPtr<tgGeometry> upper = isecttest::makePlate(5.0, 20.0);
    tbRefPtr<tgGeometry> lower = isecttest::makePlate(5.0, 10.0);
    group->addChild(upper, -1, ~0u);
    root->addChild(group, -1, ~0u);
    root->addChild(lower, -1, ~0u);
    // The group's mask is set before the plate's, so the plate ends up with its own value whatever
    // the first call does below the group.
    group->setIsectMask(c.groupMask, tgNode::BITOP_SET, false);
    upper->setIsectMask(c.plateMask, tgNode::BITOP_SET, false);
    lower->setIsectMask(0x1u, tgNode::BITOP_SET, false);

    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> isector = makeDownward(root, 0.0, 0.0, 50.0, 100.0);
    EXPECT_EQ(isector->getIsectMask(), ~0u);
    isector->setIsectMask(c.isectorMask);
    EXPECT_EQ(isector->getIsectMask(), c.isectorMask);
    service->push_back_isector(isector, 2);
    service->compute();
    tbVec3<double> hit;
    ASSERT_EQ(isector->getHitPoint(&hit), 1);
    EXPECT_NEAR(hit[2], c.expectedZ, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(masks, taIsectorMaskTest, ::testing::ValuesIn(kMaskCases),
                         [](const ::testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

// The mask test starts at the target itself: 0x4 & 0x3 is 0, so the terrain below is skipped even
// though the isector points straight at it.
TEST(taIsectorTest, targetOutsideTheMaskHitsNothing) {
    Scene scene;
    scene.root->setIsectMask(0x4u, tgNode::BITOP_SET, false);
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> isector = makeDownward(scene.root, 0.0, 0.0, 100.0, 200.0);
    isector->setIsectMask(0x3u);
    service->push_back_isector(isector, 2);
    service->compute();
    EXPECT_EQ(isector->getHitPoint(nullptr), 0);
    // An isector without a target may be added. It is computed like the others, which the result
    // count of 1 shows, and reports no hit.
    tbRefPtr<taIsectorLOS> noTarget = makeDownward(nullptr, 0.0, 0.0, 100.0, 200.0);
    service->push_back_isector(noTarget, 2);
    service->compute();
    EXPECT_EQ(noTarget->getHitPoint(nullptr), 0);
    EXPECT_EQ(noTarget->getResultCount(), 1u);
}

// --- the hierarchy cache -------------------------------------------------

TEST(taIsectorTest, changedGeometryIsRebuiltAndHitWhereItNowIs) {
    Scene scene;
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> isector = makeDownward(scene.root, 3.3, -7.9, 100.0, 200.0);
    service->push_back_isector(isector, 2);
    service->compute();
    // The second pass over unchanged arrays has to reuse the hierarchy that the first one built.
    service->compute();
    EXPECT_EQ(service->getNumBvhBuilds(), 1u);  // unchanged geometry: built once

    // A copy, so scene.field still describes the old terrain while raised gives both the new
    // vertices and the heights expected from them.
    HeightField raised = scene.field;
    raised.heightOffset = 12.0;
    // The geometry node stays the same and only its arrays change. A cache that went by the node
    // alone would keep hitting the old heights, 12 too low.
    scene.terrain->setVertices(raised.makeVertices());
    service->compute();
    EXPECT_EQ(service->getNumBvhBuilds(), 2u);
    double z;
    tbVec3<double> n;
    ASSERT_TRUE(raised.surfaceAt(3.3, -7.9, &z, &n));
    tbVec3<double> hit;
    ASSERT_EQ(isector->getHitPoint(&hit), 1);
    EXPECT_NEAR(hit[2], z, 1e-6);
}

TEST(taIsectorTest, cacheKeepsARemovedGeometryAliveUntilItAgesOut) {
    tbRefPtr<taIsectorService> service = new taIsectorService;
    service->setBvhCacheMaxAge(3);
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    // A raw pointer, so the counts below show the references of the graph and the cache alone. It
    // must not be used after the compute that lets the entry go, as the node dies there.
    tgGeometry* plate = isecttest::makePlate(5.0, 1.0);
    root->addChild(plate, -1, ~0u);
    tbRefPtr<taIsectorLOS> isector = makeDownward(root, 0.0, 0.0, 50.0, 100.0);
    service->push_back_isector(isector, 2);
    service->compute();
    EXPECT_EQ(service->getBvhCacheSize(), 1u);
    EXPECT_EQ(plate->getRef(), 2);  // the graph and the cache

    // Out of the graph, the cache's reference is the last: the key cannot
    // dangle, and the node dies when the entry ages out.
    root->removeChild(plate, ~0u);
    EXPECT_EQ(plate->getRef(), 1);
    // The first compute was the last to use the entry. Three passes without use bring it to the
    // maximum age of 3, where it is still kept, and the fourth takes it past the limit.
    for (int pass = 0; pass < 3; ++pass) service->compute();
    EXPECT_EQ(service->getBvhCacheSize(), 1u);
    service->compute();
    EXPECT_EQ(service->getBvhCacheSize(), 0u);  // plate destroyed here; ASan checks nothing uses it
    EXPECT_EQ(isector->getHitPoint(nullptr), 0);
}

TEST(taIsectorTest, geometryWithoutValidTrianglesHitsNothing) {
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    tbRefPtr<tgGeometry> broken = new tgGeometry(nullptr);
    const float nan = std::nanf("");
    // The 11 indices below form three triples with two left over. (0, 1, 9) names a vertex beyond
    // these four, (0, 0, 1) repeats one and so has no area, and (0, 1, 3) uses the vertex with the
    // NaN.
    broken->setVertices({{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {nan, 0, 0}});
    // Out of range, degenerate, not finite, and an incomplete last triangle.
    broken->setIndices({0, 1, 9, 0, 0, 1, 0, 1, 3, 0, 1});
    root->addChild(broken, -1, ~0u);
    root->addChild(new tgGeometry(nullptr), -1, ~0u);  // no arrays at all
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> isector = makeDownward(root, 0.0, 0.0, 50.0, 100.0);
    service->push_back_isector(isector, 2);
    service->compute();
    EXPECT_EQ(isector->getHitPoint(nullptr), 0);
    // The second pass shows whether an empty hierarchy is remembered: one build for each of the
    // two geometries makes 2, while building them again would make 4.
    service->compute();
    EXPECT_EQ(service->getNumBvhBuilds(), 2u);  // empty results are cached too
}

// --- membership ------------------------------------------------------------

namespace {
// Collects notifications for a test to compare afterwards. The object is handed to setSink as the
// user pointer, so it must stay alive for as long as the sink is installed.
struct Captured {
    std::vector<std::string> messages;
    // A static member has no object of its own, so it gets the Captured back through user. The
    // level goes in front of the text, which lets one string comparison check both.
    static void sink(int level, const char*, const char* message, void* user) {
        static_cast<Captured*>(user)->messages.push_back(std::to_string(level) + " " + message);
    }
};
}  // namespace

TEST(taIsectorTest, serviceHoldsEachIsectorOnceWithItsOwnReference) {
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> isector = new taIsectorLOS;
    EXPECT_EQ(isector->getRef(), 1);
    EXPECT_EQ(service->push_back_isector(isector, 2), TB_SUCCESS);
    // Adding an isector that is already held succeeds but changes nothing: the size stays 1 and no
    // second reference is taken. One removal is therefore enough to release it.
    EXPECT_EQ(service->push_back_isector(isector, 2), TB_SUCCESS);
    EXPECT_EQ(service->size(), 1u);
    EXPECT_EQ(isector->getRef(), 2);
    EXPECT_EQ(service->getIsector(0), isector.get());
    EXPECT_EQ(service->removeIsector(isector), TB_SUCCESS);
    EXPECT_EQ(service->size(), 0u);
    EXPECT_EQ(isector->getRef(), 1);
    // Removing an isector that the service does not hold is reported as a failure, and so is
    // removing null.
    EXPECT_EQ(service->removeIsector(isector), TB_FAILURE);
    EXPECT_EQ(service->removeIsector(nullptr), TB_FAILURE);
}

TEST(taIsectorTest, isectorsTakenOutOneByOneLeaveTheOthersInTheirOrderAndComputed) {
    Scene scene;
    tbRefPtr<taIsectorService> service = new taIsectorService;
    std::vector<tbRefPtr<taIsectorLOS>> isectors;
    for (int i = 0; i < 12; ++i) {
        // The isectors stand at x = 0 to 11, over the terrain, so those the service still holds
        // have something to hit.
        isectors.emplace_back(makeDownward(scene.root, double(i), 0.0, 100.0, 200.0));
        service->push_back_isector(isectors.back(), taIsectorService::MODE_EVERY_FRAME);
    }
    // Out: every third, then the first; one is put back (at the end).
    for (int i : {2, 5, 8, 11, 0}) {
        // Checked after each removal, before a compute has run: the reference has to go at once,
        // not at the next pass, and contains has to agree straight away.
        EXPECT_EQ(service->removeIsector(isectors[std::size_t(i)]), TB_SUCCESS);
        EXPECT_EQ(isectors[std::size_t(i)]->getRef(), 1) << "released at once";
        EXPECT_FALSE(service->contains(isectors[std::size_t(i)]));
    }
    // Isector 2 was taken out in the loop above, so a second removal must fail and leave the
    // others as they are.
    EXPECT_EQ(service->removeIsector(isectors[2]), TB_FAILURE);
    service->push_back_isector(isectors[5], taIsectorService::MODE_EVERY_FRAME);
    // Without 2, 5, 8, 11 and 0 the rest keep the order 1, 3, 4, 6, 7, 9, 10. Isector 5 comes back
    // at the end, not in its old place.
    const int expected[] = {1, 3, 4, 6, 7, 9, 10, 5};
    ASSERT_EQ(service->size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(service->getIsector(k), isectors[std::size_t(expected[k])].get());
    // An index equal to the size is accepted and gives null, so a caller may test the result
    // instead of the index.
    EXPECT_EQ(service->getIsector(8), nullptr);
    service->compute();
    for (int i = 0; i < 12; ++i) {
        const bool held = service->contains(isectors[std::size_t(i)]);
        // The removals came before the first compute, so an isector that is out has no result at
        // all, while 5 counts once although it was added twice.
        EXPECT_EQ(isectors[std::size_t(i)]->getResultCount(), held ? 1u : 0u) << "isector " << i;
    }
    // Taking out all but one after a computation keeps the last one held.
    for (int k : {1, 3, 4, 6, 7, 9, 10}) service->removeIsector(isectors[std::size_t(k)]);
    // Isector 5 was the last in the list and now has to be found at index 0, so the positions must
    // be brought up to date when those before it go.
    ASSERT_EQ(service->size(), 1u);
    EXPECT_EQ(service->getIsector(0), isectors[5].get());
}

TEST(taIsectorTest, badArgumentsAreReportedAndRefused) {
    Captured captured;
    // The sink gets the address of a local variable, so it has to be uninstalled before this
    // function ends.
    tbNotify::setSink(&Captured::sink, &captured);
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> isector = new taIsectorLOS;
    isector->setName("probe");
    EXPECT_EQ(service->push_back_isector(nullptr, 2), TB_FAILURE);
    EXPECT_EQ(service->push_back_isector(isector, 7), TB_FAILURE);
    // Done before the assertions: a failing ASSERT returns from the test at once and would leave
    // the sink pointing at a destroyed object.
    tbNotify::setSink(nullptr, nullptr);
    EXPECT_EQ(service->size(), 0u);
    ASSERT_EQ(captured.messages.size(), 2u);
    // The 5 is the level that Captured::sink puts in front. The service was given no name, so the
    // message ends with the space before it.
    EXPECT_EQ(captured.messages[0], "5 push_back_isector: null isector for service ");
    EXPECT_EQ(captured.messages[1], "5 push_back_isector: unknown mode 7 for isector probe");
}

TEST(taIsectorTest, onceModeIsComputedOnceThenLetGo) {
    Scene scene;
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> once = makeDownward(scene.root, 0.0, 0.0, 100.0, 200.0);
    service->push_back_isector(once, taIsectorService::MODE_ONCE);
    service->compute();
    EXPECT_EQ(once->getHitPoint(nullptr), 1);
    EXPECT_EQ(service->size(), 0u);
    // The service has dropped its reference during compute, not just stopped listing the isector,
    // and the test's own is the one left.
    EXPECT_EQ(once->getRef(), 1);
    service->compute();
    // The second pass leaves the isector alone: its count stays at 1, and the earlier hit is not
    // computed again.
    EXPECT_EQ(once->getResultCount(), 1u);
}

struct UnreferencedCase {
    const char* name;
    bool release;
    // The isector called kept is counted in both cases. The orphan adds one more when releasing is
    // turned off, which makes 2.
    std::size_t heldAfter;
};
void PrintTo(const UnreferencedCase& c, std::ostream* os) { *os << c.name; }

class taIsectorUnreferencedTest : public ::testing::TestWithParam<UnreferencedCase> {};

const UnreferencedCase kUnreferencedCases[] = {
    {"releasedByDefault", true, 1u},
    {"keptWhenAsked", false, 2u},
};

// Gives the service one isector that the test also holds and one that it holds alone, and checks
// which of them survive a compute with releasing on and off.
TEST_P(taIsectorUnreferencedTest, anIsectorNobodyElseHoldsIsLetGoOnlyWhenReleasing) {
    const UnreferencedCase& c = GetParam();
    Scene scene;
    tbRefPtr<taIsectorService> service = new taIsectorService;
    EXPECT_TRUE(service->getReleaseUnreferenced());
    service->setReleaseUnreferenced(c.release);
    tbRefPtr<taIsectorLOS> kept = makeDownward(scene.root, 1.0, 1.0, 100.0, 200.0);
    service->push_back_isector(kept, 2);
    {
        // Its owner (a lobe) goes away without removing it.
        tbRefPtr<taIsectorLOS> orphan = makeDownward(scene.root, 0.0, 0.0, 100.0, 200.0);
        service->push_back_isector(orphan, 2);
    }
    // The orphan's last outside reference went at the end of the block, yet the service still
    // lists it: unreferenced isectors are let go during compute, not at the moment the owner
    // leaves.
    ASSERT_EQ(service->size(), 2u);
    service->compute();
    EXPECT_EQ(service->size(), c.heldAfter);
    EXPECT_EQ(service->getIsector(0), kept.get());
    EXPECT_EQ(kept->getHitPoint(nullptr), 1);
    // Index 1 is filled only when the orphan was kept. It must then have been computed like any
    // other isector.
    if (!c.release) {
        EXPECT_EQ(service->getIsector(1)->getHitPoint(nullptr), 1);
    }
    // Removes the isectors whatever the release setting is. The orphan loses its last reference
    // here if it was kept, while the isector the test holds goes back to a count of 1.
    service->removeAllIsectors();
    EXPECT_EQ(service->size(), 0u);
    EXPECT_EQ(kept->getRef(), 1);
}

INSTANTIATE_TEST_SUITE_P(unreferenced, taIsectorUnreferencedTest, ::testing::ValuesIn(kUnreferencedCases),
                         [](const ::testing::TestParamInfo<UnreferencedCase>& info) { return info.param.name; });

TEST(taIsectorTest, classTypesAreRegisteredAndTheLOSIsCreatableByName) {
    // Asks for the class type before looking it up by name, so that the lookups below do not
    // depend on another test having used the class first.
    taIsectorLOS::getStaticClassType();
    ASSERT_EQ(tbClassType::find("taIsector"), taIsector::getStaticClassType());
    tbClassType* los = tbClassType::find("taIsectorLOS");
    ASSERT_EQ(los, taIsectorLOS::getStaticClassType());
    EXPECT_TRUE(los->isOfClassType(taIsector::getStaticClassType()));
    // create returns the new object through the base class, and the reference pointer takes charge
    // of it, so it is freed when the test ends. The check below shows that it really is an LOS
    // isector.
    tbRefPtr<tbBase> made = los->create();
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isOfClassType(taIsectorLOS::getStaticClassType()));
}
