#include "host/app/taEnvMoon.h"

#include <algorithm>
#include <cmath>

taEnvMoon::taEnvMoon() : taEnvLight(18.0, 60.0, 0.04f, 0.05f) { setColor(0.75f, 0.8f, 1.0f); }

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

float taEnvMoon::getAmbientShare(double elevation) const { return m_phase * smoothStep(-2.0, 10.0, elevation); }

float taEnvMoon::getDiffuseShare(double elevation) const { return m_phase * taEnvLight::getDiffuseShare(elevation); }
