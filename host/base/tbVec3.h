#pragma once

#include <cmath>

// A three-component vector (x, y, z).
template <class T>
class tbVec3 {
public:
    T v[3];

    constexpr tbVec3() : v{T(0), T(0), T(0)} {}
    constexpr tbVec3(T x, T y, T z) : v{x, y, z} {}
    template <class U>
    explicit constexpr tbVec3(const tbVec3<U>& o) : v{T(o.v[0]), T(o.v[1]), T(o.v[2])} {}

    void set(T x, T y, T z) {
        v[0] = x;
        v[1] = y;
        v[2] = z;
    }
    T& operator[](int i) { return v[i]; }
    const T& operator[](int i) const { return v[i]; }
    T x() const { return v[0]; }
    T y() const { return v[1]; }
    T z() const { return v[2]; }

    tbVec3 operator+(const tbVec3& o) const { return {v[0] + o.v[0], v[1] + o.v[1], v[2] + o.v[2]}; }
    tbVec3 operator-(const tbVec3& o) const { return {v[0] - o.v[0], v[1] - o.v[1], v[2] - o.v[2]}; }
    tbVec3 operator-() const { return {-v[0], -v[1], -v[2]}; }
    tbVec3 operator*(T s) const { return {v[0] * s, v[1] * s, v[2] * s}; }
    tbVec3 operator/(T s) const { return {v[0] / s, v[1] / s, v[2] / s}; }
    tbVec3& operator+=(const tbVec3& o) {
        v[0] += o.v[0];
        v[1] += o.v[1];
        v[2] += o.v[2];
        return *this;
    }
    tbVec3& operator-=(const tbVec3& o) {
        v[0] -= o.v[0];
        v[1] -= o.v[1];
        v[2] -= o.v[2];
        return *this;
    }
    tbVec3& operator*=(T s) {
        v[0] *= s;
        v[1] *= s;
        v[2] *= s;
        return *this;
    }
    bool operator==(const tbVec3& o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
    bool operator!=(const tbVec3& o) const { return !(*this == o); }

    // Dot product.
    T dot(const tbVec3& o) const { return v[0] * o.v[0] + v[1] * o.v[1] + v[2] * o.v[2]; }
    // Cross product this x o.
    tbVec3 cross(const tbVec3& o) const {
        return {v[1] * o.v[2] - v[2] * o.v[1], v[2] * o.v[0] - v[0] * o.v[2], v[0] * o.v[1] - v[1] * o.v[0]};
    }
    T length() const { return std::sqrt(dot(*this)); }
    T length2() const { return dot(*this); }
    // Scales to unit length and returns the old length; a zero vector stays zero.
    T normalize() {
        T len = length();
        if (len > T(0)) *this *= T(1) / len;
        return len;
    }
    // A unit-length copy (a zero vector stays zero).
    tbVec3 normalized() const {
        tbVec3 r = *this;
        r.normalize();
        return r;
    }
};

template <class T>
tbVec3<T> operator*(T s, const tbVec3<T>& a) {
    return a * s;
}
