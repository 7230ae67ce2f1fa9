#pragma once

#include <cmath>
#include <cstring>

#include "host/base/tbMath.h"
#include "host/base/tbVec3.h"

// A 4 x 4 matrix in the row-vector convention: a point is a row vector and
// transforms as p' = p M, with the translation in elements 12, 13 and 14.
// The sixteen values are stored row by row, which is the memory layout
// OpenGL expects, so data() goes to glLoadMatrixf as it is.
template <class T>
class tbMatrix {
public:
    T m[16];

    tbMatrix() { makeIdentity(); }
    explicit tbMatrix(const T* values) { std::memcpy(m, values, sizeof(m)); }
    template <class U>
    explicit tbMatrix(const tbMatrix<U>& o) {
        for (int i = 0; i < 16; ++i) m[i] = T(o.m[i]);
    }

    // Element at row r, column c.
    T& operator()(int r, int c) { return m[4 * r + c]; }
    const T& operator()(int r, int c) const { return m[4 * r + c]; }
    T& operator[](int i) { return m[i]; }
    const T& operator[](int i) const { return m[i]; }
    T* data() { return m; }
    const T* data() const { return m; }

    bool operator==(const tbMatrix& o) const {
        for (int i = 0; i < 16; ++i)
            if (m[i] != o.m[i]) return false;
        return true;
    }
    bool operator!=(const tbMatrix& o) const { return !(*this == o); }

    void makeIdentity() {
        for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? T(1) : T(0);
    }
    void makeTranslate(T x, T y, T z) {
        makeIdentity();
        m[12] = x;
        m[13] = y;
        m[14] = z;
    }
    void makeScale(T x, T y, T z) {
        makeIdentity();
        m[0] = x;
        m[5] = y;
        m[10] = z;
    }
    // Rotation R = R_y(roll) R_x(pitch) R_z(heading), angles in degrees: a
    // point is turned by roll about +y, then by pitch about +x, then by
    // heading about +z, each counter-clockwise seen from the axis' positive end.
    void makeRotate(T heading, T pitch, T roll) {
        const double h = double(heading) * tbMath<double>::DEG2RAD;
        const double p = double(pitch) * tbMath<double>::DEG2RAD;
        const double r = double(roll) * tbMath<double>::DEG2RAD;
        const double ch = std::cos(h), sh = std::sin(h);
        const double cp = std::cos(p), sp = std::sin(p);
        const double cr = std::cos(r), sr = std::sin(r);
        // Rows of R_y(r) R_x(p) R_z(h), multiplied out.
        makeIdentity();
        m[0] = T(cr * ch - sr * sp * sh);
        m[1] = T(cr * sh + sr * sp * ch);
        m[2] = T(-sr * cp);
        m[4] = T(-cp * sh);
        m[5] = T(cp * ch);
        m[6] = T(sp);
        m[8] = T(sr * ch + cr * sp * sh);
        m[9] = T(sr * sh - cr * sp * ch);
        m[10] = T(cr * cp);
    }
    // Rotation by an angle in degrees about an arbitrary axis (right-hand rule).
    void makeRotateAxis(T degrees, const tbVec3<T>& axis) {
        tbVec3<double> a(axis);
        a.normalize();
        const double ang = double(degrees) * tbMath<double>::DEG2RAD;
        const double c = std::cos(ang), s = std::sin(ang), t = 1.0 - c;
        const double x = a[0], y = a[1], z = a[2];
        makeIdentity();
        // Row-vector form: the transpose of the usual column-vector matrix.
        m[0] = T(t * x * x + c);
        m[1] = T(t * x * y + s * z);
        m[2] = T(t * x * z - s * y);
        m[4] = T(t * x * y - s * z);
        m[5] = T(t * y * y + c);
        m[6] = T(t * y * z + s * x);
        m[8] = T(t * x * z + s * y);
        m[9] = T(t * y * z - s * x);
        m[10] = T(t * z * z + c);
    }

    // this = A B.
    void multiply(const tbMatrix& a, const tbMatrix& b) {
        T r[16];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r[4 * i + j] = a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j] + a.m[4 * i + 2] * b.m[8 + j] +
                               a.m[4 * i + 3] * b.m[12 + j];
        std::memcpy(m, r, sizeof(m));
    }
    // this = B this: B acts first on a row vector.
    void preMultiply(const tbMatrix& b) { multiply(b, *this); }
    // this = this B: B acts last on a row vector.
    void postMultiply(const tbMatrix& b) { multiply(*this, b); }
    tbMatrix& operator*=(const tbMatrix& b) {
        postMultiply(b);
        return *this;
    }
    tbMatrix operator*(const tbMatrix& b) const {
        tbMatrix r;
        r.multiply(*this, b);
        return r;
    }

    // p M with w = 1 (the fourth column is not used: affine transform).
    tbVec3<T> transformPoint(const tbVec3<T>& p) const {
        return {p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12], p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13],
                p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14]};
    }
    // p M with w = 1, divided by the resulting w (for projections).
    tbVec3<T> transformPointProjective(const tbVec3<T>& p) const {
        tbVec3<T> r = transformPoint(p);
        T w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
        return w != T(0) ? r / w : r;
    }
    // v M with w = 0: turns a direction, ignoring the translation.
    tbVec3<T> transformVector(const tbVec3<T>& v) const {
        return {v[0] * m[0] + v[1] * m[4] + v[2] * m[8], v[0] * m[1] + v[1] * m[5] + v[2] * m[9],
                v[0] * m[2] + v[1] * m[6] + v[2] * m[10]};
    }

    tbVec3<T> getTranslate() const { return {m[12], m[13], m[14]}; }
    void setTranslate(T x, T y, T z) {
        m[12] = x;
        m[13] = y;
        m[14] = z;
    }

    void transpose() {
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) {
                T t = m[4 * i + j];
                m[4 * i + j] = m[4 * j + i];
                m[4 * j + i] = t;
            }
    }

    // Sets this to the inverse of a; returns false (and leaves this unchanged)
    // when a is singular.
    bool invert(const tbMatrix& a) {
        double inv[16];
        const T* s = a.m;
        inv[0] = double(s[5]) * s[10] * s[15] - double(s[5]) * s[11] * s[14] - double(s[9]) * s[6] * s[15] +
                 double(s[9]) * s[7] * s[14] + double(s[13]) * s[6] * s[11] - double(s[13]) * s[7] * s[10];
        inv[4] = -double(s[4]) * s[10] * s[15] + double(s[4]) * s[11] * s[14] + double(s[8]) * s[6] * s[15] -
                 double(s[8]) * s[7] * s[14] - double(s[12]) * s[6] * s[11] + double(s[12]) * s[7] * s[10];
        inv[8] = double(s[4]) * s[9] * s[15] - double(s[4]) * s[11] * s[13] - double(s[8]) * s[5] * s[15] +
                 double(s[8]) * s[7] * s[13] + double(s[12]) * s[5] * s[11] - double(s[12]) * s[7] * s[9];
        inv[12] = -double(s[4]) * s[9] * s[14] + double(s[4]) * s[10] * s[13] + double(s[8]) * s[5] * s[14] -
                  double(s[8]) * s[6] * s[13] - double(s[12]) * s[5] * s[10] + double(s[12]) * s[6] * s[9];
        inv[1] = -double(s[1]) * s[10] * s[15] + double(s[1]) * s[11] * s[14] + double(s[9]) * s[2] * s[15] -
                 double(s[9]) * s[3] * s[14] - double(s[13]) * s[2] * s[11] + double(s[13]) * s[3] * s[10];
        inv[5] = double(s[0]) * s[10] * s[15] - double(s[0]) * s[11] * s[14] - double(s[8]) * s[2] * s[15] +
                 double(s[8]) * s[3] * s[14] + double(s[12]) * s[2] * s[11] - double(s[12]) * s[3] * s[10];
        inv[9] = -double(s[0]) * s[9] * s[15] + double(s[0]) * s[11] * s[13] + double(s[8]) * s[1] * s[15] -
                 double(s[8]) * s[3] * s[13] - double(s[12]) * s[1] * s[11] + double(s[12]) * s[3] * s[9];
        inv[13] = double(s[0]) * s[9] * s[14] - double(s[0]) * s[10] * s[13] - double(s[8]) * s[1] * s[14] +
                  double(s[8]) * s[2] * s[13] + double(s[12]) * s[1] * s[10] - double(s[12]) * s[2] * s[9];
        inv[2] = double(s[1]) * s[6] * s[15] - double(s[1]) * s[7] * s[14] - double(s[5]) * s[2] * s[15] +
                 double(s[5]) * s[3] * s[14] + double(s[13]) * s[2] * s[7] - double(s[13]) * s[3] * s[6];
        inv[6] = -double(s[0]) * s[6] * s[15] + double(s[0]) * s[7] * s[14] + double(s[4]) * s[2] * s[15] -
                 double(s[4]) * s[3] * s[14] - double(s[12]) * s[2] * s[7] + double(s[12]) * s[3] * s[6];
        inv[10] = double(s[0]) * s[5] * s[15] - double(s[0]) * s[7] * s[13] - double(s[4]) * s[1] * s[15] +
                  double(s[4]) * s[3] * s[13] + double(s[12]) * s[1] * s[7] - double(s[12]) * s[3] * s[5];
        inv[14] = -double(s[0]) * s[5] * s[14] + double(s[0]) * s[6] * s[13] + double(s[4]) * s[1] * s[14] -
                  double(s[4]) * s[2] * s[13] - double(s[12]) * s[1] * s[6] + double(s[12]) * s[2] * s[5];
        inv[3] = -double(s[1]) * s[6] * s[11] + double(s[1]) * s[7] * s[10] + double(s[5]) * s[2] * s[11] -
                 double(s[5]) * s[3] * s[10] - double(s[9]) * s[2] * s[7] + double(s[9]) * s[3] * s[6];
        inv[7] = double(s[0]) * s[6] * s[11] - double(s[0]) * s[7] * s[10] - double(s[4]) * s[2] * s[11] +
                 double(s[4]) * s[3] * s[10] + double(s[8]) * s[2] * s[7] - double(s[8]) * s[3] * s[6];
        inv[11] = -double(s[0]) * s[5] * s[11] + double(s[0]) * s[7] * s[9] + double(s[4]) * s[1] * s[11] -
                  double(s[4]) * s[3] * s[9] - double(s[8]) * s[1] * s[7] + double(s[8]) * s[3] * s[5];
        inv[15] = double(s[0]) * s[5] * s[10] - double(s[0]) * s[6] * s[9] - double(s[4]) * s[1] * s[10] +
                  double(s[4]) * s[2] * s[9] + double(s[8]) * s[1] * s[6] - double(s[8]) * s[2] * s[5];
        double det = double(s[0]) * inv[0] + double(s[1]) * inv[4] + double(s[2]) * inv[8] + double(s[3]) * inv[12];
        if (det == 0.0 || !std::isfinite(det)) return false;
        det = 1.0 / det;
        for (int i = 0; i < 16; ++i) m[i] = T(inv[i] * det);
        return true;
    }
    // The inverse (identity when singular).
    tbMatrix getInverse() const {
        tbMatrix r;
        if (!r.invert(*this)) r.makeIdentity();
        return r;
    }
};
