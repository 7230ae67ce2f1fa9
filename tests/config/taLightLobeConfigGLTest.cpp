// Lobes and the lobe control from configuration text, seen in the image: a
// configured lobe lights the same pixels as the same lobe built in code, and
// the control's switch read from a file turns the light off.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "control/taLightLobeControl.h"
#include "host/config/tcConfigParser.h"
#include "lightmap/taLightMap.h"
#include "support/LightSceneFixture.h"
#include "support/NotifyCapture.h"

namespace {

class LightLobeConfigGL : public LightSceneFixture {
protected:
    void TearDown() override {
        // The parser's references go before the module's classes.
        tcConfigParser::getTheConfigParser()->clear();
        LightSceneFixture::TearDown();
    }
    static tcConfigParser* parser() { return tcConfigParser::getTheConfigParser(); }
    int read(const std::string& body) {
        const std::string text = "<config>\n" + body + "\n</config>\n";
        return parser()->readString(text.c_str(), "scene.xml");
    }
    // Brightness at the pixel where a ground point appears.
    double groundBrightness(const tdImage& image, double x, double y) const {
        double column = 0, row = 0;
        EXPECT_TRUE(project(x, y, 0, &column, &row));
        return brightness(image, std::clamp(int(column), 0, WIDTH - 1), std::clamp(int(row), 0, HEIGHT - 1));
    }
};

const char* const kBeam =
    "<LightLobe name=\"beam\">\n"
    "  <setTranslate x=\"30\" y=\"10\" z=\"40\"/>\n"
    "  <setRotate h=\"0\" p=\"-90\" r=\"0\"/>\n"
    "  <setSpreadAngle>30</setSpreadAngle>\n"
    "  <setBrightness>1.2</setBrightness>\n"
    "  <setFalloff>FALLOFF_LINEAR</setFalloff>\n"
    "  <setTextureSize>64</setTextureSize>\n"
    "</LightLobe>";

TEST_F(LightLobeConfigGL, AConfiguredLobeLightsTheSamePixelsAsOneBuiltInCode) {
    NotifyCapture capture(5);
    ASSERT_EQ(read(std::string(kBeam) + "\n<LightLobeControl name=\"lobes\">\n"
                                        "  <setRenderQuality>RENDER_QUALITY_BETTER</setRenderQuality>\n"
                                        "  <addChannel>main</addChannel>\n"
                                        "</LightLobeControl>"),
              1);
    ASSERT_EQ(parser()->getErrorCount(), 0);
    taLightLobe* fromFile = taLightLobe::find("beam");
    ASSERT_NE(fromFile, nullptr);
    m_scene->addChild(fromFile, -1, tgNode::CHILD_MASK_DEFAULT);

    // The same lobe in code, kept out of the scene until the file's lobe has been seen.
    tbRefPtr<taLightLobe> inCode = taLightLobe::create();
    inCode->setTranslate(30, 10, 40, false);
    inCode->setRotate(0, -90, 0, false);
    inCode->setSpreadAngle(30.0f);
    inCode->setBrightness(1.2f);
    inCode->setFalloff(taLightLobe::FALLOFF_LINEAR);
    inCode->setTextureSize(64);

    configure();
    EXPECT_EQ(taLightMap::instance()->getTextureSize(), 256u);
    EXPECT_NE(taLightMap::instance()->findChannelData(m_channel.get()), nullptr);
    runFrames(6);  // the intersectors' hits arrive a frame or two later
    const tdImage fileImage = readImage();

    m_scene->removeChild(fromFile, tgNode::CHILD_MASK_DEFAULT);
    m_scene->addChild(inCode.get(), -1, tgNode::CHILD_MASK_DEFAULT);
    runFrames(6);
    const tdImage codeImage = readImage();

    const double lit = groundBrightness(fileImage, 30, 10);
    const int worst = worstDifference(fileImage, codeImage);
    if (lit < 120 || worst > 2) {
        saveImage(fileImage, "file");
        saveImage(codeImage, "code");
    }
    EXPECT_GE(lit, 120.0) << "the configured lobe lights nothing";
    EXPECT_LT(groundBrightness(fileImage, -40, -40), 25.0);
    EXPECT_LE(worst, 2);
    EXPECT_TRUE(capture.messages().empty());
}

// A switch that cannot be read turns the light map off (after the report):
// no beam and no night darkening, the ground as the scene alone draws it.
// Switching on in code brings both, so the difference came from the switch.
TEST_F(LightLobeConfigGL, AnUnreadableSwitchOfTheControlTurnsTheLightMapOff) {
    NotifyCapture capture(5);
    ASSERT_EQ(read(std::string(kBeam) + "\n<LightLobeControl name=\"lobes\">\n"
                                        "  <setEnable>perhaps</setEnable>\n"
                                        "</LightLobeControl>"),
              1);
    EXPECT_EQ(capture.countContaining("taLightLobeControl: cannot read the argument 'setEnable'", 5), 1);
    taLightLobe* beam = taLightLobe::find("beam");
    ASSERT_NE(beam, nullptr);
    m_scene->addChild(beam, -1, tgNode::CHILD_MASK_DEFAULT);
    configure();
    runFrames(6);
    const tdImage off = readImage();

    // Lobes are updated again from here on; their hits take a few frames.
    taLightLobeControl::instance()->setEnable(true);
    runFrames(8);
    const tdImage on = readImage();

    const double offSpot = groundBrightness(off, 30, 10), offAway = groundBrightness(off, -40, -40);
    const double onSpot = groundBrightness(on, 30, 10), onAway = groundBrightness(on, -40, -40);
    if (std::abs(offSpot - offAway) > 2 || onSpot < 120 || onAway >= 25) {
        saveImage(off, "off");
        saveImage(on, "on");
    }
    EXPECT_NEAR(offSpot, offAway, 2.0) << "the beam shows although the switch is off";
    EXPECT_GT(offAway, onAway + 25.0) << "the night darkening is drawn although the switch is off";
    EXPECT_GE(onSpot, 120.0);
    EXPECT_LT(onAway, 25.0);
}

}  // namespace
