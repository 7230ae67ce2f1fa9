#pragma once

#include <atomic>
#include <vector>

#include "host/base/tbBase.h"
#include "host/base/tbMatrix.h"
#include "host/base/tbRefPtrIterator.h"

class taEnvFx;
class taEnvLight;
class taObserver;
class tdFog;
class tdState;
class tgChannel;

// An environment: time of day, visibility and the scene fog it gives, a sky
// colour, and a list of effects (sun, moon, cloud layers). Observers carry the
// environment they see as an attachment.
//
// The scene fog is exponential-squared, with its density chosen so that fog
// covers 98 % of an object at the visibility distance, and its colour follows
// the time of day. The inherit state holds that fog as the channel-wide
// default; applyToChannel puts its fog element into each channel's state 0,
// which the channel installs as its draw context's inherit state when it
// draws.
//
// Threads: setters, applyToChannel and the effect list belong to the
// application thread, between frames; applyLighting runs on a draw thread in
// the channel's OpenGL context.
class taEnv : public tbBase {
public:
    using EffectList = std::vector<tbRefPtr<taEnvFx>>;
    using EffectIterator = tbRefPtrConstIterator<taEnvFx>;

    taEnv();
    // A new taEnv, held by whoever keeps it (every class is made with create()).
    static taEnv* create();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    // Every live environment, in order of creation.
    static ConstIteratorInstanceAdaptor<taEnv> begin();
    static ConstIteratorInstanceAdaptor<taEnv> end();

    // Time of day in hours, taken into [0, 24) (24 is midnight, 0). A
    // non-finite value is refused with a warning.
    void setTimeOfDay(double hours);
    double getTimeOfDay() const { return m_timeOfDay.load(std::memory_order_relaxed); }
    // Visibility in metres (default 20000); values that are not positive and
    // finite are refused with a warning.
    void setVisibility(double metres);
    double getVisibility() const { return m_visibility; }
    // Whether the scene fog is on in the inherit state (default on).
    void setFogEnable(bool enable);
    bool getFogEnable() const { return m_fogEnable; }
    // The scene fog (owned by the environment; lives as long as it does).
    tdFog* getFog() const;
    // Exponential-squared density at which fog reaches 98 % at the distance.
    static float getFogDensityForVisibility(double visibility);

    // Sky (clear) and fog colour at the current time of day, alpha 1, from
    // the sun's elevation (hue) and the total illuminance (brightness). With
    // fog on, the sky colour is hazed towards the fog colour by the fog's
    // value at 60 km (the horizon): clear weather keeps a blue sky, thick
    // fog turns it into fog.
    void getSkyColor(float* r, float* g, float* b, float* a) const;
    void getFogColor(float* r, float* g, float* b, float* a) const;
    // The clear sky's own colour, before the horizon's haze, as r, g, b.
    void getClearSkyColor(float rgb[3]) const;

    // Horizontal illuminance on the ground in lux: every sun, moon or other
    // light of the environment plus the light of a moonless clear night
    // (0.001 lux). An environment without lights stands in full day.
    double getIlluminance() const;
    // Elevation of the environment's first sun in degrees; without a sun,
    // -90 (night), or 90 when the environment has no lights at all.
    double getSunElevation() const;

    // Effects. addEffect keeps a reference and makes this the effect's
    // environment; an effect already in another environment, or a null one,
    // is refused (-32767). Adding an effect twice does nothing and returns 1.
    int addEffect(taEnvFx* effect);
    // Drops the reference; -32767 when the effect is not in the list.
    int removeEffect(taEnvFx* effect);
    EffectIterator begin_envfx() const { return EffectIterator(m_effects.begin()); }
    EffectIterator end_envfx() const { return EffectIterator(m_effects.end()); }
    std::size_t size_envfx() const { return m_effects.size(); }
    // The light (sun, moon or another taEnvLight) with the most ambient light
    // for the observer (null allowed); the first wins a tie; null when none.
    taEnvLight* getBrightestLight(const taObserver* observer) const;

    // The channel-wide defaults: the fog element (on as getFogEnable says,
    // holding getFog()). Owned by the environment.
    tdState* getInheritState() const;

    // Sets the channel's clear colour to the sky colour and puts the scene
    // fog element into the channel's state 0 (the state the channel installs
    // as the draw context's inherit state). Application thread.
    void applyToChannel(tgChannel* channel) const;
    // applyToChannel for every channel that has an environment
    // (findForChannel). Once a frame, before the frame is culled.
    // Application thread.
    static void applyToAllChannels();
    // The frame loop (taFrameLoop) calls taObserver::updateAllChannels and
    // applyToAllChannels once a frame, and lights each channel with its
    // environment (applyLighting(channel)) before the channel's first bin.

    // The first environment among an observer's attachments, or null.
    static taEnv* findForObserver(const taObserver* observer);
    // The first observer (in the observers' order) that looks through the
    // channel, or null.
    static taObserver* findObserver(const tgChannel* channel);
    // The environment of the channel's observer, or null.
    static taEnv* findForChannel(const tgChannel* channel);
    // The light whose disc sends the most direct light to the ground (the
    // sun by day, the moon when the sun is down); when none stands above
    // the horizon, the one with the most illuminance. Null without lights.
    taEnvLight* getDirectionLight() const;
    // Lights the scene as GL_LIGHT0, a directional light towards
    // getDirectionLight(): the ground's light of the total illuminance
    // (docs/host.md), split into that light's direct part (diffuse, in its
    // colour) and sky light (ambient, in the sky's hue); no specular; the
    // global ambient light is set to 0. Without a light, a neutral full day
    // from straight above stands in. GL_LIGHT7 is left alone, and lighting
    // itself stays switched by the draw context.
    // The direction is given in world axes and OpenGL transforms it by the
    // current model-view, so call this with the channel's view (world to
    // OpenGL eye) loaded. Draw thread, in the channel's OpenGL context.
    void applyLighting() const;
    // The same with the view given: the direction is carried into eye space
    // with worldToEye (world to OpenGL eye), and the model-view is left as
    // it was.
    void applyLighting(const tbMatrix<double>& worldToEye) const;
    // The same with the channel's view followed by its eye-axes matrix
    // (null: as applyLighting()).
    void applyLighting(const tgChannel* channel) const;

    // The values applyLighting gives GL_LIGHT0: ambient and diffuse colours
    // and the direction towards the light (world axes, w = 0). Application
    // thread: a pipelined frame loop takes them at the sync point, so the
    // draw thread of that frame never reads the environment.
    void getLightValues(float ambient[4], float diffuse[4], float direction[4]) const;
    // Sets GL_LIGHT0 from such values as applyLighting(channel) does. Draw
    // thread, in the channel's OpenGL context.
    static void applyLightValues(const float ambient[4], const float diffuse[4], const float direction[4],
                                 const tgChannel* channel);

protected:
    ~taEnv() override;

private:
    void updateFog() const;
    void updateInheritState();
    void lightValues(float ambient[4], float diffuse[4], float direction[4]) const;

    std::atomic<double> m_timeOfDay{12.0};
    double m_visibility = 20000.0;
    bool m_fogEnable = true;
    tbRefPtr<tdFog> m_fog;
    // The model's fog colour last given to m_fog (negative: none yet).
    mutable float m_fogModelColor[3] = {-1.0f, -1.0f, -1.0f};
    tbRefPtr<tdState> m_inheritState;
    EffectList m_effects;
};
