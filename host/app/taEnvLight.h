#pragma once

#include "host/app/taEnvFx.h"
#include "host/base/tbVec3.h"

class taObserver;

// A light of the sky (the sun, the moon): it travels a simple day arc, rising
// in the east at its rise time, culminating in the south six hours later at
// its maximum elevation and setting in the west twelve hours after rising;
// below the horizon it follows the mirrored arc. From its elevation at the
// environment's time of day it gives an illuminance in lux (published
// clear-sky figures), and from that the ambient intensity the light map asks
// for and the direct light the environment puts into GL_LIGHT0 (docs/host.md
// gives the model). An effect outside any environment uses noon.
//
// Setters: application thread. The queries only read plain values and may be
// called from the draw thread between frames' changes.
class taEnvLight : public taEnvFx {
public:
    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // The ambient light intensity this light gives an observer on the light
    // map's scale: 0 (none) to its maximum ambient, which it reaches standing
    // 60 degrees high (the full moon at full phase). The sky is the same over
    // the whole scene, so the value does not depend on where the observer
    // is; observer may be null.
    virtual float getAmbientLight(const taObserver* observer) const;
    // The strength of its direct light as OpenGL diffuse light (0 to its
    // maximum diffuse), in its environment's total light; 0 below the horizon.
    virtual float getDiffuseLight(const taObserver* observer) const;
    // Horizontal illuminance in lux that this light alone gives under a
    // clear sky at the environment's time of day, and at an elevation.
    double getIlluminance() const { return getIlluminanceAt(getElevation()); }
    virtual double getIlluminanceAt(double elevation) const = 0;
    // The illuminance at which the ambient light reaches its maximum.
    virtual double getReferenceIlluminance() const = 0;
    // Illuminance that reaches the ground straight from the disc, lux (the
    // rest of getIlluminance is sky light).
    double getDirectIlluminance() const;
    // Unit vector from the scene towards the light, in world axes (x east,
    // y north, z up), at the environment's time of day.
    tbVec3<float> getDirection() const;

    // Elevation above the horizon and azimuth (clockwise from north), in
    // degrees, at the environment's time of day and at a given one.
    double getElevation() const { return getElevationAt(getTimeOfDay()); }
    double getAzimuth() const { return getAzimuthAt(getTimeOfDay()); }
    double getElevationAt(double hours) const;
    double getAzimuthAt(double hours) const;
    // The environment's time of day in hours, or 12 without environment.
    double getTimeOfDay() const;

    // The highest elevation of the arc, degrees in [0, 90] (clamped).
    void setMaxElevation(double degrees);
    double getMaxElevation() const { return m_maxElevation; }
    // The hour at which the light rises (taken modulo 24).
    void setRiseTime(double hours);
    double getRiseTime() const { return m_riseTime; }
    // Ambient intensity when the light stands high (clamped to [0, 1]); and
    // the share of the model's direct light it gives (clamped to [0, 1],
    // default 1).
    void setMaxAmbient(float ambient);
    float getMaxAmbient() const { return m_maxAmbient; }
    void setMaxDiffuse(float diffuse);
    float getMaxDiffuse() const { return m_maxDiffuse; }
    // Colour of the light (each component clamped to [0, 1]).
    void setColor(float r, float g, float b);
    void getColor(float* r, float* g, float* b) const;

    // The strength of the direct light as OpenGL diffuse light for a total
    // illuminance of the environment (lux), before the maximum diffuse share
    // is applied: its part of the ground's light, over the sine of its
    // elevation (so that level ground gets exactly that part), at most 1.
    float getModelDiffuse(double totalLux) const;
    // The same part as light on level ground, 0 to 1.
    float getModelDirectOnGround(double totalLux) const;

protected:
    taEnvLight(double riseTime, double maxElevation, float maxAmbient, float maxDiffuse);
    ~taEnvLight() override;

private:
    double m_riseTime;
    double m_maxElevation;
    float m_maxAmbient;
    float m_maxDiffuse;
    float m_color[3] = {1.0f, 1.0f, 1.0f};
};
