// The light map in a window of four samples per pixel: the creation pass
// copies its square out of a multisampled frame buffer, and the redraw of
// translucent self-lit records covers samples, as the pixels show.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgShapes.h"
#include "lightmap/taLightMap.h"
#include "support/LightSceneFixture.h"

namespace {

class LightMapMultisampleGL : public LightSceneFixture {
protected:
    // Opens the window again with the given samples per pixel (before the
    // module is configured, which finds the window through its channel).
    void reopen(int samples) {
        sceneWindow()->close();
        sceneWindow()->setSamples(samples);
        ASSERT_EQ(sceneWindow()->open(), 1);
        ASSERT_EQ(sceneWindow()->getDrawnSamples(), samples > 1 ? samples : 0);
    }
    // A 10 m box on the ground at (x, y), unlit, in one colour.
    tgGeometry* addBox(double x, double y, const float rgba[4], bool selfLit, float opacity) {
        tgGeometry* box = tgShapes::makeBox({x, y, 5}, {10, 10, 10}, rgba);
        box->setOpacity(opacity);
        tbRefPtr<tdState> state = new tdState;
        tdLight::Element light;
        light.on = false;
        state->setElement(tdLight::Element::Id, &light);
        state->setSelfLit(selfLit);
        box->setState(state.get());
        m_scene->addChild(box, -1, 0xFFFFFFFBu);
        return box;
    }
    double at(const tdImage& image, double x, double y, int k) const {
        double column = 0, row = 0;
        EXPECT_TRUE(project(x, y, 0.0, &column, &row));
        if (!(column >= 0 && column < image.width && row >= 0 && row < image.height)) {
            ADD_FAILURE() << "(" << x << ", " << y << ") is outside the image";
            return 0.0;
        }
        return image.row(int(row))[std::size_t(column) * 3 + std::size_t(k)];
    }
    tdImage render() {
        configure();
        runFrames(4);
        EXPECT_TRUE(taLightMap::getMapBuilt(m_channel.get()));
        sceneWindow()->makeCurrent();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return readImage();
    }
};

struct SamplesCase {
    const char* name;
    int samples;
};
class LightMapSamplesGL : public LightMapMultisampleGL, public ::testing::WithParamInterface<SamplesCase> {};

// A lobe straight down at midnight: with one sample or four, the pool is
// lit and the ground around it darkened alike, so the map's square was
// copied out of the multisampled buffer correctly.
TEST_P(LightMapSamplesGL, TheMapLightsThePoolAndDarkensTheNight) {
    reopen(GetParam().samples);
    taLightLobe* lobe = addLobe("down", 0, 0, 30, 0, -90, 0);
    lobe->setSpreadAngle(40);
    const tdImage image = render();
    const double pool = at(image, 0, 0, 1), night = at(image, -40, -40, 1);
    EXPECT_GT(pool, night + 60.0);
    // The unlit ground's green (0.5) darkened by the full moon's intensity.
    EXPECT_LT(night, 0.35 * 128.0);
    EXPECT_GT(night, 5.0);
    if (HasFailure()) saveImage(image, GetParam().name);
}

const SamplesCase kSamples[] = {{"OneSample", 1}, {"FourSamples", 4}};
INSTANTIATE_TEST_SUITE_P(Cases, LightMapSamplesGL, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<SamplesCase>& info) { return info.param.name; });

// A self-lit box of opacity 0.5 in a channel with multisample transparency:
// in bin 0 and again after the map it covers half of the samples, so the
// resolved pixel is half the lamp's own colour and half the darkened ground
// under it. With one sample coverage has nothing to choose from, and the
// redraw paints the whole pixel in the lamp's colour.
TEST_F(LightMapMultisampleGL, ATranslucentSelfLitBoxCoversHalfTheSamplesOverTheNight) {
    const float orange[4] = {0.9f, 0.3f, 0.1f, 1.0f};
    m_channel->setMultisampleTransparency(1);
    addBox(0, 0, orange, true, 0.5f);

    reopen(4);
    const tdImage four = render();
    const double ground[3] = {at(four, -40, 0, 0), at(four, -40, 0, 1), at(four, -40, 0, 2)};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(at(four, 0, 0, k), 0.5 * (orange[k] * 255.0 + ground[k]), 6.0) << "channel " << k;
    // The night is dark under the box as beside it: the ground samples the
    // box leaves are darkened.
    EXPECT_LT(ground[1], 0.35 * 128.0);
    if (HasFailure()) saveImage(four, "four");

    m_module->unconfigure();
    m_configured = false;
    reopen(1);
    const tdImage one = render();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(at(one, 0, 0, k), orange[k] * 255.0, 3.0) << "channel " << k;
    if (HasFailure()) saveImage(one, "one");
}

}  // namespace
