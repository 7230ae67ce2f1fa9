#include "host/net/tnDisDeadReckoning.h"

#include <algorithm>
#include <cmath>

namespace {

// 3 x 3 matrices as rows; geocentric-to-body rotations are stored with the
// body axes (in geocentric coordinates) as rows.
struct Matrix3 {
    double m[3][3];
};

Matrix3 rotationOfEuler(const tbVec3<double>& e) {
    const double cpsi = std::cos(e[0]), spsi = std::sin(e[0]);
    const double cth = std::cos(e[1]), sth = std::sin(e[1]);
    const double cphi = std::cos(e[2]), sphi = std::sin(e[2]);
    return {{{cth * cpsi, cth * spsi, -sth},
             {sphi * sth * cpsi - cphi * spsi, sphi * sth * spsi + cphi * cpsi, sphi * cth},
             {cphi * sth * cpsi + sphi * spsi, cphi * sth * spsi - sphi * cpsi, cphi * cth}}};
}

tbVec3<double> eulerOfRotation(const Matrix3& r) {
    const double sth = std::max(-1.0, std::min(1.0, -r.m[0][2]));
    const double theta = std::asin(sth);
    if (std::fabs(sth) < 1.0 - 1e-12)
        return {std::atan2(r.m[0][1], r.m[0][0]), theta, std::atan2(r.m[1][2], r.m[2][2])};
    // Forward along the polar axis: psi and phi turn about one axis; give it
    // all to psi (the right axis is then (-sin psi, cos psi, 0)).
    return {std::atan2(-r.m[1][0], r.m[1][1]), theta, 0.0};
}

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

}  // namespace

tbVec3<double> tnDisDeadReckoning::rotateOrientation(const tbVec3<double>& psiThetaPhi, const tbVec3<double>& w,
                                                     double seconds) {
    const double rate = w.length();
    const double angle = rate * seconds;
    if (!(rate > 0.0) || angle == 0.0) return psiThetaPhi;
    const tbVec3<double> u = w / rate;
    const double c = std::cos(angle), s = std::sin(angle), k = 1.0 - c;
    // The body frame turns by +angle about u, so body coordinates of fixed
    // geocentric vectors turn by -angle: DR = k u u^T + c I - s [u]x, the
    // dead-reckoning rotation matrix of the standard.
    const Matrix3 dr = {{{k * u[0] * u[0] + c, k * u[0] * u[1] + s * u[2], k * u[0] * u[2] - s * u[1]},
                         {k * u[1] * u[0] - s * u[2], k * u[1] * u[1] + c, k * u[1] * u[2] + s * u[0]},
                         {k * u[2] * u[0] + s * u[1], k * u[2] * u[1] - s * u[0], k * u[2] * u[2] + c}}};
    return eulerOfRotation(multiply(dr, rotationOfEuler(psiThetaPhi)));
}

void tnDisDeadReckoning::extrapolate(const tnDisEntityState& pdu, double seconds, State* state) {
    const double t = seconds > 0.0 ? seconds : 0.0;
    const tnDisDeadReckoningParameters& dr = pdu.deadReckoning;
    const tbVec3<double> v(pdu.linearVelocity);
    const tbVec3<double> a(dr.linearAcceleration);
    const tbVec3<double> orientation(pdu.orientation);
    state->location = pdu.location;
    state->orientation = orientation;
    state->velocity = v;
    switch (dr.algorithm) {
        case TN_DIS_DR_STATIC:
            state->velocity = tbVec3<double>();
            return;
        case TN_DIS_DR_RVW:
        case TN_DIS_DR_FVW:
            state->location += v * t + a * (0.5 * t * t);
            state->velocity += a * t;
            break;
        default:
            // FPW, RPW, and the first-order stand-in for the others.
            state->location += v * t;
            break;
    }
    if (isRotating(dr.algorithm))
        state->orientation = rotateOrientation(orientation, tbVec3<double>(dr.angularVelocity), t);
}
