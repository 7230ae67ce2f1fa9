// The DIS exercise places entities in a scene: copies of the mapped model,
// moved by dead reckoning in the east-north-up frame of the configured
// origin, their lights switched by the appearance, leaving when the exercise
// says so or after the timeout.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "host/app/taCoordConverter.h"
#include "host/app/taDisExercise.h"
#include "host/app/taScene.h"
#include "host/app/taStrategyPath.h"
#include "host/app/taTransform.h"
#include "host/base/tbStat.h"
#include "host/net/tnDisReceiver.h"
#include "host/scene/tgBox.h"
#include "host/scene/tgGeometry.h"
#include "support/DisPduWriter.h"
#include "support/NotifyCapture.h"

namespace {

// Zurich, well away from the equator and the prime meridian, so that the
// east-north-up axes differ from the geocentric ones.
constexpr double kLat = 47.3769, kLon = 8.5417, kHeight = 408.0;
constexpr double kRadToDeg = 57.29577951308232;

// What an entity's PDU says, in the scene's frame (turned geocentric by
// a converter of the same origin).
struct Sent {
    uint16_t entity = 1;
    tnDisEntityType type{1, 1, 225, 1, 0, 0, 0};
    tbVec3<double> position;
    tbVec3<double> hpr;
    tbVec3<double> velocity;
    tbVec3<double> acceleration;
    tbVec3<double> angularVelocity;  // body axes, rad/s
    uint8_t algorithm = TN_DIS_DR_FPW;
    uint32_t appearance = 0;
};

class taDisExerciseTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_local = new taCoordConverter;
        m_local->setGeodeticOrigin({kLat, kLon, kHeight});
        m_scene = new taScene;
        // The model: a transform driven by a path, a body and two lamps;
        // the lamps are the lights (class tgBox here).
        m_car = taTransform::create();
        m_car->setName("car");
        m_route = taStrategyPath::create();
        m_route->addWaypoint({0, 0, 0});
        m_route->addWaypoint({0, 100, 0});
        m_car->setStrategy(m_route.get());
        m_car->setTranslate(5, 6, 7, false);
        tgGeometry* body = tgGeometry::create();
        body->setName("body");
        m_car->addChild(body, -1, 0xFFFFFFFBu);
        for (const char* name : {"left_lamp", "right_lamp"}) {
            tgBox* lamp = tgBox::create();
            lamp->setName(name);
            lamp->setCullMask(0x5u, tgNode::BITOP_SET, false);
            m_car->addChild(lamp, -1, 0xFFFFFFFBu);
        }
        m_scene->addChild(m_car.get(), -1, 0xFFFFFFFBu);

        m_exercise = new taDisExercise(64);
        m_exercise->setName("exercise");
        m_exercise->setOrigin(kLat, kLon, kHeight);
        m_exercise->setScene(m_scene.get());
        m_exercise->setLightClass("tgBox");
        ASSERT_EQ(m_exercise->addEntityModel({1, 1, 0, 0}, m_car.get()), 1);
    }

    tnDisEntityState pdu(const Sent& s) const {
        tnDisEntityState state = dispdu::simpleState(s.entity);
        state.header.protocolVersion = 7;
        state.entityType = s.type;
        state.location = m_local->databaseToGeocentric(s.position);
        const tbVec3<double> o = m_local->databaseOrientationToGeocentric(s.hpr);
        state.orientation = tbVec3<float>(float(o[0]), float(o[1]), float(o[2]));
        const tbVec3<double> v = m_local->databaseVectorToGeocentric(s.velocity);
        state.linearVelocity = tbVec3<float>(float(v[0]), float(v[1]), float(v[2]));
        const tbVec3<double> a = m_local->databaseVectorToGeocentric(s.acceleration);
        state.deadReckoning.linearAcceleration = tbVec3<float>(float(a[0]), float(a[1]), float(a[2]));
        state.deadReckoning.angularVelocity =
            tbVec3<float>(float(s.angularVelocity[0]), float(s.angularVelocity[1]), float(s.angularVelocity[2]));
        state.deadReckoning.algorithm = s.algorithm;
        state.appearance = s.appearance;
        return state;
    }
    void send(const Sent& s, double now) { send(pdu(s), now); }
    void send(const tnDisEntityState& state, double now) {
        const std::vector<uint8_t> bytes = dispdu::entityState(state);
        m_exercise->applyDatagram(bytes.data(), bytes.size(), now);
    }
    taTransform* placed(uint16_t entity) const {
        return dynamic_cast<taTransform*>(m_exercise->findEntityNode({1, 1, entity}));
    }

    tbRefPtr<taCoordConverter> m_local;
    tbRefPtr<taScene> m_scene;
    tbRefPtr<taTransform> m_car;
    tbRefPtr<taStrategyPath> m_route;
    tbRefPtr<taDisExercise> m_exercise;
};

void expectNear(const tbVec3<double>& got, const tbVec3<double>& want, double tolerance) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

TEST_F(taDisExerciseTest, AnEntityEntersAsADeepCopyOfItsModelAndTheTemplateLeavesTheScene) {
    ASSERT_EQ(m_exercise->start(), 1);
    EXPECT_EQ(m_car->getNumParents(), 0) << "the template is not drawn itself";
    EXPECT_EQ(m_scene->getNumChildren(), 0);

    Sent s;
    s.entity = 7;
    s.position = {30.0, -12.0, 1.5};
    s.hpr = {-90.0, 0.0, 0.0};  // facing east
    send(s, 0.0);
    ASSERT_EQ(m_scene->getNumChildren(), 1);
    taTransform* copy = placed(7);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<tgNode*>(copy), m_scene->getChild(0));
    EXPECT_NE(copy, m_car.get());
    EXPECT_STREQ(copy->getName(), "car 1:1:7");
    EXPECT_EQ(copy->getStrategy(), nullptr) << "the exercise moves the copy, not the template's path";
    ASSERT_EQ(copy->getNumChildren(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(copy->getChild(i), m_car->getChild(i)) << "children are copied, not shared";
        EXPECT_STREQ(copy->getChild(i)->getName(), m_car->getChild(i)->getName());
    }
    tbVec3<double> position, hpr;
    copy->getPosition(&position, &hpr);
    expectNear(position, s.position, 1e-6);
    expectNear(hpr, s.hpr, 1e-4);
    EXPECT_EQ(m_exercise->getCount(taDisExercise::COUNT_ENTERED), 1);
}

TEST_F(taDisExerciseTest, TheOriginPutsGeodeticPointsIntoTheScenesFrame) {
    // Independent of the converter's local frame: a point 100 m straight
    // above the origin, made from geodetic coordinates.
    tnDisEntityState state = pdu(Sent());
    state.location = taCoordConverter::geodeticToGeocentric({kLat, kLon, kHeight + 100.0});
    send(state, 0.0);
    ASSERT_NE(placed(1), nullptr);
    tbVec3<double> position;
    placed(1)->getPosition(&position, nullptr);
    expectNear(position, {0.0, 0.0, 100.0}, 1e-6);

    // The scene's converter was given the same origin.
    expectNear(m_scene->getCoordConverter()->getGeodeticOrigin(), {kLat, kLon, kHeight}, 0.0);
}

// Dead reckoning between PDUs, two seconds after the last one.
struct ReckoningCase {
    const char* name;
    uint8_t algorithm;
    tbVec3<double> wantPosition;
    double wantHeading;
};

class taDisExerciseReckoning : public taDisExerciseTest, public ::testing::WithParamInterface<ReckoningCase> {};

TEST_P(taDisExerciseReckoning, TheCopyMovesByTheAlgorithmOfItsPdu) {
    const ReckoningCase& c = GetParam();
    Sent s;
    s.position = {10.0, 20.0, 0.5};
    s.hpr = {0.0, 0.0, 0.0};  // facing north
    s.velocity = {0.0, 8.0, 0.0};
    s.acceleration = {0.0, 1.5, 0.0};
    s.angularVelocity = {0.0, 0.0, 0.25};  // yaw about the body's down axis: turning right
    s.algorithm = c.algorithm;
    send(s, 100.0);
    m_exercise->place(102.0);
    ASSERT_NE(placed(1), nullptr);
    tbVec3<double> position, hpr;
    placed(1)->getPosition(&position, &hpr);
    expectNear(position, c.wantPosition, 1e-4);
    EXPECT_NEAR(hpr[0], c.wantHeading, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Algorithms, taDisExerciseReckoning,
    ::testing::Values(ReckoningCase{"Static", TN_DIS_DR_STATIC, {10.0, 20.0, 0.5}, 0.0},
                      ReckoningCase{"FPW", TN_DIS_DR_FPW, {10.0, 36.0, 0.5}, 0.0},
                      // 8 m/s for 2 s plus 1.5 m/s^2 over 2 s: 16 + 3 m; heading turns right by 0.5 rad.
                      ReckoningCase{"RVW", TN_DIS_DR_RVW, {10.0, 39.0, 0.5}, -0.5 * kRadToDeg},
                      ReckoningCase{"RPW", TN_DIS_DR_RPW, {10.0, 36.0, 0.5}, -0.5 * kRadToDeg},
                      ReckoningCase{"FVW", TN_DIS_DR_FVW, {10.0, 39.0, 0.5}, 0.0}),
    [](const ::testing::TestParamInfo<ReckoningCase>& i) { return std::string(i.param.name); });

TEST_F(taDisExerciseTest, EntitiesLeaveWhenRemovedDeactivatedOrSilentForTheTimeout) {
    for (uint16_t e = 1; e <= 3; ++e) {
        Sent s;
        s.entity = e;
        send(s, 0.0);
    }
    ASSERT_EQ(m_scene->getNumChildren(), 3);

    tnDisRemoveEntity remove;
    remove.header.protocolVersion = 7;
    remove.header.exerciseId = 1;
    remove.receivingId = {1, 1, 1};
    const std::vector<uint8_t> removal = dispdu::removeEntity(remove);
    m_exercise->applyDatagram(removal.data(), removal.size(), 1.0);
    EXPECT_EQ(placed(1), nullptr);

    Sent off;
    off.entity = 2;
    off.appearance = TN_DIS_APPEARANCE_DEACTIVATED;
    send(off, 1.0);
    EXPECT_EQ(placed(2), nullptr);
    ASSERT_EQ(m_scene->getNumChildren(), 1);

    // Entity 3 last spoke at 0: still there just before 12 s, gone at 12 s.
    m_exercise->update(11.9);
    EXPECT_NE(placed(3), nullptr);
    m_exercise->update(12.0);
    EXPECT_EQ(placed(3), nullptr);
    EXPECT_EQ(m_scene->getNumChildren(), 0);
    EXPECT_EQ(m_exercise->getCount(taDisExercise::COUNT_LEFT), 3);
    EXPECT_EQ(m_car->getNumParents(), 0) << "the template stays out of the scene";
}

// The lights bit of a platform's appearance (land: head lights, air:
// landing lights); other entities keep their lights as modelled.
struct LightsCase {
    const char* name;
    uint8_t kind, domain;
    uint32_t appearance;
    int wantLights;
};

class taDisExerciseLights : public taDisExerciseTest, public ::testing::WithParamInterface<LightsCase> {};

TEST_P(taDisExerciseLights, ThePlatformsLightsBitSwitchesTheCopysLights) {
    const LightsCase& c = GetParam();
    taDisExercise::EntityTypePattern any;
    ASSERT_EQ(m_exercise->addEntityModel(any, m_car.get()), 1);
    Sent s;
    s.type = {c.kind, c.domain, 225, 1, 0, 0, 0};
    s.appearance = c.appearance;
    send(s, 0.0);
    tgNode* copy = placed(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(m_exercise->getEntityLights({1, 1, 1}), c.wantLights);
    const unsigned int lampMask = c.wantLights == 0 ? 0u : 0x5u;
    EXPECT_EQ(copy->getChild(1)->getCullMask(), lampMask);
    EXPECT_EQ(copy->getChild(2)->getCullMask(), lampMask);
    EXPECT_EQ(copy->getChild(0)->getCullMask(), 0xFFFFFFFFu) << "the body is no light";
}

INSTANTIATE_TEST_SUITE_P(
    Appearances, taDisExerciseLights,
    ::testing::Values(LightsCase{"LandHeadLightsOn", 1, 1, TN_DIS_APPEARANCE_LAND_HEAD_LIGHTS, 1},
                      LightsCase{"LandHeadLightsOff", 1, 1, 0x0FFFEFFFu & ~TN_DIS_APPEARANCE_DEACTIVATED, 0},
                      LightsCase{"AirLandingLightsOn", 1, 2, TN_DIS_APPEARANCE_AIR_LANDING_LIGHTS, 1},
                      LightsCase{"AirLandingLightsOff", 1, 2, 0, 0},
                      LightsCase{"SurfacePlatformAsModelled", 1, 3, 0, -1},
                      LightsCase{"LifeFormAsModelled", 3, 1, 0, -1}),
    [](const ::testing::TestParamInfo<LightsCase>& i) { return std::string(i.param.name); });

TEST_F(taDisExerciseTest, LaterPdusSwitchTheLightsBackAndForth) {
    Sent s;
    const uint32_t appearances[] = {TN_DIS_APPEARANCE_LAND_HEAD_LIGHTS, 0, TN_DIS_APPEARANCE_LAND_HEAD_LIGHTS};
    double now = 0.0;
    for (uint32_t appearance : appearances) {
        s.appearance = appearance;
        send(s, now += 0.05);
        const bool on = appearance != 0;
        EXPECT_EQ(m_exercise->getEntityLights({1, 1, 1}), on ? 1 : 0);
        EXPECT_EQ(placed(1)->getChild(1)->getCullMask(), on ? 0x5u : 0u);
    }
}

TEST_F(taDisExerciseTest, TheFirstMatchingMappingWinsAndZeroMatchesAnyValue) {
    tbRefPtr<tgNode> tank = new tgNode(nullptr);
    tbRefPtr<tgNode> anything = new tgNode(nullptr);
    // Land platforms of country 222 category 1 are tanks; then the car for
    // any land platform (set up already, so it comes first for those)...
    tbRefPtr<taDisExercise> exercise = new taDisExercise(8);
    ASSERT_EQ(exercise->addEntityModel({1, 1, 222, 1}, tank.get()), 1);
    ASSERT_EQ(exercise->addEntityModel({1, 1, 0, 0}, m_car.get()), 1);
    ASSERT_EQ(exercise->addEntityModel({0, 2, 0, 0}, anything.get()), 1);
    EXPECT_EQ(exercise->addEntityModel({256, 0, 0, 0}, tank.get()), -32767);
    EXPECT_EQ(exercise->addEntityModel({0, 0, 65536, 0}, tank.get()), -32767);
    EXPECT_EQ(exercise->addEntityModel({1, 0, 0, 0}, nullptr), -32767);

    const struct {
        tnDisEntityType type;
        int want;
    } cases[] = {{{1, 1, 222, 1, 9, 9, 9}, 0}, {{1, 1, 222, 2, 0, 0, 0}, 1}, {{1, 1, 225, 1, 0, 0, 0}, 1},
                 {{1, 2, 225, 1, 0, 0, 0}, 2}, {{4, 2, 0, 0, 0, 0, 0}, 2},   {{1, 3, 225, 1, 0, 0, 0}, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(exercise->findEntityModel(c.type), c.want) << "type " << int(c.type.kind) << "." << int(c.type.domain)
                                                             << "." << c.type.country << "." << int(c.type.category);
}

TEST_F(taDisExerciseTest, AnEntityWithoutAModelIsCountedAndNotDrawn) {
    Sent s;
    s.type = {2, 9, 0, 0, 0, 0, 0};  // a munition: nothing mapped
    send(s, 0.0);
    EXPECT_EQ(m_exercise->getNumEntities(), 1);
    EXPECT_EQ(placed(1), nullptr);
    EXPECT_EQ(m_scene->getNumChildren(), 0);
    EXPECT_EQ(m_exercise->getCount(taDisExercise::COUNT_UNMODELLED), 1);
}

TEST_F(taDisExerciseTest, AModelThatIsNoTransformIsPlacedUnderATransformOfItsOwn) {
    tbRefPtr<tgBox> crate = tgBox::create();
    crate->setName("crate");
    tbRefPtr<taDisExercise> exercise = new taDisExercise(8);
    exercise->setScene(m_scene.get());
    exercise->setOrigin(kLat, kLon, kHeight);
    ASSERT_EQ(exercise->addEntityModel({0, 0, 0, 0}, crate.get()), 1);
    Sent s;
    s.position = {-4.0, 9.0, 2.0};
    const std::vector<uint8_t> bytes = dispdu::entityState(pdu(s));
    exercise->applyDatagram(bytes.data(), bytes.size(), 0.0);
    auto* root = dynamic_cast<taTransform*>(exercise->findEntityNode({1, 1, 1}));
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 1);
    EXPECT_STREQ(root->getChild(0)->getName(), "crate");
    EXPECT_NE(root->getChild(0), crate.get());
    tbVec3<double> position;
    root->getPosition(&position, nullptr);
    expectNear(position, s.position, 1e-6);
}

TEST_F(taDisExerciseTest, EveryCopyLeavesTheSceneWithTheExercise) {
    for (uint16_t e = 1; e <= 4; ++e) {
        Sent s;
        s.entity = e;
        send(s, 0.0);
    }
    ASSERT_EQ(m_scene->getNumChildren(), 4);
    m_exercise.reset();
    EXPECT_EQ(m_scene->getNumChildren(), 0);
}

TEST(taDisExerciseWithoutScene, SaysOnceThatThereIsNoSceneAndDrawsNothing) {
    ASSERT_EQ(taScene::getStaticClassType()->size_instance(true), 0u) << "a scene of another test is alive";
    NotifyCapture capture(5);
    tbRefPtr<tgNode> model = new tgNode(nullptr);
    tbRefPtr<taDisExercise> exercise = new taDisExercise(8);
    exercise->setName("lost");
    ASSERT_EQ(exercise->addEntityModel({0, 0, 0, 0}, model.get()), 1);
    for (int frame = 0; frame < 3; ++frame) exercise->update(frame / 60.0);
    const std::vector<uint8_t> bytes = dispdu::entityState(dispdu::simpleState(1));
    exercise->applyDatagram(bytes.data(), bytes.size(), 0.1);
    EXPECT_EQ(capture.countContaining("taDisExercise lost: there is no scene to place entities in"), 1);
    EXPECT_FALSE(exercise->isStarted());
    EXPECT_EQ(exercise->getNumEntities(), 1);
    EXPECT_EQ(exercise->findEntityNode({1, 1, 1}), nullptr);
    EXPECT_EQ(exercise->getCount(taDisExercise::COUNT_UNMODELLED), 1);
}

// A crowd that arrives at once enters over a few frames: at most so many
// copies are made in one update, the others wait undrawn.
TEST_F(taDisExerciseTest, ACrowdEntersOverSeveralFramesAtMostSoManyCopiesAFrame) {
    ASSERT_EQ(m_exercise->open("127.0.0.1", 0), 1);
    m_exercise->setMaxCopiesPerFrame(4);
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(m_exercise->getPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (uint16_t e = 1; e <= 10; ++e) {
        Sent s;
        s.entity = e;
        s.position = {double(e), 0.0, 0.0};
        const std::vector<uint8_t> d = dispdu::entityState(pdu(s));
        ::sendto(sender, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    ::close(sender);
    double now = 0.0;
    int frames = 0, before = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((m_exercise->getNumEntities() < 10 || m_exercise->getNumPendingCopies() > 0) &&
           std::chrono::steady_clock::now() < deadline) {
        m_exercise->update(now += 0.01);
        EXPECT_LE(m_scene->getNumChildren() - before, 4) << "frame " << frames;
        before = m_scene->getNumChildren();
        ++frames;
    }
    EXPECT_GE(frames, 3);
    EXPECT_EQ(m_scene->getNumChildren(), 10);
    EXPECT_EQ(m_exercise->getNumPendingCopies(), 0);
    tbVec3<double> position;
    placed(10)->getPosition(&position, nullptr);
    expectNear(position, {10.0, 0.0, 0.0}, 1e-6);
}

// Over a real socket: bad datagrams are dropped and counted in the
// statistics that the viewer's table prints, good ones still place entities.
TEST_F(taDisExerciseTest, BadDatagramsAreCountedInTheStatisticsAndDropped) {
    ASSERT_EQ(m_exercise->open("127.0.0.1", 0), 1);
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(m_exercise->getPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    Sent s;
    s.position = {1.0, 2.0, 0.0};
    std::vector<uint8_t> good = dispdu::entityState(pdu(s));
    std::vector<uint8_t> cut(good.begin(), good.begin() + 100);  // the length field says 144
    std::vector<uint8_t> wrongVersion = good;
    wrongVersion[0] = 9;
    std::vector<uint8_t> wrongLength = dispdu::entityState(pdu(s), {}, 150);
    wrongLength.resize(150, 0);
    const std::vector<uint8_t> garbage(64, 0x5A);
    const std::vector<uint8_t> oversize(9000, 0);
    const std::vector<std::vector<uint8_t>> datagrams = {good, cut, wrongVersion, wrongLength, garbage, oversize, good};
    for (const auto& d : datagrams)
        ::sendto(sender, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    ::close(sender);

    double now = 0.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_exercise->getReceiver()->getCount(tnDisReceiver::COUNT_DATAGRAMS) < long(datagrams.size()) &&
           std::chrono::steady_clock::now() < deadline)
        m_exercise->update(now += 0.01);
    ASSERT_EQ(m_exercise->getReceiver()->getCount(tnDisReceiver::COUNT_DATAGRAMS), long(datagrams.size()));
    ASSERT_NE(placed(1), nullptr);

    std::vector<tbStat::Row> rows;
    tbStat::getStatistics(m_exercise.get(), rows);
    auto samples = [&](const char* name) -> long {
        for (const tbStat::Row& row : rows)
            if (row.name == name) return long(row.summary.count);
        ADD_FAILURE() << "no statistic '" << name << "'";
        return -1;
    };
    EXPECT_EQ(samples("datagrams"), 7);
    EXPECT_EQ(samples("bad datagrams"), 5);
    EXPECT_EQ(samples("pdus applied"), 2);
    EXPECT_EQ(samples("entities entered"), 1);
    EXPECT_GT(samples("update time"), 0);
    for (const tbStat::Row& row : rows) {
        if (row.name == "entities") {
            EXPECT_EQ(row.summary.last, 1.0);
        }
    }
}

}  // namespace
