#pragma once

#include "host/app/taEnvLight.h"

// The sun: rises at 6h, culminates at noon at its maximum elevation (default
// 60 degrees) and sets at 18h. Its ambient light runs from 0 at night to 0.9
// in full day, smoothly through twilight (docs/host.md).
class taEnvSun : public taEnvLight {
public:
    taEnvSun();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

protected:
    ~taEnvSun() override;

    // Sky light begins 8 degrees below the horizon (deep in twilight) and is
    // full from 20 degrees up.
    float getAmbientShare(double elevation) const override;
};
