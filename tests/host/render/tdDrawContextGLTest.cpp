#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/base/tbAlloc.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdImage.h"
#include "host/render/tdState.h"
#include "host/render/tdWindow.h"
#include "support/GLTestFixture.h"
#include "support/NotifyCapture.h"

namespace {

int toByte(float value) { return int(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f)); }

// Fills the window with a grey.
void fillGrey(float grey) {
    glColor3f(grey, grey, grey);
    GLTestFixture::drawQuad(0, 0, 1, 1, 0.5f);
}

tdAlphaBlend::Element blendElement(bool on, int source, int destination) {
    tdAlphaBlend::Element blend;
    blend.on = on;
    blend.source = source;
    blend.destination = destination;
    return blend;
}

// A fog that covers everything beyond a hair's breadth from the eye, so the
// colour of a fogged pixel is the fog's colour.
tdFog* makeWallFog(float r, float g, float b) {
    tdFog* fog = new tdFog;
    fog->setType(tdFog::TYPE_LINEAR);
    fog->setRange(0.0f, 0.001f);
    fog->setColor(r, g, b, 1.0f);
    return fog;
}

}  // namespace

class tdDrawContextGLTest : public GLTestFixture {
protected:
    void SetUp() override {
        GLTestFixture::SetUp();
        if (HasFatalFailure()) return;
        beginUnitSquare();
    }
};

// --- blending with host codes ----------------------------------------------

struct ModulateCase {
    const char* name;
    float image;  // grey already in the frame buffer
    float map;    // grey of the quad blended over it
};

class tdDrawContextModulateGLTest : public tdDrawContextGLTest, public ::testing::WithParamInterface<ModulateCase> {};

// Source factor destination colour (6) and destination factor source colour
// (2) make q * p + p * q: twice the product, clamped at 1.
TEST_P(tdDrawContextModulateGLTest, DstColorSrcColorDoublesTheProduct) {
    const ModulateCase& c = GetParam();
    fillGrey(c.image);
    tdAlphaBlend::Element blend = blendElement(true, tdAlphaBlend::FACTOR_DST_COLOR, tdAlphaBlend::FACTOR_SRC_COLOR);
    context()->setElement(TD_ELEMENT_ALPHA_BLEND, &blend, false);
    fillGrey(c.map);
    const int expected = toByte(2.0f * c.image * c.map);
    EXPECT_TRUE(pixelNear(64, 64, expected, expected, expected, 3));
}

const ModulateCase MODULATE_CASES[] = {
    {"HalfLeavesImage", 0.5f, 0.5f}, {"ThreeQuartersBrightens", 0.4f, 0.75f}, {"BrighteningClampsAtOne", 0.8f, 0.75f},
    {"QuarterDarkens", 0.6f, 0.25f}, {"BlackMapGivesBlack", 0.7f, 0.0f},
};
INSTANTIATE_TEST_SUITE_P(Cases, tdDrawContextModulateGLTest, ::testing::ValuesIn(MODULATE_CASES),
                         [](const ::testing::TestParamInfo<ModulateCase>& info) { return info.param.name; });

// --- depth ------------------------------------------------------------------

// Depth function greater with the quad on the far plane passes only where
// geometry left a depth below 1; the cleared far depth stops it.
TEST_F(tdDrawContextGLTest, DepthGreaterLetsFarQuadThroughOnlyOverGeometry) {
    glColor3f(0.5f, 0.5f, 0.5f);
    drawQuad(0, 0, 0.5f, 1, 0.3f);  // geometry on the left half

    tdDepthTest::Element depthTest;
    depthTest.function = tdDepthTest::FUNCTION_GREATER;
    tdDepthWrite::Element depthWrite;
    depthWrite.on = false;
    context()->setElement(TD_ELEMENT_DEPTH_TEST, &depthTest, false);
    context()->setElement(TD_ELEMENT_DEPTH_WRITE, &depthWrite, false);
    glColor3f(1, 0, 0);
    drawQuad(0, 0, 1, 1, 1.0f);

    EXPECT_TRUE(pixelNear(20, 64, 255, 0, 0));
    EXPECT_TRUE(pixelNear(100, 64, 0, 0, 0));

    // Depth writes were off: the far quad left the depth as it was, so a
    // second far quad in green again lands on the left half only.
    glColor3f(0, 1, 0);
    drawQuad(0, 0, 1, 1, 1.0f);
    EXPECT_TRUE(pixelNear(20, 64, 0, 255, 0));
    EXPECT_TRUE(pixelNear(100, 64, 0, 0, 0));
}

// The default depth test is less-or-equal: a quad at the same depth as the
// one before it is drawn over it.
TEST_F(tdDrawContextGLTest, DefaultDepthTestIsLessOrEqual) {
    glColor3f(1, 0, 0);
    drawQuad(0, 0, 1, 1, 0.5f);
    glColor3f(0, 0, 1);
    drawQuad(0, 0, 1, 1, 0.5f);
    glColor3f(0, 1, 0);
    drawQuad(0, 0, 1, 1, 0.7f);  // behind: hidden
    EXPECT_TRUE(pixelNear(64, 64, 0, 0, 255));
}

// --- push and pop -----------------------------------------------------------

TEST_F(tdDrawContextGLTest, PopElementsRestoresBlendingThatPushWithResetSwitchedOff) {
    tdAlphaBlend::Element additive = blendElement(true, tdAlphaBlend::FACTOR_ONE, tdAlphaBlend::FACTOR_ONE);
    context()->setElement(TD_ELEMENT_ALPHA_BLEND, &additive, false);
    fillGrey(0.25f);  // 0 + 0.25

    context()->pushElements(true, true);
    EXPECT_FALSE(static_cast<const tdAlphaBlend::Element*>(context()->getElement(TD_ELEMENT_ALPHA_BLEND))->on);
    glColor3f(0.25f, 0.25f, 0.25f);
    drawQuad(0, 0, 0.5f, 1, 0.5f);  // left half replaced: 0.25
    context()->popElements(false);

    EXPECT_TRUE(*static_cast<const tdAlphaBlend::Element*>(context()->getElement(TD_ELEMENT_ALPHA_BLEND)) == additive);
    glColor3f(0.25f, 0.25f, 0.25f);
    drawQuad(0, 0, 1, 1, 0.5f);  // additive again: 0.5 everywhere
    EXPECT_TRUE(pixelNear(20, 64, 128, 128, 128, 3));
    EXPECT_TRUE(pixelNear(100, 64, 128, 128, 128, 3));
}

// Reset brings every kind to its default; the pointer of an element taken
// before the push keeps the saved value, so a caller can set it again.
TEST_F(tdDrawContextGLTest, PushWithResetKeepsSavedElementsReachable) {
    tdTransform::ElementProjection projection;
    projection.makeOrthographic(0, 2, 0, 2, 0, 1);
    context()->setElement(TD_ELEMENT_PROJECTION, &projection, false);
    const tdElement* saved = context()->getElement(TD_ELEMENT_PROJECTION);

    context()->pushElements(true, true);
    const auto* now = static_cast<const tdTransform::ElementProjection*>(context()->getElement(TD_ELEMENT_PROJECTION));
    EXPECT_TRUE(now->matrix == tbMatrix<float>());
    EXPECT_TRUE(static_cast<const tdTransform::ElementProjection*>(saved)->matrix == projection.matrix);
    context()->setElement(TD_ELEMENT_PROJECTION, saved, false);

    // The projection (0..2) puts the unit quad into the lower-left quarter.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1, 1, 1);
    drawQuad(0, 0, 1, 1, 0.5f);
    EXPECT_TRUE(pixelNear(32, 96, 255, 255, 255));
    EXPECT_TRUE(pixelNear(96, 32, 0, 0, 0));
    context()->popElements(false);
    EXPECT_EQ(context()->getPushDepth(), 0);
}

// Single kinds pop in any order: each popElement restores its own kind's
// latest save (the light map's clear pushes model-view, projection, depth
// test, depth write and pops them in another order).
TEST_F(tdDrawContextGLTest, PopElementRestoresEachKindWhateverTheOrder) {
    tdTransform::ElementModelView modelView;
    modelView.matrix.makeTranslate(0.25f, 0, 0);
    tdDepthTest::Element depthOff;
    depthOff.on = false;
    tdDepthWrite::Element writeOff;
    writeOff.on = false;
    context()->setElement(TD_ELEMENT_MODEL_VIEW, &modelView, false);
    const tdTransform::ElementProjection projection =
        *static_cast<const tdTransform::ElementProjection*>(context()->getElement(TD_ELEMENT_PROJECTION));

    context()->pushElement(TD_ELEMENT_MODEL_VIEW, true, true);
    context()->pushElement(TD_ELEMENT_PROJECTION, false, true);
    context()->pushElement(TD_ELEMENT_DEPTH_TEST, false, true);
    context()->pushElement(TD_ELEMENT_DEPTH_WRITE, false, true);
    EXPECT_TRUE(
        static_cast<const tdTransform::ElementModelView*>(context()->getElement(TD_ELEMENT_MODEL_VIEW))->matrix ==
        tbMatrix<float>());
    tdTransform::ElementProjection other;
    other.makeOrthographic(-1, 1, -1, 1, -1, 1);
    context()->setElement(TD_ELEMENT_PROJECTION, &other, false);
    context()->setElement(TD_ELEMENT_DEPTH_TEST, &depthOff, false);
    context()->setElement(TD_ELEMENT_DEPTH_WRITE, &writeOff, false);

    context()->popElement(TD_ELEMENT_DEPTH_TEST, false);
    context()->popElement(TD_ELEMENT_DEPTH_WRITE, false);
    context()->popElement(TD_ELEMENT_MODEL_VIEW, false);
    context()->popElement(TD_ELEMENT_PROJECTION, false);

    EXPECT_TRUE(
        static_cast<const tdTransform::ElementModelView*>(context()->getElement(TD_ELEMENT_MODEL_VIEW))->matrix ==
        modelView.matrix);
    EXPECT_TRUE(*static_cast<const tdTransform::ElementProjection*>(context()->getElement(TD_ELEMENT_PROJECTION)) ==
                projection);
    // Drawn: the quad moved right by a quarter, with depth test and writes
    // on again (the nearer quad hides the farther one drawn after it).
    glColor3f(1, 0, 0);
    drawQuad(0, 0, 0.5f, 1, 0.2f);
    glColor3f(0, 1, 0);
    drawQuad(0, 0, 0.5f, 1, 0.6f);
    EXPECT_TRUE(pixelNear(10, 64, 0, 0, 0));
    EXPECT_TRUE(pixelNear(64, 64, 255, 0, 0));
}

TEST_F(tdDrawContextGLTest, UnmatchedPopsWarnAndChangeNothing) {
    NotifyCapture capture;
    tdAlphaBlend::Element additive = blendElement(true, tdAlphaBlend::FACTOR_ONE, tdAlphaBlend::FACTOR_ONE);
    context()->setElement(TD_ELEMENT_ALPHA_BLEND, &additive, false);
    context()->popElements(true);
    context()->popElement(TD_ELEMENT_ALPHA_BLEND, true);
    EXPECT_EQ(capture.countContaining("no matching pushElements", tbNotify::LEVEL_WARNING), 1);
    EXPECT_EQ(capture.countContaining("no matching pushElement for kind", tbNotify::LEVEL_WARNING), 1);
    EXPECT_TRUE(*static_cast<const tdAlphaBlend::Element*>(context()->getElement(TD_ELEMENT_ALPHA_BLEND)) == additive);
}

TEST_F(tdDrawContextGLTest, ElementOfAnotherKindIsRefused) {
    NotifyCapture capture;
    tdLight::Element light;
    light.on = true;
    context()->setElement(TD_ELEMENT_FOG, &light, false);
    EXPECT_EQ(capture.countContaining("given for kind", tbNotify::LEVEL_WARNING), 1);
    EXPECT_FALSE(static_cast<const tdFog::Element*>(context()->getElement(TD_ELEMENT_FOG))->on);
    EXPECT_EQ(context()->getElement(TD_ELEMENT_COUNT), nullptr);
}

// --- lazy application ---------------------------------------------------------

TEST_F(tdDrawContextGLTest, LazySetElementSkipsEqualValuesAndForceApplies) {
    tdAlphaBlend::Element additive = blendElement(true, tdAlphaBlend::FACTOR_ONE, tdAlphaBlend::FACTOR_ONE);
    const unsigned long start = context()->getApplyCount();
    context()->setElement(TD_ELEMENT_ALPHA_BLEND, &additive, false);
    EXPECT_EQ(context()->getApplyCount(), start + 1);
    tdAlphaBlend::Element copy = additive;
    context()->setElement(TD_ELEMENT_ALPHA_BLEND, &copy, false);
    EXPECT_EQ(context()->getApplyCount(), start + 1);
    context()->setElement(TD_ELEMENT_ALPHA_BLEND, &copy, true);
    EXPECT_EQ(context()->getApplyCount(), start + 2);

    // A push without reset and a lazy pop change nothing in OpenGL.
    context()->pushElements(false, true);
    context()->popElements(false);
    EXPECT_EQ(context()->getApplyCount(), start + 2);
}

// A fog whose colour changed is applied again although the element holds
// the same pointer; the pixels show the new colour.
TEST_F(tdDrawContextGLTest, FogWithNewRevisionIsAppliedAgain) {
    tbRefPtr<tdFog> fog = makeWallFog(0, 1, 0);
    tdFog::Element element;
    element.on = true;
    element.fog = fog.get();
    context()->setElement(TD_ELEMENT_FOG, &element, false);
    glColor3f(1, 0, 0);
    drawQuad(0, 0, 1, 1, 0.5f);
    EXPECT_TRUE(pixelNear(64, 64, 0, 255, 0));

    const unsigned long before = context()->getApplyCount();
    context()->setElement(TD_ELEMENT_FOG, &element, false);
    EXPECT_EQ(context()->getApplyCount(), before);

    fog->setColor(0, 0, 1, 1);
    context()->setElement(TD_ELEMENT_FOG, &element, false);
    EXPECT_EQ(context()->getApplyCount(), before + 1);
    drawQuad(0, 0, 1, 1, 0.4f);
    EXPECT_TRUE(pixelNear(64, 64, 0, 0, 255));

    // On without a fog object draws unfogged.
    element.fog = nullptr;
    context()->setElement(TD_ELEMENT_FOG, &element, false);
    drawQuad(0, 0, 1, 1, 0.3f);
    EXPECT_TRUE(pixelNear(64, 64, 255, 0, 0));
}

// --- states ---------------------------------------------------------------

// Kinds a state lacks come from the inherit state, then the defaults; the
// per-draw kinds (here the model-view) stay as they were.
TEST_F(tdDrawContextGLTest, SetStateFallsBackToInheritStateThenDefaults) {
    tbRefPtr<tdFog> sceneFog = makeWallFog(0, 0, 1);
    tbRefPtr<tdState> inherit = new tdState;
    tdFog::Element sceneFogElement;
    sceneFogElement.on = true;
    sceneFogElement.fog = sceneFog.get();
    inherit->setElement(TD_ELEMENT_FOG, &sceneFogElement);
    context()->setInheritState(inherit.get());

    tbRefPtr<tdState> plain = new tdState;
    tdLight::Element noLight;
    plain->setElement(TD_ELEMENT_LIGHT, &noLight);
    tbRefPtr<tdState> clearAir = new tdState;
    tdFog::Element noFog;
    clearAir->setElement(TD_ELEMENT_FOG, &noFog);
    tdAlphaBlend::Element additive = blendElement(true, tdAlphaBlend::FACTOR_ONE, tdAlphaBlend::FACTOR_ONE);
    context()->setElement(TD_ELEMENT_ALPHA_BLEND, &additive, false);
    tdTransform::ElementModelView shifted;
    shifted.matrix.makeTranslate(0.5f, 0, 0);
    context()->setElement(TD_ELEMENT_MODEL_VIEW, &shifted, false);

    context()->setState(plain.get());
    EXPECT_TRUE(*static_cast<const tdFog::Element*>(context()->getElement(TD_ELEMENT_FOG)) == sceneFogElement);
    EXPECT_FALSE(static_cast<const tdAlphaBlend::Element*>(context()->getElement(TD_ELEMENT_ALPHA_BLEND))->on);
    EXPECT_TRUE(
        static_cast<const tdTransform::ElementModelView*>(context()->getElement(TD_ELEMENT_MODEL_VIEW))->matrix ==
        shifted.matrix);
    glColor3f(1, 0, 0);
    drawQuad(0, 0, 0.5f, 1, 0.5f);  // lands on the right half, fogged blue
    EXPECT_TRUE(pixelNear(100, 64, 0, 0, 255));
    EXPECT_TRUE(pixelNear(20, 64, 0, 0, 0));

    context()->setState(clearAir.get());
    drawQuad(0, 0, 0.5f, 1, 0.4f);
    EXPECT_TRUE(pixelNear(100, 64, 255, 0, 0));

    context()->setState(nullptr);
    EXPECT_TRUE(*static_cast<const tdFog::Element*>(context()->getElement(TD_ELEMENT_FOG)) == sceneFogElement);
    context()->setInheritState(nullptr);
    context()->setState(nullptr);
    EXPECT_FALSE(static_cast<const tdFog::Element*>(context()->getElement(TD_ELEMENT_FOG))->on);
}

// --- coordinate generation and the texture matrix --------------------------

class tdDrawContextTexGenGLTest : public tdDrawContextGLTest {
protected:
    void SetUp() override {
        tdDrawContextGLTest::SetUp();
        if (HasFatalFailure()) return;
        // 2 x 2 texels, nearest: bottom row red, green; top row blue, white.
        static const unsigned char texels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
        void* bits = tbAllocRef::malloc(sizeof(texels));
        std::memcpy(bits, texels, sizeof(texels));
        m_texture = new tdTexture;
        m_texture->setMinFilter(tdTexture::FILTER_NEAREST, 0);
        m_texture->setMagFilter(tdTexture::FILTER_NEAREST);
        m_texture->setWrap(tdTexture::WRAP_CLAMP_TO_EDGE, tdTexture::WRAP_CLAMP_TO_EDGE, 0, 0);
        m_texture->setFormat(tdTexture::FORMAT_RGB, tdTexture::TYPE_UNSIGNED_BYTE);
        m_texture->setImageLevel(0, bits);
        m_texture->setDimensions(2, 2, 0, 0);
        tdTexture::Element textures;
        textures.on[0] = true;
        textures.texture[0] = m_texture.get();
        context()->setElement(TD_ELEMENT_TEXTURE, &textures, false);

        m_generator = new tdTextureCoordGen;
        m_generator->setMode(tdTextureCoordGen::DIMENSION_S, tdTextureCoordGen::MODE_OBJECT_LINEAR);
        m_generator->setPlane(tdTextureCoordGen::DIMENSION_S, tbPlane<float>(1, 0, 0, 0));
        m_generator->setMode(tdTextureCoordGen::DIMENSION_T, tdTextureCoordGen::MODE_OBJECT_LINEAR);
        m_generator->setPlane(tdTextureCoordGen::DIMENSION_T, tbPlane<float>(0, 1, 0, 0));
        m_generatorElement.on[0] = m_generatorElement.on[1] = true;
        m_generatorElement.generator = m_generator.get();
        context()->setElement(TD_ELEMENT_TEXTURE_COORD_GEN, &m_generatorElement, false);
        glColor3f(1, 1, 1);
    }
    void TearDown() override {
        context()->setElement(TD_ELEMENT_TEXTURE, nullptr, false);
        context()->setElement(TD_ELEMENT_TEXTURE_COORD_GEN, nullptr, false);
        GLTestFixture::TearDown();
    }

    tbRefPtr<tdTexture> m_texture;
    tbRefPtr<tdTextureCoordGen> m_generator;
    tdTextureCoordGen::Element m_generatorElement;
};

// Planes s = x, t = y: the window's quarters show the four texels, though
// no texture coordinate is sent.
TEST_F(tdDrawContextTexGenGLTest, ObjectLinearPlanesMapVerticesToTexels) {
    drawQuad(0, 0, 1, 1, 0.5f);
    EXPECT_TRUE(pixelNear(32, 96, 255, 0, 0));      // bottom-left
    EXPECT_TRUE(pixelNear(96, 96, 0, 255, 0));      // bottom-right
    EXPECT_TRUE(pixelNear(32, 32, 0, 0, 255));      // top-left
    EXPECT_TRUE(pixelNear(96, 32, 255, 255, 255));  // top-right
}

// A changed plane is applied again, although the element holds the same
// generator: with t = 0.75 everywhere only the top row of texels shows.
TEST_F(tdDrawContextTexGenGLTest, ChangedPlaneIsAppliedAgain) {
    m_generator->setPlane(tdTextureCoordGen::DIMENSION_T, tbPlane<float>(0, 0, 0, 0.75f));
    context()->setElement(TD_ELEMENT_TEXTURE_COORD_GEN, &m_generatorElement, false);
    drawQuad(0, 0, 1, 1, 0.5f);
    EXPECT_TRUE(pixelNear(32, 96, 0, 0, 255));
    EXPECT_TRUE(pixelNear(96, 96, 255, 255, 255));
}

// The texture matrix of unit 0 transforms the generated coordinates: a
// scale by one half shows the bottom-left texel over most of the window.
TEST_F(tdDrawContextTexGenGLTest, TextureMatrixTransformsGeneratedCoordinates) {
    tdTransform::ElementTexture textureMatrix;
    textureMatrix.getMatrix(0).makeScale(0.5f, 0.5f, 1.0f);
    context()->setElement(TD_ELEMENT_TEXTURE_MATRIX, &textureMatrix, false);
    drawQuad(0, 0, 1, 1, 0.5f);
    EXPECT_TRUE(pixelNear(96, 32, 255, 0, 0));
    context()->setElement(TD_ELEMENT_TEXTURE_MATRIX, nullptr, false);
}

// A texture whose image changed is uploaded again when the element is set,
// although the element holds the same pointer.
TEST_F(tdDrawContextTexGenGLTest, TextureWithNewImageIsUploadedAgain) {
    drawQuad(0, 0, 1, 1, 0.5f);
    static const unsigned char yellow[12] = {255, 255, 0, 255, 255, 0, 255, 255, 0, 255, 255, 0};
    void* bits = tbAllocRef::malloc(sizeof(yellow));
    std::memcpy(bits, yellow, sizeof(yellow));
    m_texture->setImageLevel(0, bits);
    tdTexture::Element textures;
    textures.on[0] = true;
    textures.texture[0] = m_texture.get();
    context()->setElement(TD_ELEMENT_TEXTURE, &textures, false);
    drawQuad(0, 0, 1, 1, 0.4f);
    EXPECT_TRUE(pixelNear(32, 96, 255, 255, 0));
    EXPECT_TRUE(pixelNear(96, 32, 255, 255, 0));
}

// --- the module's night light ------------------------------------------------

// With lighting on, GL_LIGHT7's ambient adds ambient x material ambient
// (0.2) to the scene's own ambient (0.2 x 0.2); the draw context's lighting
// element and resync leave the light itself alone.
TEST_F(tdDrawContextGLTest, Light7AmbientBrightensLitQuad) {
    tdLight::Element lighting;
    lighting.on = true;
    context()->setElement(TD_ELEMENT_LIGHT, &lighting, false);
    glNormal3f(0, 0, 1);
    drawQuad(0, 0, 0.5f, 1, 0.5f);

    const GLfloat zero[4] = {0, 0, 0, 0};
    const GLfloat ambient[4] = {2.5f, 2.5f, 2.5f, 1.0f};
    glLightfv(GL_LIGHT7, GL_DIFFUSE, zero);
    glLightfv(GL_LIGHT7, GL_SPECULAR, zero);
    glLightfv(GL_LIGHT7, GL_POSITION, zero);
    glLightfv(GL_LIGHT7, GL_AMBIENT, ambient);
    glEnable(GL_LIGHT7);
    context()->resync();
    EXPECT_TRUE(glIsEnabled(GL_LIGHT7));
    drawQuad(0.5f, 0, 1, 1, 0.5f);

    const int dark = toByte(0.2f * 0.2f);
    const int bright = toByte(0.2f * 0.2f + 2.5f * 0.2f);
    EXPECT_TRUE(pixelNear(32, 64, dark, dark, dark, 3));
    EXPECT_TRUE(pixelNear(96, 64, bright, bright, bright, 3));
    glDisable(GL_LIGHT7);
    context()->setElement(TD_ELEMENT_LIGHT, nullptr, false);
}

// --- decal, normalize, multisample --------------------------------------------

// A decal one step nearer lets a second drawing at the same depth pass a
// less-than depth test.
TEST_F(tdDrawContextGLTest, DecalOffsetDrawsCoplanarGeometryOnTop) {
    tdDepthTest::Element less;
    less.function = tdDepthTest::FUNCTION_LESS;
    context()->setElement(TD_ELEMENT_DEPTH_TEST, &less, false);
    glColor3f(1, 0, 0);
    drawQuad(0, 0, 1, 1, 0.5f);
    glColor3f(0, 1, 0);
    drawQuad(0, 0, 0.5f, 1, 0.5f);  // same depth: fails less
    tdDecal::Element decal;
    decal.on = true;
    decal.factor = -1.5f;
    decal.units = -5.0f;
    context()->setElement(TD_ELEMENT_DECAL, &decal, false);
    drawQuad(0.5f, 0, 1, 1, 0.5f);  // offset nearer: passes
    context()->setElement(TD_ELEMENT_DECAL, nullptr, false);
    EXPECT_TRUE(pixelNear(32, 64, 255, 0, 0));
    EXPECT_TRUE(pixelNear(96, 64, 0, 255, 0));
}

// A window of four samples draws into a multisampled framebuffer: its
// context starts with multisampling on (sample coverage off), goes back to
// that on a reset, and the coverage switches reach OpenGL and the pixels.
TEST(tdDrawContextMultisampleGLTest, MultisampleElementDrivesCoverageSwitches) {
    tbRefPtr<tdWindow> window = new tdWindow;
    window->setSize(32, 32);
    window->setSamples(4);
    ASSERT_EQ(window->open(), 1);
    ASSERT_EQ(window->getDrawnSamples(), 4);
    tdDrawContext* context = window->getDrawContext();
    EXPECT_TRUE(context->getMultisampleDefault());
    EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE));
    EXPECT_FALSE(glIsEnabled(GL_SAMPLE_COVERAGE));

    tdMultiSample::Element multisample;
    multisample.multisample = true;
    multisample.sampleCoverage = true;
    multisample.invert = true;
    multisample.coverage = 0.25f;
    context->setElement(TD_ELEMENT_MULTISAMPLE, &multisample, false);
    EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE));
    EXPECT_TRUE(glIsEnabled(GL_SAMPLE_COVERAGE));
    GLfloat value = 0;
    GLboolean invert = GL_FALSE;
    glGetFloatv(GL_SAMPLE_COVERAGE_VALUE, &value);
    glGetBooleanv(GL_SAMPLE_COVERAGE_INVERT, &invert);
    EXPECT_FLOAT_EQ(value, 0.25f);
    EXPECT_EQ(invert, GL_TRUE);

    tdMultiSample::Element copy;
    copy.copyLocal(context->getElement(TD_ELEMENT_MULTISAMPLE));
    EXPECT_TRUE(copy == multisample);

    context->setElement(TD_ELEMENT_MULTISAMPLE, nullptr, false);
    EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE)) << "the window's default";
    EXPECT_FALSE(glIsEnabled(GL_SAMPLE_COVERAGE));
    context->pushElements(true, true);
    EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE)) << "a reset level keeps the window's default";
    context->popElements(false);

    // Coverage is seen in the pixels: white drawn over black with half the
    // samples covered resolves to half grey; the other half, inverted,
    // completes it to white.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    tdDepthTest::Element always;
    always.function = tdDepthTest::FUNCTION_ALWAYS;
    context->setElement(TD_ELEMENT_DEPTH_TEST, &always, false);
    multisample.invert = false;
    multisample.coverage = 0.5f;
    context->setElement(TD_ELEMENT_MULTISAMPLE, &multisample, false);
    const auto fullQuad = [] {
        glColor3f(1, 1, 1);
        glBegin(GL_QUADS);
        glVertex3f(-1, -1, 0);
        glVertex3f(1, -1, 0);
        glVertex3f(1, 1, 0);
        glVertex3f(-1, 1, 0);
        glEnd();
    };
    fullQuad();
    tdImage half;
    ASSERT_TRUE(window->readPixels(half));
    EXPECT_NEAR(half.row(16)[16 * 3], 128, 3);
    multisample.invert = true;
    context->setElement(TD_ELEMENT_MULTISAMPLE, &multisample, false);
    fullQuad();
    tdImage whole;
    ASSERT_TRUE(window->readPixels(whole));
    EXPECT_EQ(whole.row(16)[16 * 3], 255);
    context->setElement(TD_ELEMENT_MULTISAMPLE, nullptr, false);
    context->setElement(TD_ELEMENT_DEPTH_TEST, nullptr, false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(tdDrawContextMultisampleGLTest, OneSampleWindowsKeepMultisamplingOff) {
    tbRefPtr<tdWindow> window = new tdWindow;
    window->setSize(16, 16);
    ASSERT_EQ(window->open(), 1);
    EXPECT_EQ(window->getDrawnSamples(), 0);
    EXPECT_FALSE(window->getDrawContext()->getMultisampleDefault());
    EXPECT_FALSE(glIsEnabled(GL_MULTISAMPLE));
}

// --- the light map's two passes, end to end ----------------------------------

// The element traffic of the light map: lobes drawn additively into a
// 64 x 64 square over a 0.5 grey clear, copied into a texture, then the map
// stretched over the window with blend 6/2 and depth greater. Geometry under
// the lobe gets 1.5 times brighter, geometry elsewhere is unchanged, the sky
// at far depth is untouched, and every element is back afterwards.
TEST_F(tdDrawContextGLTest, LightMapPassesModulateGeometryAndRestoreElements) {
    tdDrawContext* dc = context();
    tbRefPtr<tdTextureBlend> textureBlend = new tdTextureBlend;
    tbRefPtr<tdTexture> map = new tdTexture;
    map->setWrap(tdTexture::WRAP_CLAMP_TO_EDGE, tdTexture::WRAP_CLAMP_TO_EDGE, 0, 0);
    map->setMinFilter(tdTexture::FILTER_NEAREST, 0);
    map->setMagFilter(tdTexture::FILTER_NEAREST);
    map->setDimensions(64, 64, 0, 0);
    const tdTransform::ElementProjection sceneProjection =
        *static_cast<const tdTransform::ElementProjection*>(dc->getElement(TD_ELEMENT_PROJECTION));
    const unsigned long depthBefore = dc->getPushDepth();

    // Creation pass.
    const tdElement* savedModelView = dc->getElement(TD_ELEMENT_MODEL_VIEW);
    const tdElement* savedProjection = dc->getElement(TD_ELEMENT_PROJECTION);
    dc->pushElements(true, true);
    dc->setElement(TD_ELEMENT_MODEL_VIEW, savedModelView, false);
    dc->setElement(TD_ELEMENT_PROJECTION, savedProjection, false);
    tdTextureBlend::Element blendUnits;
    blendUnits.blend[0] = textureBlend.get();
    dc->setElement(TD_ELEMENT_TEXTURE_BLEND, &blendUnits, false);
    glPushAttrib(GL_VIEWPORT_BIT);
    glViewport(0, 0, 64, 64);
    {
        // The clear: a 0.5 grey quad under single-kind pushes.
        glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
        dc->pushElement(TD_ELEMENT_MODEL_VIEW, true, true);
        tdTransform::ElementProjection unit;
        unit.makeOrthographic(0, 1, 0, 1, 0, 1);
        dc->pushElement(TD_ELEMENT_PROJECTION, false, true);
        dc->setElement(TD_ELEMENT_PROJECTION, &unit, false);
        dc->pushElement(TD_ELEMENT_DEPTH_TEST, false, true);
        dc->pushElement(TD_ELEMENT_DEPTH_WRITE, false, true);
        tdDepthTest::Element off;
        off.on = false;
        dc->setElement(TD_ELEMENT_DEPTH_TEST, &off, false);
        drawQuad(0, 0, 1, 1, 1.0f);
        dc->popElement(TD_ELEMENT_DEPTH_TEST, false);
        dc->popElement(TD_ELEMENT_DEPTH_WRITE, false);
        dc->popElement(TD_ELEMENT_MODEL_VIEW, false);
        dc->popElement(TD_ELEMENT_PROJECTION, false);
    }
    tdDepthTest::Element noDepth;
    noDepth.on = false;
    dc->setElement(TD_ELEMENT_DEPTH_TEST, &noDepth, false);
    tdAlphaBlend::Element additive = blendElement(true, tdAlphaBlend::FACTOR_ONE, tdAlphaBlend::FACTOR_ONE);
    dc->setElement(TD_ELEMENT_ALPHA_BLEND, &additive, false);
    glColor3f(0.25f, 0.25f, 0.25f);
    drawQuad(0, 0, 0.5f, 1, 0.5f);  // one lobe over the left half of the map
    map->subloadLevel(dc, 0, 0, 0, 0, 0, 64, 64, true);
    glPopAttrib();
    dc->popElements(false);

    // The scene: geometry over the lower half, sky above at the far depth.
    glClearColor(0, 0, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(0.4f, 0.4f, 0.4f);
    drawQuad(0, 0, 1, 0.5f, 0.5f);

    // Application pass.
    dc->pushElements(true, true);
    tdAlphaBlend::Element modulate = blendElement(true, tdAlphaBlend::FACTOR_DST_COLOR, tdAlphaBlend::FACTOR_SRC_COLOR);
    tdDepthTest::Element greater;
    greater.function = tdDepthTest::FUNCTION_GREATER;
    tdDepthWrite::Element noWrites;
    noWrites.on = false;
    tdTexture::Element mapUnit;
    mapUnit.on[0] = true;
    mapUnit.texture[0] = map.get();
    tdTransform::ElementProjection unit;
    unit.makeOrthographic(0, 1, 0, 1, 0, 1);
    dc->setElement(TD_ELEMENT_ALPHA_BLEND, &modulate, false);
    dc->setElement(TD_ELEMENT_DEPTH_TEST, &greater, false);
    dc->setElement(TD_ELEMENT_DEPTH_WRITE, &noWrites, false);
    dc->setElement(TD_ELEMENT_TEXTURE, &mapUnit, false);
    dc->setElement(TD_ELEMENT_TEXTURE_BLEND, &blendUnits, false);
    dc->setElement(TD_ELEMENT_PROJECTION, &unit, false);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, -1);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, -1);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, -1);
    glTexCoord2f(0, 1);
    glVertex3f(0, 1, -1);
    glEnd();
    dc->popElements(true);

    EXPECT_TRUE(pixelNear(32, 96, 153, 153, 153, 3));  // geometry under the lobe: 0.4 x 2 x 0.75
    EXPECT_TRUE(pixelNear(96, 96, 102, 102, 102, 3));  // geometry elsewhere: unchanged
    EXPECT_TRUE(pixelNear(32, 32, 0, 0, 153, 1));      // sky: untouched
    EXPECT_EQ(dc->getPushDepth(), int(depthBefore));
    EXPECT_TRUE(*static_cast<const tdTransform::ElementProjection*>(dc->getElement(TD_ELEMENT_PROJECTION)) ==
                sceneProjection);
    EXPECT_FALSE(static_cast<const tdAlphaBlend::Element*>(dc->getElement(TD_ELEMENT_ALPHA_BLEND))->on);
    EXPECT_FALSE(static_cast<const tdTexture::Element*>(dc->getElement(TD_ELEMENT_TEXTURE))->on[0]);

    // OpenGL holds the restored state too: an opaque quad in front replaces
    // the pixels, with depth writes on.
    glColor3f(0, 1, 0);
    drawQuad(0, 0, 1, 1, 0.1f);
    EXPECT_TRUE(pixelNear(32, 96, 0, 255, 0));
    EXPECT_TRUE(pixelNear(32, 32, 0, 255, 0));
}
