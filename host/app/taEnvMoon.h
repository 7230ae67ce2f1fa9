#pragma once

#include "host/app/taEnvLight.h"

// The moon: by default on the arc opposite the sun's (rises at 18h,
// culminates at midnight at 60 degrees, sets at 6h). Its illuminance is
// sunlight reflected by the lit part of its disc: 0.22 lux for a full moon
// 60 degrees high, a tenth of that at first quarter; a full moon high in the
// sky gives an ambient intensity of 0.15 (docs/host.md).
class taEnvMoon : public taEnvLight {
public:
    taEnvMoon();
    // A new taEnvMoon, held by whoever keeps it (every class is made with create()).
    static taEnvMoon* create();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // The lit fraction of the disc: 0 new moon, 1 full moon (clamped to [0, 1]).
    void setPhase(float phase);
    float getPhase() const { return m_phase; }

    double getIlluminanceAt(double elevation) const override;
    // A full moon 60 degrees high, whatever the phase: a thinner moon gives
    // less than its maximum ambient.
    double getReferenceIlluminance() const override;

protected:
    ~taEnvMoon() override;

private:
    float m_phase = 1.0f;
};
