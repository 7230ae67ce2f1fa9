#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/render/tdDrawContext.h"
#include "host/render/tdGLContext.h"
#include "host/render/tdWindow.h"
#include "support/GLTestFixture.h"
#include "support/NotifyCapture.h"

using tdWindowGLTest = GLTestFixture;

// A red triangle over the lower-left half of the window: the pixels below
// the diagonal are red, those above it keep the clear colour, and the image
// comes back with its top row first.
TEST_F(tdWindowGLTest, DrawsTriangleAndReadsItBackTopRowFirst) {
    beginUnitSquare();
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 0, 0);
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0, -0.5f);
    glVertex3f(1, 0, -0.5f);
    glVertex3f(0, 1, -0.5f);
    glEnd();

    EXPECT_TRUE(pixelNear(10, HEIGHT - 10, 255, 0, 0));  // bottom-left: inside
    EXPECT_TRUE(pixelNear(WIDTH - 10, 10, 0, 0, 255));   // top-right: outside
    EXPECT_TRUE(pixelNear(WIDTH - 10, HEIGHT - 5, 255, 0, 0));

    tdImage image = readImage();
    ASSERT_EQ(image.width, WIDTH);
    ASSERT_EQ(image.height, HEIGHT);
    ASSERT_EQ(image.channels, 3);
    // Row 0 is the top: its right end is blue; the bottom row is red.
    const unsigned char* top = image.row(0);
    EXPECT_EQ(top[(WIDTH - 1) * 3 + 2], 255);
    const unsigned char* bottom = image.row(HEIGHT - 1);
    EXPECT_EQ(bottom[(WIDTH - 8) * 3 + 0], 255);
    EXPECT_EQ(bottom[0], 255);
}

TEST_F(tdWindowGLTest, CoordinatesGiveThePixelExtent) {
    int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    window()->getCoordinates(&x0, &x1, &y0, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, WIDTH);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(y1, HEIGHT);
}

// Two windows are two contexts: what one draws does not reach the other,
// and each keeps its own draw context.
TEST_F(tdWindowGLTest, TwoWindowsKeepTheirOwnFrameBuffers) {
    tbRefPtr<tdWindow> other = new tdWindow;
    other->setSize(32, 16);
    ASSERT_EQ(other->open(), 1);
    EXPECT_NE(other->getDrawContext(), window()->getDrawContext());
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    ASSERT_TRUE(window()->makeCurrent());
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    tdImage small;
    ASSERT_TRUE(other->readPixels(small));
    EXPECT_EQ(small.width, 32);
    EXPECT_EQ(small.height, 16);
    EXPECT_EQ(small.row(8)[16 * 3 + 0], 0);
    EXPECT_EQ(small.row(8)[16 * 3 + 1], 255);

    ASSERT_TRUE(window()->makeCurrent());
    EXPECT_TRUE(pixelNear(64, 64, 255, 0, 0));
    other->close();
    EXPECT_FALSE(other->isOpen());
    ASSERT_TRUE(window()->makeCurrent());
}

// Resizing an open window keeps its context and draw context and gives a
// surface of the new size.
TEST_F(tdWindowGLTest, ResizeKeepsContextAndChangesSurface) {
    tdDrawContext* before = context();
    window()->setSize(64, 48);
    EXPECT_EQ(context(), before);
    glClearColor(1, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    tdImage image = readImage();
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 48);
    EXPECT_EQ(image.row(47)[63 * 3 + 1], 255);
}

TEST(tdWindowHeadlessGLTest, MultisampledWindowOpensAndDraws) {
    tbRefPtr<tdWindow> window = new tdWindow;
    window->setSize(32, 32);
    window->setSamples(4);
    ASSERT_EQ(window->open(), 1);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    tdImage image;
    ASSERT_TRUE(window->readPixels(image));
    EXPECT_NEAR(image.row(16)[16 * 3], 128, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A white triangle on black with a shallow edge, in a window of some samples
// per pixel; returns the image read back.
tdImage drawSlantedEdge(int samples, int size) {
    tbRefPtr<tdWindow> window = new tdWindow;
    window->setSize(size, size);
    window->setSamples(samples);
    EXPECT_EQ(window->open(), 1);
    // Behind the draw context's back: unit-square coordinates.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1, 1, 1);
    glBegin(GL_TRIANGLES);
    glVertex3f(0.0f, 0.1f, 0);
    glVertex3f(1.0f, 0.37f, 0);
    glVertex3f(0.0f, 0.9f, 0);
    glEnd();
    window->swapBuffers();
    tdImage image;
    EXPECT_TRUE(window->readPixels(image));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return image;
}

// Pixels neither background nor triangle: the shades an edge is smoothed with.
int intermediatePixels(const tdImage& image) {
    int count = 0;
    for (std::size_t i = 0; i < image.pixels.size(); i += 3)
        if (image.pixels[i] > 20 && image.pixels[i] < 235) ++count;
    return count;
}

// Four samples smooth the edge with intermediate shades along its whole
// length (a quarter, half or three quarters of the samples covered); one
// sample gives a stair step of pure black and white.
TEST(tdWindowHeadlessGLTest, FourSamplesSmoothTheEdgesOneSampleStepsThem) {
    const int size = 64;
    const tdImage one = drawSlantedEdge(1, size);
    const tdImage four = drawSlantedEdge(4, size);
    EXPECT_EQ(intermediatePixels(one), 0);
    // The lower edge crosses every column once; the upper one too.
    EXPECT_GT(intermediatePixels(four), size);
    // The shades are those of quarter coverage steps.
    bool quarter = false, half = false;
    for (std::size_t i = 0; i < four.pixels.size(); i += 3) {
        if (std::abs(four.pixels[i] - 64) <= 3) quarter = true;
        if (std::abs(four.pixels[i] - 128) <= 3) half = true;
    }
    EXPECT_TRUE(quarter);
    EXPECT_TRUE(half);
    // Inside and outside the triangle both agree.
    EXPECT_EQ(one.row(size / 2)[4 * 3], 255);
    EXPECT_EQ(four.row(size / 2)[4 * 3], 255);
    EXPECT_EQ(four.row(2)[(size - 4) * 3], 0);
}

TEST(tdWindowHeadlessGLTest, MoreSamplesThanTheDriverDrawsAreCappedWithAWarning) {
    NotifyCapture capture;
    tbRefPtr<tdWindow> window = new tdWindow;
    window->setSize(16, 16);
    window->setSamples(64);
    ASSERT_EQ(window->open(), 1);
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    EXPECT_EQ(window->getDrawnSamples(), int(most));
    EXPECT_EQ(capture.countContaining("64 samples per pixel asked for", tbNotify::LEVEL_HOST_WARNING), 1);
    // A resized multisampled window keeps drawing its samples.
    window->setSize(40, 20);
    EXPECT_EQ(window->getDrawnSamples(), int(most));
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    tdImage image;
    ASSERT_TRUE(window->readPixels(image));
    EXPECT_EQ(image.width, 40);
    EXPECT_EQ(image.row(19)[39 * 3 + 1], 255);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A window holds at most as many samples as an 8192 x 8192 window has
// pixels: a large window draws fewer per pixel (the most that fit and the
// driver offers; llvmpipe offers four or one), with one warning, and takes
// its samples back when it shrinks.
TEST(tdWindowHeadlessGLTest, ALargeWindowDrawsTheSamplesThatFitItsBudget) {
    NotifyCapture capture;
    tbRefPtr<tdWindow> window = new tdWindow;
    window->setSize(4096, 4097);
    window->setSamples(4);
    ASSERT_EQ(window->open(), 1);
    const int drawn = window->getDrawnSamples();
    EXPECT_LT(drawn, 4);
    EXPECT_LE(std::max(drawn, 1) * 4096LL * 4097LL, tdGLContext::MAX_SAMPLES_IN_ALL);
    EXPECT_EQ(capture.countContaining("4 samples per pixel of 4096 x 4097 pixels would pass the 67108864 samples",
                                      tbNotify::LEVEL_HOST_WARNING),
              1);
    window->setSize(64, 64);
    EXPECT_EQ(window->getDrawnSamples(), 4);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    tdImage image;
    ASSERT_TRUE(window->readPixels(image));
    EXPECT_EQ(image.row(63)[63 * 3 + 2], 255);
    EXPECT_EQ(capture.countContaining("samples a window may hold"), 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(tdWindowHeadlessGLTest, ClosedWindowRefusesToReadPixels) {
    tbRefPtr<tdWindow> window = new tdWindow;
    tdImage image;
    EXPECT_FALSE(window->makeCurrent());
    EXPECT_FALSE(window->readPixels(image));
    EXPECT_EQ(window->getDrawContext(), nullptr);
}

// A draw thread takes the context over: the window is released on the
// thread that opened it, drawn and read on another, and taken back.
TEST_F(tdWindowGLTest, ContextMovesToADrawThread) {
    tdGLContext::releaseCurrent();
    bool drawn = false;
    GLPixel seen;
    std::thread drawThread([&] {
        if (!window()->makeCurrent()) return;
        EXPECT_EQ(tdGLContext::getCurrent() != nullptr, true);
        tdAlphaBlend::Element off;
        context()->setElement(TD_ELEMENT_ALPHA_BLEND, &off, true);
        glClearColor(0, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        tdImage image;
        drawn = window()->readPixels(image);
        seen = GLPixel{image.row(5)[0], image.row(5)[1], image.row(5)[2]};
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        tdGLContext::releaseCurrent();
    });
    drawThread.join();
    EXPECT_TRUE(drawn);
    EXPECT_EQ(seen.r, 0);
    EXPECT_EQ(seen.g, 255);
    EXPECT_EQ(seen.b, 255);
    EXPECT_EQ(tdGLContext::getCurrent(), nullptr);
    ASSERT_TRUE(window()->makeCurrent());
    EXPECT_TRUE(pixelNear(5, 5, 0, 255, 255));
}

// Sizes that are not positive, or whose edge is beyond the limit (the read
// back of 100000 x 100000 asked for 30 GB), are refused; the window keeps its size.
TEST_F(tdWindowGLTest, SizeNotPositiveOrBeyondTheEdgeLimitIsRefused) {
    NotifyCapture capture;
    window()->setSize(0, 10);
    window()->setSize(10, -1);
    window()->setSize(100000, 100000);
    window()->setSize(10, tdWindow::MAX_EDGE + 1);
    EXPECT_EQ(window()->getWidth(), WIDTH);
    EXPECT_EQ(window()->getHeight(), HEIGHT);
    EXPECT_EQ(capture.countContaining("refused", tbNotify::LEVEL_WARNING), 4);
}

// A process that draws headless has Mesa's surfaceless display: an X11
// window could share no object with its contexts, so it is refused with the
// reason (whether or not an X server is there), before any connection to
// one is tried, and the headless windows go on drawing.
TEST_F(tdWindowGLTest, AnX11WindowIsRefusedOnceTheProcessDrawsHeadless) {
    EXPECT_EQ(tdGLContext::getPlatform(), tdGLContext::PLATFORM_SURFACELESS);
    std::string error;
    EXPECT_FALSE(tdWindow::prepareSurface(tdWindow::SURFACE_X11, error));
    EXPECT_NE(error.find("surfaceless"), std::string::npos) << error;
    EXPECT_TRUE(tdWindow::prepareSurface(tdWindow::SURFACE_HEADLESS, error));

    NotifyCapture capture;
    tbRefPtr<tdWindow> x11 = new tdWindow;
    x11->setName("shown");
    x11->setSurface(tdWindow::SURFACE_X11);
    x11->setSize(32, 32);
    EXPECT_EQ(x11->open(), -32767);
    EXPECT_FALSE(x11->isOpen());
    EXPECT_EQ(x11->getNativeWindow(), 0u);
    EXPECT_EQ(capture.countContaining("Window shown: cannot open an X11 window", tbNotify::LEVEL_WARNING), 1);
    std::vector<tdWindow::Event> events;
    x11->pollEvents(events);
    EXPECT_TRUE(events.empty());

    ASSERT_TRUE(window()->makeCurrent());
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(pixelNear(3, 3, 255, 0, 255));
}
