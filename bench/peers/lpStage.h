#pragma once

#include <string>

#include "bench/peers/lpScene.h"
#include "host/base/tbBase.h"
#include "host/base/tbMatrix.h"

class taEnv;
class taEnvMoon;
class taEnvSun;
class taObserver;
class tgChannel;
class tgTerrain;
class tgWindow;

namespace lobepeers {

// The night values the light map derives from the ambient light v of the
// channel's environment, computed the way the module computes them, so the
// peers darken and brighten the image as the light map does.
struct NightValues {
    float ambient = 1.0f;         // v, the sun's and moon's ambient light (clamped to 1 when out of range)
    float clearValue = 1.0f;      // c: the image is multiplied by c where no lobe light falls
    float lobeScale = 0.2f;       // s: factor on every lobe's light
    float fogMultiplier = 1.0f;   // 1 / c (|c| kept at 1/1024 or more): the scene fog is tinted by it
    float nightAmbient = 0.0f;    // extra ambient light of the scene (GL_LIGHT7) at night
    float fadeDensity = 0.0008f;  // the light map's eyepoint fade (exponential squared, to black)
};
NightValues computeNightValues(float ambient);

// What every program of the comparison shares: the host's window (a
// headless EGL pbuffer with a compatibility context), its channel and the
// observer that gives the eye, the environment with sun and moon (scene
// lighting as GL_LIGHT0, fog), and the host's terrain in a vertex buffer.
// The peers and the floor program draw with OpenGL directly in this context.
class Stage {
public:
    Stage();
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // Opens the window and builds everything; false with a message.
    bool open(const Scene& scene, std::string& error);

    const Scene& scene() const { return *m_scene; }
    int width() const { return m_scene->width; }
    int height() const { return m_scene->height; }
    // World to OpenGL eye (row-vector convention, OpenGL memory layout).
    const tbMatrix<double>& modelView() const { return m_modelView; }
    const tbMatrix<float>& projection() const { return m_projection; }
    // World to clip coordinates.
    const tbMatrix<double>& worldToClip() const { return m_worldToClip; }
    const NightValues& night() const { return m_night; }
    // The scene fog: exponential-squared density and colour (untinted).
    float fogDensity() const { return m_fogDensity; }
    const float* fogColor() const { return m_fogColor; }
    // The tinted fog colour the scene is drawn with while the map darkens it.
    void tintedFogColor(float rgb[3]) const;

    // Starts a frame: full viewport, the sky's clear colour, colour and depth
    // cleared, the projection and model-view loaded, GL_LIGHT0 from the
    // environment and GL_LIGHT7 as the night ambient.
    void beginFrame();
    // Draws the terrain's vertex buffer with the current program (or the
    // fixed-function pipeline): positions, normals, colours.
    void drawTerrain();
    // Sets the fixed-function state the host draws the terrain with: lighting
    // (GL_LIGHT0, GL_LIGHT7), colour material, the tinted exponential fog,
    // depth test less-or-equal.
    void setFixedFunctionSceneState();
    // Ends a frame: glFinish, so all GL work is inside the frame time.
    void finishFrame();
    // Writes the frame buffer as a PNG.
    bool writeImage(const std::string& path, std::string& error);

private:
    const Scene* m_scene = nullptr;
    tbRefPtr<tgWindow> m_window;
    tbRefPtr<tgChannel> m_channel;
    tbRefPtr<taObserver> m_observer;
    tbRefPtr<taEnv> m_env;
    tbRefPtr<tgTerrain> m_terrain;
    tbMatrix<double> m_modelView;
    tbMatrix<float> m_projection;
    tbMatrix<double> m_worldToClip;
    NightValues m_night;
    float m_fogDensity = 0.0f;
    float m_fogColor[4] = {0, 0, 0, 1};
    float m_skyColor[4] = {0, 0, 0, 1};
    unsigned int m_vertexBuffer = 0, m_indexBuffer = 0;
    int m_indexCount = 0;
    std::size_t m_normalOffset = 0, m_colorOffset = 0;
};

}  // namespace lobepeers
