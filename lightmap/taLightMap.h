#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "host/app/taKernel.h"
#include "host/base/tbBase.h"
#include "host/base/tbStat.h"
#include "host/base/tbVec3.h"
#include "host/render/tdFog.h"
#include "host/render/tdTexture.h"
#include "host/render/tdTextureBlend.h"
#include "host/render/tdTextureCoordGen.h"
#include "lightmap/taFrameValue.h"
#include "lobe/taLightLobe.h"
#include "module/taLightLobeExport.h"

class taIsectorService;
class taLightMapBatch;
class taLightMapBudget;
class taLightMapChannelStats;
class taObserver;
class tdDrawContext;
class tgChannel;
class tgChannelBin;
class tgWindow;

// The one object that turns the lobes into light on the screen: global lobe
// settings, one record per channel, the per-frame update and the passes.
// All operations run on the application thread unless they say otherwise.
//
// Threads: the draw threads of several windows run the passes while the
// application thread runs the next frame's update and may add and remove
// channels, change the settings and configure or unconfigure the light map.
// So the channel table is changed and searched under a lock (a removed
// record is kept until no frame in flight can draw it), the settings the
// passes read are atomic, and the fog, texture blend and coordinate
// generator a pass changes are the channel record's own.
class TALIGHTLOBE_EXPORT taLightMap : public tbBase {
public:
    // The light map's record for one channel. The application thread writes
    // observer, the frame values and the cloud-layer hand-over; the channel's
    // draw thread writes the draw-side fields (texture_bits, texture_size,
    // reported_fit_size, origin_x/y, fog, fog_on, fog_color) and changes the
    // record's own pass objects (fade_fog, texture_blend, texture_coord_gen).
    // One draw thread at a time draws a channel.
    struct _channel_data {
        _channel_data();
        ~_channel_data();
        _channel_data(const _channel_data&) = delete;
        _channel_data& operator=(const _channel_data&) = delete;

        // The channel itself: a record keeps its channel alive, so that a
        // channel the application releases without removeChannel is never
        // read after it was freed. Released with the record.
        tbRefPtr<const tgChannel> channel;
        tbRefPtr<tdTexture> texture;
        void* texture_bits = nullptr;  // counted block, size texture_size^2 * 3
        int texture_size = 0;          // edge the texture was built for (m_textureSize, or less
                                       // where the channel is smaller); 0 never
        int reported_fit_size = 0;     // the smaller size last reported for the channel; 0 none
        int origin_x = 0;
        int origin_y = 0;
        tgWindow* window = nullptr;      // not owned
        taObserver* observer = nullptr;  // not owned
        FrameValue<tbVec3<double>> observer_pos;
        FrameValue<float> light_intensity;
        tbRefPtr<tdFog> fog;
        // Its fog is the record's fog; its enable flag follows fog_on, which
        // the creation pass sets on the draw thread and the update reads.
        tdFog::Element fog_element;
        std::atomic<bool> fog_on{false};
        float fog_color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The creation pass's eyepoint fade, texture blend and coordinate
        // generator, one set per channel: the draw threads of two windows
        // never change one object at once.
        tbRefPtr<tdFog> fade_fog;
        tbRefPtr<tdTextureBlend> texture_blend;
        tbRefPtr<tdTextureCoordGen> texture_coord_gen;
        // The first frame that has the record (the frame whose application
        // stage added it), so that a frame in flight drawn after the record
        // came draws as it would have before.
        int first_frame = 0;
        // The batched creation pass's vertex buffers (draw side; owned, made
        // by the first batched pass).
        taLightMapBatch* batch = nullptr;
        // The lobe budget's choice and memory of the lobes (owned, made with
        // the record; chosen on the channel's cull thread, its counts read by
        // the draw of the same frame).
        taLightMapBudget* budget = nullptr;
        // The channel's lobe counts (owned; made with the record).
        taLightMapChannelStats* stats = nullptr;
    };

    // The singleton, made on first use.
    static taLightMap* instance();
    // Same as instance(); the class type's creation function.
    static taLightMap* create();

    // Obtains the host's default asynchronous intersection service when none was set.
    void preConfigure();
    // Subscribes the light map to the kernel's per-frame event, gives the
    // texture-coordinate generator its planes and, when no channel was added
    // before, adds every channel; returns 1. While configured, a second call
    // changes nothing.
    int configure();
    // Ends the per-frame updates (leaves the kernel's per-frame event); returns 1.
    int unconfigure();
    bool isConfigured() const { return m_configured; }

    // Global switch of all lobes. While it is off the lobes' intersectors are
    // out of the intersection service (they compute no footprint). The
    // settings below are read by the draw threads as they are when each
    // frame is drawn.
    void setEnable(bool enable);
    bool getEnable() const { return m_enable.load(std::memory_order_relaxed); }
    // Edge length in texels of every channel's light-map texture; not checked.
    void setTextureSize(unsigned int size) { m_textureSize.store(size, std::memory_order_relaxed); }
    unsigned int getTextureSize() const { return m_textureSize.load(std::memory_order_relaxed); }
    // Distance over which lobe light fades away from the eye; sets the fade
    // density to 4 ln 2 / range, or a huge density for a range of about 0 or less.
    void setEyepointFadeRange(float range);
    // The range last given to setEyepointFadeRange (before that, the range
    // that matches the initial density).
    float getEyepointFadeRange() const { return m_eyepointFadeRange; }
    // Density of the eyepoint fade fog, derived from the fade range.
    float getEyepointFadeDensity() const { return m_eyepointFadeDensity.load(std::memory_order_relaxed); }
    // The lobe budget: at most this many lobes light a channel's map, those
    // that put the most light on the channel's screen (the priority decides
    // between equals), a lobe that enters or leaves the budget fading in or
    // out over a few frames. Negative (the default): no limit. Any thread;
    // the next cull of each channel follows.
    void setMaxLobes(int maxLobes) { m_maxLobes.store(maxLobes, std::memory_order_relaxed); }
    int getMaxLobes() const { return m_maxLobes.load(std::memory_order_relaxed); }
    // What a lobe's weight changes by per frame as it enters or leaves a budget.
    static float getBudgetFadeStep();
    // The weight the lobe last had in the channel's map (0 to 1; 1 for a
    // lobe drawn in full, 0 for one the channel never drew). Chosen in the
    // channel's cull: read it while no frame of the channel is being culled.
    float getLobeWeight(const tgChannel* channel, const taLightLobe* lobe) const;
    // Ambient intensity below which the scene gets an extra night light.
    void setTransitionLightIntensity(float intensity) {
        m_transitionLightIntensity.store(intensity, std::memory_order_relaxed);
    }
    float getTransitionLightIntensity() const { return m_transitionLightIntensity.load(std::memory_order_relaxed); }
    // Scale of the extra night light.
    void setBrightenScale(float scale) { m_brightenScale.store(scale, std::memory_order_relaxed); }
    float getBrightenScale() const { return m_brightenScale.load(std::memory_order_relaxed); }

    // Channel records. A null channel is reported and ignored. A record holds
    // a reference on its channel. A removed channel's record (and with it
    // the channel) stays valid until no frame in flight can draw it.
    void addChannel(const tgChannel* channel);
    void removeChannel(const tgChannel* channel);
    // The channel's record, or null (never adds one). Any thread. On a cull
    // or draw thread it is the record of the frame that thread works on: a
    // record added in a later frame's application stage is not found, and
    // one removed in a later frame's is (it stays valid until no frame in
    // flight can draw it), so every frame draws what the single-threaded
    // loop draws.
    _channel_data* findChannelData(const tgChannel* channel) const;
    std::size_t getNumChannels() const;

    // The terrain-intersection service lobes hand their intersectors to
    // (held by reference; the same pointer again changes nothing).
    void setIsectorService(taIsectorService* service);
    taIsectorService* getIsectorService() const { return m_isectorService.get(); }

    // Fills bits (size x size x 3 bytes) with a grey disc that falls off by the law.
    void creatLightTextureBits(int size, taLightLobe::Falloff falloff, unsigned char* bits);

    // Creation pass (draw thread): prepares the square and the state and
    // returns the lobe scale (> 0), or -1 when the channel gets no map.
    float preRenderLobes(const tgChannel* channel, tdDrawContext* context);
    // Makes one lobe record observer-relative and aims its texture matrix.
    void transformCullRecord(const tgChannel* channel, taLightLobe::CullRecord* record);
    // Copies the square into the channel's texture and prepares the night
    // light and the scene fog for the rest of the frame.
    void postRenderLobes(const tgChannel* channel, tdDrawContext* context);
    // Application pass (draw thread): multiplies the map into the image.
    void renderMap(const tgChannel* channel, tdDrawContext* context);
    // The channel's light-map texture (no reference passes), or null.
    tdTexture* getMapTexture(const tgChannel* channel);
    // Bin id of the light map's creation bin.
    static int getMapCreateBinID() { return s_createBinId; }
    // The lobe choice of the channel a cull traversal is culling, to which
    // its lobes hand themselves instead of filing records, or null when they
    // file their records themselves (no record for the channel, or bin's cull
    // pass is not the light map's, which chooses and files after the
    // traversal). Cull thread of the channel.
    static taLightMapBudget* getLobeChooser(const tgChannel* channel, tgChannelBin* bin);
    // Hands a lobe clone to the choice; false when it cannot take it (no
    // memory) and the lobe is to file its record itself. Cull thread.
    static bool addLobeCandidate(taLightMapBudget* chooser, const taLightLobe* lobe);
    static int getMapRenderBinID() { return s_renderBinId; }
    // Whether the creation pass of a channel succeeded in this frame.
    static bool getMapBuilt(const tgChannel* channel);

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

protected:
    void clearView(bool writeColor, bool clearDepth, float value, tdDrawContext* context);
    void fixCloudState(taObserver* observer);
    void updateObserverPos(const tgChannel* channel);

private:
    float getEnvBrightness(_channel_data* record);
    void addEveryChannel();
    void releaseRetiredChannelData(int frame);
    void releaseAllChannelData();
    // The first frame a change the application thread makes now belongs to:
    // the frame whose application stage runs, or the next one between frames.
    static int changeFrame();
    // Frees a removed record (the cloud overrides and the built flag go with it).
    static void deleteChannelData(_channel_data* record);
    // A statistics handle a draw thread may still be writing: erased from the
    // service at once, freed once no frame in flight can use it.
    void retireStatHandle(tbStat::Handle* handle);
    static void setMapBuilt(const tgChannel* channel, bool built);
    static int reserveBins();
    static void releaseBins();

    friend class LightMapCreateCullProcessor;
    friend class LightMapCreateProcessor;
    friend class LightMapRenderProcessor;
    friend class LightMapDefaultBinProcessor;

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
    std::atomic<bool> m_enable;
    std::atomic<float> m_eyepointFadeDensity;
    float m_eyepointFadeRange;
    std::atomic<float> m_transitionLightIntensity;
    std::atomic<float> m_brightenScale;
    std::atomic<unsigned int> m_textureSize;
    // Changed on the application thread under m_channelLock, which the draw
    // threads' look-ups take; the application thread walks it without. The
    // lock guards m_retiredChannelData as well.
    std::atomic<int> m_maxLobes;
    std::map<const tgChannel*, _channel_data*> m_channelData;
    mutable std::mutex m_channelLock;
    // A removed record with the first frame that does not have it.
    struct RetiredRecord {
        _channel_data* record;
        int frame;
    };
    std::vector<RetiredRecord> m_retiredChannelData;
    struct RetiredHandle {
        tbStat::Handle* handle;
        int frame;
    };
    std::vector<RetiredHandle> m_retiredStatHandles;
    tbRefPtr<taIsectorService> m_isectorService;
    LightMapSubscriber* m_subscriber;
    tbRefPtr<tdTextureBlend> m_textureBlend;
    tbRefPtr<tdTextureCoordGen> m_textureCoordGen;
    tbRefPtr<tdFog> m_fadeFog;
    tbStat::Handle* m_updateTimeStat;

    static tbClassType* s_classType;
    static tbRefPtr<taLightMap> s_instance;
    static tbRefPtr<tbMemBase> s_createProcessor;
    // The creation bin's cull pass of this start, for getLobeChooser on the
    // cull threads (set and cleared on the application thread between frames).
    static std::atomic<const void*> s_createCullProcessor;
    static std::map<const tgChannel*, bool> s_mapBuilt;
    static std::mutex s_mapBuiltLock;
    static int s_createBinId;
    static int s_renderBinId;
};
