#include "host/app/Implementation/taSkyLight.h"

#include <algorithm>
#include <cmath>

#include "host/base/tbMath.h"

namespace {

// log10 of the horizontal illuminance (lux) as cubics in x = elevation / 90,
// piecewise over elevation ranges: the clear-sky fits of the U.S. Naval
// Observatory's tables of sun and moon illuminance (docs/host.md).
struct Cubic {
    double from;  // lowest elevation (degrees) of the piece
    double c0, c1, c2, c3;
};
const Cubic kSunPieces[] = {
    {20.0, 3.74, 3.97, -4.07, 1.47},         {5.0, 3.05, 13.28, -45.98, 64.33},
    {-0.8, 2.88, 22.26, -207.64, 1034.30},   {-5.0, 2.88, 21.81, -258.11, -858.36},
    {-12.0, 2.70, 12.17, -431.69, -1899.83}, {-18.0, 13.84, 262.72, 1447.42, 2797.93},
};
const Cubic kMoonPieces[] = {
    {20.0, -1.95, 4.06, -4.24, 1.56},
    {5.0, -2.58, 12.58, -42.58, 59.06},
    {-0.8, -2.79, 24.27, -252.95, 1321.29},
};

double evaluate(const Cubic& p, double elevation) {
    const double x = elevation / 90.0;
    return p.c0 + x * (p.c1 + x * (p.c2 + x * p.c3));
}

// log10 lux of a curve of pieces (highest first) at an elevation at or above
// the lowest piece's start. The published cubics meet at their joins only to
// their rounding (the moon's are a few thousandths apart at 5 degrees), so
// each lower piece is shifted to meet the one above it exactly: the curve is
// continuous and never rises as the light sinks.
template <std::size_t N>
double evaluateJoined(const Cubic (&pieces)[N], double elevation) {
    double offset = 0.0;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) offset += evaluate(pieces[i - 1], pieces[i - 1].from) - evaluate(pieces[i], pieces[i - 1].from);
        if (elevation >= pieces[i].from || i + 1 == N) return evaluate(pieces[i], elevation) + offset;
    }
    return 0.0;
}

// Below the lowest piece the sun's light keeps falling, a decade for every
// five degrees, and is gone at -24 degrees (it is then a twentieth of the
// starlight), so that the curve goes on smoothly to nothing.
constexpr double kSunFallBelowLowest = 0.2;
constexpr double kSunGone = -24.0;

// The display's black point (a moonless overcast night, lux) and its
// exponent: a logarithmic scale from there to full day, bent a little so
// that night stays darker than a linear logarithm would make it.
constexpr double kDisplayBlack = 1.0e-4;
constexpr double kDisplayExponent = 1.0;

// The intensity scale: a logarithmic part (how light looks to an eye that
// adapts) and a power-law part (the brightness of a lit day).
constexpr double kScaleLogWeight = 0.3;
constexpr double kScalePowerWeight = 0.6;
constexpr double kScalePowerExponent = 0.425;

// Sky and fog colours at full brightness against the sun's elevation,
// interpolated linearly between keys (and held beyond the ends).
struct HueKey {
    double elevation;
    float sky[3];
    float fog[3];
};
const HueKey kHueKeys[] = {
    {-14.0, {0.24f, 0.32f, 0.62f}, {0.30f, 0.35f, 0.52f}},  // night: moonlit or starlit blue
    {-8.0, {0.30f, 0.30f, 0.62f}, {0.36f, 0.35f, 0.52f}},   // deep twilight
    {-4.0, {0.62f, 0.42f, 0.58f}, {0.62f, 0.48f, 0.54f}},   // afterglow
    {0.0, {0.95f, 0.58f, 0.38f}, {0.88f, 0.62f, 0.50f}},    // sunset
    {5.0, {0.55f, 0.57f, 0.74f}, {0.74f, 0.70f, 0.68f}},    // low sun
    {15.0, {0.40f, 0.60f, 0.90f}, {0.70f, 0.75f, 0.80f}},   // day
};
// Stars and airglow: the darkest a clear night sky gets.
const float kSkyFloor[3] = {0.004f, 0.005f, 0.012f};
// Sky and fog brightness follow the display level with this exponent:
// a night sky reads darker than the ground it lights.
constexpr double kSkyExponent = 1.0;

void hueAt(double elevation, bool fog, float rgb[3]) {
    const std::size_t count = sizeof(kHueKeys) / sizeof(kHueKeys[0]);
    const HueKey* lower = &kHueKeys[0];
    const HueKey* upper = &kHueKeys[count - 1];
    if (!(elevation > lower->elevation)) {
        upper = lower;
    } else if (elevation >= upper->elevation) {
        lower = upper;
    } else {
        for (std::size_t i = 1; i < count; ++i)
            if (elevation < kHueKeys[i].elevation) {
                lower = &kHueKeys[i - 1];
                upper = &kHueKeys[i];
                break;
            }
    }
    const float* a = fog ? lower->fog : lower->sky;
    const float* b = fog ? upper->fog : upper->sky;
    const double span = upper->elevation - lower->elevation;
    const float s = span > 0.0 ? float((elevation - lower->elevation) / span) : 0.0f;
    for (int k = 0; k < 3; ++k) rgb[k] = a[k] + (b[k] - a[k]) * s;
}

double skyBrightness(double lux) { return std::pow(taSkyLight::displayLevel(lux), kSkyExponent); }

}  // namespace

namespace taSkyLight {

double smoothStep(double edge0, double edge1, double x) {
    if (!(x > edge0)) return 0.0;  // also NaN
    if (x >= edge1) return 1.0;
    const double t = (x - edge0) / (edge1 - edge0);
    return t * t * (3.0 - 2.0 * t);
}

double sunIlluminance(double elevation) {
    if (!std::isfinite(elevation)) return 0.0;
    elevation = std::min(elevation, 90.0);
    const double lowest = kSunPieces[sizeof(kSunPieces) / sizeof(kSunPieces[0]) - 1].from;
    if (elevation >= lowest) return std::pow(10.0, evaluateJoined(kSunPieces, elevation));
    return std::pow(10.0, evaluateJoined(kSunPieces, lowest) + kSunFallBelowLowest * (elevation - lowest)) *
           smoothStep(kSunGone, lowest, elevation);
}

double moonIlluminance(double elevation, double litFraction) {
    if (!std::isfinite(elevation) || !(litFraction > 0.0)) return 0.0;
    elevation = std::min(elevation, 90.0);
    // The phase angle of a lit fraction k is acos(2k - 1); the moon dims with
    // it faster than its lit area does (0.026 magnitudes a degree, plus a
    // fourth-power term for thin crescents).
    const double phaseAngle = std::acos(std::min(2.0 * litFraction - 1.0, 1.0)) * tbMath<double>::RAD2DEG;
    const double dimming = 0.026 * phaseAngle + 4.0e-9 * std::pow(phaseAngle, 4.0);
    const double phase = std::pow(10.0, -0.4 * dimming);
    const double lowest = kMoonPieces[sizeof(kMoonPieces) / sizeof(kMoonPieces[0]) - 1].from;
    if (elevation >= lowest) return phase * std::pow(10.0, evaluateJoined(kMoonPieces, elevation));
    // Just below the horizon the refracted disc fades out.
    return phase * std::pow(10.0, evaluateJoined(kMoonPieces, lowest)) * smoothStep(-2.5, lowest, elevation);
}

double fullDayIlluminance() {
    static const double lux = sunIlluminance(60.0);
    return lux;
}

double intensityScale(double lux) {
    if (!(lux > 0.0)) return 0.0;
    const double day = fullDayIlluminance();
    const double logPart = std::min(1.0, std::log10(1.0 + lux / kStarlight) / std::log10(1.0 + day / kStarlight));
    const double powerPart = std::pow(std::min(1.0, lux / day), kScalePowerExponent);
    return kScaleLogWeight * logPart + kScalePowerWeight * powerPart;
}

double displayLevel(double lux) {
    if (!(lux > kDisplayBlack)) return 0.0;
    const double span = std::log10(fullDayIlluminance() / kDisplayBlack);
    const double level = std::min(1.0, std::log10(lux / kDisplayBlack) / span);
    return std::pow(level, kDisplayExponent);
}

double groundLight(double lux) { return 1.1 * displayLevel(lux); }

double directFraction(double elevation) { return 0.7 * smoothStep(0.0, 15.0, elevation); }

void skyColor(double sunElevation, double lux, float rgb[3]) {
    hueAt(sunElevation, false, rgb);
    const float brightness = float(skyBrightness(lux));
    for (int k = 0; k < 3; ++k) rgb[k] = std::min(1.0f, rgb[k] * brightness + kSkyFloor[k]);
}

void fogColor(double sunElevation, double lux, float rgb[3]) {
    hueAt(sunElevation, true, rgb);
    const float brightness = float(skyBrightness(lux));
    for (int k = 0; k < 3; ++k) rgb[k] = std::min(1.0f, rgb[k] * brightness + kSkyFloor[k]);
}

void skyLightColor(double sunElevation, float rgb[3]) {
    // Half the sky's hue, half white: shade is bluish by day and by night,
    // violet in twilight, never a saturated colour. Its luminance is 1, so
    // that the hue never changes how bright the ground looks.
    hueAt(sunElevation, false, rgb);
    const float luminance = float(luminanceOf(rgb));
    for (int k = 0; k < 3; ++k) rgb[k] = 0.5f + 0.5f * rgb[k] / luminance;
}

void sunTint(double elevation, float rgb[3]) {
    // Warm near the horizon, white high up; luminance 1 (the sun's
    // illuminance already says how much light arrives).
    const float warm[3] = {1.0f, 0.72f, 0.50f};
    const float s = float(smoothStep(-1.0, 20.0, elevation));
    for (int k = 0; k < 3; ++k) rgb[k] = warm[k] + (1.0f - warm[k]) * s;
    const float luminance = float(luminanceOf(rgb));
    for (int k = 0; k < 3; ++k) rgb[k] /= luminance;
}

double luminanceOf(const float rgb[3]) { return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]; }

}  // namespace taSkyLight
