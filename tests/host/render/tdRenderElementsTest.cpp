#include <gtest/gtest.h>

#include "host/render/tdElementSet.h"
#include "host/render/tdState.h"
#include "support/NotifyCapture.h"

namespace {

// p M for a row vector with w = 1, divided by w.
tbVec3<float> project(const tbMatrix<float>& m, float x, float y, float z) {
    return m.transformPointProjective(tbVec3<float>(x, y, z));
}

void expectNear(const tbVec3<float>& v, float x, float y, float z) {
    EXPECT_NEAR(v[0], x, 1e-5f);
    EXPECT_NEAR(v[1], y, 1e-5f);
    EXPECT_NEAR(v[2], z, 1e-5f);
}

}  // namespace

// glOrtho's volume maps onto the unit cube: left-bottom-near to (-1,-1,-1),
// right-top-far to (1,1,1); OpenGL's eye looks down -z.
TEST(tdRenderElementsTest, OrthographicMapsVolumeCornersToClipCube) {
    tdTransform::ElementProjection projection;
    projection.makeOrthographic(-2, 6, 1, 3, 0.5f, 10.5f);
    expectNear(project(projection.matrix, -2, 1, -0.5f), -1, -1, -1);
    expectNear(project(projection.matrix, 6, 3, -10.5f), 1, 1, 1);
    expectNear(project(projection.matrix, 2, 2, -5.5f), 0, 0, 0);
    // The light map's unit square: z = -1 lies on the far plane.
    projection.makeOrthographic(0, 1, 0, 1, 0, 1);
    expectNear(project(projection.matrix, 1, 1, -1), 1, 1, 1);
    EXPECT_FLOAT_EQ(projection.matrix.m[12], -1.0f);
}

TEST(tdRenderElementsTest, PerspectiveMapsFrustumCornersToClipCube) {
    tdTransform::ElementProjection projection;
    projection.makePerspective(-1, 1, -0.5f, 0.5f, 1, 100);
    expectNear(project(projection.matrix, -1, -0.5f, -1), -1, -1, -1);
    expectNear(project(projection.matrix, 100, 50, -100), 1, 1, 1);
    expectNear(project(projection.matrix, 0, 0, -100), 0, 0, 1);
    EXPECT_FLOAT_EQ(projection.matrix.m[11], -1.0f);
}

TEST(tdRenderElementsTest, DegenerateProjectionKeepsIdentityWithWarning) {
    NotifyCapture capture;
    tdTransform::ElementProjection projection;
    projection.makeOrthographic(1, 1, 0, 1, 0, 1);
    EXPECT_TRUE(projection.matrix == tbMatrix<float>());
    projection.makePerspective(-1, 1, -1, 1, 0, 10);
    EXPECT_TRUE(projection.matrix == tbMatrix<float>());
    EXPECT_EQ(capture.countLevel(tbNotify::LEVEL_WARNING), 2);
}

TEST(tdRenderElementsTest, MultisampleCopyLocalTakesValuesOrDefaults) {
    tdMultiSample::Element source;
    source.multisample = true;
    source.sampleCoverage = true;
    source.invert = true;
    source.coverage = 0.3f;
    tdMultiSample::Element copy;
    copy.copyLocal(&source);
    EXPECT_TRUE(copy == source);
    tdLight::Element notMultisample;
    copy.copyLocal(&notMultisample);
    EXPECT_TRUE(copy == tdMultiSample::Element());
    copy.coverage = 0.1f;
    copy.copyLocal(nullptr);
    EXPECT_TRUE(copy == tdMultiSample::Element());
}

TEST(tdRenderElementsTest, ElementSetHoldsOneValuePerKind) {
    tdElementSet set;
    for (int id = 0; id < TD_ELEMENT_COUNT; ++id) {
        ASSERT_NE(set.get(id), nullptr);
        EXPECT_EQ(set.get(id)->getId(), id);
    }
    EXPECT_EQ(set.get(-1), nullptr);
    EXPECT_EQ(set.get(TD_ELEMENT_COUNT), nullptr);

    tdDecal::Element decal;
    decal.on = true;
    decal.factor = -1.5f;
    EXPECT_TRUE(set.set(decal));
    EXPECT_TRUE(set.decal == decal);
    tdElementSet other;
    other.copyKind(TD_ELEMENT_DECAL, set);
    EXPECT_TRUE(other.decal == decal);
    other.resetKind(TD_ELEMENT_DECAL);
    EXPECT_FALSE(other.decal.on);
}

TEST(tdStateTest, HoldsSparseElementsAndRemovesThem) {
    tbRefPtr<tdState> state = new tdState;
    EXPECT_EQ(state->getElement(TD_ELEMENT_FOG), nullptr);
    tdDepthWrite::Element noWrites;
    noWrites.on = false;
    state->setElement(TD_ELEMENT_DEPTH_WRITE, &noWrites);
    EXPECT_EQ(state->getPresentMask(), 1u << TD_ELEMENT_DEPTH_WRITE);
    ASSERT_NE(state->getElement(TD_ELEMENT_DEPTH_WRITE), nullptr);
    EXPECT_FALSE(static_cast<const tdDepthWrite::Element*>(state->getElement(TD_ELEMENT_DEPTH_WRITE))->on);

    // Replacing keeps one element of the kind.
    noWrites.on = true;
    state->setElement(TD_ELEMENT_DEPTH_WRITE, &noWrites);
    EXPECT_TRUE(static_cast<const tdDepthWrite::Element*>(state->getElement(TD_ELEMENT_DEPTH_WRITE))->on);

    state->setElement(TD_ELEMENT_DEPTH_WRITE, nullptr);
    EXPECT_EQ(state->getElement(TD_ELEMENT_DEPTH_WRITE), nullptr);
    EXPECT_EQ(state->getPresentMask(), 0u);
    EXPECT_FALSE(state->hasElement(40));
    EXPECT_FALSE(state->hasElement(-3));
}

// A state that names a fog or a texture keeps it alive after everyone else
// let go, and gives it up when the element is removed or replaced.
TEST(tdStateTest, KeepsTheResourcesItsElementsName) {
    tbRefPtr<tdState> state = new tdState;
    tbRefPtr<tdFog> fog = new tdFog;
    tbRefPtr<tdTexture> texture = new tdTexture;
    tdFog::Element fogElement;
    fogElement.on = true;
    fogElement.fog = fog;
    tdTexture::Element textureElement;
    textureElement.on[3] = true;
    textureElement.texture[3] = texture;
    state->setElement(TD_ELEMENT_FOG, &fogElement);
    state->setElement(TD_ELEMENT_TEXTURE, &textureElement);
    fogElement = tdFog::Element();
    textureElement = tdTexture::Element();
    EXPECT_EQ(fog->getRef(), 2);
    EXPECT_EQ(texture->getRef(), 2);

    const tdFog* fogSeen = fog.get();
    fog.reset();
    const auto* held = static_cast<const tdFog::Element*>(state->getElement(TD_ELEMENT_FOG));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->fog, fogSeen);
    EXPECT_EQ(held->fog->getRef(), 1) << "the state alone keeps the fog";

    state->setElement(TD_ELEMENT_TEXTURE, nullptr);
    EXPECT_EQ(texture->getRef(), 1);
    textureElement.texture[0] = texture;
    state->setElement(TD_ELEMENT_TEXTURE, &textureElement);
    textureElement = tdTexture::Element();
    EXPECT_EQ(texture->getRef(), 2);
    state->clear();
    EXPECT_EQ(texture->getRef(), 1);
    EXPECT_EQ(state->getElement(TD_ELEMENT_FOG), nullptr);
}

TEST(tdStateTest, RefusesElementOfAnotherKindAndUnknownKinds) {
    tbRefPtr<tdState> state = new tdState;
    state->setName("road");
    NotifyCapture capture;
    tdLight::Element light;
    state->setElement(TD_ELEMENT_FOG, &light);
    state->setElement(99, &light);
    EXPECT_EQ(state->getPresentMask(), 0u);
    EXPECT_EQ(capture.countLevel(tbNotify::LEVEL_WARNING), 2);
    EXPECT_EQ(capture.countContaining("State road:"), 2);
}
