#include "host/app/taCoordConverter.h"

#include <algorithm>
#include <cmath>

#include "host/app/taPositionable.h"
#include "host/base/tbMath.h"
#include "host/base/tbMatrix.h"

namespace {

constexpr double kB = taCoordConverter::WGS84_A * (1.0 - taCoordConverter::WGS84_F);
// First eccentricity squared and second eccentricity squared.
constexpr double kE2 = taCoordConverter::WGS84_F * (2.0 - taCoordConverter::WGS84_F);
constexpr double kEp2 = kE2 / ((1.0 - taCoordConverter::WGS84_F) * (1.0 - taCoordConverter::WGS84_F));

// The body axes (forward, right, down) of psi, theta, phi as geocentric unit
// vectors: the rows of the geocentric-to-body rotation Rx(phi) Ry(theta) Rz(psi).
void bodyAxesOfEuler(const tbVec3<double>& e, tbVec3<double> axes[3]) {
    const double cpsi = std::cos(e[0]), spsi = std::sin(e[0]);
    const double cth = std::cos(e[1]), sth = std::sin(e[1]);
    const double cphi = std::cos(e[2]), sphi = std::sin(e[2]);
    axes[0].set(cth * cpsi, cth * spsi, -sth);
    axes[1].set(sphi * sth * cpsi - cphi * spsi, sphi * sth * spsi + cphi * cpsi, sphi * cth);
    axes[2].set(cphi * sth * cpsi + sphi * spsi, cphi * sth * spsi - sphi * cpsi, cphi * cth);
}

}  // namespace

taCoordConverter::taCoordConverter() { setGeodeticOrigin({0.0, 0.0, 0.0}); }
taCoordConverter::~taCoordConverter() = default;

tbClassType* taCoordConverter::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("taCoordConverter", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}
tbClassType* taCoordConverter::getClassType() const { return getStaticClassType(); }

tbVec3<double> taCoordConverter::geodeticToGeocentric(const tbVec3<double>& llh) {
    const double lat = llh[0] * tbMath<double>::DEG2RAD, lon = llh[1] * tbMath<double>::DEG2RAD;
    const double slat = std::sin(lat), clat = std::cos(lat);
    // Radius of curvature in the prime vertical.
    const double n = WGS84_A / std::sqrt(1.0 - kE2 * slat * slat);
    return {(n + llh[2]) * clat * std::cos(lon), (n + llh[2]) * clat * std::sin(lon),
            (n * (1.0 - kE2) + llh[2]) * slat};
}

tbVec3<double> taCoordConverter::geocentricToGeodetic(const tbVec3<double>& g) {
    const double p = std::sqrt(g[0] * g[0] + g[1] * g[1]);
    const double lon = (g[0] == 0.0 && g[1] == 0.0) ? 0.0 : std::atan2(g[1], g[0]);
    double lat;
    if (p < 1e-9) {
        lat = g[2] >= 0.0 ? tbMath<double>::PI / 2 : -tbMath<double>::PI / 2;
    } else {
        // Bowring's iteration on the parametric latitude; two or three rounds
        // reach the last bit for any point near the earth.
        double beta = std::atan2(g[2], (1.0 - WGS84_F) * p);
        lat = beta;
        for (int i = 0; i < 8; ++i) {
            const double sb = std::sin(beta), cb = std::cos(beta);
            const double next = std::atan2(g[2] + kEp2 * kB * sb * sb * sb, p - kE2 * WGS84_A * cb * cb * cb);
            const bool settled = std::fabs(next - lat) < 1e-15;
            lat = next;
            if (settled) break;
            beta = std::atan2((1.0 - WGS84_F) * std::sin(lat), std::cos(lat));
        }
    }
    const double slat = std::sin(lat), clat = std::cos(lat);
    // Height along the normal; well conditioned at every latitude.
    const double height = p * clat + g[2] * slat - WGS84_A * std::sqrt(1.0 - kE2 * slat * slat);
    return {lat * tbMath<double>::RAD2DEG, lon * tbMath<double>::RAD2DEG, height};
}

void taCoordConverter::setGeodeticOrigin(const tbVec3<double>& llh) {
    m_geodeticOrigin = llh;
    m_geocentricOrigin = geodeticToGeocentric(llh);
    const double lat = llh[0] * tbMath<double>::DEG2RAD, lon = llh[1] * tbMath<double>::DEG2RAD;
    const double slat = std::sin(lat), clat = std::cos(lat), slon = std::sin(lon), clon = std::cos(lon);
    m_east.set(-slon, clon, 0.0);
    m_north.set(-slat * clon, -slat * slon, clat);
    m_up.set(clat * clon, clat * slon, slat);
}

tbVec3<double> taCoordConverter::geocentricToDatabase(const tbVec3<double>& g) const {
    return geocentricVectorToDatabase(g - m_geocentricOrigin);
}

tbVec3<double> taCoordConverter::databaseToGeocentric(const tbVec3<double>& p) const {
    return databaseVectorToGeocentric(p) + m_geocentricOrigin;
}

tbVec3<double> taCoordConverter::geocentricVectorToDatabase(const tbVec3<double>& v) const {
    return {v.dot(m_east), v.dot(m_north), v.dot(m_up)};
}

tbVec3<double> taCoordConverter::databaseVectorToGeocentric(const tbVec3<double>& v) const {
    return m_east * v[0] + m_north * v[1] + m_up * v[2];
}

tbVec3<double> taCoordConverter::geocentricOrientationToDatabase(const tbVec3<double>& psiThetaPhi) const {
    tbVec3<double> body[3];
    bodyAxesOfEuler(psiThetaPhi, body);
    // The host's local frame: +x right (body y), +y forward (body x), +z up
    // (minus body z). makeRotate's rows are those axes in the parent frame.
    const tbVec3<double> right = geocentricVectorToDatabase(body[1]);
    const tbVec3<double> forward = geocentricVectorToDatabase(body[0]);
    const tbVec3<double> up = -geocentricVectorToDatabase(body[2]);
    tbMatrix<double> m;
    for (int c = 0; c < 3; ++c) {
        m(0, c) = right[c];
        m(1, c) = forward[c];
        m(2, c) = up[c];
    }
    return taPositionable::getHprOfMatrix(m);
}

tbVec3<double> taCoordConverter::databaseOrientationToGeocentric(const tbVec3<double>& hpr) const {
    tbMatrix<double> m;
    m.makeRotate(hpr[0], hpr[1], hpr[2]);
    const tbVec3<double> forward = databaseVectorToGeocentric({m(1, 0), m(1, 1), m(1, 2)});
    const tbVec3<double> right = databaseVectorToGeocentric({m(0, 0), m(0, 1), m(0, 2)});
    const tbVec3<double> down = -databaseVectorToGeocentric({m(2, 0), m(2, 1), m(2, 2)});
    const double sth = std::max(-1.0, std::min(1.0, -forward[2]));
    const double theta = std::asin(sth);
    double psi, phi;
    if (std::fabs(sth) < 1.0 - 1e-12) {
        psi = std::atan2(forward[1], forward[0]);
        phi = std::atan2(right[2], down[2]);
    } else {
        // Forward along the polar axis: psi and phi turn about one axis.
        // With phi = 0 the right axis is (-sin psi, cos psi, 0).
        psi = std::atan2(-right[0], right[1]);
        phi = 0.0;
    }
    return {psi, theta, phi};
}

taCoordConverter* taCoordConverter::create() { return new taCoordConverter; }
