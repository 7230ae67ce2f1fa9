#pragma once

#include "host/base/tbVec3.h"

// A plane a x + b y + c z + d = 0, kept as its normal (a, b, c) and d.
template <class T>
class tbPlane {
public:
    tbVec3<T> normal;
    T distance = T(0);

    constexpr tbPlane() = default;
    constexpr tbPlane(T a, T b, T c, T d) : normal(a, b, c), distance(d) {}
    // Signed value of the plane's equation at a point.
    T evaluate(const tbVec3<T>& p) const { return normal.dot(p) + distance; }
    bool operator==(const tbPlane& o) const { return normal == o.normal && distance == o.distance; }
};
