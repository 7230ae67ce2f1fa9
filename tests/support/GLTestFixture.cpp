#include "support/GLTestFixture.h"

#include <GL/gl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "host/render/tdDrawContext.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdWindow.h"
#include "testPaths.h"

tbRefPtr<tdWindow> GLTestFixture::makeWindow() {
    tbRefPtr<tdWindow> window = new tdWindow;
    window->setSize(WIDTH, HEIGHT);
    return window;
}

void GLTestFixture::SetUp() {
    m_window = makeWindow();
    ASSERT_TRUE(m_window) << "the fixture made no window";
    ASSERT_EQ(m_window->open(), 1) << "no headless OpenGL context (EGL surfaceless on Mesa)";
    ASSERT_TRUE(m_window->makeCurrent());
}

void GLTestFixture::checkAfterTest() {
    if (m_checked) return;
    m_checked = true;
    if (!m_window || !m_window->isOpen() || !m_window->makeCurrent()) return;
    const GLenum error = glGetError();
    EXPECT_EQ(error, GLenum(GL_NO_ERROR)) << "OpenGL error 0x" << std::hex << error << " left by the test";
    if (HasFailure()) {
        const std::string path = saveImage("actual");
        if (!path.empty()) std::printf("the window's image: %s\n", path.c_str());
    }
}

void GLTestFixture::TearDown() {
    checkAfterTest();
    m_window.reset();
}

tdDrawContext* GLTestFixture::context() const { return m_window ? m_window->getDrawContext() : nullptr; }

tdImage GLTestFixture::readImage() {
    tdImage image;
    EXPECT_TRUE(m_window->makeCurrent());
    glFinish();
    EXPECT_TRUE(m_window->readPixels(image));
    return image;
}

GLPixel GLTestFixture::pixel(const tdImage& image, int x, int y) {
    const unsigned char* p = image.row(y) + std::size_t(x) * std::size_t(image.channels);
    return GLPixel{p[0], p[1], p[2]};
}

double GLTestFixture::brightness(const tdImage& image, int x, int y) {
    const GLPixel p = pixel(image, x, y);
    return (p.r + p.g + p.b) / 3.0;
}

int GLTestFixture::worstDifference(const tdImage& a, const tdImage& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) return 256;
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

GLPixel GLTestFixture::readPixel(int x, int y) {
    // Read just the pixel; OpenGL counts rows from the bottom.
    unsigned char rgb[3] = {0, 0, 0};
    glReadPixels(x, m_window->getHeight() - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return GLPixel{rgb[0], rgb[1], rgb[2]};
}

::testing::AssertionResult GLTestFixture::pixelNear(int x, int y, int r, int g, int b, int tolerance) {
    const GLPixel p = readPixel(x, y);
    if (std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance)
        return ::testing::AssertionSuccess();
    char suffix[48];
    std::snprintf(suffix, sizeof(suffix), "at-%d-%d", x, y);
    const std::string path = saveImage(suffix);
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << p.r << ", " << p.g << ", " << p.b
                                         << "), expected (" << r << ", " << g << ", " << b << ") +- " << tolerance
                                         << "; image written to " << (path.empty() ? "(nowhere)" : path);
}

std::string GLTestFixture::outputFolder() {
    const char* env = std::getenv("TALIGHTLOBE_TEST_OUTPUT");
    std::string folder = env && *env ? env : TALIGHTLOBE_TEST_BINARY_DIR "/test-output";
    // Make every missing folder of the path.
    for (std::size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/') mkdir(folder.substr(0, i).c_str(), 0755);
    return folder;
}

namespace {
// <suite>.<test>[-suffix], with every character a file name could take
// badly (the '/' of parameterised names) made '_'.
std::string imageName(const char* suffix) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "image";
    if (suffix && *suffix) name += std::string("-") + suffix;
    for (char& c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) c = '_';
    return name;
}
}  // namespace

std::string GLTestFixture::saveImage(const char* suffix) {
    tdImage image;
    if (!m_window->makeCurrent()) return "";
    glFinish();
    if (!m_window->readPixels(image)) return "";
    return saveImage(image, suffix);
}

std::string GLTestFixture::saveImage(const tdImage& image, const char* suffix) {
    const std::string path = outputFolder() + "/" + imageName(suffix) + ".png";
    std::string error;
    if (!tdu::writePNG(path.c_str(), image, error)) {
        ADD_FAILURE() << "cannot write " << path << ": " << error;
        return "";
    }
    return path;
}

void GLTestFixture::beginUnitSquare() {
    tdTransform::ElementProjection projection;
    // The module's unit square: z = 0 at depth 0, z = -1 at depth 1.
    projection.makeOrthographic(0, 1, 0, 1, 0, 1);
    context()->setElement(TD_ELEMENT_PROJECTION, &projection, false);
    context()->setElement(TD_ELEMENT_MODEL_VIEW, nullptr, false);
    glViewport(0, 0, m_window->getWidth(), m_window->getHeight());
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GLTestFixture::drawQuad(float x0, float y0, float x1, float y1, float depth) {
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, -depth);
    glVertex3f(x1, y0, -depth);
    glVertex3f(x1, y1, -depth);
    glVertex3f(x0, y1, -depth);
    glEnd();
}
