// A scene declared entirely in a configuration file, drawn through the
// host's frame loop: the pixels show what the file asked for.

#include <gtest/gtest.h>

#include "host/app/taChannel.h"
#include "host/app/taEnv.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/config/tcConfigParser.h"
#include "host/render/tdImage.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgWindow.h"
#include "support/GLTestFixture.h"
#include "support/NotifyCapture.h"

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

// The window GLTestFixture opens is the one the file declared.
class tcHostBindingsGLTest : public GLTestFixture {
protected:
    tbRefPtr<tdWindow> makeWindow() override {
        readScene();
        return tbRefPtr<tdWindow>(m_declared.get());
    }
    void TearDown() override {
        checkAfterTest();
        tcConfigParser* parser = tcConfigParser::getTheConfigParser();
        for (const char* channel : {"left", "right"})
            if (auto* c = dynamic_cast<taChannel*>(parser->find(channel))) c->setScene(nullptr);
        tgCloneGraph::instance()->process();
        taIsectorServiceAsynchronous::shutdownDefault();
        if (m_declared) m_declared->close();
        m_declared.reset();
        parser->clear();
        GLTestFixture::TearDown();
    }

    void readScene() {
        tcConfigParser* parser = tcConfigParser::getTheConfigParser();
        NotifyCapture capture(5);
        ASSERT_EQ(parser->readString(kNightScene, "night.xml"), 1);
        for (const auto& m : capture.messages()) ADD_FAILURE() << m.text;
        tgWindow* declared = dynamic_cast<tgWindow*>(parser->find("main"));
        ASSERT_TRUE(declared);
        // The application opens what the file declared.
        ASSERT_FALSE(declared->isOpen());
        m_declared = declared;
    }
    void runFrames(int count) {
        for (int i = 0; i < count; ++i) taFrameLoop::instance()->runFrame();
        m_image = readImage();
    }
    GLPixel at(int x, int y) const { return pixel(m_image, x, y); }

    tbRefPtr<tgWindow> m_declared;
    tdImage m_image;
};

TEST_F(tcHostBindingsGLTest, DeclaredSceneDrawsInBothChannelsUnlitBoxBrightOnDarkGround) {
    runFrames(2);
    ASSERT_EQ(m_image.width, 128);
    ASSERT_EQ(m_image.height, 64);
    for (int centre : {32, 96}) {
        const GLPixel box = at(centre, 32);
        EXPECT_GT(box.r, 200) << "channel centred at " << centre;
        EXPECT_LT(box.g, 30);
        EXPECT_LT(box.b, 30);
        // The lit ground at midnight has only the moon's light: about a
        // quarter of the day's on the host's display curve.
        const GLPixel ground = at(centre - 28, 4);
        EXPECT_LT(ground.r + ground.g + ground.b, 90) << "channel centred at " << centre;
        EXPECT_GT(ground.g, 0) << "the ground is drawn, not left at the clear colour";
    }
}

TEST_F(tcHostBindingsGLTest, GroundDeclaredLitFollowsTheDeclaredEnvironment) {
    runFrames(1);
    const GLPixel night = at(4, 4);
    auto* sky = dynamic_cast<taEnv*>(tcConfigParser::getTheConfigParser()->find("sky"));
    ASSERT_TRUE(sky);
    sky->setTimeOfDay(12.0);
    runFrames(1);
    const GLPixel noon = at(4, 4);
    EXPECT_GT(noon.g, night.g + 80);
    // The unlit box is the same red at noon as at midnight.
    EXPECT_GT(at(32, 32).r, 200);
    EXPECT_LT(at(32, 32).g, 30);
}

}  // namespace
