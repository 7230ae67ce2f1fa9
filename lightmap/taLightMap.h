#pragma once

#include "host/app/taKernel.h"
#include "host/base/tbBase.h"
#include "host/base/tbStat.h"
#include "module/taLightLobeExport.h"

// The one object that turns the lobes into light on the screen: global lobe
// settings, one record per channel, the per-frame update and the passes.
// All operations run on the application thread unless they say otherwise.
class TALIGHTLOBE_EXPORT taLightMap : public tbBase {
public:
    // The singleton, made on first use.
    static taLightMap* instance();
    // Same as instance(); the class type's creation function.
    static taLightMap* create();

    void preConfigure();
    // Subscribes the light map to the kernel's per-frame event; returns 1.
    int configure();
    // Ends the per-frame updates (leaves the kernel's per-frame event); returns 1.
    int unconfigure();
    bool isConfigured() const { return m_configured; }

    // Global switch of all lobes.
    void setEnable(bool enable) { m_enable = enable; }
    bool getEnable() const { return m_enable; }
    // Edge length in texels of every channel's light-map texture; not checked.
    void setTextureSize(unsigned int size) { m_textureSize = size; }
    unsigned int getTextureSize() const { return m_textureSize; }
    // Distance over which lobe light fades away from the eye; sets the fade
    // density to 4 ln 2 / range, or a huge density for a range of about 0 or less.
    void setEyepointFadeRange(float range);
    // The range last given to setEyepointFadeRange (before that, the range
    // that matches the initial density).
    float getEyepointFadeRange() const { return m_eyepointFadeRange; }
    // Density of the eyepoint fade fog, derived from the fade range.
    float getEyepointFadeDensity() const { return m_eyepointFadeDensity; }
    // Ambient intensity below which the scene gets an extra night light.
    void setTransitionLightIntensity(float intensity) { m_transitionLightIntensity = intensity; }
    float getTransitionLightIntensity() const { return m_transitionLightIntensity; }
    // Scale of the extra night light.
    void setBrightenScale(float scale) { m_brightenScale = scale; }
    float getBrightenScale() const { return m_brightenScale; }

    // Defines the light map's statistics on the class "taLightLobeControl",
    // which must exist. Returns 1 or -32767.
    static int registerStatisticsDefinitions();
    // Makes the light map's statistics on owner (the lobe control); a new
    // call replaces the handles of the previous one. Returns 1 or -32767.
    int registerStatistics(tbBase* owner);

    // The per-frame update, called through the kernel's per-frame event with
    // the kernel's frame number; records its duration as STATISTIC_UPDATE_TIME.
    void update(int frame);

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    bool isOfClassType(const tbClassType* type) const override;
    bool isExactClassType(const tbClassType* type) const override;

    static unsigned int size();
    static bool empty();
    static taLightMap* find(const char* name);
    static taLightMap* find(const char* name, int index);
    static tbBase::ConstIteratorInstanceAdaptor<taLightMap> begin();
    static tbBase::ConstIteratorInstanceAdaptor<taLightMap> end();

    static int initializeClass();
    static int shutdownClass();

protected:
    ~taLightMap() override;

private:
    // Hands the kernel's per-frame event to the light map that owns it.
    class LightMapSubscriber : public taKernel::Subscriber {
    public:
        explicit LightMapSubscriber(taLightMap* lightMap) : m_lightMap(lightMap) {}
        ~LightMapSubscriber() override;
        void notify(taKernel::Event event, const taKernel::Notification& notification) override;

    private:
        taLightMap* m_lightMap;
    };

    taLightMap();

    bool m_configured;
    bool m_enable;
    float m_eyepointFadeDensity;
    float m_eyepointFadeRange;
    float m_transitionLightIntensity;
    float m_brightenScale;
    unsigned int m_textureSize;
    LightMapSubscriber* m_subscriber;
    tbStat::Handle* m_updateTimeStat;

    static tbClassType* s_classType;
    static tbRefPtr<taLightMap> s_instance;
};
