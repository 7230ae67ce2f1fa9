/*
 * Builds flat-coloured box and rectangle geometry. The box and rectangle builders compute corners,
 * normals and triangle indices from a centre and edge lengths, then hand them to one helper that
 * adds the colours and moves all four arrays into the geometry. Making a box is creating a
 * geometry and filling it, so an existing geometry can be refilled with the same arrays.
 */
#include "host/scene/tgShapes.h"

#include <cstdint>
#include <vector>

#include "host/scene/tgGeometry.h"

namespace {
void fill(tgGeometry* g, std::vector<tbVec3<float>> v, std::vector<tbVec3<float>> n, std::vector<std::uint32_t> i,
          const float rgba[4]) {
    // The colour array runs parallel to the vertices, four floats each, so the single RGBA is
    // repeated once per vertex: 24 vertices give 96 floats.
    std::vector<float> colors;
    colors.reserve(v.size() * 4);
    for (std::size_t k = 0; k < v.size(); ++k) colors.insert(colors.end(), rgba, rgba + 4);
    g->setVertices(std::move(v));
    g->setNormals(std::move(n));
    g->setColors(std::move(colors));
    g->setIndices(std::move(i));
}
}  // namespace

tgGeometry* tgShapes::makeBox(const tbVec3<double>& center, const tbVec3<double>& size, const float rgba[4]) {
    tgGeometry* g = tgGeometry::create();
    if (!g) return nullptr;
    fillBox(g, center, size, rgba);
    return g;
}

void tgShapes::fillBox(tgGeometry* g, const tbVec3<double>& center, const tbVec3<double>& size, const float rgba[4]) {
    // A null geometry is ignored, leaving nothing changed.
    if (!g) return;
    const tbVec3<float> c(center), h(size * 0.5);
    // Per face: normal and two in-plane axes (u x v = normal, so the corners run counter-clockwise).
    const tbVec3<float> faces[6][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                       {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                                       {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
    std::vector<tbVec3<float>> v, n;
    std::vector<std::uint32_t> idx;
    for (const auto& f : faces) {
        const std::uint32_t base = std::uint32_t(v.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& k : corners) {
            tbVec3<float> p = c;
            // The normal picks the face and the two axes step across it, all scaled by the half
            // size. With size (2, 4, 6), h is (1, 2, 3), and the first corner of the +x face is c
            // + (1, -2, -3).
            for (int a = 0; a < 3; ++a) p[a] += (f[0][a] + f[1][a] * k[0] + f[2][a] * k[1]) * h[a];
            v.push_back(p);
            n.push_back(f[0]);
        }
        // Corners are repeated for each face because every face needs its own normal, so base
        // advances by 4 per face.
        idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    fill(g, std::move(v), std::move(n), std::move(idx), rgba);
}

tgGeometry* tgShapes::makeRectangle(const tbVec3<double>& center, double sizeX, double sizeY, const float rgba[4]) {
    tgGeometry* g = tgGeometry::create();
    if (!g) return nullptr;
    const float x0 = float(center[0] - sizeX * 0.5), x1 = float(center[0] + sizeX * 0.5);
    const float y0 = float(center[1] - sizeY * 0.5), y1 = float(center[1] + sizeY * 0.5);
    const float z = float(center[2]);
    fill(g, {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, std::vector<tbVec3<float>>(4, {0, 0, 1}),
         {0, 1, 2, 0, 2, 3}, rgba);
    return g;
}
