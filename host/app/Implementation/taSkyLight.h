#pragma once

// The light of a clear sky against the elevation of the sun and the moon,
// and how the host shows it: one model for the ground's OpenGL light, the
// ambient intensity the light map asks the sun and the moon for, and the
// colours of the sky and the fog. docs/host.md gives the figures, their
// sources and the curves.
namespace taSkyLight {

// Horizontal illuminance in lux under a clear sky, sun alone, at an
// elevation in degrees: about 100,000 lux with the sun 60 degrees high,
// some 460 at sunset, 3.4 at -6, 0.008 at -12, falling on to nothing.
double sunIlluminance(double elevation);
// Horizontal illuminance in lux of the moon alone at an elevation, for a
// lit fraction of its disc (0 new moon to 1 full moon): 0.22 lux for a full
// moon 60 degrees high, much less for a crescent.
double moonIlluminance(double elevation, double litFraction);
// Light of a moonless clear night (stars and airglow), lux: the floor that
// every environment has.
constexpr double kStarlight = 0.001;
// The sun's illuminance standing 60 degrees high: full day.
double fullDayIlluminance();

// The ambient intensity scale of the light map: 0 for no light, 0.9 for
// full day (the sun 60 degrees high), a few hundredths for a full moon.
// A logarithmic part keeps twilight and moonlight apart; a power-law part
// carries the bright day.
double intensityScale(double lux);

// How bright the host draws the ground in a total illuminance, 0 (a
// moonless overcast night and darker) to 1 (full day): a logarithmic
// display curve, so that each tenfold change of light looks alike.
double displayLevel(double lux);

// The OpenGL light (ambient plus diffuse times the sine of the light's
// elevation) that level ground gets in a total illuminance: 1.1 in full
// day, so that sunlit ground is a little brighter than its colour and
// shaded slopes a little darker, falling with displayLevel.
double groundLight(double lux);

// The share of a light's horizontal illuminance that comes straight from
// its disc (the rest is sky light), at an elevation in degrees: 0 below
// the horizon, 0.7 from 15 degrees up.
double directFraction(double elevation);

// Colours of the clear sky and of the horizon's haze (fog), r, g, b in
// [0, 1], for the sun's elevation in degrees and the total illuminance:
// the hue follows the sun (blue day, warm sunset, deep blue twilight and
// night), the brightness follows the light.
void skyColor(double sunElevation, double lux, float rgb[3]);
void fogColor(double sunElevation, double lux, float rgb[3]);
// Hue of the sky's own (ambient) light at a sun elevation, luminance 1.
void skyLightColor(double sunElevation, float rgb[3]);
// Tint of direct sunlight at an elevation: white high up, warm near the
// horizon; luminance 1.
void sunTint(double elevation, float rgb[3]);
// Relative luminance of a linear colour (Rec. 709 weights).
double luminanceOf(const float rgb[3]);

// Cubic smooth step: 0 at or below edge0, 1 at or above edge1.
double smoothStep(double edge0, double edge1, double x);

}  // namespace taSkyLight
