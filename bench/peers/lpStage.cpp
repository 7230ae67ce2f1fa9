#include "bench/peers/lpStage.h"

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/app/taEnv.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taObserver.h"
#include "host/base/tbStatus.h"
#include "host/render/tdImage.h"
#include "host/render/tdRenderElements.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgTerrain.h"
#include "host/scene/tgWindow.h"

namespace lobepeers {

NightValues computeNightValues(float ambient) {
    NightValues n;
    float v = ambient;
    if (!(v >= 0.0f && v <= 1.0f)) v = 1.0f;
    n.ambient = v;
    const float x = v > 0.5f ? 0.0f : ((1.0f - v) * (1.0f - v) - 0.25f) * 0.575f;
    n.clearValue = (0.5f - 1.2f * x) * 2.0f;
    n.lobeScale = (1.1f - v) * 2.0f;
    float c = n.clearValue;
    if (std::fabs(c) < 1.0f / 1024.0f) c = c < 0.0f ? -1.0f / 1024.0f : 1.0f / 1024.0f;
    n.fogMultiplier = 1.0f / c;
    // The light map's default transition intensity 0.5 and brighten scale 1.
    n.nightAmbient = v < 0.5f ? (0.5f - v) * 1.0f : 0.0f;
    return n;
}

Stage::Stage() = default;

Stage::~Stage() {
    if (m_window && m_window->isOpen()) {
        m_window->makeCurrent();
        if (m_vertexBuffer) glDeleteBuffers(1, &m_vertexBuffer);
        if (m_indexBuffer) glDeleteBuffers(1, &m_indexBuffer);
    }
    if (m_observer && m_env) m_observer->removeAttachment(m_env.get());
    if (m_observer && m_channel) m_observer->removeChannel(m_channel.get());
    if (m_window && m_channel) m_window->removeChannel(m_channel.get());
}

bool Stage::open(const Scene& scene, std::string& error) {
    m_scene = &scene;
    m_window = new tgWindow;
    m_window->setSize(scene.width, scene.height);
    m_channel = new tgChannel;
    m_channel->setFieldOfView(scene.fieldOfView, 0.0);
    m_channel->setNearFar(scene.nearPlane, scene.farPlane);
    m_window->addChannel(m_channel.get());
    if (m_window->open() != TB_SUCCESS) {
        error = "cannot open a headless OpenGL window";
        return false;
    }

    m_env = new taEnv;
    m_env->setTimeOfDay(scene.timeOfDay);
    m_env->setVisibility(scene.visibility);
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    tbRefPtr<taEnvMoon> moon = new taEnvMoon;
    moon->setPhase(float(scene.moonPhase));
    m_env->addEffect(sun.get());
    m_env->addEffect(moon.get());

    m_observer = new taObserver;
    m_observer->setPosition(scene.eyePosition[0], scene.eyePosition[1], scene.eyePosition[2]);
    m_observer->setOrientation(scene.eyeHpr[0], scene.eyeHpr[1], scene.eyeHpr[2]);
    m_observer->addChannel(m_channel.get());
    m_observer->addAttachment(m_env.get());
    m_observer->updateChannels();

    // The channel's own matrices: world to eye, the eye axes, glFrustum.
    m_modelView = m_channel->getViewMatrixInverse() * tgChannel::getEyeAxesMatrix();
    tdTransform::ElementProjection projection;
    m_channel->getProjection(&projection);
    m_projection = projection.matrix;
    m_worldToClip = m_modelView * tbMatrix<double>(m_projection);

    // The light map sums the ambient light of the sun and the moon.
    m_night = computeNightValues(sun->getAmbientLight(m_observer.get()) + moon->getAmbientLight(m_observer.get()));
    m_fogDensity = taEnv::getFogDensityForVisibility(scene.visibility);
    m_env->getFogColor(&m_fogColor[0], &m_fogColor[1], &m_fogColor[2], &m_fogColor[3]);
    m_env->getSkyColor(&m_skyColor[0], &m_skyColor[1], &m_skyColor[2], &m_skyColor[3]);

    tgTerrain::Parameters ground;
    ground.sizeX = ground.sizeY = scene.terrainSize;
    ground.resolution = scene.terrainResolution;
    ground.flat = true;
    m_terrain = tgTerrain::create(ground);
    if (!m_terrain) {
        error = "cannot make the terrain";
        return false;
    }
    const auto& vertices = m_terrain->getVertices();
    const auto& normals = m_terrain->getNormals();
    const auto& colors = m_terrain->getColors();
    const auto& indices = m_terrain->getIndices();
    const std::size_t positionBytes = vertices.size() * sizeof(vertices[0]);
    m_normalOffset = positionBytes;
    m_colorOffset = 2 * positionBytes;
    glGenBuffers(1, &m_vertexBuffer);
    glGenBuffers(1, &m_indexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_colorOffset + colors.size() * sizeof(float)), nullptr, GL_STATIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(positionBytes), vertices.data());
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(m_normalOffset), GLsizeiptr(positionBytes), normals.data());
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(m_colorOffset), GLsizeiptr(colors.size() * sizeof(float)), colors.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(indices[0])), indices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_indexCount = int(indices.size());
    return true;
}

void Stage::tintedFogColor(float rgb[3]) const {
    for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(m_fogColor[i] * m_night.fogMultiplier, 0.0f, 1.0f);
}

void Stage::beginFrame() {
    glViewport(0, 0, width(), height());
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(m_skyColor[0], m_skyColor[1], m_skyColor[2], m_skyColor[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m_projection.data());
    glMatrixMode(GL_MODELVIEW);
    const tbMatrix<float> modelView(m_modelView);
    glLoadMatrixf(modelView.data());
    m_env->applyLighting(m_modelView);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float a = m_night.nightAmbient;
    const float ambient[4] = {a, a, a, 1.0f};
    glLightfv(GL_LIGHT7, GL_DIFFUSE, zero);
    glLightfv(GL_LIGHT7, GL_SPECULAR, zero);
    glLightfv(GL_LIGHT7, GL_POSITION, zero);
    glLightfv(GL_LIGHT7, GL_AMBIENT, ambient);
    if (a > 0.0f)
        glEnable(GL_LIGHT7);
    else
        glDisable(GL_LIGHT7);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
}

void Stage::setFixedFunctionSceneState() {
    glEnable(GL_LIGHTING);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogf(GL_FOG_DENSITY, m_fogDensity);
    float tinted[4] = {0, 0, 0, 1};
    tintedFogColor(tinted);
    glFogfv(GL_FOG_COLOR, tinted);
}

void Stage::drawTerrain() {
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, reinterpret_cast<const void*>(m_normalOffset));
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, reinterpret_cast<const void*>(m_colorOffset));
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_INT, nullptr);
    glDisable(GL_COLOR_MATERIAL);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void Stage::finishFrame() { m_window->swapBuffers(); }

bool Stage::writeImage(const std::string& path, std::string& error) {
    tdImage image;
    if (!m_window->readPixels(image)) {
        error = "cannot read the frame buffer back";
        return false;
    }
    return tdu::writePNG(path.c_str(), image, error);
}

}  // namespace lobepeers
