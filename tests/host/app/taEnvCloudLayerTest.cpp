// Cloud layers: the sheet, its state and its place among the effects.
#include <gtest/gtest.h>

#include <cmath>

#include "host/app/taEnv.h"
#include "host/app/taEnvCloudLayer.h"
#include "host/app/taEnvSun.h"
#include "host/render/tdFog.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/scene/tgGeometry.h"
#include "support/NotifyCapture.h"

namespace {

TEST(taEnvCloudLayerTest, StateZeroIsTranslucentAndBlended) {
    tbRefPtr<taEnvCloudLayer> cloud = new taEnvCloudLayer;
    tdState* state = cloud->getState(0);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->getTransparent());
    const auto* blend = static_cast<const tdAlphaBlend::Element*>(state->getElement(tdAlphaBlend::Element::Id));
    ASSERT_NE(blend, nullptr);
    EXPECT_TRUE(blend->on);
    EXPECT_EQ(blend->source, tdAlphaBlend::FACTOR_SRC_ALPHA);
    EXPECT_EQ(blend->destination, tdAlphaBlend::FACTOR_ONE_MINUS_SRC_ALPHA);
    // Fog and depth writes are left to the channel and its services.
    EXPECT_EQ(state->getElement(tdFog::Element::Id), nullptr);
    EXPECT_EQ(state->getElement(tdDepthWrite::Element::Id), nullptr);
    EXPECT_EQ(cloud->getState(1), nullptr);
    EXPECT_EQ(cloud->getState(-1), nullptr);
    EXPECT_EQ(cloud->getGeometry()->getState(0), state);
}

TEST(taEnvCloudLayerTest, ServicesCanSetAndRemoveFogAndDepthWrites) {
    // What the light map does with a cloud layer of an observer's environment.
    tbRefPtr<taEnvCloudLayer> cloud = new taEnvCloudLayer;
    tbRefPtr<tdFog> fog = new tdFog;
    tdState* state = cloud->getState(0);
    tdDepthWrite::Element noDepthWrite;
    noDepthWrite.on = false;
    tdFog::Element fogElement;
    fogElement.on = true;
    fogElement.fog = fog.get();
    state->setElement(tdDepthWrite::Element::Id, &noDepthWrite);
    state->setElement(tdFog::Element::Id, &fogElement);
    EXPECT_EQ(static_cast<const tdFog::Element*>(state->getElement(tdFog::Element::Id))->fog, fog.get());
    EXPECT_FALSE(static_cast<const tdDepthWrite::Element*>(state->getElement(tdDepthWrite::Element::Id))->on);
    state->setElement(tdFog::Element::Id, nullptr);
    state->setElement(tdDepthWrite::Element::Id, nullptr);
    EXPECT_EQ(state->getElement(tdFog::Element::Id), nullptr);
    EXPECT_EQ(state->getElement(tdDepthWrite::Element::Id), nullptr);
    EXPECT_TRUE(state->getTransparent());  // the layer's own settings stay
}

TEST(taEnvCloudLayerTest, SheetLiesAtTheAltitudeInItsColourAndOpacity) {
    tbRefPtr<taEnvCloudLayer> cloud = new taEnvCloudLayer;
    cloud->setAltitude(1500.0);
    cloud->setColor(0.5f, 0.6f, 0.7f);
    cloud->setOpacity(0.25f);
    cloud->setCenter(100.0, -200.0);
    cloud->setExtent(1000.0);
    const tgGeometry* sheet = cloud->getGeometry();
    ASSERT_NE(sheet, nullptr);
    const int n = taEnvCloudLayer::GRID_CELLS;
    ASSERT_EQ(sheet->getVertices().size(), std::size_t((n + 1) * (n + 1)));
    ASSERT_EQ(sheet->getIndices().size(), std::size_t(6 * n * n));
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const tbVec3<float>& v : sheet->getVertices()) {
        EXPECT_EQ(v[2], 1500.0f);
        minX = std::min(minX, v[0]);
        maxX = std::max(maxX, v[0]);
        minY = std::min(minY, v[1]);
        maxY = std::max(maxY, v[1]);
    }
    EXPECT_EQ(minX, -900.0f);
    EXPECT_EQ(maxX, 1100.0f);
    EXPECT_EQ(minY, -1200.0f);
    EXPECT_EQ(maxY, 800.0f);
    for (std::uint32_t index : sheet->getIndices()) EXPECT_LT(index, sheet->getVertices().size());
    const std::vector<float>& colors = sheet->getColors();
    ASSERT_EQ(colors.size(), 4 * sheet->getVertices().size());
    EXPECT_EQ(colors[0], 0.5f);
    EXPECT_EQ(colors[1], 0.6f);
    EXPECT_EQ(colors[2], 0.7f);
    EXPECT_EQ(colors[3], 0.25f);
    EXPECT_EQ(colors[colors.size() - 1], 0.25f);
}

TEST(taEnvCloudLayerTest, BadValuesAreRefused) {
    tbRefPtr<taEnvCloudLayer> cloud = new taEnvCloudLayer;
    NotifyCapture capture;
    cloud->setExtent(0.0);
    cloud->setExtent(-5.0);
    EXPECT_EQ(capture.countContaining("is not a positive distance", tbNotify::LEVEL_WARNING), 2);
    EXPECT_EQ(cloud->getExtent(), 40000.0);
    cloud->setAltitude(std::nan(""));
    EXPECT_EQ(cloud->getAltitude(), 3000.0);
    cloud->setOpacity(2.0f);
    EXPECT_EQ(cloud->getOpacity(), 1.0f);
    cloud->setThickness(-1.0);
    EXPECT_EQ(cloud->getThickness(), 500.0);
}

TEST(taEnvCloudLayerTest, IsAnEffectOfItsExactClassType) {
    tbRefPtr<taEnv> env = new taEnv;
    tbRefPtr<taEnvCloudLayer> cloud = new taEnvCloudLayer;
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    env->addEffect(sun);
    env->addEffect(cloud);
    int clouds = 0;
    for (auto it = env->begin_envfx(); it != env->end_envfx(); ++it) {
        taEnvFx* effect = *it;
        if (effect->getClassType() != taEnvCloudLayer::getStaticClassType()) continue;
        ++clouds;
        EXPECT_EQ(static_cast<taEnvCloudLayer*>(effect)->getState(0), cloud->getState(0));
        EXPECT_EQ(effect->getEnv(), env.get());
    }
    EXPECT_EQ(clouds, 1);
    EXPECT_STREQ(taEnvCloudLayer::getStaticClassType()->getName(), "taEnvCloudLayer");
    // A cloud layer lights nothing.
    EXPECT_EQ(env->getBrightestLight(nullptr), sun.get());
}

}  // namespace
