#pragma once

#include <gtest/gtest.h>

#include "host/app/taChannel.h"
#include "host/app/taEnv.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taObserver.h"
#include "host/app/taScene.h"
#include "host/base/tbMemBase.h"
#include "host/render/tdImage.h"
#include "host/scene/tgTerrain.h"
#include "host/scene/tgWindow.h"
#include "lobe/taLightLobe.h"
#include "module/taLightLobeModule.h"
#include "support/GLTestFixture.h"

// A lit scene seen through the host, for tests of the environment and
// end-to-end tests of the light map: a headless tgWindow with one channel
// ("main"), a taScene ("world"), an observer ("eye") high above looking
// straight down, and an environment ("env") with a sun and a full moon at a
// chosen time of day, fog off. By default the module is loaded and
// initialised and the scene holds flat terrain at z = 0; tests of the host
// alone ask for neither. Tests add lobes or geometry, configure the module
// and run frames through the host's frame loop (or the frame's stages by
// hand), then read the image back. GLTestFixture checks OpenGL and keeps
// the image of a failed test.
class LightSceneFixture : public GLTestFixture {
public:
    static constexpr int WIDTH = 256;
    static constexpr int HEIGHT = 256;

    // What SetUp builds besides the window, channel, scene, observer and
    // environment.
    struct Options {
        int width = WIDTH;
        int height = HEIGHT;
        bool module = true;   // the light-lobe module, loaded and initialised
        bool terrain = true;  // flat 1000 m ground at z = 0
        double eyeHeight = 100.0;
        double farClip = 2000.0;

        // A size x size window onto the host's scene alone: no module and no
        // terrain, the far plane at 1000 m.
        static Options hostOnly(int size) {
            Options options;
            options.width = options.height = size;
            options.module = false;
            options.terrain = false;
            options.farClip = 1000.0;
            return options;
        }
    };

protected:
    LightSceneFixture() = default;
    explicit LightSceneFixture(const Options& options) : m_options(options) {}

    void SetUp() override;
    void TearDown() override;
    tbRefPtr<tdWindow> makeWindow() override;
    // The base fixture's window, as the tgWindow it is.
    tgWindow* sceneWindow() const { return static_cast<tgWindow*>(window()); }

    // A lobe under the scene at (x, y, z) with (h, p, r); pitch -90 points down.
    taLightLobe* addLobe(const char* name, double x, double y, double z, double h, double p, double r);
    // preConfigure + configure of the module (call after adding lobes).
    void configure();
    // Runs frames through the host's frame loop.
    void runFrames(int count);
    // One frame of the channel by its stages, without the frame loop: the
    // observer places the eye, the environment gives the sky and the fog,
    // the clone graph is brought in step, the channel is culled and drawn
    // under the environment's light. Returns the image.
    tdImage drawFrameInStages();
    // The pixel (column, row from the top) where a world point appears; false
    // when it is behind the eye.
    bool project(double x, double y, double z, double* column, double* row) const;

    Options m_options;
    tbRefPtr<taLightLobeModule> m_module;
    tbRefPtr<taChannel> m_channel;
    tbRefPtr<taScene> m_scene;
    tbRefPtr<tgTerrain> m_terrain;
    tbRefPtr<taObserver> m_observer;
    tbRefPtr<taEnv> m_env;
    tbRefPtr<taEnvSun> m_sun;
    tbRefPtr<taEnvMoon> m_moon;
    bool m_configured = false;
};
