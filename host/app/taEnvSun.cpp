/*
 * Gives the base environment light the sun's arc, warm tint and illuminance, leaving the
 * photometry to taSkyLight.
 */
#include "host/app/taEnvSun.h"

#include "host/app/Implementation/taSkyLight.h"

// In order: the hour of rising, the noon elevation in degrees, then the full-day ambient
// intensity.
taEnvSun::taEnvSun() : taEnvLight(6.0, 60.0, 0.9f, 1.0f) { setColor(1.0f, 0.96f, 0.88f); }

taEnvSun::~taEnvSun() = default;

tbClassType* taEnvSun::getStaticClassType() {
    // Built once, on the first call; the parent's type is fetched as an argument, so it exists
    // first.
    static tbClassType* type =
        new tbClassType("taEnvSun", taEnvLight::getStaticClassType(),
                        tbFunctorR<tbBase*>([]() -> tbBase* { return new taEnvSun; }), true, false);
    return type;
}

tbClassType* taEnvSun::getClassType() const { return getStaticClassType(); }

double taEnvSun::getIlluminanceAt(double elevation) const { return taSkyLight::sunIlluminance(elevation); }

double taEnvSun::getReferenceIlluminance() const { return taSkyLight::fullDayIlluminance(); }

taEnvSun* taEnvSun::create() { return new taEnvSun; }
