#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/base/tbMemBase.h"
#include "host/render/tdImage.h"

class tdWindow;
class tdDrawContext;

// A pixel read back from the frame buffer, 8 bits per channel.
struct GLPixel {
    int r = 0, g = 0, b = 0;
};

// Base of tests that draw: owns a headless window (an EGL pbuffer on Mesa,
// 128 x 128 by default) whose context is current during the test and whose
// draw context starts at its defaults. After each test it checks that
// OpenGL reports no error. Pixel checks that fail write the actual image as
// a PNG under $TALIGHTLOBE_TEST_OUTPUT (the build's test-output folder when
// unset), named after the test, so that a person can look at it.
class GLTestFixture : public ::testing::Test {
public:
    // Draws a quad over [x0, x1] x [y0, y1] (unit-square coordinates, y up)
    // at depth z in [0, 1] (0 near, 1 far) in the current colour.
    static void drawQuad(float x0, float y0, float x1, float y1, float depth);

protected:
    static constexpr int WIDTH = 128;
    static constexpr int HEIGHT = 128;

    void SetUp() override;
    void TearDown() override;

    tdWindow* window() const { return m_window.get(); }
    tdDrawContext* context() const;

    // The whole frame buffer, top row first (finishes drawing first).
    tdImage readImage();
    // One pixel; (x, y) counts from the top-left corner, as in the image.
    GLPixel readPixel(int x, int y);
    // Success when the pixel is within tolerance of (r, g, b) on every
    // channel; otherwise writes the image and says where it went.
    ::testing::AssertionResult pixelNear(int x, int y, int r, int g, int b, int tolerance = 2);
    // Writes the current frame buffer as <test name>[-suffix].png in the
    // output folder; returns the path ("" when it could not be written).
    std::string saveImage(const char* suffix);
    // The folder failing images go to (made when missing).
    static std::string outputFolder();

    // Sets identity model-view and the orthographic projection (0, 1, 0, 1,
    // 0, 1): x, y in [0, 1] cover the window and z = -d lands at depth d.
    // Sets the viewport to the window and clears colour to black, depth to 1.
    void beginUnitSquare();

private:
    tbRefPtr<tdWindow> m_window;
};
