#pragma once

#include "host/app/taEnvLight.h"

// The sun: rises at 6h, culminates at noon at its maximum elevation (default
// 60 degrees) and sets at 18h. Its clear-sky illuminance runs from about
// 100,000 lux high up through some 460 at sunset and 3.4 at the end of civil
// twilight to nothing; its ambient intensity from 0.9 in full day to 0 at
// night (docs/host.md).
class taEnvSun : public taEnvLight {
public:
    taEnvSun();
    // A new taEnvSun, held by whoever keeps it (every class is made with create()).
    static taEnvSun* create();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    double getIlluminanceAt(double elevation) const override;
    // Full day: the sun 60 degrees high.
    double getReferenceIlluminance() const override;

protected:
    ~taEnvSun() override;
};
