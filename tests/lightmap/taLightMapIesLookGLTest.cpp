// A lobe lit by a photometric file, seen in the image: an asymmetric low
// beam lights its own side of the road more than the other by the ratio its
// file holds, and keeps its cut-off line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "host/base/tbStatus.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgShapes.h"
#include "support/IesFiles.h"
#include "support/LightSceneFixture.h"

namespace {

// The low beam of the tests (type B): below its cut-off line the right
// (H > 0) gives kRight candela and the left kLeft; the line lies 2 degrees
// down on the left and, from 5 degrees right of the axis on, 1 degree down.
constexpr double kRight = 1000.0;
constexpr double kLeft = 400.0;

double cutOff(double h) { return h >= 5.0 ? -1.0 : -2.0; }

std::string writeLowBeam() {
    iesfiles::Distribution d;
    d.type = 2;
    d.horizontal = {-90, -45, -40, -1, -0.5, 0.5, 1, 4.5, 5, 40, 45, 90};
    d.vertical = {-90, -45, -40};
    for (double v = -3.0; v <= 0.01; v += 0.25) d.vertical.push_back(v);
    d.vertical.push_back(45);
    d.vertical.push_back(90);
    // Values are sampled a quarter of a degree apart around the line, so
    // the line is as sharp as the file can say.
    d.candela = [](double h, double v) {
        if (std::fabs(h) > 40.0 || v < -40.0 || v > cutOff(h) - 0.2) return 0.0;
        return h > 0.0 ? kRight : kLeft;
    };
    return iesfiles::write("low_beam.ies", d);
}

class LightMapIesLookGL : public LightSceneFixture {
protected:
    void SetUp() override {
        LightSceneFixture::SetUp();
        if (IsSkipped()) return;
        // High above the road ahead of the lamp, looking straight down.
        m_observer->setPosition(0, 25, 80);
        // An unlit grey sheet for the road, so that only the light map
        // shapes its brightness.
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        tgGeometry* road = tgShapes::makeBox({0, 25, 0.05}, {90, 90, 0.1}, grey);
        tbRefPtr<tdState> state = new tdState;
        tdLight::Element light;
        light.on = false;
        state->setElement(tdLight::Element::Id, &light);
        road->setState(state.get());
        m_scene->addChild(road, -1, 0xFFFFFFFBu);
    }
    // Mean brightness of the 5 x 5 pixels around where a ground point appears.
    double brightnessAround(const tdImage& image, double x, double y) const {
        double column = 0, row = 0;
        EXPECT_TRUE(project(x, y, 0.1, &column, &row));
        double sum = 0.0;
        for (int dr = -2; dr <= 2; ++dr)
            for (int dc = -2; dc <= 2; ++dc)
                sum += brightness(image, std::clamp(int(column) + dc, 0, WIDTH - 1),
                                  std::clamp(int(row) + dr, 0, HEIGHT - 1));
        return sum / 25.0;
    }
    // The lamp 1 m up at the origin, aimed level along +y as a headlamp is.
    taLightLobe* addLowBeam() {
        taLightLobe* lobe = addLobe("low_beam", 0, 0, 1, 0, 0, 0);
        lobe->setBrightness(0.5f);
        lobe->setSpreadAngle(60.0f);
        lobe->setFadeRange(100.0f);
        EXPECT_EQ(lobe->setIesFile(writeLowBeam().c_str()), TB_SUCCESS);
        return lobe;
    }
    tdImage imageWithoutLobes() {
        for (auto it = taLightLobe::begin(); it != taLightLobe::end(); ++it) (*it)->setEnable(false);
        runFrames(2);
        tdImage image = readImage();
        for (auto it = taLightLobe::begin(); it != taLightLobe::end(); ++it) (*it)->setEnable(true);
        return image;
    }
};

TEST_F(LightMapIesLookGL, TheLowBeamLightsItsOwnSideByTheRatioInItsFile) {
    addLowBeam();
    configure();
    runFrames(6);
    const tdImage lit = readImage();
    const tdImage unlit = imageWithoutLobes();

    // Points of the road mirrored about the beam's axis are as far from the
    // lamp and lie in the same part of the footprint, so the light on each
    // differs only by what the file gives their directions.
    for (double x : {2.0, 4.0, 6.0}) {
        for (double y : {12.0, 16.0, 20.0}) {
            const double right = brightnessAround(lit, x, y) - brightnessAround(unlit, x, y);
            const double left = brightnessAround(lit, -x, y) - brightnessAround(unlit, -x, y);
            ASSERT_GT(left, 15.0) << "too little light to judge at (" << -x << ", " << y << ")";
            EXPECT_LT(brightnessAround(lit, x, y), 250.0) << "the light is clipped at (" << x << ", " << y << ")";
            EXPECT_NEAR(right / left, kRight / kLeft, 0.08 * kRight / kLeft) << "at " << x << ", " << y;
        }
    }
    if (HasFailure()) saveImage(lit, "lit");
}

TEST_F(LightMapIesLookGL, TheLowBeamKeepsItsCutOffLine) {
    addLowBeam();
    configure();
    runFrames(6);
    const tdImage lit = readImage();
    const tdImage unlit = imageWithoutLobes();
    auto light = [&](double x, double y) { return brightnessAround(lit, x, y) - brightnessAround(unlit, x, y); };

    // On the left the line 2 degrees down meets the road 1 / tan 2 = 28.6 m
    // ahead: lit short of it, dark past it. On the right, from 5 degrees off
    // the axis on, the line lies 1 degree down and reaches 57 m.
    EXPECT_GT(light(-3, 22), 15.0);
    EXPECT_LT(light(-3, 36), 3.0);
    EXPECT_LT(light(-3, 50), 3.0);
    EXPECT_GT(light(8, 36), 15.0);
    EXPECT_GT(light(8, 42), 5.0);
    EXPECT_LT(light(8, 66), 3.0);
    // Nothing lights the road behind the lamp or beside it beyond 40 degrees.
    EXPECT_LT(light(0, -5), 3.0);
    EXPECT_LT(light(-30, 20), 3.0);
    if (HasFailure()) saveImage(lit, "lit");
}

}  // namespace
