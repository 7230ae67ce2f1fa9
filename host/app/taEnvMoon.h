#pragma once

#include "host/app/taEnvLight.h"

// The moon: by default on the arc opposite the sun's (rises at 18h,
// culminates at midnight at 60 degrees, sets at 6h). Its light scales with
// its phase; a full moon high in the sky gives an ambient light of 0.04
// (docs/host.md).
class taEnvMoon : public taEnvLight {
public:
    taEnvMoon();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // The lit fraction of the disc: 0 new moon, 1 full moon (clamped to [0, 1]).
    void setPhase(float phase);
    float getPhase() const { return m_phase; }

protected:
    ~taEnvMoon() override;

    // Moonlight fades out just below the horizon and is full from 10 degrees
    // up, times the phase.
    float getAmbientShare(double elevation) const override;
    float getDiffuseShare(double elevation) const override;

private:
    float m_phase = 1.0f;
};
