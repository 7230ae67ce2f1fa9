// The lobe budget of a channel's light map, chosen in the channel's cull:
// which lobes the map draws, and the fade of lobes that enter or leave it.

#include "lightmap/Implementation/taLightMapBudget.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "host/scene/tgChannel.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgThread.h"
#include "lightmap/taLightMap.h"

namespace {

// Clip-space outcodes: outside left, right, bottom, top, behind the eye.
constexpr unsigned int OUT_LEFT = 1, OUT_RIGHT = 2, OUT_BOTTOM = 4, OUT_TOP = 8, OUT_BEHIND = 16;
constexpr unsigned int OUT_ALL = OUT_LEFT | OUT_RIGHT | OUT_BOTTOM | OUT_TOP | OUT_BEHIND;
// The smallest w a vertex is divided by: a vertex at or behind the eye lands
// far out, on the edge of the view once clamped.
constexpr float SMALLEST_W = 1e-6f;

std::atomic<bool> s_pruning{true};

// The score as bits that order as the scores do, rounded to 7 bits of
// mantissa (under 1 %): scores that close are equal, and the priority decides.
std::uint32_t scoreKey(float score) {
    if (!(score > 0.0f)) return 0;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &score, sizeof(bits));
    return (bits + 0x8000u) >> 16;
}

// Better first: the higher score, then the higher priority; the slot and the
// order the lobes were handed over make the choice the same every frame.
struct Better {
    template <class C>
    bool operator()(const C& a, const C& b) const {
        if (a.key != b.key) return a.key > b.key;
        if (a.priority != b.priority) return a.priority > b.priority;
        if (a.slot != b.slot) return a.slot < b.slot;
        return a.index < b.index;
    }
};

float luminance(const float* color) { return 0.2126f * color[0] + 0.7152f * color[1] + 0.0722f * color[2]; }

float length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// Where a footprint's sphere lies against the view.
enum SphereSide { SPHERE_OUT, SPHERE_IN, SPHERE_ACROSS };

// A clip coordinate is linear in the observer-relative position, so over a
// sphere it ranges over its value at the centre plus or minus the radius
// times the length of its gradient; the five functions whose signs the
// outcodes test (w + x, w - x, w + y, w - y, w) are bounded the same way.
taLightMapBudget::View makeView(const tbMatrix<float>& clip, const tbMatrix<float>& modelView,
                                const tbMatrix<float>& projection) {
    taLightMapBudget::View view{};
    const float* m = clip.data();
    for (int i = 0; i < 4; ++i) {
        view.x[i] = m[4 * i];
        view.y[i] = m[4 * i + 1];
        view.w[i] = m[4 * i + 3];
    }
    const float *x = view.x, *y = view.y, *w = view.w;
    view.gradLeft = length3(w[0] + x[0], w[1] + x[1], w[2] + x[2]);
    view.gradRight = length3(w[0] - x[0], w[1] - x[1], w[2] - x[2]);
    view.gradBottom = length3(w[0] + y[0], w[1] + y[1], w[2] + y[2]);
    view.gradTop = length3(w[0] - y[0], w[1] - y[1], w[2] - y[2]);
    view.gradW = length3(w[0], w[1], w[2]);
    view.gradX = length3(x[0], x[1], x[2]);
    view.gradY = length3(y[0], y[1], y[2]);
    // The score bound holds for a perspective projection of the usual form
    // (w the depth in front of the eye, x / w and y / w scaled by its first
    // two diagonal entries) behind a rotation about the eye.
    const float* p = projection.data();
    const bool perspective = p[1] == 0.0f && p[3] == 0.0f && p[4] == 0.0f && p[7] == 0.0f && p[12] == 0.0f &&
                             p[13] == 0.0f && p[15] == 0.0f && p[11] == -1.0f;
    const float* v = modelView.data();
    bool rotation = v[3] == 0.0f && v[7] == 0.0f && v[11] == 0.0f && v[12] == 0.0f && v[13] == 0.0f && v[14] == 0.0f &&
                    v[15] == 1.0f;
    for (int i = 0; i < 3 && rotation; ++i)
        for (int j = 0; j < 3; ++j) {
            const float dot = v[4 * i] * v[4 * j] + v[4 * i + 1] * v[4 * j + 1] + v[4 * i + 2] * v[4 * j + 2];
            if (std::abs(dot - (i == j ? 1.0f : 0.0f)) > 1e-4f) rotation = false;
        }
    view.areaScale = std::abs(p[0] * p[5]);
    view.bounded = perspective && rotation && std::isfinite(view.areaScale);
    return view;
}

// Whether the sphere (centre c observer-relative, radius r) is wholly
// outside one plane, wholly inside all, or across; a sphere within rounding
// of a plane counts as across, so that the vertices' own test decides it.
// wMin is the least w over the sphere.
SphereSide sphereSide(const taLightMapBudget::View& view, const float* c, float r, float* wMin) {
    const float cx = c[0] * view.x[0] + c[1] * view.x[1] + c[2] * view.x[2] + view.x[3];
    const float cy = c[0] * view.y[0] + c[1] * view.y[1] + c[2] * view.y[2] + view.y[3];
    const float cw = c[0] * view.w[0] + c[1] * view.w[1] + c[2] * view.w[2] + view.w[3];
    // Far more than single precision loses on the way to a vertex's outcode.
    const float margin =
        1e-4f * (std::abs(cx) + std::abs(cy) + std::abs(cw) + r * (view.gradX + view.gradY + view.gradW)) + 1e-6f;
    const float left = cw + cx, right = cw - cx, bottom = cw + cy, top = cw - cy;
    if (left + r * view.gradLeft < -margin || right + r * view.gradRight < -margin ||
        bottom + r * view.gradBottom < -margin || top + r * view.gradTop < -margin || cw + r * view.gradW < -margin)
        return SPHERE_OUT;
    *wMin = cw - r * view.gradW;
    if (left - r * view.gradLeft > margin && right - r * view.gradRight > margin &&
        bottom - r * view.gradBottom > margin && top - r * view.gradTop > margin && *wMin > SMALLEST_W + margin)
        return SPHERE_IN;
    return SPHERE_ACROSS;
}

// The most a footprint wholly in view (its sphere SPHERE_IN, wMin its least
// w) can score. Every vertex lies in the plane of the unit normal n, at the
// distance d = |n . c| from the eye. Projected, a piece of that plane at
// depth w covers areaScale * d / w^3 times its own area of the view, never
// more than at the sphere's least depth; so each cell covers at most that
// times its area (the two triangles from its first corner, which hold it
// however it is folded), and the cells' light adds up to at most that times
// the footprint's light. A percent more, and a little per cell for the
// rounding of the vertices' screen positions, keeps the bound above the
// score single precision computes.
float scoreBound(const taLightMapBudget::View& view, const taLightLobe::FootprintBounds& b, const float* c, float r,
                 float wMin, const float* color) {
    const float lum = std::max(0.0f, luminance(color));
    const float d = std::abs(b.normal[0] * c[0] + b.normal[1] * c[1] + b.normal[2] * c[2]) + 1e-4f * r +
                    1e-6f * (std::abs(c[0]) + std::abs(c[1]) + std::abs(c[2]));
    const float scale = view.areaScale * d / (wMin * wMin * wMin);
    const float extent = 2.0f * r * std::max(view.gradX, view.gradY) / wMin;
    const float rounding = 9.0f * 8e-6f * (extent + 1e-6f) * b.peak;
    return (1.01f * scale * b.light + rounding) * lum;
}

std::size_t frameSlotIndex() {
    const int slot = tgThread::getFrameSlot();
    return slot > 0 && slot <= tgChannel::MAX_FRAME_SLOTS ? std::size_t(slot) : 0;
}

// The lobes lie apart in memory: what a full score or a record reads of one
// is fetched a few lobes ahead.
constexpr std::size_t AHEAD = 4;
void fetchFootprint(const taLightLobe* lobe) {
    const char* verts = reinterpret_cast<const char*>(lobe->getVerts());
    for (std::size_t offset = 0; offset < 16 * sizeof(tbVec3<double>); offset += 64) __builtin_prefetch(verts + offset);
    __builtin_prefetch(lobe->getVertIntensities());
}

}  // namespace

void taLightMapBudget::setPruning(bool enabled) { s_pruning.store(enabled, std::memory_order_relaxed); }
bool taLightMapBudget::getPruning() { return s_pruning.load(std::memory_order_relaxed); }

float taLightMapBudget::score(const tbVec3<double>* verts, const float* intensities, const float* color,
                              const tbMatrix<float>& clip, const tbVec3<double>& observer, bool* culled) {
    const float* m = clip.data();
    float ndc[16][2];
    unsigned int outside = OUT_ALL;
    for (int k = 0; k < 16; ++k) {
        const float x = float(verts[k][0] - observer[0]);
        const float y = float(verts[k][1] - observer[1]);
        const float z = float(verts[k][2] - observer[2]);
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
            const float corners = intensities[k] + intensities[k + 1] + intensities[k + 4] + intensities[k + 5];
            light += area * corners * 0.25f;
        }
    // The colour's brightness as the eye sees it.
    const float result = light * luminance(color);
    return result > 0.0f ? result : 0.0f;
}

float taLightMapBudget::fullScore(const taLightLobe* lobe, bool* culled) {
    ++m_scored;
    return score(lobe->getVerts(), lobe->getVertIntensities(), lobe->getColorValues(), m_clip, m_observer, culled);
}

void taLightMapBudget::open(tgChannelBin* bin, const tbMatrix<float>& modelView, const tbMatrix<float>& projection,
                            const tbVec3<double>& observer, int maxLobes, unsigned int frame) {
    m_bin = bin;
    m_clip = modelView * projection;
    m_view = makeView(m_clip, modelView, projection);
    m_observer = observer;
    m_maxLobes = maxLobes;
    m_useBounds = maxLobes >= 0 && m_view.bounded && getPruning();
    m_frame = frame;
    m_culled = 0;
    m_scored = 0;
    m_lobes.clear();
    m_candidates.clear();
    m_bounded.clear();
    m_open = true;
}

void taLightMapBudget::discard() {
    m_lobes.clear();
    m_candidates.clear();
    m_bounded.clear();
    m_bin = nullptr;
    m_open = false;
}

float taLightMapBudget::stepWeight(Memory& memory, std::uint32_t serial, bool in) const {
    // A lobe the channel knows from this frame or the one before steps
    // towards its weight; one not seen since (new, switched on again, back
    // in view) takes it at once, as a lobe without a budget would.
    float weight = in ? 1.0f : 0.0f;
    if (memory.serial == serial && (memory.frame == m_frame || memory.frame + 1 == m_frame)) {
        if (memory.frame == m_frame)
            weight = memory.weight;  // this frame's weight already (the lobe is met twice)
        else
            weight = in ? std::min(1.0f, memory.weight + FADE_STEP) : std::max(0.0f, memory.weight - FADE_STEP);
    }
    memory.serial = serial;
    memory.frame = m_frame;
    memory.weight = weight;
    memory.inBudget = in;
    return weight;
}

namespace {
// Room for one more element without the push itself allocating (or
// throwing): false when there is no memory for it.
template <class T>
bool roomForOne(std::vector<T>& vector) {
    if (vector.size() < vector.capacity()) return true;
    try {
        vector.reserve(std::max<std::size_t>(256, vector.capacity() * 2));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
}  // namespace

bool taLightMapBudget::addCandidate(const taLightLobe* lobe) {
    if (!m_open) return false;
    // Where the footprint's sphere lies: wholly out of view is culled here
    // and then; wholly in view (and planar) is judged by its bound; across
    // the view's edges (or without a sphere) it is scored in full now, which
    // also tells whether it is culled. Without a budget no lobe in view
    // needs a score.
    const taLightLobe::FootprintBounds& bounds = lobe->getFootprintBounds();
    float s = -1.0f;
    bool full = true;
    if (bounds.radius >= 0.0) {
        float centre[3];
        for (int a = 0; a < 3; ++a) centre[a] = float(bounds.center[a] - m_observer[a]);
        const float radius = float(bounds.radius);
        float wMin = 0.0f;
        const SphereSide side = sphereSide(m_view, centre, radius, &wMin);
        if (side == SPHERE_OUT) {
            ++m_culled;
            return true;
        }
        if (side == SPHERE_IN && m_maxLobes < 0) {
            s = 0.0f;
        } else if (side == SPHERE_IN && m_useBounds && bounds.planar) {
            s = scoreBound(m_view, bounds, centre, radius, wMin, lobe->getColorValues());
            full = !(s >= 0.0f);  // a bound that is not a number bounds nothing
        }
    }
    if (s < 0.0f || (full && m_maxLobes >= 0)) {
        bool culled = false;
        s = fullScore(lobe, &culled);
        if (culled) {
            ++m_culled;
            return true;
        }
    }
    const std::uint32_t slot = lobe->getBudgetSlot(), serial = lobe->getBudgetSerial();
    if (slot >= m_memory.size()) {
        try {
            m_memory.resize(std::max<std::size_t>(slot + 1, m_memory.size() + m_memory.size() / 2));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // Without a budget every lobe in view is in: filed now, while the clone
    // is at hand, its weight stepped towards 1.
    if (m_maxLobes < 0) {
        const float weight = stepWeight(m_memory[slot], serial, true);
        if (weight > 0.0f) lobe->fileRecord(m_bin, weight);
        return true;
    }
    std::vector<Candidate>& list = full ? m_candidates : m_bounded;
    if (!roomForOne(m_lobes) || !roomForOne(list)) return false;
    // In the budget (known from this frame or the one before): its score,
    // or bound, counts KEEP_BONUS higher.
    const Memory& memory = m_memory[slot];
    const bool kept =
        memory.serial == serial && memory.inBudget && (memory.frame == m_frame || memory.frame + 1 == m_frame);
    if (kept) s *= KEEP_BONUS;
    list.push_back(Candidate{scoreKey(s), lobe->getPriority(), slot, serial, std::uint32_t(m_lobes.size()), kept});
    m_lobes.push_back(lobe);
    return true;
}

void taLightMapBudget::fileAll() {
    if (m_bin)
        for (std::size_t i = 0; i < m_lobes.size(); ++i) {
            if (i + AHEAD < m_lobes.size()) fetchFootprint(m_lobes[i + AHEAD]);
            m_lobes[i]->fileRecord(m_bin, 1.0f);
        }
    discard();
}

std::uint32_t taLightMapBudget::bestBoundsKey(std::size_t count) {
    // The least key that count of the bounds reach: a histogram of the keys'
    // upper bits finds the bucket it lies in, one of that bucket's lower
    // bits the key itself (the keys have 16 bits).
    std::uint32_t counts[256];
    std::fill(counts, counts + 256, 0u);
    for (const Candidate& candidate : m_bounded) ++counts[std::min<std::uint32_t>(candidate.key >> 8, 255)];
    std::size_t above = 0;
    int bucket = 255;
    for (; bucket > 0 && above + counts[bucket] < count; --bucket) above += counts[bucket];
    std::fill(counts, counts + 256, 0u);
    for (const Candidate& candidate : m_bounded)
        if (std::min<std::uint32_t>(candidate.key >> 8, 255) == std::uint32_t(bucket)) ++counts[candidate.key & 255];
    int low = 255;
    for (; low > 0 && above + counts[low] < count; --low) above += counts[low];
    return (std::uint32_t(bucket) << 8) | std::uint32_t(low);
}

bool taLightMapBudget::select() {
    Counts& counts = m_counts[frameSlotIndex()];
    counts.frame = m_frame;
    counts.chosen = false;
    tgChannelBin* bin = m_bin;
    if (!m_open || !bin) return false;
    const std::size_t count = m_lobes.size();
    try {
        m_weights.assign(count, 0.0f);
        m_candidates.reserve(count);
        m_best.reserve(count);
        m_drawn.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const taLightLobe* const* lobes = m_lobes.data();
    const std::size_t candidates = count;
    std::size_t inBudget = candidates;
    if (m_maxLobes >= 0 && std::size_t(m_maxLobes) < candidates) {
        inBudget = std::size_t(m_maxLobes);
        // The full score of a candidate judged by its bound, among the scored.
        auto scoreInFull = [&](Candidate candidate) {
            bool culled = false;
            float s = fullScore(lobes[candidate.index], &culled);
            if (candidate.kept) s *= KEEP_BONUS;
            candidate.key = scoreKey(s);
            m_candidates.push_back(candidate);  // reserved: cannot allocate
        };
        // With room in the budget, a candidate judged by its bound is out
        // only when that bound is below the budget's last place among the
        // scored. The best bounds are the likeliest to be in: scored first,
        // they set that place high (the lobes scored already, across the
        // view's edges, are mostly small on the screen).
        if (inBudget > 0 && !m_bounded.empty()) {
            const std::uint32_t best = bestBoundsKey(inBudget);
            std::size_t waiting = 0;  // bounds not yet judged, kept at the front
            m_best.clear();
            for (const Candidate& candidate : m_bounded) {
                if (candidate.key < best)
                    m_bounded[waiting++] = candidate;
                else
                    m_best.push_back(candidate);  // reserved: cannot allocate
            }
            for (std::size_t j = 0; j < m_best.size(); ++j) {
                // The footprint a few ahead is fetched while this one is scored.
                if (j + AHEAD < m_best.size()) fetchFootprint(lobes[m_best[j + AHEAD].index]);
                scoreInFull(m_best[j]);
            }
            // The scored only grow, so the last place only rises: a bound
            // below it now is below every lobe in the budget at the end.
            std::nth_element(m_candidates.begin(), m_candidates.begin() + std::ptrdiff_t(inBudget - 1),
                             m_candidates.end(), Better());
            const std::uint32_t last = m_candidates[inBudget - 1].key;
            std::size_t pruned = 0;
            for (std::size_t j = 0; j < waiting; ++j) {
                if (m_bounded[j].key < last)
                    m_bounded[pruned++] = m_bounded[j];
                else
                    scoreInFull(m_bounded[j]);
            }
            m_bounded.resize(pruned);
        }
        // The best inBudget of the scored first, in linear time; their own
        // order does not matter.
        if (inBudget < m_candidates.size())
            std::nth_element(m_candidates.begin(), m_candidates.begin() + std::ptrdiff_t(inBudget), m_candidates.end(),
                             Better());
    }
    // Those left out by their bounds follow (or, with room for all, the rest).
    for (const Candidate& candidate : m_bounded) m_candidates.push_back(candidate);

    for (std::size_t j = 0; j < candidates; ++j) {
        const Candidate& candidate = m_candidates[j];
        m_weights[candidate.index] = stepWeight(m_memory[candidate.slot], candidate.serial, j < inBudget);
    }

    // The records of the lobes drawn, in the order the traversal met them.
    std::size_t budgeted = 0;
    m_drawn.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (m_weights[i] > 0.0f)
            m_drawn.push_back(std::uint32_t(i));
        else
            ++budgeted;
    }
    for (std::size_t j = 0; j < m_drawn.size(); ++j) {
        if (j + AHEAD < m_drawn.size()) fetchFootprint(lobes[m_drawn[j + AHEAD]]);
        lobes[m_drawn[j]]->fileRecord(bin, m_weights[m_drawn[j]]);
    }
    counts.culled = m_culled;
    counts.budgeted = budgeted;
    counts.chosen = true;
    discard();
    return true;
}

bool taLightMapBudget::getCounts(unsigned int frame, std::size_t* culled, std::size_t* budgeted) const {
    const Counts& counts = m_counts[frameSlotIndex()];
    if (!counts.chosen || counts.frame != frame) return false;
    *culled = counts.culled;
    *budgeted = counts.budgeted;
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
