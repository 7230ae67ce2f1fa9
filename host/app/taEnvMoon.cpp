#include "host/app/taEnvMoon.h"

#include <algorithm>
#include <cmath>

#include "host/app/Implementation/taSkyLight.h"

namespace {
// The ambient intensity of a full moon 60 degrees high. The light map's
// scale puts its 0.22 lux at 0.09, where the map leaves a fifth of the
// host's already dim picture and moonlit hills read as black; 0.15 (the
// scale's value for some 5 lux, bright civil twilight) leaves a third, so
// that a moonlit night is dark but legible while the beams still stand out.
constexpr float kFullMoonAmbient = 0.13f;
}  // namespace

taEnvMoon::taEnvMoon() : taEnvLight(18.0, 60.0, kFullMoonAmbient, 1.0f) { setColor(0.75f, 0.8f, 1.0f); }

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

taEnvMoon* taEnvMoon::create() { return new taEnvMoon; }
