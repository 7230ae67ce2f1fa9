#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/base/tbMemBase.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdImage.h"
#include "host/render/tdWindow.h"

// A pixel read back from the frame buffer, 8 bits per channel.
struct GLPixel {
    int r = 0, g = 0, b = 0;
};

// Base of every test that draws: owns a headless window (an EGL pbuffer on
// Mesa) whose context is current during the test. By default the window is
// a tdWindow of WIDTH x HEIGHT whose draw context starts at its defaults; a
// fixture that needs another (a tgWindow with channels, one a configuration
// declared) makes it in makeWindow. After each test, in TearDown, it checks
// that OpenGL reports no error and, when the test failed, writes the
// window's actual image as a PNG under $TALIGHTLOBE_TEST_OUTPUT (the build's
// test-output folder when unset), named after the test, so that a person
// can look at it.
class GLTestFixture : public ::testing::Test {
public:
    // Draws a quad over [x0, x1] x [y0, y1] (unit-square coordinates, y up)
    // at depth z in [0, 1] (0 near, 1 far) in the current colour.
    static void drawQuad(float x0, float y0, float x1, float y1, float depth);
    // A pixel of an image read back; (x, y) counts from the top-left corner.
    static GLPixel pixel(const tdImage& image, int x, int y);
    // Mean of r, g, b at a pixel of an image.
    static double brightness(const tdImage& image, int x, int y);
    // The largest difference of any channel of any pixel of two images; 256
    // when their sizes differ.
    static int worstDifference(const tdImage& a, const tdImage& b);

protected:
    static constexpr int WIDTH = 128;
    static constexpr int HEIGHT = 128;

    // Opens the window makeWindow gives and makes its context current.
    void SetUp() override;
    // checkAfterTest, then lets the window go.
    void TearDown() override;
    // The window SetUp opens, not open yet; null fails the test (the
    // fixture says why).
    virtual tbRefPtr<tdWindow> makeWindow();
    // Checks glGetError in the window's context and, when the test has
    // failed, writes the window's image (suffix "actual"). Runs once: a
    // fixture that dismantles its scene in TearDown calls it first, so that
    // the check sees the test's own calls and the image its last frame.
    void checkAfterTest();

    tdWindow* window() const { return m_window.get(); }
    tdDrawContext* context() const;

    // The whole frame buffer, top row first (makes the window current and
    // finishes drawing first).
    tdImage readImage();
    // One pixel; (x, y) counts from the top-left corner, as in the image.
    GLPixel readPixel(int x, int y);
    // Success when the pixel is within tolerance of (r, g, b) on every
    // channel; otherwise writes the image and says where it went.
    ::testing::AssertionResult pixelNear(int x, int y, int r, int g, int b, int tolerance = 2);
    // Writes the current frame buffer as <test name>[-suffix].png in the
    // output folder; returns the path ("" when it could not be written).
    std::string saveImage(const char* suffix);
    // The same for an image read back earlier.
    static std::string saveImage(const tdImage& image, const char* suffix);
    // The folder failing images go to (made when missing).
    static std::string outputFolder();

    // Sets identity model-view and the orthographic projection (0, 1, 0, 1,
    // 0, 1): x, y in [0, 1] cover the window and z = -d lands at depth d.
    // Sets the viewport to the window and clears colour to black, depth to 1.
    void beginUnitSquare();

private:
    tbRefPtr<tdWindow> m_window;
    bool m_checked = false;
};
