#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/app/taChannel.h"
#include "host/app/taEnv.h"
#include "host/app/taObserver.h"
#include "host/app/taScene.h"
#include "host/base/tbMemBase.h"
#include "host/render/tdImage.h"
#include "host/scene/tgTerrain.h"
#include "host/scene/tgWindow.h"
#include "lobe/taLightLobe.h"
#include "module/taLightLobeModule.h"

// A whole scene for end-to-end tests of the light map: the module loaded and
// initialised, a headless window with one channel, a taScene holding flat
// terrain at z = 0, an observer high above looking straight down, and an
// environment with a sun and a full moon at a chosen time of day. Tests add
// lobes, configure the module and run frames through the host's frame loop,
// then read the image back. A failing image can be saved for a person to see.
class LightSceneFixture : public ::testing::Test {
public:
    // Mean of r, g, b at a pixel.
    static double brightness(const tdImage& image, int column, int row);

protected:
    static constexpr int WIDTH = 256;
    static constexpr int HEIGHT = 256;

    void SetUp() override;
    void TearDown() override;

    // A lobe under the scene at (x, y, z) with (h, p, r); pitch -90 points down.
    taLightLobe* addLobe(const char* name, double x, double y, double z, double h, double p, double r);
    // preConfigure + configure of the module (call after adding lobes).
    void configure();
    // Runs frames through the host's frame loop.
    void runFrames(int count);
    // The window's image, top row first.
    tdImage readImage();
    // The pixel (column, row from the top) where a world point appears; false
    // when it is behind the eye.
    bool project(double x, double y, double z, double* column, double* row) const;
    // Writes the image under the test-output folder, named after the test.
    std::string saveImage(const tdImage& image, const char* suffix) const;

    tbRefPtr<taLightLobeModule> m_module;
    tbRefPtr<tgWindow> m_window;
    tbRefPtr<taChannel> m_channel;
    tbRefPtr<taScene> m_scene;
    tbRefPtr<tgTerrain> m_terrain;
    tbRefPtr<taObserver> m_observer;
    tbRefPtr<taEnv> m_env;
    bool m_configured = false;
};
