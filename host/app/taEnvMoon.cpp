#include "host/app/taEnvMoon.h"

#include <algorithm>
#include <cmath>

#include "host/app/Implementation/taSkyLight.h"

namespace {
// The ambient intensity of a full moon 60 degrees high on the light map's
// scale (about 0.09).
float fullMoonAmbient() { return float(taSkyLight::intensityScale(taSkyLight::moonIlluminance(60.0, 1.0))); }
}  // namespace

taEnvMoon::taEnvMoon() : taEnvLight(18.0, 60.0, fullMoonAmbient(), 1.0f) { setColor(0.75f, 0.8f, 1.0f); }

taEnvMoon::~taEnvMoon() = default;

tbClassType* taEnvMoon::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("taEnvMoon", taEnvLight::getStaticClassType(),
                        tbFunctorR<tbBase*>([]() -> tbBase* { return new taEnvMoon; }), true, false);
    return type;
}

tbClassType* taEnvMoon::getClassType() const { return getStaticClassType(); }

void taEnvMoon::setPhase(float phase) {
    if (!std::isfinite(phase)) return;
    m_phase = std::min(std::max(phase, 0.0f), 1.0f);
}

double taEnvMoon::getIlluminanceAt(double elevation) const { return taSkyLight::moonIlluminance(elevation, m_phase); }

double taEnvMoon::getReferenceIlluminance() const { return taSkyLight::moonIlluminance(60.0, 1.0); }
