#include "host/app/taEnvLight.h"

#include <algorithm>
#include <cmath>

#include "host/app/Implementation/taSkyLight.h"
#include "host/app/taEnv.h"
#include "host/base/tbMath.h"

namespace {
// Non-finite inputs fall back to a value so that a bad setter call cannot
// turn every later light query into NaN.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }
float clamp01(float value) { return std::isfinite(value) ? std::min(std::max(value, 0.0f), 1.0f) : 0.0f; }
}  // namespace

taEnvLight::taEnvLight(double riseTime, double maxElevation, float maxAmbient, float maxDiffuse)
    : m_riseTime(riseTime), m_maxElevation(maxElevation), m_maxAmbient(maxAmbient), m_maxDiffuse(maxDiffuse) {}

taEnvLight::~taEnvLight() = default;

tbClassType* taEnvLight::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("taEnvLight", taEnvFx::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}

tbClassType* taEnvLight::getClassType() const { return getStaticClassType(); }

double taEnvLight::getTimeOfDay() const {
    const taEnv* env = getEnv();
    return env ? env->getTimeOfDay() : 12.0;
}

double taEnvLight::getElevationAt(double hours) const {
    // Half a sine over the twelve hours above the horizon, the mirrored half
    // below it: the light is lowest twelve hours after it culminates.
    const double phase = (hours - m_riseTime) * (tbMath<double>::PI / 12.0);
    return m_maxElevation * std::sin(phase);
}

double taEnvLight::getAzimuthAt(double hours) const {
    // East (90) at rising, south (180) at culmination, west (270) at setting:
    // 15 degrees an hour.
    double azimuth = std::fmod(90.0 + 15.0 * (hours - m_riseTime), 360.0);
    if (azimuth < 0.0) azimuth += 360.0;
    return azimuth;
}

tbVec3<float> taEnvLight::getDirection() const {
    const double hours = getTimeOfDay();
    const double elevation = getElevationAt(hours) * tbMath<double>::DEG2RAD;
    const double azimuth = getAzimuthAt(hours) * tbMath<double>::DEG2RAD;
    const double horizontal = std::cos(elevation);
    return tbVec3<float>(float(std::sin(azimuth) * horizontal), float(std::cos(azimuth) * horizontal),
                         float(std::sin(elevation)));
}

float taEnvLight::getAmbientLight(const taObserver*) const {
    // The light map's intensity scale of this light's illuminance, relative
    // to the illuminance at which it reaches its maximum.
    const double reference = taSkyLight::intensityScale(getReferenceIlluminance());
    if (!(reference > 0.0)) return 0.0f;
    const double share = std::min(1.0, taSkyLight::intensityScale(getIlluminance()) / reference);
    return float(m_maxAmbient * share);
}

double taEnvLight::getDirectIlluminance() const {
    const double elevation = getElevation();
    return getIlluminanceAt(elevation) * taSkyLight::directFraction(elevation);
}

float taEnvLight::getModelDirectOnGround(double totalLux) const {
    const double elevation = getElevation();
    const double sine = std::sin(elevation * tbMath<double>::DEG2RAD);
    if (!(sine > 0.0) || !(totalLux > 0.0)) return 0.0f;
    // This light's share of the ground's light, as much as a diffuse light
    // of full strength can put on level ground.
    const double part = taSkyLight::groundLight(totalLux) * std::min(1.0, getDirectIlluminance() / totalLux);
    return float(std::min(part, sine));
}

float taEnvLight::getModelDiffuse(double totalLux) const {
    const double sine = std::sin(getElevation() * tbMath<double>::DEG2RAD);
    if (!(sine > 0.0)) return 0.0f;
    return float(std::min(1.0, getModelDirectOnGround(totalLux) / sine));
}

float taEnvLight::getDiffuseLight(const taObserver*) const {
    const taEnv* env = getEnv();
    const double total = env ? env->getIlluminance() : getIlluminance() + taSkyLight::kStarlight;
    return m_maxDiffuse * getModelDiffuse(total);
}

void taEnvLight::setMaxElevation(double degrees) {
    m_maxElevation = std::min(std::max(finiteOr(degrees, m_maxElevation), 0.0), 90.0);
}

void taEnvLight::setRiseTime(double hours) {
    double rise = std::fmod(finiteOr(hours, m_riseTime), 24.0);
    if (rise < 0.0) rise += 24.0;
    m_riseTime = rise;
}

void taEnvLight::setMaxAmbient(float ambient) { m_maxAmbient = clamp01(ambient); }

void taEnvLight::setMaxDiffuse(float diffuse) { m_maxDiffuse = clamp01(diffuse); }

void taEnvLight::setColor(float r, float g, float b) {
    m_color[0] = clamp01(r);
    m_color[1] = clamp01(g);
    m_color[2] = clamp01(b);
}

void taEnvLight::getColor(float* r, float* g, float* b) const {
    if (r) *r = m_color[0];
    if (g) *g = m_color[1];
    if (b) *b = m_color[2];
}
