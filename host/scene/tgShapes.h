#pragma once

#include "host/base/tbVec3.h"

class tgGeometry;

namespace tgShapes {

// An axis-aligned box of the given edge lengths around a centre, with face
// normals and one vertex colour (RGBA). A new geometry with no thread buffer
// and no state; null when allocation fails.
tgGeometry* makeBox(const tbVec3<double>& center, const tbVec3<double>& size, const float rgba[4]);
// Replaces a geometry's arrays with those makeBox makes.
void fillBox(tgGeometry* geometry, const tbVec3<double>& center, const tbVec3<double>& size, const float rgba[4]);
// A flat rectangle in the plane z = height, facing up, of the given extent
// around a centre, with one vertex colour.
tgGeometry* makeRectangle(const tbVec3<double>& center, double sizeX, double sizeY, const float rgba[4]);

}  // namespace tgShapes
