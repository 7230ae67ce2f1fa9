#pragma once

// The light map's bin processors. Hidden: the host calls them through the bins.

#include <atomic>

#include "host/base/tbStat.h"
#include "host/scene/tgChannelProxy.h"
#include "host/scene/tgDefaultProcessor.h"
#include "lightmap/taLightMap.h"

class taLightMapBudget;

// Whether a creation pass may draw the lobes with the scale preRenderLobes
// gave: only a positive scale builds a map; 0, a negative value and NaN fail.
inline bool taLightMapScaleBuildsMap(float scale) { return scale > 0.0f; }

// The creation bin's cull pass: chooses among the lobes the traversal handed
// to the channel's budget which the map draws (in view, within the budget)
// and files their records, so the draw sees only what it draws. Without a
// choice (no observer position yet, the map switched off, no memory) it
// files every lobe's record.
class LightMapCreateCullProcessor : public tgChannelProxy::CullProcessor {
public:
    LightMapCreateCullProcessor() = default;
    using tgChannelProxy::CullProcessor::process;
    int process(tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end, const tgChannel* channel) const override;

protected:
    ~LightMapCreateCullProcessor() override = default;
};

// Draws the channel's lobe records into its light map (creation bin, order -1600).
class LightMapCreateProcessor : public tgChannelProxy::BinProcessor {
public:
    LightMapCreateProcessor() = default;
    int process(tdDrawContext* context, tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end,
                const tgChannel* channel) const override;
    int process(tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end, const tgChannel* channel) const override;

    // The build-time statistic's handle, filled by the statistics service.
    // Replaced on the application thread while draw threads record into it
    // (the light map retires the old one until no frame in flight uses it).
    std::atomic<tbStat::Handle*> m_buildTimeStat{nullptr};
    // The lobes-drawn statistic's handle: one sample per pass, the records
    // drawn into the map (0 when none was built); replaced as the other.
    std::atomic<tbStat::Handle*> m_lobesDrawnStat{nullptr};

protected:
    ~LightMapCreateProcessor() override;

private:
    // Draws the records in batches; false when it did not (switched off, no
    // memory), and the records are still to be drawn.
    bool drawBatched(taLightMap* map, const tgChannel* channel, tdDrawContext* context, tgChannelProxy::Iterator begin,
                     tgChannelProxy::Iterator end) const;
};

// Multiplies the map into the image and redraws the marked records (render bin, order 100).
class LightMapRenderProcessor : public tgChannelProxy::BinProcessor {
public:
    int process(tdDrawContext* context, tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end,
                const tgChannel* channel) const override;
    int process(tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end, const tgChannel* channel) const override;

protected:
    ~LightMapRenderProcessor() override = default;
};

// Bin 0's cull pass: the change flags the draw passes rely on, and the copy of
// every record marked 0x40 into the render bin.
class LightMapDefaultBinProcessor : public tgDefaultProcessor {
public:
    using tgDefaultProcessor::process;
    int process(tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end, const tgChannel* channel) const override;

protected:
    ~LightMapDefaultBinProcessor() override = default;
};
