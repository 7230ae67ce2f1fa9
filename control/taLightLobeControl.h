#pragma once

#include "host/base/tbBase.h"
#include "module/taLightLobeExport.h"

class taIsectorService;
class tgChannel;

// The application's switchboard for all lobes together. It keeps no settings
// of its own: every operation reads or writes the light map.
class TALIGHTLOBE_EXPORT taLightLobeControl : public tbBase {
public:
    // Fixed underlying type: getRenderQuality may hand back a texture size that is none of these.
    enum RenderQuality : int { RENDER_QUALITY_GOOD = 1, RENDER_QUALITY_BETTER = 2, RENDER_QUALITY_BEST = 3 };

    // The singleton, made on first use.
    static taLightLobeControl* instance();
    // Same as instance(); the class type's creation function.
    static taLightLobeControl* create();

    // The light map's global switch: off, no lobe lights anything and the
    // night does not darken the scene either (the image is as drawn).
    void setEnable(bool enable);
    bool getEnable() const;
    // Sets the own switch of every lobe that exists now (taLightLobe::setEnable):
    // with every lobe off the night stays dark. Lobes made later keep theirs.
    void setAllLobesEnable(bool enable);
    // Sets the light map's texture size: 128, 256 or 512 texels for GOOD,
    // BETTER and BEST; any other value changes nothing.
    void setRenderQuality(RenderQuality quality);
    // The quality that the light map's texture size stands for; a size that
    // is none of the three comes back unconverted.
    RenderQuality getRenderQuality() const;
    // The light map's lobe budget per channel: at most maxLobes lobes light
    // a channel's map, those that put the most light on that channel's
    // screen (the lobes' priorities decide between equals); a lobe entering
    // or leaving the budget fades over a few frames. Negative: no limit (the
    // default).
    void setMaxLobes(int maxLobes);
    int getMaxLobes() const;
    // Sets the light map's eyepoint fade range (and the fade density it implies).
    void setEyepointFadeRange(float range);
    float getEyepointFadeRange() const;
    // Gives the channel a light map (the light map keeps a record for it).
    // Null is ignored without a message: it comes from a channel reference
    // of a configuration file that could not be read, which the parser has
    // reported already. Application thread.
    void addChannel(const tgChannel* channel);
    // Takes the channel's light map away; null and unknown channels are ignored.
    void removeChannel(const tgChannel* channel);
    // The terrain-intersection service the lobes use, held by the light map
    // as a counted reference: the same pointer again changes nothing, another
    // one releases the old service, null releases it without a new one.
    void setIsectorService(taIsectorService* service);
    // The light map's service (no reference passes), or null.
    taIsectorService* getIsectorService() const;

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    bool isOfClassType(const tbClassType* type) const override;
    bool isExactClassType(const tbClassType* type) const override;

    static unsigned int size();
    static int getNum();
    static bool empty();
    static taLightLobeControl* find(const char* name);
    static taLightLobeControl* find(const char* name, int index);
    static taLightLobeControl* get(int index);
    static tbBase::ConstIteratorInstanceAdaptor<taLightLobeControl> begin();
    static tbBase::ConstIteratorInstanceAdaptor<taLightLobeControl> end();

    static int initializeClass();
    static int shutdownClass();
    // Registers the "LightLobeControl" configuration binding. Returns 1.
    static int configureParser();

protected:
    ~taLightLobeControl() override;

    // Defines the light map's statistics on this class; 1 or -32767.
    static int registerStatisticsDefinitions();
    // Removes every statistics definition of this class; returns 1.
    static int unregisterStatisticsDefinitions();
    // Makes the light map's statistics on this object; 1 or -32767.
    int registerStatistics();
    // Removes this object's statistics; returns 1.
    int unregisterStatistics();

private:
    taLightLobeControl();

    static tbClassType* s_classType;
    static tbRefPtr<taLightLobeControl> s_instance;
};
