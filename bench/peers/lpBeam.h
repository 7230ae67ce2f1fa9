#pragma once

#include <cmath>

#include "bench/peers/lpScene.h"
#include "host/base/tbMatrix.h"
#include "host/base/tbVec3.h"

namespace lobepeers {

// A light's frame in world coordinates: origin, beam axis (local +y), right
// (local +x) and up (local +z), and the tangent of half its cone angle.
struct Beam {
    tbVec3<double> origin, axis, right, up;
    double halfTan = 0.0;
};

inline Beam beamOf(const Light& light) {
    tbMatrix<double> rotation;
    rotation.makeRotate(light.hpr[0], light.hpr[1], light.hpr[2]);
    Beam b;
    b.origin = tbVec3<double>(light.position[0], light.position[1], light.position[2]);
    b.right = rotation.transformPoint(tbVec3<double>(1.0, 0.0, 0.0));
    b.axis = rotation.transformPoint(tbVec3<double>(0.0, 1.0, 0.0));
    b.up = rotation.transformPoint(tbVec3<double>(0.0, 0.0, 1.0));
    b.halfTan = std::tan(light.spreadAngle * 0.5 * M_PI / 180.0);
    return b;
}

// The lobe's intensity texture maps the cone's square cross-section onto 0
// to 1 and is lit inside a disc of 10/27 of its edge around the centre: the
// light's angular profile reaches zero where tan(angle off the axis) is
// DISC_FRACTION times the cone's half tangent, and r = tan(angle) /
// (DISC_FRACTION * halfTan) is the normalised radius of the falloff law.
constexpr double DISC_FRACTION = 2.0 * 10.0 / 27.0;

}  // namespace lobepeers
