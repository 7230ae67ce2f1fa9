#pragma once

// Test terrain for the intersection tests: a height field z = f(x, y) on a
// regular grid, as a tgGeometry, with an independent way to say where a
// vertical line meets it (which triangle of the cell, interpolated height,
// that triangle's normal) without any intersection code.

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/base/tbVec3.h"
#include "host/scene/tgGeometry.h"

namespace isecttest {

struct HeightField {
    int verticesPerSide = 41;  // 40 x 40 cells, 3200 triangles
    double spacing = 2.5;
    double originX = -50.0;
    double originY = -50.0;
    double heightOffset = 0.0;

    double height(int i, int j) const {
        const double x = originX + i * spacing, y = originY + j * spacing;
        // Float, as the geometry stores it.
        return double(float(heightOffset + 3.0 + 2.0 * std::sin(0.11 * x) + 1.5 * std::cos(0.07 * y) + 0.01 * x * y));
    }
    tbVec3<double> vertex(int i, int j) const {
        return {double(float(originX + i * spacing)), double(float(originY + j * spacing)), height(i, j)};
    }
    double extent() const { return (verticesPerSide - 1) * spacing; }

    std::vector<tbVec3<float>> makeVertices() const {
        std::vector<tbVec3<float>> v;
        for (int j = 0; j < verticesPerSide; ++j)
            for (int i = 0; i < verticesPerSide; ++i) v.emplace_back(vertex(i, j));
        return v;
    }
    // Two counter-clockwise (seen from above) triangles per cell, split along
    // the diagonal from (i, j) to (i + 1, j + 1).
    std::vector<std::uint32_t> makeIndices() const {
        std::vector<std::uint32_t> idx;
        const auto at = [&](int i, int j) { return std::uint32_t(j * verticesPerSide + i); };
        for (int j = 0; j + 1 < verticesPerSide; ++j)
            for (int i = 0; i + 1 < verticesPerSide; ++i) {
                idx.insert(idx.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                idx.insert(idx.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        return idx;
    }
    tgGeometry* makeGeometry() const {
        tgGeometry* g = new tgGeometry(nullptr);
        g->setVertices(makeVertices());
        g->setIndices(makeIndices());
        return g;
    }

    // Where the vertical line through local (x, y) meets the surface; false
    // outside the grid.
    bool surfaceAt(double x, double y, double* z, tbVec3<double>* normal) const {
        const double fx = (x - originX) / spacing, fy = (y - originY) / spacing;
        int i = int(std::floor(fx)), j = int(std::floor(fy));
        if (fx < 0.0 || fy < 0.0 || fx > verticesPerSide - 1 || fy > verticesPerSide - 1) return false;
        i = std::min(i, verticesPerSide - 2);
        j = std::min(j, verticesPerSide - 2);
        const tbVec3<double> p00 = vertex(i, j), p10 = vertex(i + 1, j), p11 = vertex(i + 1, j + 1),
                             p01 = vertex(i, j + 1);
        const double u = fx - i, v = fy - j;
        tbVec3<double> a, b, c;
        if (u >= v) {
            a = p00, b = p10, c = p11;
            *z = p00[2] + u * (p10[2] - p00[2]) + v * (p11[2] - p10[2]);
        } else {
            a = p00, b = p11, c = p01;
            *z = p00[2] + v * (p01[2] - p00[2]) + u * (p11[2] - p01[2]);
        }
        *normal = (b - a).cross(c - a).normalized();
        return true;
    }
};

// A flat square plate at height z, counter-clockwise from above.
inline tgGeometry* makePlate(double half, double z) {
    tgGeometry* g = new tgGeometry(nullptr);
    const float h = float(half), fz = float(z);
    g->setVertices({{-h, -h, fz}, {h, -h, fz}, {h, h, fz}, {-h, h, fz}});
    g->setIndices({0, 1, 2, 0, 2, 3});
    return g;
}

}  // namespace isecttest
