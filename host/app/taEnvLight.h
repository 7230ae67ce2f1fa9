#pragma once

#include "host/app/taEnvFx.h"
#include "host/base/tbVec3.h"

class taObserver;

// A light of the sky (the sun, the moon): it travels a simple day arc, rising
// in the east at its rise time, culminating in the south six hours later at
// its maximum elevation and setting in the west twelve hours after rising;
// below the horizon it follows the mirrored arc. Its ambient and diffuse light
// follow from its elevation at the environment's time of day (docs/host.md
// gives the curves). An effect outside any environment uses noon.
//
// Setters: application thread. The queries only read plain values and may be
// called from the draw thread between frames' changes.
class taEnvLight : public taEnvFx {
public:
    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // The ambient light this light gives an observer, 0 (none) to its maximum
    // ambient. The sky is the same over the whole scene, so the value does
    // not depend on where the observer is; observer may be null.
    virtual float getAmbientLight(const taObserver* observer) const;
    // The directional (diffuse) light it gives, 0 below the horizon.
    virtual float getDiffuseLight(const taObserver* observer) const;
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
    // Ambient and diffuse light when the light stands high (clamped to [0, 1]).
    void setMaxAmbient(float ambient);
    float getMaxAmbient() const { return m_maxAmbient; }
    void setMaxDiffuse(float diffuse);
    float getMaxDiffuse() const { return m_maxDiffuse; }
    // Colour of the light (each component clamped to [0, 1]).
    void setColor(float r, float g, float b);
    void getColor(float* r, float* g, float* b) const;

    // Cubic smooth step: 0 at or below edge0, 1 at or above edge1.
    static float smoothStep(double edge0, double edge1, double x);

protected:
    taEnvLight(double riseTime, double maxElevation, float maxAmbient, float maxDiffuse);
    ~taEnvLight() override;

    // The share of its maximum ambient and diffuse light that the light gives
    // at an elevation (degrees), 0 to 1; the sun and the moon differ in how
    // far below the horizon their light still reaches.
    virtual float getAmbientShare(double elevation) const = 0;
    virtual float getDiffuseShare(double elevation) const;

private:
    double m_riseTime;
    double m_maxElevation;
    float m_maxAmbient;
    float m_maxDiffuse;
    float m_color[3] = {1.0f, 1.0f, 1.0f};
};
