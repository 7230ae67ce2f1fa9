#include "bench/peers/lpForward.h"

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bench/peers/lpBeam.h"

namespace lobepeers {
namespace {

const char* const VERTEX_SHADER = R"(
out vec3 v_world;
out vec3 v_eye;
out vec3 v_normal;
out vec4 v_color;
void main() {
    // The terrain's vertices are world coordinates (it is not transformed).
    v_world = gl_Vertex.xyz;
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    v_eye = eye.xyz;
    v_normal = gl_NormalMatrix * gl_Normal;
    v_color = gl_Color;
    gl_Position = gl_ProjectionMatrix * eye;
}
)";

// Three texels per light: (origin, fade range), (beam axis, 1 / (disc
// fraction x half tangent)), (colour x brightness, falloff exponent).
const char* const FRAGMENT_SHADER = R"(
in vec3 v_world;
in vec3 v_eye;
in vec3 v_normal;
in vec4 v_color;
uniform samplerBuffer u_lights;
uniform int u_lightCount;
#ifdef TILED
uniform usampler2D u_tiles;
uniform usamplerBuffer u_tileLights;
#endif
uniform vec4 u_night;  // clear value c, lobe scale s, night ambient, eyepoint fade density
uniform vec4 u_fog;    // tinted fog colour, density

vec3 spot(int i, vec3 p) {
    vec4 a = texelFetch(u_lights, 3 * i);
    vec3 d = p - a.xyz;
    float dist2 = dot(d, d);
    if (dist2 >= a.w * a.w) return vec3(0.0);
    vec4 b = texelFetch(u_lights, 3 * i + 1);
    float along = dot(d, b.xyz);
    if (along <= 0.0) return vec3(0.0);
    float r = sqrt(max(dist2 - along * along, 0.0)) * b.w / along;
    if (r >= 1.0) return vec3(0.0);
    vec4 c = texelFetch(u_lights, 3 * i + 2);
    float f = c.w < 1.5 ? r : (c.w < 2.5 ? r * r : r * r * r);
    float u = 1.0 - sqrt(dist2) / a.w;
    return c.rgb * (u * u * (1.0 - f));
}

void main() {
    // The scene as the host's fixed-function pipeline lights it: the sun or
    // moon as GL_LIGHT0, the night ambient light, the colour material.
    vec3 n = normalize(v_normal);
    vec3 toLight = normalize(gl_LightSource[0].position.xyz);
    vec3 lit = v_color.rgb * (gl_LightSource[0].ambient.rgb + vec3(u_night.z) +
                              gl_LightSource[0].diffuse.rgb * max(dot(n, toLight), 0.0));
    lit = clamp(lit, 0.0, 1.0);
    float z = abs(v_eye.z);
    float fogDepth = u_fog.a * z;
    vec3 scene = mix(u_fog.rgb, lit, clamp(exp(-fogDepth * fogDepth), 0.0, 1.0));

    vec3 sum = vec3(0.0);
#ifdef TILED
    uvec2 tile = texelFetch(u_tiles, ivec2(gl_FragCoord.xy) / 16, 0).rg;
    for (uint j = 0u; j < tile.y; ++j) sum += spot(int(texelFetch(u_tileLights, int(tile.x + j)).r), v_world);
#else
    for (int i = 0; i < u_lightCount; ++i) sum += spot(i, v_world);
#endif
    // The light map: c / 2 where no light falls, the lights scaled by s and
    // faded to black with the distance from the eye, multiplied in twice.
    float fadeDepth = u_night.w * z;
    vec3 map = clamp(0.5 * u_night.x + u_night.y * exp(-fadeDepth * fadeDepth) * sum, 0.0, 1.0);
    gl_FragColor = vec4(clamp(2.0 * scene * map, 0.0, 1.0), v_color.a);
}
)";

bool compile(GLuint shader, const std::string& source, std::string& error) {
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return true;
    char log[4096] = "";
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    error = std::string("shader: ") + log;
    return false;
}

// The #version line for the context's shading language: the compatibility
// profile's built-ins (gl_Vertex, gl_LightSource) are used, and buffer
// textures need 1.40.
bool versionLine(const std::string& reported, std::string& line, std::string& error) {
    int major = 0, minor = 0;
    if (std::sscanf(reported.c_str(), "%d.%d", &major, &minor) != 2) {
        error = "cannot read the shading language version '" + reported + "'";
        return false;
    }
    const int version = major * 100 + minor;
    if (version < 140) {
        error = "the shading language " + reported + " has no buffer textures (1.40 needed)";
        return false;
    }
    line = "#version " + std::to_string(version) + (version >= 150 ? " compatibility\n" : "\n");
    return true;
}

}  // namespace

ForwardPeer::~ForwardPeer() {
    if (m_program) glDeleteProgram(m_program);
    const GLuint textures[] = {m_lightTexture, m_indexTexture, m_tileTexture};
    glDeleteTextures(3, textures);
    const GLuint buffers[] = {m_lightBuffer, m_indexBuffer};
    glDeleteBuffers(2, buffers);
}

bool ForwardPeer::init(std::string& error) {
    const char* reported = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    m_glslVersion = reported ? reported : "";
    std::string header;
    if (!versionLine(m_glslVersion, header, error)) return false;
    if (m_tiled) header += "#define TILED 1\n";

    const GLuint vs = glCreateShader(GL_VERTEX_SHADER), fs = glCreateShader(GL_FRAGMENT_SHADER);
    const bool compiled = compile(vs, header + VERTEX_SHADER, error) && compile(fs, header + FRAGMENT_SHADER, error);
    if (compiled) {
        m_program = glCreateProgram();
        glAttachShader(m_program, vs);
        glAttachShader(m_program, fs);
        glLinkProgram(m_program);
    }
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!compiled) return false;
    GLint linked = 0;
    glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[4096] = "";
        glGetProgramInfoLog(m_program, sizeof log, nullptr, log);
        error = std::string("program: ") + log;
        return false;
    }
    glUseProgram(m_program);
    glUniform1i(glGetUniformLocation(m_program, "u_lights"), 1);
    if (m_tiled) {
        glUniform1i(glGetUniformLocation(m_program, "u_tiles"), 2);
        glUniform1i(glGetUniformLocation(m_program, "u_tileLights"), 3);
    }
    m_countLocation = glGetUniformLocation(m_program, "u_lightCount");
    m_nightLocation = glGetUniformLocation(m_program, "u_night");
    m_fogLocation = glGetUniformLocation(m_program, "u_fog");
    glUseProgram(0);

    glGenBuffers(1, &m_lightBuffer);
    glGenTextures(1, &m_lightTexture);
    if (m_tiled) {
        m_tilesX = (m_stage.width() + TILE - 1) / TILE;
        m_tilesY = (m_stage.height() + TILE - 1) / TILE;
        glGenBuffers(1, &m_indexBuffer);
        glGenTextures(1, &m_indexTexture);
        glGenTextures(1, &m_tileTexture);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, m_tileTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32UI, m_tilesX, m_tilesY, 0, GL_RG_INTEGER, GL_UNSIGNED_INT, nullptr);
        glActiveTexture(GL_TEXTURE0);
        m_tileCounts.assign(std::size_t(m_tilesX) * m_tilesY * 2, 0u);
        m_rects.assign(m_stage.scene().lights.size() * 4, 0);
    }
    m_lightData.reserve(m_stage.scene().lights.size() * 12 + 12);
    return true;
}

// Fills the buffer bound to GL_TEXTURE_BUFFER with `bytes` bytes, making
// its store anew only when it must grow (by half again): a store specified
// every frame costs the driver a fresh allocation, which the C library hands
// back to the system when it is freed, so each frame would pay page faults
// for it. The shaders read only the part this frame filled.
void ForwardPeer::uploadInto(const void* data, std::size_t bytes, std::size_t& capacity) {
    if (bytes > capacity) {
        capacity = bytes + bytes / 2;
        glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(bytes), data);
}

void ForwardPeer::uploadLights() {
    m_lightData.clear();
    for (const Light& light : m_stage.scene().lights) {
        const Beam b = beamOf(light);
        const float values[12] = {float(b.origin[0]),
                                  float(b.origin[1]),
                                  float(b.origin[2]),
                                  float(light.fadeRange),
                                  float(b.axis[0]),
                                  float(b.axis[1]),
                                  float(b.axis[2]),
                                  float(1.0 / (DISC_FRACTION * b.halfTan)),
                                  float(light.color[0] * light.brightness),
                                  float(light.color[1] * light.brightness),
                                  float(light.color[2] * light.brightness),
                                  float(light.falloff)};
        m_lightData.insert(m_lightData.end(), values, values + 12);
    }
    // A buffer texture may not be empty.
    if (m_lightData.empty()) m_lightData.assign(12, 0.0f);
    glBindBuffer(GL_TEXTURE_BUFFER, m_lightBuffer);
    uploadInto(m_lightData.data(), m_lightData.size() * sizeof(float), m_lightBufferBytes);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_BUFFER, m_lightTexture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, m_lightBuffer);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

namespace {

// The outline of a light's lit ground (flat, at height 0): the part of the
// ground inside both the light's cone (its texture's disc) and its fade
// sphere, which is convex. Sampled along `directions` rays on the cone's
// edge, each ending where it meets the ground or, when that is beyond the
// fade range or never, on the fade sphere's circle on the ground in the
// ray's direction. Returns the number of points; `exits` says whether a ray
// ended on the circle (the outline's corners there fall between samples).
int groundOutline(const Beam& b, double fade, int directions, tbVec3<double>* points, bool* exits) {
    const double height0 = b.origin[2];
    const double reach = std::sqrt(fade * fade - height0 * height0);
    const double edgeTan = DISC_FRACTION * b.halfTan;
    int count = 0;
    *exits = false;
    for (int k = 0; k < directions; ++k) {
        const double angle = 2.0 * M_PI * k / directions;
        const tbVec3<double> d = (b.axis + (b.right * std::cos(angle) + b.up * std::sin(angle)) * edgeTan).normalized();
        const double t = d[2] < 0.0 ? height0 / -d[2] : 1e300;
        if (t <= fade) {
            points[count] = b.origin + d * t;
        } else {
            *exits = true;
            const double flat = std::sqrt(d[0] * d[0] + d[1] * d[1]);
            if (flat < 1e-9) continue;
            points[count] = tbVec3<double>(b.origin[0] + reach * d[0] / flat, b.origin[1] + reach * d[1] / flat, 0.0);
        }
        points[count++][2] = 0.0;
    }
    return count;
}

}  // namespace

// Each light's screen rectangle in tiles: its ground outline (16 rays, or
// 64 when rays leave the fade sphere above the ground, so that the corners
// where the beam's edge crosses the horizon are not cut), widened a little
// about its centre and projected; a light whose outline reaches behind the
// eye covers the whole screen.
void ForwardPeer::cullTiles() {
    const Scene& scene = m_stage.scene();
    const tbMatrix<double>& m = m_stage.worldToClip();
    const double width = m_stage.width(), height = m_stage.height();
    constexpr int COARSE = 16, FINE = 64;
    std::fill(m_tileCounts.begin(), m_tileCounts.end(), 0u);
    for (std::size_t i = 0; i < scene.lights.size(); ++i) {
        const Light& light = scene.lights[i];
        int* rect = &m_rects[4 * i];
        rect[0] = 1;
        rect[2] = 0;  // culled until shown otherwise
        const Beam b = beamOf(light);
        const double fade = light.fadeRange;
        if (b.origin[2] >= fade || b.origin[2] <= 0.0) continue;
        tbVec3<double> points[FINE];
        bool exits = false;
        int count = groundOutline(b, fade, COARSE, points, &exits);
        if (exits) count = groundOutline(b, fade, FINE, points, &exits);
        tbVec3<double> centre(0.0, 0.0, 0.0);
        for (int k = 0; k < count; ++k) centre += points[k];
        if (count == 0) continue;
        centre = centre / double(count);
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        bool behind = false;
        for (int k = 0; k < count && !behind; ++k) {
            const tbVec3<double> p = centre + (points[k] - centre) * 1.06;
            const double cx = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
            const double cy = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
            const double w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
            if (w < scene.nearPlane) {
                behind = true;
                break;
            }
            const double px = (cx / w * 0.5 + 0.5) * width, py = (cy / w * 0.5 + 0.5) * height;
            x0 = std::min(x0, px);
            x1 = std::max(x1, px);
            y0 = std::min(y0, py);
            y1 = std::max(y1, py);
        }
        if (behind) {
            x0 = y0 = 0.0;
            x1 = width - 1.0;
            y1 = height - 1.0;
        }
        // A pixel of margin each way for the rasteriser's rounding.
        x0 -= 1.0;
        y0 -= 1.0;
        x1 += 1.0;
        y1 += 1.0;
        if (x1 < 0.0 || y1 < 0.0 || x0 >= width || y0 >= height) continue;
        rect[0] = std::max(0, int(x0) / TILE);
        rect[1] = std::max(0, int(y0) / TILE);
        rect[2] = std::min(m_tilesX - 1, int(x1) / TILE);
        rect[3] = std::min(m_tilesY - 1, int(y1) / TILE);
        for (int ty = rect[1]; ty <= rect[3]; ++ty)
            for (int tx = rect[0]; tx <= rect[2]; ++tx) ++m_tileCounts[2 * (std::size_t(ty) * m_tilesX + tx) + 1];
    }
    // Offsets, then the lists in light order.
    unsigned int offset = 0;
    const std::size_t tiles = std::size_t(m_tilesX) * m_tilesY;
    m_fill.resize(tiles);
    for (std::size_t t = 0; t < tiles; ++t) {
        m_tileCounts[2 * t] = offset;
        m_fill[t] = offset;
        offset += m_tileCounts[2 * t + 1];
    }
    m_tileLights.resize(std::max(1u, offset));
    for (std::size_t i = 0; i < scene.lights.size(); ++i) {
        const int* rect = &m_rects[4 * i];
        for (int ty = rect[1]; ty <= rect[3] && rect[0] <= rect[2]; ++ty)
            for (int tx = rect[0]; tx <= rect[2]; ++tx)
                m_tileLights[m_fill[std::size_t(ty) * m_tilesX + tx]++] = unsigned(i);
    }
    if (offset == 0) m_tileLights.clear();

    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, m_tileTexture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_tilesX, m_tilesY, GL_RG_INTEGER, GL_UNSIGNED_INT, m_tileCounts.data());
    const unsigned int none = 0;
    glBindBuffer(GL_TEXTURE_BUFFER, m_indexBuffer);
    uploadInto(m_tileLights.empty() ? &none : m_tileLights.data(),
               std::max<std::size_t>(1, m_tileLights.size()) * sizeof(unsigned int), m_indexBufferBytes);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_BUFFER, m_indexTexture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_R32UI, m_indexBuffer);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
}

void ForwardPeer::frame() {
    uploadLights();
    if (m_tiled) cullTiles();
    m_stage.beginFrame();
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glUseProgram(m_program);
    const NightValues& night = m_stage.night();
    glUniform4f(m_nightLocation, night.clearValue, night.lobeScale, night.nightAmbient, night.fadeDensity);
    float fog[3];
    m_stage.tintedFogColor(fog);
    glUniform4f(m_fogLocation, fog[0], fog[1], fog[2], m_stage.fogDensity());
    if (m_countLocation >= 0) glUniform1i(m_countLocation, int(m_stage.scene().lights.size()));
    m_stage.drawTerrain();
    glUseProgram(0);
    m_stage.finishFrame();
}

}  // namespace lobepeers
