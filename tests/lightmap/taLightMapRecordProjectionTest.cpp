// A lobe's record, made observer-relative by the light map, projects the
// lobe's intensity texture along its beam: with the map's texture-coordinate
// planes, a point on the beam's axis lands on the texture's centre and a
// point on the edge of the cone on the texture's edge, whatever the lobe's
// pose and wherever the observer is.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "host/scene/tgChannel.h"
#include "host/scene/tgThread.h"
#include "host/scene/tgWindow.h"
#include "tests/lobe/LobeTestSupport.h"

namespace {

struct PoseCase {
    const char* name;
    double position[3];
    double hpr[3];
    float spreadAngle;
};
void PrintTo(const PoseCase& c, std::ostream* os) { *os << c.name; }

class LightMapRecordProjection : public lobetest::LobeTest, public ::testing::WithParamInterface<PoseCase> {};

TEST_P(LightMapRecordProjection, TheBeamsAxisAndEdgesLandOnTheTexturesCentreAndEdges) {
    const PoseCase& c = GetParam();
    tbRefPtr<tgWindow> window = new tgWindow;
    tbRefPtr<tgChannel> channel = new tgChannel;
    window->addChannel(channel.get());
    taLightMap* map = taLightMap::instance();
    map->addChannel(channel.get());
    taLightMap::_channel_data* data = map->findChannelData(channel.get());
    ASSERT_NE(data, nullptr);
    const tbVec3<double> observer(120.0, -35.0, 60.0);
    tgThread::setFrameNumber(1);
    *data->observer_pos.beginWrite(1) = observer;
    data->observer_pos.endWrite(1);

    tbRefPtr<taLightLobe> lobe = taLightLobe::create();
    lobe->setTranslate(c.position[0], c.position[1], c.position[2], false);
    lobe->setRotate(c.hpr[0], c.hpr[1], c.hpr[2], false);
    lobe->setSpreadAngle(c.spreadAngle);
    lobe->update(nullptr);  // the pose and the texture matrix (no ground needed)

    taLightLobe::CullRecord record;
    record.m_texMatElement.getMatrix(0) = lobe->getTexMat();
    record.m_position = lobe->getAbsPosition();
    record.m_orientation = lobe->getAbsOrientation();
    map->transformCullRecord(channel.get(), &record);
    EXPECT_EQ(record.m_position, lobe->getAbsPosition() - observer);

    // The beam's frame in the world.
    tbMatrix<double> rotation;
    rotation.makeRotate(c.hpr[0], c.hpr[1], c.hpr[2]);
    const tbVec3<double> right = rotation.transformPoint({1, 0, 0}), axis = rotation.transformPoint({0, 1, 0}),
                         up = rotation.transformPoint({0, 0, 1});
    const double half = std::tan(double(c.spreadAngle) * M_PI / 360.0);
    const tbVec3<double> origin(c.position[0], c.position[1], c.position[2]);
    // Texture coordinates (s, t) of a world point: the planes give (x, z, -y)
    // of the observer-relative point, then the record's matrix and the division.
    auto project = [&](const tbVec3<double>& world, double* s, double* t) {
        const tbVec3<double> p = world - observer;
        const double g[4] = {p[0], p[2], -p[1], 1.0};
        const float* m = record.m_texMatElement.getMatrix(0).data();
        double out[4];
        for (int i = 0; i < 4; ++i) out[i] = g[0] * m[i] + g[1] * m[4 + i] + g[2] * m[8 + i] + g[3] * m[12 + i];
        *s = out[0] / out[3];
        *t = out[1] / out[3];
    };
    for (double distance : {5.0, 40.0}) {
        double s = 0, t = 0;
        project(origin + axis * distance, &s, &t);
        EXPECT_NEAR(s, 0.5, 1e-4) << "axis at " << distance;
        EXPECT_NEAR(t, 0.5, 1e-4) << "axis at " << distance;
        project(origin + (axis + right * half) * distance, &s, &t);
        EXPECT_NEAR(s, 1.0, 1e-4) << "right edge at " << distance;
        EXPECT_NEAR(t, 0.5, 1e-4) << "right edge at " << distance;
        project(origin + (axis - up * half) * distance, &s, &t);
        EXPECT_NEAR(s, 0.5, 1e-4) << "lower edge at " << distance;
        EXPECT_NEAR(t, 0.0, 1e-4) << "lower edge at " << distance;
    }
    map->removeChannel(channel.get());
}

const PoseCase kPoses[] = {
    {"StraightDown", {0, 0, 50}, {0, -90, 0}, 40.0f},
    {"Headlight", {130, -20, 0.7}, {12, -6, 0}, 30.0f},
    {"TurnedPitchedRolled", {-70, 45, 20}, {215, -35, 25}, 55.0f},
    {"LookingUp", {10, 10, 5}, {-60, 30, -10}, 20.0f},
};
INSTANTIATE_TEST_SUITE_P(Poses, LightMapRecordProjection, ::testing::ValuesIn(kPoses),
                         [](const ::testing::TestParamInfo<PoseCase>& info) { return info.param.name; });

}  // namespace
