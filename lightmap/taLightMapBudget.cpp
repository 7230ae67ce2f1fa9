// The creation pass's lobe budget: which records a channel's light map
// draws, and the fade of lobes that enter or leave the budget.

#include "lightmap/Implementation/taLightMapBudget.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/scene/tgChannel.h"
#include "lightmap/taLightMap.h"

namespace {

// Clip-space outcodes: outside left, right, bottom, top, behind the eye.
constexpr unsigned int OUT_LEFT = 1, OUT_RIGHT = 2, OUT_BOTTOM = 4, OUT_TOP = 8, OUT_BEHIND = 16;
constexpr unsigned int OUT_ALL = OUT_LEFT | OUT_RIGHT | OUT_BOTTOM | OUT_TOP | OUT_BEHIND;
// The smallest w a vertex is divided by: a vertex at or behind the eye lands
// far out, on the edge of the view once clamped.
constexpr float SMALLEST_W = 1e-6f;

// The score as bits that order as the scores do, rounded to 7 bits of
// mantissa (under 1 %): scores that close are equal, and the priority decides.
std::uint32_t scoreKey(float score) {
    if (!(score > 0.0f)) return 0;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &score, sizeof(bits));
    return (bits + 0x8000u) >> 16;
}

// Better first: the higher score, then the higher priority; the slot and the
// bin order make the choice the same every frame.
struct Better {
    template <class C>
    bool operator()(const C& a, const C& b) const {
        if (a.key != b.key) return a.key > b.key;
        if (a.priority != b.priority) return a.priority > b.priority;
        if (a.slot != b.slot) return a.slot < b.slot;
        return a.index < b.index;
    }
};

}  // namespace

bool taLightMapBudget::outsideView(const taLightLobe::CullRecord& record, const tbMatrix<float>& clip,
                                   const tbVec3<double>& observer) {
    // The outcodes of score, without the projection and the cells.
    const float* m = clip.data();
    unsigned int outside = OUT_ALL;
    float firstX = 0.0f;
    for (int k = 0; k < 16 && outside; ++k) {
        const float x = float(record.m_verts[k][0] - observer[0]);
        const float y = float(record.m_verts[k][1] - observer[1]);
        const float z = float(record.m_verts[k][2] - observer[2]);
        const float cx = x * m[0] + y * m[4] + z * m[8] + m[12];
        const float cy = x * m[1] + y * m[5] + z * m[9] + m[13];
        const float cw = x * m[3] + y * m[7] + z * m[11] + m[15];
        unsigned int code = 0;
        if (cx < -cw) code |= OUT_LEFT;
        if (cx > cw) code |= OUT_RIGHT;
        if (cy < -cw) code |= OUT_BOTTOM;
        if (cy > cw) code |= OUT_TOP;
        if (!(cw > 0.0f)) code |= OUT_BEHIND;
        outside &= code;
        if (k == 0) firstX = cx / (cw > SMALLEST_W ? cw : SMALLEST_W);
    }
    return outside || !(firstX == firstX);
}

float taLightMapBudget::score(const taLightLobe::CullRecord& record, const tbMatrix<float>& clip,
                              const tbVec3<double>& observer, bool* culled) {
    const float* m = clip.data();
    float ndc[16][2];
    unsigned int outside = OUT_ALL;
    for (int k = 0; k < 16; ++k) {
        const float x = float(record.m_verts[k][0] - observer[0]);
        const float y = float(record.m_verts[k][1] - observer[1]);
        const float z = float(record.m_verts[k][2] - observer[2]);
        const float cx = x * m[0] + y * m[4] + z * m[8] + m[12];
        const float cy = x * m[1] + y * m[5] + z * m[9] + m[13];
        const float cw = x * m[3] + y * m[7] + z * m[11] + m[15];
        unsigned int code = 0;
        if (cx < -cw) code |= OUT_LEFT;
        if (cx > cw) code |= OUT_RIGHT;
        if (cy < -cw) code |= OUT_BOTTOM;
        if (cy > cw) code |= OUT_TOP;
        if (!(cw > 0.0f)) code |= OUT_BEHIND;
        outside &= code;
        const float w = cw > SMALLEST_W ? cw : SMALLEST_W;
        ndc[k][0] = std::clamp(cx / w, -1.0f, 1.0f);
        ndc[k][1] = std::clamp(cy / w, -1.0f, 1.0f);
    }
    // Every vertex outside one and the same plane: so is the whole footprint
    // (it lies within their hull). A footprint of vertices that are not
    // numbers is never drawn either.
    if (outside || !(ndc[0][0] == ndc[0][0])) {
        *culled = true;
        return 0.0f;
    }
    *culled = false;
    // The grid's nine cells: the on-screen area of each (half the cross
    // product of its diagonals) times the mean light of its corners.
    float light = 0.0f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int k = 4 * r + c;
            const float d1x = ndc[k + 5][0] - ndc[k][0], d1y = ndc[k + 5][1] - ndc[k][1];
            const float d2x = ndc[k + 4][0] - ndc[k + 1][0], d2y = ndc[k + 4][1] - ndc[k + 1][1];
            const float area = 0.5f * std::abs(d1x * d2y - d1y * d2x);
            const float corners = record.m_vertIntensity[k] + record.m_vertIntensity[k + 1] +
                                  record.m_vertIntensity[k + 4] + record.m_vertIntensity[k + 5];
            light += area * corners * 0.25f;
        }
    // The colour's brightness as the eye sees it.
    const float luminance = 0.2126f * record.m_color[0] + 0.7152f * record.m_color[1] + 0.0722f * record.m_color[2];
    const float result = light * luminance;
    return result > 0.0f ? result : 0.0f;
}

bool taLightMapBudget::select(tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end, const tbMatrix<float>& clip,
                              const tbVec3<double>& observer, int maxLobes, unsigned int frame) {
    const std::size_t count = std::size_t(end - begin);
    try {
        m_candidates.resize(count);
        m_weights.resize(count);
        m_drawn.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Whether the channel knows the lobe from this frame or the one before;
    // one not seen since (new, switched on again, back in view) takes its
    // weight at once, as a lobe without a budget would.
    auto known = [frame](const Memory& memory, std::uint32_t serial) {
        return memory.serial == serial && (memory.frame == frame || memory.frame + 1 == frame);
    };

    // Without a budget that leaves some out, every lobe in view is in it and
    // the scores would order nothing: only the view is tested.
    const bool ranked = maxLobes >= 0 && std::size_t(maxLobes) < count;
    m_culled = 0;
    std::size_t candidates = 0;
    for (std::size_t i = 0; i < count; ++i) {
        auto* record = static_cast<taLightLobe::CullRecord*>(begin[std::ptrdiff_t(i)]);
        bool culled = false;
        float s = 0.0f;
        if (ranked)
            s = score(*record, clip, observer, &culled);
        else
            culled = outsideView(*record, clip, observer);
        if (culled) {
            m_weights[i] = -1.0f;
            ++m_culled;
            continue;
        }
        const std::uint32_t slot = record->m_budgetSlot;
        if (slot >= m_memory.size()) {
            try {
                m_memory.resize(std::max<std::size_t>(slot + 1, m_memory.size() + m_memory.size() / 2));
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        const Memory& memory = m_memory[slot];
        if (known(memory, record->m_budgetSerial) && memory.inBudget) s *= KEEP_BONUS;
        m_candidates[candidates++] = Candidate{scoreKey(s), record->m_priority, slot, std::uint32_t(i)};
    }

    std::size_t inBudget = candidates;
    if (maxLobes >= 0 && std::size_t(maxLobes) < candidates) {
        inBudget = std::size_t(maxLobes);
        // The best inBudget first, in linear time; their own order does not matter.
        std::nth_element(m_candidates.begin(), m_candidates.begin() + std::ptrdiff_t(inBudget),
                         m_candidates.begin() + std::ptrdiff_t(candidates), Better());
    }

    for (std::size_t j = 0; j < candidates; ++j) {
        const Candidate& candidate = m_candidates[j];
        const bool in = j < inBudget;
        const auto* record = static_cast<const taLightLobe::CullRecord*>(begin[std::ptrdiff_t(candidate.index)]);
        Memory& memory = m_memory[candidate.slot];
        float weight = in ? 1.0f : 0.0f;
        if (known(memory, record->m_budgetSerial)) {
            if (memory.frame == frame)
                weight = memory.weight;  // this frame's weight already (the lobe is in the bin twice)
            else
                weight = in ? std::min(1.0f, memory.weight + FADE_STEP) : std::max(0.0f, memory.weight - FADE_STEP);
        }
        memory.serial = record->m_budgetSerial;
        memory.frame = frame;
        memory.weight = weight;
        memory.inBudget = in;
        m_weights[candidate.index] = weight;
    }

    m_budgeted = 0;
    m_drawn.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const float weight = m_weights[i];
        if (weight < 0.0f) continue;  // culled
        if (weight == 0.0f) {
            ++m_budgeted;
            continue;
        }
        auto* record = static_cast<taLightLobe::CullRecord*>(begin[std::ptrdiff_t(i)]);
        // The cull fills the colour afresh every frame; a full weight leaves
        // it as it is.
        if (weight < 1.0f)
            for (float& channel : record->m_color) channel *= weight;
        m_drawn.push_back(record);
    }
    return true;
}

float taLightMapBudget::getWeight(std::uint32_t slot, std::uint32_t serial) const {
    if (slot >= m_memory.size() || m_memory[slot].serial != serial) return 0.0f;
    return m_memory[slot].weight;
}

// ---------------------------------------------------------------------------

const char* const taLightMapChannelStats::NAMES[COUNT] = {"STATISTIC_LOBES_CULLED", "STATISTIC_LOBES_BUDGETED",
                                                          "STATISTIC_LOBES_DRAWN"};

void taLightMapChannelStats::define() {
    for (const char* name : NAMES) tbStat::push_back_def(tgChannel::getStaticClassType(), name, tbStat::TYPE_VALUE);
}

taLightMapChannelStats::taLightMapChannelStats(const tbBase* owner) : m_handle(COUNT, nullptr) {
    define();
    for (int i = 0; i < COUNT; ++i) tbStat::push_back(owner, NAMES[i], &m_handle[std::size_t(i)], &m_handle);
}

taLightMapChannelStats::~taLightMapChannelStats() {
    // The service forgets the slots before they go.
    tbStat::eraseHandle(&m_handle);
}

void taLightMapChannelStats::record(std::size_t culled, std::size_t budgeted, std::size_t drawn) {
    if (!tbStat::loadSlot(&m_handle[0])) return;
    const double values[COUNT] = {double(culled), double(budgeted), double(drawn)};
    m_handle.lock();
    for (int i = 0; i < COUNT; ++i)
        if (tbStat::Container* container = m_handle[std::size_t(i)]) container->record(values[i]);
    m_handle.unlock();
}

// ---------------------------------------------------------------------------

float taLightMap::getBudgetFadeStep() { return taLightMapBudget::FADE_STEP; }

float taLightMap::getLobeWeight(const tgChannel* channel, const taLightLobe* lobe) const {
    const _channel_data* record = findChannelData(channel);
    if (!record || !lobe) return 0.0f;
    // Without a budget made yet the channel has drawn every lobe in full.
    if (!record->budget) return 1.0f;
    return record->budget->getWeight(lobe->getBudgetSlot(), lobe->getBudgetSerial());
}
