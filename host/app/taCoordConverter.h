#pragma once

#include "host/base/tbBase.h"
#include "host/base/tbVec3.h"

// Converts between the scene's database frame (x east, y north, z up, metres)
// and an application frame shifted by an origin: application = database -
// origin. A scene carries one; positionables report absolute positions
// through it when asked.
//
// The database frame is also the local east-north-up frame about a geodetic
// origin on the WGS 84 ellipsoid (latitude 0, longitude 0, height 0 unless
// set), so geocentric (earth-centred, earth-fixed) positions and orientations
// from a network peer can be placed in the scene. Geocentric axes: x through
// latitude 0 longitude 0, z through the north pole, y completing the
// right-handed frame. Angles of the geodetic calls are degrees; geocentric
// orientations are radians, as they travel on the network.
class taCoordConverter : public tbBase {
public:
    // WGS 84: semi-major axis (m) and flattening.
    static constexpr double WGS84_A = 6378137.0;
    static constexpr double WGS84_F = 1.0 / 298.257223563;

    taCoordConverter();
    // A new taCoordConverter, held by whoever keeps it (every class is made with create()).
    static taCoordConverter* create();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // The database point that is the application frame's origin.
    void setOrigin(const tbVec3<double>& origin) { m_origin = origin; }
    const tbVec3<double>& getOrigin() const { return m_origin; }
    // Database to application coordinates.
    virtual tbVec3<double> fromDatabase(const tbVec3<double>& point) const { return point - m_origin; }
    // Application to database coordinates.
    virtual tbVec3<double> toDatabase(const tbVec3<double>& point) const { return point + m_origin; }

    // Geodetic (latitude, longitude in degrees, height above the ellipsoid in m)
    // to geocentric coordinates (m).
    static tbVec3<double> geodeticToGeocentric(const tbVec3<double>& latLonHeight);
    // Geocentric coordinates (m) to geodetic (latitude, longitude in degrees,
    // height in m); longitude in (-180, 180], at the poles 0.
    static tbVec3<double> geocentricToGeodetic(const tbVec3<double>& geocentric);

    // Puts the database frame's origin at a geodetic point (latitude and
    // longitude in degrees, height in m): x east, y north, z up there.
    void setGeodeticOrigin(const tbVec3<double>& latLonHeight);
    // The geodetic origin (latitude, longitude, height).
    const tbVec3<double>& getGeodeticOrigin() const { return m_geodeticOrigin; }
    // Geocentric position (m) to the database frame.
    tbVec3<double> geocentricToDatabase(const tbVec3<double>& geocentric) const;
    // Database position to geocentric (m).
    tbVec3<double> databaseToGeocentric(const tbVec3<double>& point) const;
    // A geocentric direction or rate (a velocity) turned into the database
    // frame's axes (no origin shift).
    tbVec3<double> geocentricVectorToDatabase(const tbVec3<double>& vector) const;
    // A database direction or rate turned into geocentric axes.
    tbVec3<double> databaseVectorToGeocentric(const tbVec3<double>& vector) const;

    // An orientation given as the network gives it (psi, theta, phi in
    // radians: the z-y-x Euler angles that turn the geocentric axes into a
    // body frame of x forward, y right, z down) to the database frame's
    // heading, pitch and roll in degrees (makeRotate's angles, whose local
    // frame looks along +y with +x right and +z up).
    tbVec3<double> geocentricOrientationToDatabase(const tbVec3<double>& psiThetaPhi) const;
    // The inverse: database heading, pitch, roll (degrees) to psi, theta, phi
    // (radians). At theta = +-90 degrees all of the turn about the vertical is
    // given to psi.
    tbVec3<double> databaseOrientationToGeocentric(const tbVec3<double>& hpr) const;

protected:
    ~taCoordConverter() override;

private:
    tbVec3<double> m_origin;
    tbVec3<double> m_geodeticOrigin;
    // The geodetic origin in geocentric coordinates, and the database axes
    // (east, north, up) as geocentric unit vectors.
    tbVec3<double> m_geocentricOrigin;
    tbVec3<double> m_east, m_north, m_up;
};
