// What a beam looks like on the ground at night, read back from the image:
// its light falls off with distance and is gone beyond the fade range, a
// shorter fade range gives a shorter pool, and a coloured lobe tints its pool.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgShapes.h"
#include "support/LightSceneFixture.h"

namespace {

class LightMapLookGL : public LightSceneFixture {
protected:
    void SetUp() override {
        LightSceneFixture::SetUp();
        if (IsSkipped()) return;
        // High above the middle of a 140 m stretch of ground, looking down.
        m_observer->setPosition(0, 60, 150);
    }
    // A lamp 1 m up at the origin, aimed along +y and pitched 3 degrees down,
    // as a car's headlight is.
    taLightLobe* addHeadlight(const char* name, float fadeRange) {
        taLightLobe* lobe = addLobe(name, 0, 0, 1, 0, -3, 0);
        lobe->setBrightness(0.4f);
        lobe->setSpreadAngle(20.0f);
        lobe->setFadeRange(fadeRange);
        return lobe;
    }
    // An unlit flat box of one colour lying on the ground, 80 m square around (0, 30).
    void addGroundSheet(const float rgba[4]) {
        tgGeometry* sheet = tgShapes::makeBox({0, 30, 0.05}, {80, 80, 0.1}, rgba);
        tbRefPtr<tdState> state = new tdState;
        tdLight::Element light;
        light.on = false;
        state->setElement(tdLight::Element::Id, &light);
        sheet->setState(state.get());
        m_scene->addChild(sheet, -1, tgNode::CHILD_MASK_DEFAULT);
    }
    GLPixel pixelAt(const tdImage& image, double x, double y) const {
        double column = 0, row = 0;
        EXPECT_TRUE(project(x, y, 0, &column, &row));
        return pixel(image, std::clamp(int(column), 0, WIDTH - 1), std::clamp(int(row), 0, HEIGHT - 1));
    }
    double brightnessAt(const tdImage& image, double x, double y) const {
        const GLPixel p = pixelAt(image, x, y);
        return (p.r + p.g + p.b) / 3.0;
    }
    // The farthest distance along the beam's axis (1 m steps) where the
    // ground is more than margin brighter than the unlit ground.
    double poolLength(const tdImage& lit, const tdImage& unlit, double margin) const {
        double last = 0.0;
        for (double y = 2.0; y <= 130.0; y += 1.0)
            if (brightnessAt(lit, 0, y) > brightnessAt(unlit, 0, y) + margin) last = y;
        return last;
    }
    // The image with every lobe switched off (the night alone).
    tdImage imageWithoutLobes() {
        for (auto it = taLightLobe::begin(); it != taLightLobe::end(); ++it) (*it)->setEnable(false);
        runFrames(2);
        tdImage image = readImage();
        for (auto it = taLightLobe::begin(); it != taLightLobe::end(); ++it) (*it)->setEnable(true);
        return image;
    }
};

TEST_F(LightMapLookGL, AlongItsAxisTheLightFallsOffAndIsGoneBeyondTheFadeRange) {
    addHeadlight("headlight", 100.0f);
    configure();
    runFrames(6);  // the intersectors' hits arrive a frame or two later
    const tdImage lit = readImage();
    const tdImage unlit = imageWithoutLobes();

    // Along the axis, from where the pool is brightest to the fade range,
    // the light only falls, and by a good deal.
    double peak = 0.0, peakAt = 0.0;
    for (double y = 2.0; y <= 30.0; y += 1.0)
        if (brightnessAt(lit, 0, y) > peak) {
            peak = brightnessAt(lit, 0, y);
            peakAt = y;
        }
    bool falls = true;
    double previous = peak;
    for (double y = peakAt + 10.0; y <= 90.0; y += 10.0) {
        const double b = brightnessAt(lit, 0, y);
        if (b > previous + 2.0) falls = false;
        previous = b;
    }
    const double at20 = brightnessAt(lit, 0, 20) - brightnessAt(unlit, 0, 20);
    const double at60 = brightnessAt(lit, 0, 60) - brightnessAt(unlit, 0, 60);
    const double at85 = brightnessAt(lit, 0, 85) - brightnessAt(unlit, 0, 85);
    if (!falls || at60 > 0.75 * at20 || at85 > 0.4 * at20) saveImage(lit, "lit");
    EXPECT_TRUE(falls) << "the light grows again along the axis";
    EXPECT_GT(at20, 40.0) << "the pool is too faint to judge";
    EXPECT_LT(at60, 0.75 * at20);
    EXPECT_LT(at85, 0.4 * at20);
    // Beyond the fade range it is gone: within a few levels of the unlit ground.
    for (double y : {105.0, 115.0, 125.0})
        EXPECT_LE(brightnessAt(lit, 0, y), brightnessAt(unlit, 0, y) + 3.0) << "at " << y << " m";
}

struct PoolCase {
    const char* name;
    float fadeRange;
    double shortest;  // metres along the axis the pool reaches, at least
    double longest;   // and at most
};
void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.name; }

class LightMapPoolLengthGL : public LightMapLookGL, public ::testing::WithParamInterface<PoolCase> {};

TEST_P(LightMapPoolLengthGL, ThePoolEndsBeforeTheFadeRange) {
    const PoolCase& c = GetParam();
    addHeadlight("headlight", c.fadeRange);
    configure();
    runFrames(6);
    const tdImage lit = readImage();
    const tdImage unlit = imageWithoutLobes();
    const double length = poolLength(lit, unlit, 6.0);
    if (length < c.shortest || length > c.longest) saveImage(lit, "lit");
    EXPECT_GE(length, c.shortest);
    EXPECT_LE(length, c.longest);
}

// 20 m lights a short pool in front of the lamp; 100 m one well over twice as long.
const PoolCase kPools[] = {
    {"FadeRange20m", 20.0f, 8.0, 20.0},
    {"FadeRange100m", 100.0f, 50.0, 100.0},
};
INSTANTIATE_TEST_SUITE_P(Cases, LightMapPoolLengthGL, ::testing::ValuesIn(kPools),
                         [](const ::testing::TestParamInfo<PoolCase>& info) { return info.param.name; });

struct TintCase {
    const char* name;
    float lobe[3];
    float ground[4];
    bool red;  // the pool comes out red; otherwise in the ground's own hue
};
void PrintTo(const TintCase& c, std::ostream* os) { *os << c.name; }

class LightMapTintGL : public LightMapLookGL, public ::testing::WithParamInterface<TintCase> {};

TEST_P(LightMapTintGL, ALobesColourTintsItsPool) {
    const TintCase& c = GetParam();
    addGroundSheet(c.ground);
    taLightLobe* lobe = addLobe("lamp", 0, 20, 20, 0, -90, 0);
    lobe->setBrightness(0.3f);
    lobe->setSpreadAngle(60.0f);
    lobe->setFadeRange(60.0f);
    lobe->setColor(c.lobe[0], c.lobe[1], c.lobe[2]);
    configure();
    runFrames(6);
    const tdImage lit = readImage();
    const GLPixel p = pixelAt(lit, 0, 20);
    EXPECT_GT(std::max({p.r, p.g, p.b}), 40) << "no light in the pool";
    // The pool's red against its green and blue, beside the ground's own.
    const double red = c.ground[0], green = c.ground[1], blue = c.ground[2];
    const double poolRedToGreen = p.r / std::max(1.0, double(p.g)), groundRedToGreen = red / green;
    const double poolRedToBlue = p.r / std::max(1.0, double(p.b)), groundRedToBlue = red / blue;
    if (c.red) {
        EXPECT_GT(poolRedToGreen, 2.0 * groundRedToGreen) << p.r << " " << p.g << " " << p.b;
        EXPECT_GT(poolRedToBlue, 2.0 * groundRedToBlue) << p.r << " " << p.g << " " << p.b;
    } else {
        // The pool keeps the ground's hue.
        EXPECT_NEAR(poolRedToGreen, groundRedToGreen, 0.15 * groundRedToGreen) << p.r << " " << p.g << " " << p.b;
        EXPECT_NEAR(poolRedToBlue, groundRedToBlue, 0.15 * groundRedToBlue) << p.r << " " << p.g << " " << p.b;
    }
    if (HasFailure()) saveImage(lit, "lit");
}

const TintCase kTints[] = {
    {"RedOnGrey", {1.0f, 0.15f, 0.15f}, {0.5f, 0.5f, 0.5f, 1.0f}, true},
    {"RedOnGreen", {1.0f, 0.15f, 0.15f}, {0.35f, 0.6f, 0.3f, 1.0f}, true},
    {"WhiteOnGrey", {1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}, false},
    {"WhiteOnGreen", {1.0f, 1.0f, 1.0f}, {0.35f, 0.6f, 0.3f, 1.0f}, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, LightMapTintGL, ::testing::ValuesIn(kTints),
                         [](const ::testing::TestParamInfo<TintCase>& info) { return info.param.name; });

}  // namespace
