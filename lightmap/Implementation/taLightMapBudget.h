#pragma once

// The lobe budget of a channel's light map. Hidden: the lobes' cull and the
// creation bin's processors use it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/base/tbMatrix.h"
#include "host/base/tbStat.h"
#include "host/base/tbVec3.h"
#include "host/scene/tgChannel.h"
#include "lobe/taLightLobe.h"
#include "module/taLightLobeExport.h"

// Chooses which of the lobes culled for a channel its light map draws, and
// with what weight. A cull of the channel opens a choice (open) before its
// first lobe; each lobe the traversal meets is handed over (addCandidate)
// instead of filing a record; after the traversal the creation bin's cull
// pass chooses (select) and files the records of the lobes drawn only.
// Lobes whose footprint lies wholly outside the channel's view are culled.
// The others compete for the budget: each scores the light it puts on the
// screen (the area of its footprint on screen times the light of its
// vertices), and the best maxLobes of them are in the budget, the priority
// deciding between equal scores. A lobe that enters or leaves the budget
// fades in or out by a fixed step per frame; its weight multiplies its
// record's colour.
//
// Most lobes are judged by their footprint's bounds alone, as they are
// handed over: a sphere wholly in or out of the view needs no vertex
// projected to tell, and the score of a footprint wholly in view cannot
// exceed a bound worked out from its sphere, plane and light. Only lobes
// whose bound reaches the budget's last place are scored in full, so the
// choice is the one full scoring makes, at the cost of about maxLobes full
// scores.
//
// One per channel, used by the channel's cull thread (open, addCandidate,
// select) and read by its draw thread (getCounts, of the frame it draws);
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

    // Opens the choice of a frame, forgetting whatever an earlier cull left
    // open: bin is the channel's creation bin the records go to, modelView
    // and projection are what the creation pass draws the lobes through
    // (observer-relative world coordinates to eye coordinates, eye to clip),
    // observer the eye's position, maxLobes the budget (negative: none).
    void open(tgChannelBin* bin, const tbMatrix<float>& modelView, const tbMatrix<float>& projection,
              const tbVec3<double>& observer, int maxLobes, unsigned int frame);
    // Whether a choice of frame is open.
    bool isOpenFor(unsigned int frame) const { return m_open && m_frame == frame; }
    // Closes the open choice without making it (nothing handed over is read).
    void discard();
    // Hands a lobe (a clone met by the channel's cull traversal, which stays
    // as it is until the choice is made) to the open choice; false when
    // there is none or no room (no memory): the lobe then files its record
    // itself. Without a budget a lobe in view is filed at once, its weight
    // stepped as the fade goes on (every lobe is in).
    bool addCandidate(const taLightLobe* lobe);
    // The lobes handed over and waiting for the choice.
    std::size_t getNumCandidates() const { return m_lobes.size(); }

    // Makes the open choice and files the records of the lobes drawn into
    // the bin, in the order they were handed over, each with its colour
    // scaled by its weight; keeps the counts for getCounts and closes the
    // choice. False when out of memory: nothing was chosen or filed (call
    // fileAll).
    bool select();
    // Files every lobe waiting in full, without a choice, and closes it.
    void fileAll();

    // The lobes culled and budgeted away by the select of frame, as the draw
    // of that frame reads them (the frame slot of the calling thread); false
    // when that frame made no choice.
    bool getCounts(unsigned int frame, std::size_t* culled, std::size_t* budgeted) const;

    // The weight the lobe with this budget key last had in this channel
    // (0 when it was never seen; for tests).
    float getWeight(std::uint32_t slot, std::uint32_t serial) const;
    // How many lobes the last select scored in full (for tests and benchmarks).
    std::size_t getScored() const { return m_scored; }

    // The score of a footprint (observer-relative through clip), 0 when it
    // is wholly outside the view; culled tells which.
    static float score(const tbVec3<double>* verts, const float* intensities, const float* color,
                       const tbMatrix<float>& clip, const tbVec3<double>& observer, bool* culled);

    // Whether bounds spare lobes their full score (default true). Off, every
    // lobe in view is scored in full: the reference the bounds must choose
    // as. Any thread; choices opened afterwards follow.
    static void setPruning(bool enabled);
    static bool getPruning();

    // The view as the sphere tests see it (see taLightMapBudget.cpp).
    struct View {
        float x[4], y[4], w[4];  // the clip matrix's columns for x, y and w
        float gradLeft, gradRight, gradBottom, gradTop, gradW, gradX, gradY;
        float areaScale;
        bool bounded;  // the projection and model-view let bounds stand for scores
    };

private:
    struct Candidate {
        std::uint32_t key;  // the score (or its bound), rounded (see select), as ordered bits
        int priority;
        std::uint32_t slot;
        std::uint32_t serial;
        std::uint32_t index;  // the lobe's place among those handed over (in m_lobes)
        bool kept;            // in the budget last frame: its score counts KEEP_BONUS higher
    };
    // What the channel remembers of a lobe between frames, by its budget slot.
    struct Memory {
        std::uint32_t serial = 0;  // the lobe that held the slot; 0 none
        unsigned int frame = 0;    // the frame it was last in view
        float weight = 0.0f;
        bool inBudget = false;
    };
    // The counts of one frame, kept per frame slot: the draw of frame N reads
    // them while the cull of frame N + 1 writes its own.
    struct Counts {
        unsigned int frame = 0;
        bool chosen = false;
        std::size_t culled = 0;
        std::size_t budgeted = 0;
    };

    float fullScore(const taLightLobe* lobe, bool* culled);
    // The lobe's weight for this frame, in the budget or out of it, stepped
    // from what the memory holds; the memory takes it.
    float stepWeight(Memory& memory, std::uint32_t serial, bool in) const;
    // The least key that count of the bounds reach (count at least 1).
    std::uint32_t bestBoundsKey(std::size_t count);

    // The open choice.
    bool m_open = false;
    tgChannelBin* m_bin = nullptr;
    tbMatrix<float> m_clip;
    View m_view{};
    tbVec3<double> m_observer;
    int m_maxLobes = -1;
    bool m_useBounds = false;  // a budget, pruning on and a view that allows bounds
    unsigned int m_frame = 0;
    std::size_t m_culled = 0;                 // culled as they were handed over
    std::vector<const taLightLobe*> m_lobes;  // handed over and not culled
    std::vector<Candidate> m_candidates;      // scored in full, then every candidate in order
    std::vector<Candidate> m_bounded;         // judged by their bounds so far
    std::vector<Candidate> m_best;            // the best bounds, to be scored first
    std::vector<float> m_weights;             // per lobe in m_lobes
    std::vector<std::uint32_t> m_drawn;       // the places of the lobes drawn, in order
    std::vector<Memory> m_memory;
    Counts m_counts[tgChannel::MAX_FRAME_SLOTS + 1];
    std::size_t m_scored = 0;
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
