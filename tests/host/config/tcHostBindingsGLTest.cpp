// A scene declared entirely in a configuration file, drawn through the
// host's frame loop: the pixels show what the file asked for.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "host/app/taChannel.h"
#include "host/app/taEnv.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/config/tcConfigParser.h"
#include "host/render/tdImage.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgWindow.h"
#include "support/NotifyCapture.h"
#include "testPaths.h"

namespace {

// Two channels side by side, both looking straight down from 50 m onto a red
// box that is not lit, standing on lit flat ground, at midnight under a full
// moon with the fog off.
const char* const kNightScene = R"(<config>
  <Window name="main">
    <setSize x="128" y="64"/>
    <addChannel>left</addChannel>
    <addChannel>right</addChannel>
  </Window>
  <Channel name="left">
    <setDrawArea left="0" right="0.5" bottom="0" top="1"/>
    <setFieldOfView h="60" v="60"/>
    <setNearFar near="1" far="2000"/>
    <setScene>world</setScene>
  </Channel>
  <Channel name="right">
    <setDrawArea left="0.5" right="1" bottom="0" top="1"/>
    <setFieldOfView h="60" v="60"/>
    <setNearFar near="1" far="2000"/>
    <setScene>world</setScene>
  </Channel>
  <Scene name="world">
    <addChild>ground</addChild>
    <addChild>marker</addChild>
  </Scene>
  <Terrain name="ground">
    <setResolution>4</setResolution>
    <setFlat>true</setFlat>
    <setLighting>true</setLighting>
  </Terrain>
  <Box name="marker">
    <setSize x="10" y="10" z="1"/>
    <setCenter x="0" y="0" z="0.5"/>
    <setColor r="1" g="0" b="0" a="1"/>
    <setLighting>false</setLighting>
    <setSelfLit>true</setSelfLit>
  </Box>
  <Observer name="eye">
    <setPosition x="0" y="0" z="50"/>
    <setOrientation h="0" p="-90" r="0"/>
    <addChannel>left</addChannel>
    <addChannel>right</addChannel>
    <addAttachment>sky</addAttachment>
  </Observer>
  <Environment name="sky">
    <setTimeOfDay>0</setTimeOfDay>
    <setFogEnable>false</setFogEnable>
    <addEffect>sun</addEffect>
    <addEffect>moon</addEffect>
  </Environment>
  <Sun name="sun"/>
  <Moon name="moon"><setPhase>1</setPhase></Moon>
</config>
)";

struct Pixel {
    int r, g, b;
};

class tcHostBindingsGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        tcConfigParser* parser = tcConfigParser::getTheConfigParser();
        NotifyCapture capture(5);
        ASSERT_EQ(parser->readString(kNightScene, "night.xml"), 1);
        for (const auto& m : capture.messages()) ADD_FAILURE() << m.text;
        m_window = dynamic_cast<tgWindow*>(parser->find("main"));
        ASSERT_TRUE(m_window);
        ASSERT_FALSE(m_window->isOpen());
        // The application opens what the file declared.
        if (m_window->open() != 1) GTEST_SKIP() << "no headless OpenGL context on this machine";
    }
    void TearDown() override {
        tcConfigParser* parser = tcConfigParser::getTheConfigParser();
        for (const char* channel : {"left", "right"})
            if (auto* c = dynamic_cast<taChannel*>(parser->find(channel))) c->setScene(nullptr);
        tgCloneGraph::instance()->process();
        taIsectorServiceAsynchronous::shutdownDefault();
        if (m_window) m_window->close();
        parser->clear();
    }

    void runFrames(int count) {
        for (int i = 0; i < count; ++i) taFrameLoop::instance()->runFrame();
        m_window->makeCurrent();
        m_image = tdImage();
        ASSERT_TRUE(m_window->readPixels(m_image));
    }
    Pixel at(int x, int y) const {
        const unsigned char* p = m_image.row(y) + std::size_t(x) * std::size_t(m_image.channels);
        return Pixel{p[0], p[1], p[2]};
    }
    // On failure the image goes to the test-output folder for a person to see.
    void saveOnFailure(const char* suffix) {
        if (!HasFailure()) return;
        const char* env = std::getenv("TALIGHTLOBE_TEST_OUTPUT");
        std::string folder = env && *env ? env : std::string(TALIGHTLOBE_TEST_BINARY_DIR) + "/test-output";
        ::mkdir(folder.c_str(), 0755);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string path = folder + "/" + info->test_suite_name() + "." + info->name() + "-" + suffix + ".png";
        std::string error;
        if (tdu::writePNG(path.c_str(), m_image, error)) ADD_FAILURE() << "image written to " << path;
    }

    tgWindow* m_window = nullptr;
    tdImage m_image;
};

TEST_F(tcHostBindingsGLTest, DeclaredSceneDrawsInBothChannelsUnlitBoxBrightOnDarkGround) {
    runFrames(2);
    ASSERT_EQ(m_image.width, 128);
    ASSERT_EQ(m_image.height, 64);
    for (int centre : {32, 96}) {
        const Pixel box = at(centre, 32);
        EXPECT_GT(box.r, 200) << "channel centred at " << centre;
        EXPECT_LT(box.g, 30);
        EXPECT_LT(box.b, 30);
        // The lit ground at midnight has only the moon's light: about a
        // quarter of the day's on the host's display curve.
        const Pixel ground = at(centre - 28, 4);
        EXPECT_LT(ground.r + ground.g + ground.b, 90) << "channel centred at " << centre;
        EXPECT_GT(ground.g, 0) << "the ground is drawn, not left at the clear colour";
    }
    saveOnFailure("night");
}

TEST_F(tcHostBindingsGLTest, GroundDeclaredLitFollowsTheDeclaredEnvironment) {
    runFrames(1);
    const Pixel night = at(4, 4);
    auto* sky = dynamic_cast<taEnv*>(tcConfigParser::getTheConfigParser()->find("sky"));
    ASSERT_TRUE(sky);
    sky->setTimeOfDay(12.0);
    runFrames(1);
    const Pixel noon = at(4, 4);
    EXPECT_GT(noon.g, night.g + 80);
    // The unlit box is the same red at noon as at midnight.
    EXPECT_GT(at(32, 32).r, 200);
    EXPECT_LT(at(32, 32).g, 30);
    saveOnFailure("noon");
}

}  // namespace
