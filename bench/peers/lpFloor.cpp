#include "bench/peers/lpFloor.h"

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "bench/peers/lpBeam.h"

namespace lobepeers {
namespace {

constexpr int FLOATS_PER_VERTEX = 10;
// The light map's square starts one pixel in from the channel's corner.
constexpr int MAP_ORIGIN = 1;

// The lobe's generated intensity texture: grey, 1 - r^falloff inside a disc
// of 10/27 of the edge, black outside and on the outermost ring.
std::vector<unsigned char> lobeTextureBits(int size, int falloff) {
    std::vector<unsigned char> bits(std::size_t(size) * size * 3, 0);
    const double c = size * 0.5, radius = size * 0.37037037037037035;
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) {
            const double r = std::sqrt((j - c) * (j - c) + (i - c) * (i - c)) / radius;
            double f = falloff == 2 ? r * r : falloff == 3 ? r * r * r : r;
            if (f > 1.0) f = 1.0;
            double v = 255.0 * (1.0 - f);
            if (size < 16) v *= size * 0.125;
            const bool border = i == 0 || j == 0 || i == size - 1 || j == size - 1;
            const unsigned char texel = border ? 0 : (unsigned char)(v);
            for (int k = 0; k < 3; ++k) bits[3 * (std::size_t(i) * size + j) + k] = texel;
        }
    return bits;
}

void setTextureParameters() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

}  // namespace

FloorProgram::~FloorProgram() {
    const GLuint textures[] = {m_lobeTexture, m_mapTexture};
    glDeleteTextures(2, textures);
    const GLuint buffers[] = {m_vertexBuffer, m_indexBuffer};
    glDeleteBuffers(2, buffers);
}

bool FloorProgram::init(std::string& error) {
    const Scene& scene = m_stage.scene();
    if (scene.mapSize > scene.width - MAP_ORIGIN || scene.mapSize > scene.height - MAP_ORIGIN) {
        error = "the light map does not fit the window";
        return false;
    }
    // One texture serves every lobe: the scenes' lobes share falloff and size.
    const int falloff = scene.lights.empty() ? 2 : scene.lights.front().falloff;
    for (const Light& light : scene.lights)
        if (light.falloff != falloff) {
            error = "the floor program draws lobes of one falloff only";
            return false;
        }
    const std::vector<unsigned char> bits = lobeTextureBits(scene.lobeTextureSize, falloff);
    glGenTextures(1, &m_lobeTexture);
    glBindTexture(GL_TEXTURE_2D, m_lobeTexture);
    setTextureParameters();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, scene.lobeTextureSize, scene.lobeTextureSize, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 bits.data());
    glGenTextures(1, &m_mapTexture);
    glBindTexture(GL_TEXTURE_2D, m_mapTexture);
    setTextureParameters();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, scene.mapSize, scene.mapSize, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    // The grid's three strips as triangles, the same for every lobe.
    std::vector<std::uint32_t> indices;
    indices.reserve(scene.lights.size() * 54);
    for (std::uint32_t lobe = 0; lobe < scene.lights.size(); ++lobe)
        for (std::uint32_t r = 0; r < 3; ++r)
            for (std::uint32_t c = 0; c < 3; ++c) {
                const std::uint32_t k = lobe * 16 + 4 * r + c;
                const std::uint32_t quad[6] = {k, k + 4, k + 1, k + 1, k + 4, k + 5};
                indices.insert(indices.end(), quad, quad + 6);
            }
    m_indexCount = int(indices.size());
    glGenBuffers(1, &m_vertexBuffer);
    glGenBuffers(1, &m_indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(std::max<std::size_t>(1, indices.size()) * sizeof(std::uint32_t)),
                 indices.empty() ? nullptr : indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_vertices.resize(scene.lights.size() * 16 * FLOATS_PER_VERTEX);
    // The vertex buffer is made once and refilled every frame: a buffer
    // specified anew each frame costs the driver a fresh allocation, which
    // the C library returns to the system when it is freed, so every frame
    // would pay page faults for it (the project's batch keeps its buffer too).
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(std::max<std::size_t>(1, m_vertices.size()) * sizeof(float)), nullptr,
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

// The 4 x 4 footprint of every lobe on the flat ground (height 0). A grid
// ray that meets the ground within the fade range ends there with the
// lobe's squared falloff; one that does not (pointing above the horizon or
// reaching the ground beyond the fade range) ends on the fade sphere's
// circle on the ground in the ray's direction, with intensity 0. Texture
// coordinates are the lobe's projection of the point, as four components
// (s q, t q, 0, q), so the rasteriser's perspective division makes them exact.
void FloorProgram::buildVertices() {
    const Scene& scene = m_stage.scene();
    const float scale = m_stage.night().lobeScale;
    static const double X[4] = {-1.0, -0.3333, 0.3333, 1.0};
    static const double Z[4] = {1.0, 0.3333, -0.3333, -1.0};
    float* out = m_vertices.data();
    for (const Light& light : scene.lights) {
        const Beam b = beamOf(light);
        const double fade = light.fadeRange, h0 = b.origin[2];
        const double reach = h0 < fade ? std::sqrt(fade * fade - h0 * h0) : 0.0;
        const double inverseHalfTan = b.halfTan > 0.0 ? 1.0 / b.halfTan : 0.0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const tbVec3<double> d =
                    (b.right * (X[c] * b.halfTan) + b.axis + b.up * (Z[r] * b.halfTan)).normalized();
                tbVec3<double> p;
                double intensity = 0.0;
                const double t = d[2] < 0.0 ? h0 / -d[2] : 1e300;
                if (t < fade) {
                    p = b.origin + d * t;
                    const double u = 1.0 - t / fade;
                    intensity = light.brightness * u * u;
                } else {
                    const double flat = std::sqrt(d[0] * d[0] + d[1] * d[1]);
                    p = flat > 1e-9
                            ? tbVec3<double>(b.origin[0] + reach * d[0] / flat, b.origin[1] + reach * d[1] / flat, 0.0)
                            : tbVec3<double>(b.origin[0], b.origin[1], 0.0);
                }
                p[2] = 0.0;
                const tbVec3<double> local = p - b.origin;
                const double q = local.dot(b.axis);
                const double s = 0.5 * local.dot(b.right) * inverseHalfTan + 0.5 * q;
                const double tt = 0.5 * local.dot(b.up) * inverseHalfTan + 0.5 * q;
                const float value = float(intensity) * scale;
                out[0] = float(p[0]);
                out[1] = float(p[1]);
                out[2] = float(p[2]);
                out[3] = value * light.color[0];
                out[4] = value * light.color[1];
                out[5] = value * light.color[2];
                out[6] = float(s);
                out[7] = float(tt);
                out[8] = 0.0f;
                out[9] = float(q);
                out += FLOATS_PER_VERTEX;
            }
    }
}

void FloorProgram::drawMap() {
    const Scene& scene = m_stage.scene();
    const NightValues& night = m_stage.night();
    const int size = scene.mapSize;
    glViewport(MAP_ORIGIN, MAP_ORIGIN, size, size);
    glEnable(GL_SCISSOR_TEST);
    glScissor(MAP_ORIGIN, MAP_ORIGIN, size, size);
    const float grey = std::max(0.0f, night.clearValue * 0.5f);
    glClearColor(grey, grey, grey, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m_stage.projection().data());
    glMatrixMode(GL_MODELVIEW);
    const tbMatrix<float> modelView(m_stage.modelView());
    glLoadMatrixf(modelView.data());
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogf(GL_FOG_DENSITY, night.fadeDensity);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glFogfv(GL_FOG_COLOR, black);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_lobeTexture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    if (m_indexCount > 0) {
        glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(m_vertices.size() * sizeof(float)), m_vertices.data());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
        const GLsizei stride = FLOATS_PER_VERTEX * sizeof(float);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, stride, nullptr);
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
        glClientActiveTexture(GL_TEXTURE0);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(4, GL_FLOAT, stride, reinterpret_cast<const void*>(6 * sizeof(float)));
        glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_INT, nullptr);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    glBindTexture(GL_TEXTURE_2D, m_mapTexture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, MAP_ORIGIN, MAP_ORIGIN, size, size);
    // Sampled once at once, in a draw the rasteriser discards, so that the
    // copy does not split the frame where the product first samples the map
    // (the host's texture copy does the same).
    glEnable(GL_RASTERIZER_DISCARD);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) glVertex3f(0.0f, 0.0f, 0.0f);
    glEnd();
    glDisable(GL_RASTERIZER_DISCARD);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
}

// Twice the product of map and image, only where geometry was drawn (the
// quad lies on the far plane and passes where the depth is nearer).
void FloorProgram::applyMap() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GREATER);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_mapTexture);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.0f, 0.0f, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.0f, 1.0f, -1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(0.0f, 1.0f, -1.0f);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
}

void FloorProgram::frame() {
    buildVertices();
    drawMap();
    m_stage.beginFrame();
    m_stage.setFixedFunctionSceneState();
    m_stage.drawTerrain();
    applyMap();
    m_stage.finishFrame();
}

}  // namespace lobepeers
