#pragma once

#include "host/base/tbBase.h"
#include "host/base/tbVec3.h"

// Converts between the scene's database frame (x east, y north, z up, metres)
// and an application frame shifted by an origin: application = database -
// origin. A scene carries one; positionables report absolute positions
// through it when asked.
class taCoordConverter : public tbBase {
public:
    taCoordConverter();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // The database point that is the application frame's origin.
    void setOrigin(const tbVec3<double>& origin) { m_origin = origin; }
    const tbVec3<double>& getOrigin() const { return m_origin; }
    // Database to application coordinates.
    virtual tbVec3<double> fromDatabase(const tbVec3<double>& point) const { return point - m_origin; }
    // Application to database coordinates.
    virtual tbVec3<double> toDatabase(const tbVec3<double>& point) const { return point + m_origin; }

protected:
    ~taCoordConverter() override;

private:
    tbVec3<double> m_origin;
};
