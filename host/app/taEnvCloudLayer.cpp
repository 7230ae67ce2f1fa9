/*
 * Builds a flat grid of vertices, each with a position, an upward normal and a colour, in a
 * geometry node whose state is blended by alpha and lit. The constructor makes the node and its
 * state once. Setters for altitude, colour, opacity, centre and extent store their value and then
 * regenerate the whole grid through rebuildSheet, which leaves the state alone, so elements added
 * to it elsewhere stay.
 */
#include "host/app/taEnvCloudLayer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/base/tbNotify.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/scene/tgGeometry.h"

namespace {
// NaN and both infinities give 0, so positive infinity does not become 1.
float clamp01(float value) { return std::isfinite(value) ? std::min(std::max(value, 0.0f), 1.0f) : 0.0f; }
}  // namespace

taEnvCloudLayer::taEnvCloudLayer() {
    m_geometry = tgGeometry::create();
    tbRefPtr<tdState> state = new tdState;
    if (state) {
        state->setTransparent(true);
        tdAlphaBlend::Element blend;
        blend.on = true;
        blend.source = tdAlphaBlend::FACTOR_SRC_ALPHA;
        blend.destination = tdAlphaBlend::FACTOR_ONE_MINUS_SRC_ALPHA;
        state->setElement(tdAlphaBlend::Element::Id, &blend);
        // Lit like the terrain below it, so that it darkens with the sky.
        tdLight::Element light;
        light.on = true;
        state->setElement(tdLight::Element::Id, &light);
    }
    if (m_geometry) {
        m_geometry->setName("taEnvCloudLayer sheet");
        m_geometry->setState(state.get());
    }
    // The member defaults are already in place here, so the sheet is complete before any setter
    // runs.
    rebuildSheet();
}

taEnvCloudLayer::~taEnvCloudLayer() = default;

tbClassType* taEnvCloudLayer::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("taEnvCloudLayer", taEnvFx::getStaticClassType(),
                        tbFunctorR<tbBase*>([]() -> tbBase* { return new taEnvCloudLayer; }), true, false);
    return type;
}

tbClassType* taEnvCloudLayer::getClassType() const { return getStaticClassType(); }

tdState* taEnvCloudLayer::getState(int index) const { return m_geometry ? m_geometry->getState(index) : nullptr; }

void taEnvCloudLayer::setAltitude(double metres) {
    if (!std::isfinite(metres)) return;
    m_altitude = metres;
    rebuildSheet();
}

// No rebuild follows because no vertex depends on the thickness; zero is accepted.
void taEnvCloudLayer::setThickness(double metres) {
    if (!std::isfinite(metres) || metres < 0.0) return;
    m_thickness = metres;
}

void taEnvCloudLayer::setColor(float r, float g, float b) {
    m_color[0] = clamp01(r);
    m_color[1] = clamp01(g);
    m_color[2] = clamp01(b);
    rebuildSheet();
}

void taEnvCloudLayer::getColor(float* r, float* g, float* b) const {
    if (r) *r = m_color[0];
    if (g) *g = m_color[1];
    if (b) *b = m_color[2];
}

void taEnvCloudLayer::setOpacity(float opacity) {
    m_color[3] = clamp01(opacity);
    rebuildSheet();
}

void taEnvCloudLayer::setCenter(double x, double y) {
    // Both coordinates are checked before either is stored, so one bad value leaves the old centre
    // whole.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    m_center[0] = x;
    m_center[1] = y;
    rebuildSheet();
}

void taEnvCloudLayer::setExtent(double halfSide) {
    // The negated comparison also catches NaN, which compares false with everything; infinity
    // needs the second test.
    if (!(halfSide > 0.0) || !std::isfinite(halfSide)) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "taEnvCloudLayer %s: extent %f is not a positive distance -- ignored", getNameOrEmpty(),
                        halfSide);
        return;
    }
    m_halfSide = halfSide;
    rebuildSheet();
}

void taEnvCloudLayer::rebuildSheet() {
    if (!m_geometry) return;
    constexpr int n = GRID_CELLS;
    std::vector<tbVec3<float>> vertices;
    std::vector<tbVec3<float>> normals;
    std::vector<float> colors;
    std::vector<std::uint32_t> indices;
    vertices.reserve((n + 1) * (n + 1));
    normals.reserve((n + 1) * (n + 1));
    colors.reserve(4 * (n + 1) * (n + 1));
    indices.reserve(6 * n * n);
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            // The factor runs from -1 to 1: with 16 cells and the default extent, i = 0, 8 and 16
            // give -40000, 0 and 40000 about the centre, 5000 m a cell.
            const double x = m_center[0] + m_halfSide * (2.0 * i / n - 1.0);
            const double y = m_center[1] + m_halfSide * (2.0 * j / n - 1.0);
            vertices.emplace_back(float(x), float(y), float(m_altitude));
            // Facing the sky: the sun lights the layer from above whichever
            // side the eye sees.
            normals.emplace_back(0.0f, 0.0f, 1.0f);
            // Opacity travels as the fourth component of each vertex colour, which is why
            // setOpacity must rebuild too.
            colors.insert(colors.end(), m_color, m_color + 4);
        }
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // A row holds n + 1 vertices, not n. Cell i = 2, j = 1 has a = 19, b = 20, c = 36, d =
            // 37, giving triangles 19, 20, 37 and 19, 37, 36, both counter-clockwise seen from
            // above.
            const std::uint32_t a = std::uint32_t(j * (n + 1) + i);
            const std::uint32_t b = a + 1, c = a + std::uint32_t(n + 1), d = c + 1;
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    }
    m_geometry->setVertices(std::move(vertices));
    m_geometry->setNormals(std::move(normals));
    m_geometry->setColors(std::move(colors));
    m_geometry->setIndices(std::move(indices));
}

taEnvCloudLayer* taEnvCloudLayer::create() { return new taEnvCloudLayer; }
