#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/base/tbAlloc.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdGLContext.h"
#include "host/render/tdTexture.h"
#include "host/render/tdWindow.h"
#include "support/GLTestFixture.h"
#include "support/NotifyCapture.h"

namespace {

void* makeBlock(const unsigned char* bytes, std::size_t size) {
    void* block = tbAllocRef::malloc(size);
    std::memcpy(block, bytes, size);
    return block;
}

// Draws a textured quad over the whole window, texture coordinates 0..1.
void drawTexturedWindow(float depth) {
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, -depth);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, -depth);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, -depth);
    glTexCoord2f(0, 1);
    glVertex3f(0, 1, -depth);
    glEnd();
}

tdTexture* makeNearestTexture(int format, int width, int height, void* bits) {
    tdTexture* texture = new tdTexture;
    texture->setWrap(tdTexture::WRAP_CLAMP_TO_EDGE, tdTexture::WRAP_CLAMP_TO_EDGE, 0, 0);
    texture->setMinFilter(tdTexture::FILTER_NEAREST, 0);
    texture->setMagFilter(tdTexture::FILTER_NEAREST);
    texture->setFormat(format, tdTexture::TYPE_UNSIGNED_BYTE);
    texture->setImageLevel(0, bits);
    texture->setDimensions(width, height, 0, 0);
    return texture;
}

}  // namespace

class tdTextureGLTest : public GLTestFixture {
protected:
    void SetUp() override {
        GLTestFixture::SetUp();
        if (HasFatalFailure()) return;
        beginUnitSquare();
    }
    void TearDown() override {
        context()->setElement(TD_ELEMENT_TEXTURE, nullptr, false);
        GLTestFixture::TearDown();
    }
    void bindOnUnit0(tdTexture* texture) {
        tdTexture::Element element;
        element.on[0] = texture != nullptr;
        element.texture[0] = texture;
        context()->setElement(TD_ELEMENT_TEXTURE, &element, false);
    }
};

struct FormatCase {
    const char* name;
    int format;
    int bytesPerTexel;
    unsigned char left[4];   // texel 0 (bottom-left)
    unsigned char right[4];  // texel 1
    int leftRGB[3];          // what texel 0 draws as
    int rightRGB[3];
};

class tdTextureFormatGLTest : public tdTextureGLTest, public ::testing::WithParamInterface<FormatCase> {};

// A 2 x 1 texture of each format draws its two texels side by side.
TEST_P(tdTextureFormatGLTest, DrawsItsImage) {
    const FormatCase& c = GetParam();
    unsigned char bytes[8];
    std::memcpy(bytes, c.left, std::size_t(c.bytesPerTexel));
    std::memcpy(bytes + c.bytesPerTexel, c.right, std::size_t(c.bytesPerTexel));
    tbRefPtr<tdTexture> texture =
        makeNearestTexture(c.format, 2, 1, makeBlock(bytes, std::size_t(2 * c.bytesPerTexel)));
    EXPECT_EQ(texture->getBytesPerTexel(), c.bytesPerTexel);
    bindOnUnit0(texture.get());
    EXPECT_NE(texture->getGLName(), 0u);
    drawTexturedWindow(0.5f);
    EXPECT_TRUE(pixelNear(32, 64, c.leftRGB[0], c.leftRGB[1], c.leftRGB[2]));
    EXPECT_TRUE(pixelNear(96, 64, c.rightRGB[0], c.rightRGB[1], c.rightRGB[2]));
}

const FormatCase FORMAT_CASES[] = {
    {"Rgb", tdTexture::FORMAT_RGB, 3, {255, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0}, {0, 0, 255}},
    {"Rgba", tdTexture::FORMAT_RGBA, 4, {0, 255, 0, 255}, {255, 255, 0, 255}, {0, 255, 0}, {255, 255, 0}},
    {"Luminance", tdTexture::FORMAT_LUMINANCE, 1, {64, 0, 0, 0}, {200, 0, 0, 0}, {64, 64, 64}, {200, 200, 200}},
};
INSTANTIATE_TEST_SUITE_P(Formats, tdTextureFormatGLTest, ::testing::ValuesIn(FORMAT_CASES),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// A block too small for the dimensions is refused once with a warning, never
// read past its end; the texture is made empty so copies into it work.
TEST_F(tdTextureGLTest, ImageBlockSmallerThanDimensionsIsRefused) {
    NotifyCapture capture;
    const unsigned char bytes[6] = {255, 255, 255, 255, 255, 255};
    tbRefPtr<tdTexture> texture = makeNearestTexture(tdTexture::FORMAT_RGB, 4, 4, makeBlock(bytes, sizeof(bytes)));
    bindOnUnit0(texture.get());
    bindOnUnit0(nullptr);
    bindOnUnit0(texture.get());
    EXPECT_EQ(capture.countContaining("smaller than 4 x 4 x 3", tbNotify::LEVEL_WARNING), 1);

    glColor3f(0, 1, 0);
    bindOnUnit0(nullptr);
    drawQuad(0, 0, 1, 1, 0.5f);
    texture->subloadLevel(context(), 0, 0, 0, 0, 0, 4, 4, true);
    bindOnUnit0(texture.get());
    drawTexturedWindow(0.4f);
    EXPECT_TRUE(pixelNear(64, 64, 0, 255, 0));
}

// subloadLevel copies a block of the frame buffer into a texture that has no
// image: the texture then draws those pixels. The binding the draw context
// had on unit 0 is back afterwards.
TEST_F(tdTextureGLTest, SubloadLevelCopiesFrameBufferBlockIntoTexture) {
    const unsigned char blue[3] = {0, 0, 255};
    tbRefPtr<tdTexture> bound = makeNearestTexture(tdTexture::FORMAT_RGB, 1, 1, makeBlock(blue, sizeof(blue)));
    bindOnUnit0(bound.get());

    tbRefPtr<tdTexture> map = new tdTexture;
    map->setMinFilter(tdTexture::FILTER_NEAREST, 0);
    map->setMagFilter(tdTexture::FILTER_NEAREST);
    map->setDimensions(64, 64, 0, 0);

    // The lower-left 64 x 64 pixels: red left of x = 16, green right of it.
    bindOnUnit0(nullptr);
    glColor3f(1, 0, 0);
    drawQuad(0, 0, 0.125f, 0.5f, 0.5f);
    glColor3f(0, 1, 0);
    drawQuad(0.125f, 0, 0.5f, 0.5f, 0.5f);
    bindOnUnit0(bound.get());
    map->subloadLevel(context(), 0, 0, 0, 0, 0, 64, 64, true);

    // Unit 0 still holds the draw context's texture: blue.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawTexturedWindow(0.5f);
    EXPECT_TRUE(pixelNear(64, 64, 0, 0, 255));

    bindOnUnit0(map.get());
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawTexturedWindow(0.5f);
    EXPECT_TRUE(pixelNear(8, 64, 255, 0, 0));  // texels 0..15 -> window x 0..31
    EXPECT_TRUE(pixelNear(100, 64, 0, 255, 0));
}

// After the copy the texture is bound once for sampling in a draw the
// rasteriser discards: texturing on unit 0 is left as it was, on or off,
// discarding is off again, and the frame buffer holds what it held, even
// with polygons drawn as points (where a degenerate triangle would show).
TEST_F(tdTextureGLTest, SubloadLevelLeavesTexturingAndTheFrameBufferAsTheyWere) {
    tbRefPtr<tdTexture> map = new tdTexture;
    map->setDimensions(32, 32, 0, 0);
    for (const bool textured : {false, true}) {
        SCOPED_TRACE(textured ? "texturing on" : "texturing off");
        bindOnUnit0(nullptr);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor3f(0.25f, 0.5f, 0.75f);
        drawQuad(0, 0, 0.5f, 0.5f, 0.5f);
        const tdImage before = readImage();
        if (textured) glEnable(GL_TEXTURE_2D);
        glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
        glPointSize(64.0f);
        map->subloadLevel(context(), 0, 0, 0, 0, 0, 32, 32, true);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glPointSize(1.0f);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), textured ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(glIsEnabled(GL_RASTERIZER_DISCARD), GL_FALSE);
        EXPECT_EQ(worstDifference(before, readImage()), 0);
        glDisable(GL_TEXTURE_2D);
    }
}

// In a multisampled window the frame buffer cannot be copied from as it is:
// subloadLevel resolves the block first, and the copy holds the resolved
// colours, smoothed edges included.
TEST(tdTextureMultisampleGLTest, SubloadLevelCopiesFromAMultisampledWindow) {
    tbRefPtr<tdWindow> window = new tdWindow;
    window->setSize(64, 64);
    window->setSamples(4);
    ASSERT_EQ(window->open(), 1);
    ASSERT_EQ(window->getDrawnSamples(), 4);
    tdDrawContext* context = window->getDrawContext();
    // Behind the draw context's back: unit-square coordinates.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Red over the left half of the lower-left 32 x 32 block, its edge half
    // way through a column of pixels.
    glColor3f(1, 0, 0);
    GLTestFixture::drawQuad(0, 0, 16.5f / 64.0f, 0.5f, 0.5f);

    tbRefPtr<tdTexture> map = new tdTexture;
    map->setMinFilter(tdTexture::FILTER_NEAREST, 0);
    map->setMagFilter(tdTexture::FILTER_NEAREST);
    map->setDimensions(32, 32, 0, 0);
    map->subloadLevel(context, 0, 0, 0, 0, 0, 32, 32, true);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Read the texture back: red, then the half-covered column, then blue.
    glBindTexture(GL_TEXTURE_2D, map->getGLName());
    unsigned char texels[32 * 32 * 3];
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    context->restoreTextureBinding();
    const unsigned char* row = texels + 8 * 32 * 3;
    EXPECT_EQ(row[4 * 3], 255);
    EXPECT_EQ(row[4 * 3 + 2], 0);
    EXPECT_NEAR(row[16 * 3], 128, 3) << "the edge column is half red";
    EXPECT_EQ(row[24 * 3 + 2], 255);
    // Drawing goes on into the multisampled buffer after the copy.
    glColor3f(0, 1, 0);
    GLTestFixture::drawQuad(0.5f, 0.5f, 1, 1, 0.5f);
    tdImage image;
    ASSERT_TRUE(window->readPixels(image));
    EXPECT_EQ(image.row(10)[50 * 3 + 1], 255);
    EXPECT_EQ(image.row(60)[4 * 3], 255);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(tdTextureGLTest, SubloadLevelRefusesBlockOutsideTexture) {
    NotifyCapture capture;
    tbRefPtr<tdTexture> map = new tdTexture;
    map->setDimensions(16, 16, 0, 0);
    map->subloadLevel(context(), 0, 0, 0, 8, 8, 16, 16, true);
    map->subloadLevel(context(), 1, 0, 0, 0, 0, 16, 16, true);
    EXPECT_EQ(capture.countContaining("does not fit", tbNotify::LEVEL_WARNING), 1);
    EXPECT_EQ(capture.countContaining("only level 0", tbNotify::LEVEL_WARNING), 1);
    EXPECT_EQ(map->getGLName(), 0u);
}

// Repeat and clamp-to-edge differ outside 0..1: coordinates 0..2 show the
// two texels twice with repeat, and the right texel over the right half with
// clamp to edge.
TEST_F(tdTextureGLTest, WrapModesApplyOutsideTheUnitRange) {
    const unsigned char bytes[6] = {255, 0, 0, 0, 255, 0};
    tbRefPtr<tdTexture> texture = makeNearestTexture(tdTexture::FORMAT_RGB, 2, 1, makeBlock(bytes, sizeof(bytes)));
    tdTransform::ElementTexture twice;
    twice.getMatrix(0).makeScale(2, 1, 1);
    context()->setElement(TD_ELEMENT_TEXTURE_MATRIX, &twice, false);

    texture->setWrap(tdTexture::WRAP_REPEAT, tdTexture::WRAP_REPEAT, 0, 0);
    bindOnUnit0(texture.get());
    drawTexturedWindow(0.5f);
    EXPECT_TRUE(pixelNear(80, 64, 255, 0, 0));  // s = 1.25 -> texel 0

    texture->setWrap(tdTexture::WRAP_CLAMP_TO_EDGE, 0, 0, 0);
    bindOnUnit0(texture.get());
    drawTexturedWindow(0.4f);
    EXPECT_TRUE(pixelNear(80, 64, 0, 255, 0));  // clamped to texel 1
    context()->setElement(TD_ELEMENT_TEXTURE_MATRIX, nullptr, false);
}

// A texture released while no context is current keeps its name to the
// share group instead of calling OpenGL without a context: with a context
// current again the name is still a texture. Released with the context
// current, a texture deletes its name.
TEST_F(tdTextureGLTest, ReleasedWithoutCurrentContextDoesNotCallOpenGL) {
    const unsigned char bytes[3] = {1, 2, 3};
    for (const bool current : {false, true}) {
        SCOPED_TRACE(current ? "released with the context current" : "released without a context");
        tbRefPtr<tdTexture> texture = makeNearestTexture(tdTexture::FORMAT_RGB, 1, 1, makeBlock(bytes, sizeof(bytes)));
        bindOnUnit0(texture.get());
        bindOnUnit0(nullptr);
        const GLuint name = texture->getGLName();
        ASSERT_NE(name, 0u) << "the texture was never uploaded";
        ASSERT_EQ(glIsTexture(name), GL_TRUE);
        if (!current) {
            tdGLContext::releaseCurrent();
            EXPECT_EQ(tdGLContext::getCurrent(), nullptr);
        }
        texture.reset();
        ASSERT_TRUE(window()->makeCurrent());
        EXPECT_EQ(glIsTexture(name), current ? GL_FALSE : GL_TRUE);
    }
}

// Objects are shared between windows: a texture made in one window draws in
// another.
TEST_F(tdTextureGLTest, TextureMadeInOneWindowDrawsInAnother) {
    const unsigned char bytes[3] = {255, 128, 0};
    tbRefPtr<tdTexture> texture = makeNearestTexture(tdTexture::FORMAT_RGB, 1, 1, makeBlock(bytes, sizeof(bytes)));
    bindOnUnit0(texture.get());

    tbRefPtr<tdWindow> other = new tdWindow;
    other->setSize(16, 16);
    ASSERT_EQ(other->open(), 1);
    tdDrawContext* otherContext = other->getDrawContext();
    tdTransform::ElementProjection projection;
    projection.makeOrthographic(0, 1, 0, 1, 0, 1);
    otherContext->setElement(TD_ELEMENT_PROJECTION, &projection, false);
    tdTexture::Element element;
    element.on[0] = true;
    element.texture[0] = texture.get();
    otherContext->setElement(TD_ELEMENT_TEXTURE, &element, false);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawTexturedWindow(0.5f);
    tdImage image;
    ASSERT_TRUE(other->readPixels(image));
    EXPECT_EQ(image.row(8)[8 * 3 + 0], 255);
    EXPECT_NEAR(image.row(8)[8 * 3 + 1], 128, 1);
    otherContext->setElement(TD_ELEMENT_TEXTURE, nullptr, false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    other.reset();
    ASSERT_TRUE(window()->makeCurrent());
}

// Two windows on two pipes (the second spread over the pipes takes the one
// with fewer windows): a texture gets a name and an upload on each, and a
// new image reaches both.
TEST_F(tdTextureGLTest, EachPipeUploadsTheTextureAndItsNewImage) {
    if (tdGLContext::getNumPipes() < 2) GTEST_SKIP() << "the platform offers one display";
    tbRefPtr<tdWindow> other = new tdWindow;
    other->setSize(16, 16);
    other->setPipe(tdWindow::PIPE_SPREAD);
    ASSERT_EQ(other->open(), 1);
    ASSERT_NE(other->getPipe(), window()->getPipe());
    const unsigned char first[3] = {255, 128, 0};
    const unsigned char second[3] = {0, 64, 255};
    tbRefPtr<tdTexture> texture = makeNearestTexture(tdTexture::FORMAT_RGB, 1, 1, makeBlock(first, sizeof(first)));
    // Draws the texture over a window and returns its middle pixel.
    auto drawIn = [&](tdWindow* target) {
        EXPECT_TRUE(target->makeCurrent());
        tdDrawContext* drawContext = target->getDrawContext();
        tdTransform::ElementProjection projection;
        projection.makeOrthographic(0, 1, 0, 1, 0, 1);
        drawContext->setElement(TD_ELEMENT_PROJECTION, &projection, false);
        tdTexture::Element element;
        element.on[0] = true;
        element.texture[0] = texture.get();
        drawContext->setElement(TD_ELEMENT_TEXTURE, &element, false);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawTexturedWindow(0.5f);
        const unsigned int name = texture->getGLName();
        EXPECT_NE(name, 0u);
        EXPECT_EQ(glIsTexture(name), GL_TRUE);
        tdImage image;
        EXPECT_TRUE(target->readPixels(image));
        drawContext->setElement(TD_ELEMENT_TEXTURE, nullptr, false);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const unsigned char* px = image.row(image.height / 2) + std::size_t(image.width / 2) * 3;
        return std::vector<int>{px[0], px[1], px[2]};
    };
    EXPECT_EQ(drawIn(window()), (std::vector<int>{255, 128, 0}));
    EXPECT_EQ(drawIn(other.get()), (std::vector<int>{255, 128, 0}));
    texture->setImageLevel(0, makeBlock(second, sizeof(second)));
    EXPECT_EQ(drawIn(other.get()), (std::vector<int>{0, 64, 255}));
    EXPECT_EQ(drawIn(window()), (std::vector<int>{0, 64, 255}));
    // Released while only the first pipe's context is current: the second
    // pipe's name waits for that pipe's next bind; nothing calls OpenGL on
    // a pipe without its context.
    texture.reset();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_TRUE(other->makeCurrent());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    other.reset();
    ASSERT_TRUE(window()->makeCurrent());
}
