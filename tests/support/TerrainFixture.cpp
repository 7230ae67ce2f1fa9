#include "support/TerrainFixture.h"

#include <vector>

#include "host/base/tbVec3.h"

namespace terraintest {

tgGeometry* makeFlatGrid(double half, int cells, double z) {
    const int side = cells + 1;
    const double step = 2.0 * half / cells;
    std::vector<tbVec3<float>> vertices;
    vertices.reserve(std::size_t(side) * std::size_t(side));
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            vertices.emplace_back(float(-half + i * step), float(-half + j * step), float(z));
    std::vector<std::uint32_t> indices;
    indices.reserve(std::size_t(cells) * std::size_t(cells) * 6);
    const auto at = [side](int i, int j) { return std::uint32_t(j * side + i); };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            indices.insert(indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            indices.insert(indices.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    auto* geometry = new tgGeometry(nullptr);
    geometry->setName("flat terrain");
    geometry->setVertices(std::move(vertices));
    geometry->setIndices(std::move(indices));
    return geometry;
}

FlatTerrain::FlatTerrain(double half, int cells, double z) : root(new tgNode(nullptr)) {
    root->setName("terrain root");
    ground = makeFlatGrid(half, cells, z);
    root->addChild(ground, -1, ~0u);
}

}  // namespace terraintest
