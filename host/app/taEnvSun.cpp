#include "host/app/taEnvSun.h"

taEnvSun::taEnvSun() : taEnvLight(6.0, 60.0, 0.9f, 0.8f) { setColor(1.0f, 0.96f, 0.88f); }

taEnvSun::~taEnvSun() = default;

tbClassType* taEnvSun::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("taEnvSun", taEnvLight::getStaticClassType(),
                        tbFunctorR<tbBase*>([]() -> tbBase* { return new taEnvSun; }), true, false);
    return type;
}

tbClassType* taEnvSun::getClassType() const { return getStaticClassType(); }

float taEnvSun::getAmbientShare(double elevation) const { return smoothStep(-8.0, 20.0, elevation); }
