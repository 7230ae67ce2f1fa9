#pragma once

// The creation pass's lobe budget. Hidden: the creation bin's processor uses it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/base/tbMatrix.h"
#include "host/base/tbStat.h"
#include "host/base/tbVec3.h"
#include "host/scene/tgChannelProxy.h"
#include "lobe/taLightLobe.h"
#include "module/taLightLobeExport.h"

// Chooses which of a channel's lobe records its light map draws, and with
// what weight. Records whose footprint lies wholly outside the channel's view
// are culled. The others compete for the budget: each scores the light it
// puts on the screen (the area of its footprint on screen times the light of
// its vertices), and the best maxLobes of them are in the budget, the
// priority deciding between equal scores. A lobe that enters or leaves the
// budget fades in or out by a fixed step per frame; its weight multiplies the
// record's colour. One per channel, used by the channel's draw thread only;
// once its arrays have grown to the lobes in view it allocates nothing.
class TALIGHTLOBE_EXPORT taLightMapBudget {
public:
    // What a lobe's weight changes by from one frame to the next when it
    // enters or leaves the budget.
    static constexpr float FADE_STEP = 0.25f;
    // A lobe in the budget counts its score this much higher against lobes
    // outside it, so that two lobes of about the same score do not trade
    // places (and fade) every frame as the eye moves.
    static constexpr float KEEP_BONUS = 1.1f;

    taLightMapBudget() = default;
    taLightMapBudget(const taLightMapBudget&) = delete;
    taLightMapBudget& operator=(const taLightMapBudget&) = delete;

    // Chooses among [begin, end) for the frame: clip is the matrix from
    // observer-relative world coordinates to clip coordinates (the model-view
    // of the creation pass times the channel's projection), observer the eye's
    // position, maxLobes the budget (negative: none). Scales the colour of
    // every record drawn by its weight. Afterwards drawnBegin()/drawnEnd()
    // hold the records to draw, in bin order. False, with nothing chosen,
    // when out of memory: the caller then draws every record.
    bool select(tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end, const tbMatrix<float>& clip,
                const tbVec3<double>& observer, int maxLobes, unsigned int frame);

    tgChannelProxy::Iterator drawnBegin() { return m_drawn.begin(); }
    tgChannelProxy::Iterator drawnEnd() { return m_drawn.end(); }

    // The counts of the last select.
    std::size_t getCulled() const { return m_culled; }
    std::size_t getBudgeted() const { return m_budgeted; }
    std::size_t getDrawn() const { return m_drawn.size(); }

    // The weight the lobe with this budget key last had in this channel
    // (0 when it was never seen; for tests).
    float getWeight(std::uint32_t slot, std::uint32_t serial) const;

    // The score a record gets through clip (observer-relative coordinates),
    // 0 when it is wholly outside the view; culled tells which.
    static float score(const taLightLobe::CullRecord& record, const tbMatrix<float>& clip,
                       const tbVec3<double>& observer, bool* culled);
    // Whether score would cull the record, without scoring it.
    static bool outsideView(const taLightLobe::CullRecord& record, const tbMatrix<float>& clip,
                            const tbVec3<double>& observer);

private:
    struct Candidate {
        std::uint32_t key;  // the score, rounded (see select), as ordered bits
        int priority;
        std::uint32_t slot;
        std::uint32_t index;  // the record's place in the bin
    };
    // What the channel remembers of a lobe between frames, by its budget slot.
    struct Memory {
        std::uint32_t serial = 0;  // the lobe that held the slot; 0 none
        unsigned int frame = 0;    // the frame it was last in view
        float weight = 0.0f;
        bool inBudget = false;
    };

    std::vector<Candidate> m_candidates;
    std::vector<float> m_weights;  // per record in the bin; 0 not drawn
    std::vector<Memory> m_memory;
    std::vector<tgCullRecord*> m_drawn;
    std::size_t m_culled = 0;
    std::size_t m_budgeted = 0;
};

// The per-channel statistics of the creation pass: one sample per frame each
// of the lobes culled, budgeted away and drawn. Made on the channel (owner)
// when the light map makes the channel's record; the draw thread records.
class TALIGHTLOBE_EXPORT taLightMapChannelStats {
public:
    enum { CULLED = 0, BUDGETED = 1, DRAWN = 2, COUNT = 3 };

    // Defines the statistics on the channel class (once; again changes nothing).
    static void define();
    explicit taLightMapChannelStats(const tbBase* owner);
    ~taLightMapChannelStats();
    taLightMapChannelStats(const taLightMapChannelStats&) = delete;
    taLightMapChannelStats& operator=(const taLightMapChannelStats&) = delete;

    void record(std::size_t culled, std::size_t budgeted, std::size_t drawn);

    static const char* const NAMES[COUNT];

private:
    tbStat::Handle m_handle;
};
