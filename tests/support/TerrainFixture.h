#pragma once

// Real terrain for tests that intersect the ground: a flat grid of triangles
// at a fixed height under a root node, built from host scene nodes only.

#include <cstdint>

#include "host/base/tbMemBase.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgNode.h"

namespace terraintest {

// A flat square grid at height z spanning [-half, half] in x and y, with
// cells x cells quads, two counter-clockwise (seen from above) triangles each.
// The geometry is returned with no reference taken.
tgGeometry* makeFlatGrid(double half, int cells, double z);

// A scene root (a plain node) holding one flat grid. The root keeps the
// grid; the fixture keeps the root.
struct FlatTerrain {
    FlatTerrain(double half, int cells, double z);
    tbRefPtr<tgNode> root;
    tgGeometry* ground = nullptr;  // held by root
};

}  // namespace terraintest
