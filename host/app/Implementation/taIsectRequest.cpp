#include "host/app/Implementation/taIsectRequest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define TA_ISECT_HAS_MXCSR 1
#endif

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "host/base/tbTime.h"

static_assert(sizeof(tbVec3<float>) == 3 * sizeof(float), "vertex arrays are copied to Embree as packed floats");

namespace {

// Padding after the last vertex: Embree reads vertices with 16-byte loads.
constexpr std::size_t VERTEX_PADDING = 16;
// The ray runs a little past the segment's end, since Embree makes no promise
// for hits right at tfar; a hit beyond the end is dropped when refined.
constexpr float TFAR_PAST_END = 1.0f + 8.0f * std::numeric_limits<float>::epsilon();

// A ray from origin along direction (the segment's end at t = 1) up to tfar,
// with no hit yet. False when single precision cannot hold the segment (no
// length, or out of range): such a segment meets nothing.
bool setRay(RTCRayHit& ray, const tbVec3<double>& origin, const tbVec3<double>& direction, float tfar) {
    ray.ray.org_x = float(origin[0]);
    ray.ray.org_y = float(origin[1]);
    ray.ray.org_z = float(origin[2]);
    ray.ray.dir_x = float(direction[0]);
    ray.ray.dir_y = float(direction[1]);
    ray.ray.dir_z = float(direction[2]);
    if (ray.ray.dir_x == 0.0f && ray.ray.dir_y == 0.0f && ray.ray.dir_z == 0.0f) return false;
    if (!std::isfinite(ray.ray.org_x + ray.ray.org_y + ray.ray.org_z + ray.ray.dir_x + ray.ray.dir_y + ray.ray.dir_z))
        return false;
    ray.ray.tnear = 0.0f;
    ray.ray.tfar = tfar;
    ray.ray.time = 0.0f;
    ray.ray.mask = ~0u;
    ray.ray.id = 0;
    ray.ray.flags = 0;
    ray.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    ray.hit.primID = RTC_INVALID_GEOMETRY_ID;
    ray.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    return true;
}

// Spreads the low 16 bits of v to the even bits of the result.
std::uint32_t spreadBits(std::uint32_t v) {
    v &= 0xFFFFu;
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}
// Sorts entries of (32-bit key << 32 | index) by key, in three passes of 11
// bits: stable, so entries made in index order come out exactly as a full
// sort of the 64-bit values would leave them, in a tenth of the time for a
// frame's worth. scratch keeps its memory from frame to frame.
void sortByKey(std::vector<std::uint64_t>& entries, std::vector<std::uint64_t>& scratch) {
    constexpr int BITS = 11;
    constexpr std::size_t BUCKETS = std::size_t(1) << BITS;
    std::uint32_t counts[3][BUCKETS] = {};
    for (const std::uint64_t entry : entries) {
        const std::uint32_t key = std::uint32_t(entry >> 32);
        ++counts[0][key & (BUCKETS - 1)];
        ++counts[1][(key >> BITS) & (BUCKETS - 1)];
        ++counts[2][key >> (2 * BITS)];
    }
    scratch.resize(entries.size());
    std::vector<std::uint64_t>* from = &entries;
    std::vector<std::uint64_t>* to = &scratch;
    for (int pass = 0; pass < 3; ++pass) {
        std::uint32_t* count = counts[pass];
        // A digit every entry shares moves nothing.
        bool trivial = false;
        for (std::size_t b = 0; b < BUCKETS && !trivial; ++b) trivial = count[b] == entries.size();
        if (trivial) continue;
        std::uint32_t sum = 0;
        for (std::size_t b = 0; b < BUCKETS; ++b) {
            const std::uint32_t n = count[b];
            count[b] = sum;
            sum += n;
        }
        const int shift = 32 + pass * BITS;
        for (const std::uint64_t entry : *from) (*to)[count[(entry >> shift) & (BUCKETS - 1)]++] = entry;
        std::swap(from, to);
    }
    if (from != &entries) entries.swap(scratch);
}

// Below this many jobs the order of execution does not matter enough to sort.
constexpr std::size_t MIN_JOBS_TO_SORT = 256;
// A thread of a request's tracing is given at least this many segments
// (fewer are not worth handing over).
constexpr std::size_t MIN_JOBS_PER_THREAD = 4096;

// Flush-to-zero and denormals-are-zero while rays are traced, as Embree asks
// (denormal arithmetic in its traversal is very slow); the caller's mode is
// put back afterwards, since the synchronous service runs on the
// application's own thread.
class FlushDenormals {
public:
    FlushDenormals() {
#if defined(TA_ISECT_HAS_MXCSR)
        m_saved = _mm_getcsr();
        _mm_setcsr(m_saved | 0x8040u);
#endif
    }
    ~FlushDenormals() {
#if defined(TA_ISECT_HAS_MXCSR)
        _mm_setcsr(m_saved);
#endif
    }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    unsigned int m_saved = 0;
};

}  // namespace

taIsectRequest::taIsectRequest() = default;
taIsectRequest::~taIsectRequest() { clear(); }

void taIsectRequest::clear() {
    for (taIsectUpload& upload : m_uploads) upload.release();
    m_uploads.clear();
    m_executeTime = 0.0;
    m_placements.clear();
    m_targets.clear();
    m_jobs.clear();
}

void taIsectRequest::begin(taIsectScene* scene) {
    clear();
    m_scene = scene;
}

void taIsectRequest::addJob(taIsector* isector, std::uint64_t ticket, bool publishAlways) {
    m_jobs.emplace_back();
    taIsectJob& job = m_jobs.back();
    job.isector = isector;
    job.ticket = ticket;
    job.publishAlways = publishAlways;
    job.normalFacingStart = (isector->getMode() & taIsector::MODE_NORMAL_FACING_START) != 0;
    job.hasSegment = isector->getWorldSegment(&job.start, &job.end);
    for (int a = 0; a < 3 && job.hasSegment; ++a)
        job.hasSegment = std::isfinite(job.start[a]) && std::isfinite(job.end[a]);

    tgNode* node = isector->getTarget();
    const unsigned int mask = isector->getIsectMask();
    // A mask without bits meets no node.
    if (!job.hasSegment || !node || mask == 0) return;
    // The target's top-level scene that already tells this mask apart, or
    // the first with a ray-mask bit to spare, or a new one.
    std::uint32_t withRoom = taIsectJob::NO_TARGET;
    unsigned int maskSets = 0;
    for (std::size_t i = 0; i < m_targets.size(); ++i) {
        Target& target = m_targets[i];
        if (target.node != node) continue;
        ++maskSets;
        for (unsigned int k = 0; k < target.numMasks; ++k) {
            if (target.masks[k] == mask) {
                job.target = std::uint32_t(i);
                job.rayMask = 1u << k;
                return;
            }
        }
        if (target.numMasks < MAX_MASKS && withRoom == taIsectJob::NO_TARGET) withRoom = std::uint32_t(i);
    }
    if (withRoom == taIsectJob::NO_TARGET) {
        withRoom = std::uint32_t(m_targets.size());
        m_targets.emplace_back();
        Target& fresh = m_targets.back();
        fresh.node = node;
        fresh.maskSet = maskSets;
        fresh.numMasks = 0;
        fresh.top = nullptr;
        fresh.firstPlacement = 0;
        fresh.numPlacements = 0;
    }
    Target& target = m_targets[withRoom];
    job.target = withRoom;
    job.rayMask = 1u << target.numMasks;
    target.masks[target.numMasks++] = mask;
}

void taIsectRequest::finishSnapshot() {
    for (Target& target : m_targets) {
        target.top = m_scene->obtainTop(target.node, target.maskSet);
        collect(target);
    }
}

void taIsectRequest::collect(Target& target) {
    const tbClassType* geometryType = tgGeometry::getStaticClassType();
    const unsigned int all = target.numMasks >= MAX_MASKS ? ~0u : (1u << target.numMasks) - 1u;
    target.firstPlacement = std::uint32_t(m_placements.size());

    m_walkStack.clear();
    m_walkStack.push_back({target.node, tbMatrix<double>(), all});
    while (!m_walkStack.empty()) {
        WalkEntry entry = m_walkStack.back();
        m_walkStack.pop_back();
        tgNode* node = entry.node;
        if (!node) continue;
        // A node outside an isector's mask hides its whole subtree from that
        // isector: each mask keeps its bit only while every node on the way
        // down shares a bit with it.
        const unsigned int nodeMask = node->getIsectMask();
        unsigned int seen = 0;
        for (unsigned int k = 0; k < target.numMasks; ++k)
            if (target.masks[k] & nodeMask) seen |= 1u << k;
        entry.visibility &= seen;
        if (!entry.visibility) continue;

        // A node's class type may be gone (a module shut down while its
        // nodes stay in the scene): what a node does to its children is
        // asked of the node itself, as the cull does, and the class test
        // below is the one that answers no for a node without a type.
        if (const tbMatrix<double>* local = node->getCullMatrix()) {
            // Row vectors: a child point p lands at p M_child M_parent, so the
            // node's own matrix acts before what its parents do.
            entry.localToWorld.preMultiply(*local);
        }
        if (node->isOfClassType(geometryType))
            addPlacement(static_cast<tgGeometry*>(node), entry.localToWorld, entry.visibility);
        // Children pushed last first, so they are visited in order.
        for (int i = node->getNumChildren() - 1; i >= 0; --i)
            m_walkStack.push_back({node->getChild(i), entry.localToWorld, entry.visibility});
    }
    target.numPlacements = std::uint32_t(m_placements.size()) - target.firstPlacement;
}

void taIsectRequest::addPlacement(tgGeometry* geometry, const tbMatrix<double>& localToWorld, unsigned int visibility) {
    tbMatrix<double> worldToLocal;
    if (!worldToLocal.invert(localToWorld)) return;
    bool current = false;
    taIsectMesh* mesh = m_scene->obtain(geometry, &current);
    if (!current && mesh->uploadPass != m_scene->getPass()) {
        // New or changed: copy the arrays now, while nothing else reads the
        // node; the executing thread builds from the copies. The upload is
        // listed before its buffers are made, so that clear() releases them
        // whatever fails below.
        mesh->uploadPass = m_scene->getPass();
        m_uploads.emplace_back();
        taIsectUpload& upload = m_uploads.back();
        upload.mesh = mesh;
        upload.geometry = geometry;
        upload.version = geometry->getGeometryVersion();
        const std::vector<tbVec3<float>>& vertices = geometry->getVertices();
        const std::vector<std::uint32_t>& indices = geometry->getIndices();
        if (!vertices.empty() && indices.size() >= 3) {
            RTCDevice device = m_scene->getDevice();
            const std::size_t numTriangles = indices.size() / 3;
            upload.vertices = rtcNewBuffer(device, vertices.size() * sizeof(tbVec3<float>) + VERTEX_PADDING);
            taIsectDevice::check(device, "copying a geometry's vertices");
            upload.indices = rtcNewBuffer(device, numTriangles * 3 * sizeof(std::uint32_t));
            taIsectDevice::check(device, "copying a geometry's triangles");
            std::memcpy(rtcGetBufferData(upload.vertices), vertices.data(), vertices.size() * sizeof(tbVec3<float>));
            std::memcpy(rtcGetBufferData(upload.indices), indices.data(), numTriangles * 3 * sizeof(std::uint32_t));
            upload.numVertices = vertices.size();
            upload.numTriangles = numTriangles;
        }
    }
    m_placements.emplace_back();
    taIsectPlacement& placement = m_placements.back();
    placement.mesh = mesh;
    placement.localToWorld = localToWorld;
    placement.worldToLocal = worldToLocal;
    placement.visibility = visibility;
}

void taIsectRequest::publishBuilds() {
    for (const taIsectUpload& upload : m_uploads) m_scene->adopt(upload.geometry, upload.version);
}

namespace {

// What a segment's trace carries down to the primitives' callbacks: Embree
// hands the callback the context pointer it was given, so the job travels
// behind it.
struct TraceContext {
    RTCIntersectContext context;
    const taIsectJob* job;
};

// A primitive's box, as the hierarchy is built.
void boundsOfPlacement(const RTCBoundsFunctionArguments* args) {
    const taIsectTop& top = *static_cast<const taIsectTop*>(args->geometryUserPtr);
    const taIsectTop::Primitive& primitive = top.primitives[args->primID];
    RTCBounds& bounds = *args->bounds_o;
    bounds.lower_x = primitive.lo[0];
    bounds.lower_y = primitive.lo[1];
    bounds.lower_z = primitive.lo[2];
    bounds.upper_x = primitive.hi[0];
    bounds.upper_y = primitive.hi[1];
    bounds.upper_z = primitive.hi[2];
}

// A segment that enters a primitive's box: unless its isector's mask does not
// see the place, the segment is taken into the geometry's coordinates in
// double and traced through the mesh, within the nearest hit so far. An
// affine map keeps the fraction along the segment, so fractions of
// different places compare directly.
void intersectPlacement(const RTCIntersectFunctionNArguments* args) {
    const taIsectTop& top = *static_cast<const taIsectTop*>(args->geometryUserPtr);
    const taIsectJob& job = *reinterpret_cast<const TraceContext*>(args->context)->job;
    const taIsectPlacement& placement = top.placements[top.primitives[args->primID].placement];
    if (!(placement.visibility & job.rayMask) || !placement.mesh->scene) return;
    const tbVec3<double> origin = placement.worldToLocal.transformPoint(job.start);
    const tbVec3<double> direction = placement.worldToLocal.transformPoint(job.end) - origin;
    RTCRayN* rays = RTCRayHitN_RayN(args->rayhit, args->N);
    RTCHitN* hits = RTCRayHitN_HitN(args->rayhit, args->N);
    for (unsigned int i = 0; i < args->N; ++i) {
        if (args->valid[i] != -1) continue;
        RTCRayHit local;
        if (!setRay(local, origin, direction, RTCRayN_tfar(rays, args->N, i))) continue;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        rtcIntersect1(placement.mesh->scene, &context, &local);
        if (local.hit.geomID == RTC_INVALID_GEOMETRY_ID) continue;
        RTCRayN_tfar(rays, args->N, i) = local.ray.tfar;
        RTCHitN_geomID(hits, args->N, i) = args->geomID;
        RTCHitN_primID(hits, args->N, i) = local.hit.primID;
        RTCHitN_instID(hits, args->N, i, 0) = args->primID;
        RTCHitN_u(hits, args->N, i) = local.hit.u;
        RTCHitN_v(hits, args->N, i) = local.hit.v;
        RTCHitN_Ng_x(hits, args->N, i) = local.hit.Ng_x;
        RTCHitN_Ng_y(hits, args->N, i) = local.hit.Ng_y;
        RTCHitN_Ng_z(hits, args->N, i) = local.hit.Ng_z;
    }
}

// The world box of a placed mesh less the anchor, widened outwards by a
// relative margin so that the rounding of single-precision segments and
// boxes can never make the box miss a segment that meets the geometry.
void worldBox(const taIsectPlacement& placement, const double anchor[3], double lo[3], double hi[3]) {
    const taIsectMesh& mesh = *placement.mesh;
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::numeric_limits<double>::infinity();
        hi[a] = -std::numeric_limits<double>::infinity();
    }
    double size = 1.0;
    for (int corner = 0; corner < 8; ++corner) {
        const tbVec3<double> local(corner & 1 ? mesh.boundsHi[0] : mesh.boundsLo[0],
                                   corner & 2 ? mesh.boundsHi[1] : mesh.boundsLo[1],
                                   corner & 4 ? mesh.boundsHi[2] : mesh.boundsLo[2]);
        const tbVec3<double> p = placement.localToWorld.transformPoint(local);
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a] - anchor[a]);
            hi[a] = std::max(hi[a], p[a] - anchor[a]);
            size = std::max(size, std::fabs(p[a] - anchor[a]));
        }
    }
    const double margin = 1e-5 * size;
    for (int a = 0; a < 3; ++a) {
        lo[a] -= margin;
        hi[a] += margin;
    }
}

}  // namespace

void taIsectRequest::updateTop(RTCDevice device, const Target& target) {
    taIsectTop& top = *target.top;
    top.placements = m_placements.data() + target.firstPlacement;
    std::uint32_t withTriangles = 0, only = 0;
    for (std::uint32_t i = 0; i < target.numPlacements && withTriangles < 2; ++i)
        if (top.placements[i].mesh->scene) {
            ++withTriangles;
            only = i;
        }
    top.direct = withTriangles == 1 ? only : taIsectTop::NO_DIRECT;
    // A placement traced directly needs no top-level hierarchy: whatever
    // was committed stays as it is, and is compared against again when the
    // target has several placements once more.
    if (top.direct != taIsectTop::NO_DIRECT) return;
    try {
        if (!top.scene) {
            top.scene = rtcNewScene(device);
            taIsectDevice::check(device, "making a top-level scene");
            rtcSetSceneFlags(top.scene, RTCSceneFlags(RTC_SCENE_FLAG_ROBUST | RTC_SCENE_FLAG_DYNAMIC));
            rtcSetSceneBuildQuality(top.scene, RTC_BUILD_QUALITY_LOW);
            top.geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
            taIsectDevice::check(device, "making the placements' geometry");
            rtcSetGeometryUserData(top.geometry, &top);
            rtcSetGeometryBoundsFunction(top.geometry, &boundsOfPlacement, &top);
            rtcSetGeometryIntersectFunction(top.geometry, &intersectPlacement);
            rtcSetGeometryUserPrimitiveCount(top.geometry, 0);
            rtcCommitGeometry(top.geometry);
            rtcAttachGeometryByID(top.scene, top.geometry, 0);
            taIsectDevice::check(device, "setting up the placements' geometry");
            top.committed = false;
        }
        if (!top.hasAnchor && target.numPlacements > 0) {
            const tbVec3<double> origin = m_placements[target.firstPlacement].localToWorld.getTranslate();
            for (int a = 0; a < 3; ++a) top.anchor[a] = origin[a];
            top.hasAnchor = true;
        }
        // Every primitive's box must hold its placement's present box; a
        // place that left its box gets one padded by its own size.
        bool changed = !top.committed;
        std::size_t count = 0;
        for (std::uint32_t i = 0; i < target.numPlacements; ++i) {
            const taIsectPlacement& placement = top.placements[i];
            if (!placement.mesh->scene) continue;  // no triangles
            double lo[3], hi[3];
            worldBox(placement, top.anchor, lo, hi);
            const std::size_t k = count++;
            if (k == top.primitives.size()) top.primitives.emplace_back();
            taIsectTop::Primitive& primitive = top.primitives[k];
            const bool same =
                primitive.placement == i && primitive.mesh == placement.mesh->scene && k < top.numCommitted;
            bool inside = same;
            for (int a = 0; a < 3 && inside; ++a) inside = lo[a] >= primitive.lo[a] && hi[a] <= primitive.hi[a];
            if (inside) continue;
            double pad = 0.0;
            if (same)
                for (int a = 0; a < 3; ++a) pad = std::max(pad, hi[a] - lo[a]);
            for (int a = 0; a < 3; ++a) {
                primitive.lo[a] = std::nextafter(float(lo[a] - pad), -std::numeric_limits<float>::infinity());
                primitive.hi[a] = std::nextafter(float(hi[a] + pad), std::numeric_limits<float>::infinity());
            }
            primitive.placement = i;
            primitive.mesh = placement.mesh->scene;
            changed = true;
        }
        if (count != top.numCommitted) changed = true;
        top.primitives.resize(count);
        if (!changed) return;
        top.committed = false;
        rtcSetGeometryUserPrimitiveCount(top.geometry, unsigned(count));
        rtcCommitGeometry(top.geometry);
        rtcCommitScene(top.scene);
        taIsectDevice::check(device, "building the top-level hierarchy");
        top.numCommitted = unsigned(count);
        top.committed = true;
    } catch (...) {
        // A scene whose commit failed is not traced; the next request makes it anew.
        top.reset();
        throw;
    }
}

void taIsectRequest::execute() {
    const double begin = tbTime::get();
    if (!m_jobs.empty() || !m_uploads.empty()) {
        RTCDevice device = m_scene->getDevice();
        for (taIsectUpload& upload : m_uploads) {
            upload.build(device);
            // The mesh holds the buffers now (or needs none).
            upload.release();
        }
        for (const Target& target : m_targets) updateTop(device, target);
    }

    FlushDenormals flush;
    if (m_jobs.size() < MIN_JOBS_TO_SORT) {
        for (taIsectJob& job : m_jobs) {
            traceJob(job);
            refineJob(job);
        }
        m_executeTime = tbTime::get() - begin;
        return;
    }
    // Many segments: test them in the order of a Morton curve over their
    // start points, so that neighbours reuse the hierarchy nodes the previous
    // segment brought into the cache. The results do not depend on the order.
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const taIsectJob& job : m_jobs)
        for (int a = 0; a < 2 && job.hasSegment; ++a) {
            lo[a] = std::min(lo[a], job.start[a]);
            hi[a] = std::max(hi[a], job.start[a]);
        }
    const double scaleX = hi[0] > lo[0] ? 65535.0 / (hi[0] - lo[0]) : 0.0;
    const double scaleY = hi[1] > lo[1] ? 65535.0 / (hi[1] - lo[1]) : 0.0;
    m_order.clear();
    for (std::size_t i = 0; i < m_jobs.size(); ++i) {
        const taIsectJob& job = m_jobs[i];
        std::uint32_t key = 0;
        if (job.hasSegment)
            key = spreadBits(std::uint32_t((job.start[0] - lo[0]) * scaleX)) |
                  (spreadBits(std::uint32_t((job.start[1] - lo[1]) * scaleY)) << 1);
        m_order.push_back((std::uint64_t(key) << 32) | std::uint64_t(i));
    }
    sortByKey(m_order, m_orderScratch);
    // Large requests are split into a few runs of neighbouring segments,
    // traced side by side on Embree's thread pool: each job writes only its
    // own result, and Embree's scenes are read-only while they are traced.
    const std::size_t numRuns =
        std::min<std::size_t>(m_maxThreads, std::max<std::size_t>(1, m_jobs.size() / MIN_JOBS_PER_THREAD));
    if (numRuns == 1) {
        executeRun(0, m_order.size());
    } else {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, numRuns, 1),
            [this, numRuns](const tbb::blocked_range<std::size_t>& runs) {
                FlushDenormals runFlush;
                for (std::size_t run = runs.begin(); run != runs.end(); ++run)
                    executeRun(m_order.size() * run / numRuns, m_order.size() * (run + 1) / numRuns);
#if defined(__SANITIZE_THREAD__)
                // TBB (not instrumented) joins its workers out of
                // ThreadSanitizer's sight: tell it the results are handed over.
                __tsan_release(&m_jobs);
#endif
            },
            tbb::simple_partitioner());
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(&m_jobs);
#endif
    }
    m_executeTime = tbTime::get() - begin;
}

void taIsectRequest::executeRun(std::size_t first, std::size_t last) {
    // The jobs are visited out of their order in memory: each is fetched a
    // few jobs ahead, while the segments before it are traced.
    constexpr std::size_t PREFETCH_AHEAD = 8;
    for (std::size_t i = first; i < last; ++i) {
        if (i + PREFETCH_AHEAD < last) {
            const taIsectJob* ahead = &m_jobs[std::size_t(m_order[i + PREFETCH_AHEAD] & 0xFFFFFFFFu)];
            __builtin_prefetch(ahead, 1);
            __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64, 1);
        }
        // Traced now, refined after the next one is traced: the fetch of
        // the hit triangle's corners overlaps that trace.
        traceJob(m_jobs[std::size_t(m_order[i] & 0xFFFFFFFFu)]);
        if (i > first) refineJob(m_jobs[std::size_t(m_order[i - 1] & 0xFFFFFFFFu)]);
    }
    if (last > first) refineJob(m_jobs[std::size_t(m_order[last - 1] & 0xFFFFFFFFu)]);
}

void taIsectRequest::traceJob(taIsectJob& job) const {
    job.hit = false;
    job.tracedPlacement = nullptr;
    if (!job.hasSegment || job.target == taIsectJob::NO_TARGET) return;
    const Target& target = m_targets[job.target];
    const taIsectTop& top = *target.top;
    if (top.direct != taIsectTop::NO_DIRECT) {
        traceDirect(job, top.placements[top.direct]);
        return;
    }
    if (!top.committed || top.numCommitted == 0) return;

    const tbVec3<double> along = job.end - job.start;
    RTCRayHit ray;
    const tbVec3<double> origin(job.start[0] - top.anchor[0], job.start[1] - top.anchor[1],
                                job.start[2] - top.anchor[2]);
    if (!setRay(ray, origin, along, TFAR_PAST_END)) return;
    TraceContext context;
    rtcInitIntersectContext(&context.context);
    context.job = &job;
    rtcIntersect1(top.scene, &context.context, &ray);
    if (ray.hit.geomID == RTC_INVALID_GEOMETRY_ID) return;
    const unsigned int primitive = ray.hit.instID[0];
    if (primitive >= top.numCommitted) return;
    const taIsectPlacement& placement = top.placements[top.primitives[primitive].placement];
    if (ray.hit.primID >= placement.mesh->numTriangles) return;
    job.tracedPlacement = &placement;
    job.tracedTriangle = ray.hit.primID;
    job.tracedFraction = ray.ray.tfar;
    // The corners are read by refineJob, after the next segment's trace.
    __builtin_prefetch(placement.mesh->corners + 9 * std::size_t(ray.hit.primID));
}

void taIsectRequest::traceDirect(taIsectJob& job, const taIsectPlacement& placement) {
    if (!(placement.visibility & job.rayMask)) return;
    // As the placement's callback would: the segment in the geometry's own
    // coordinates, worked out in double, traced in single precision.
    const tbVec3<double> origin = placement.worldToLocal.transformPoint(job.start);
    const tbVec3<double> direction = placement.worldToLocal.transformPoint(job.end) - origin;
    RTCRayHit ray;
    if (!setRay(ray, origin, direction, TFAR_PAST_END)) return;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect1(placement.mesh->scene, &context, &ray);
    if (ray.hit.geomID == RTC_INVALID_GEOMETRY_ID || ray.hit.primID >= placement.mesh->numTriangles) return;
    job.tracedPlacement = &placement;
    job.tracedTriangle = ray.hit.primID;
    job.tracedFraction = ray.ray.tfar;
    __builtin_prefetch(placement.mesh->corners + 9 * std::size_t(ray.hit.primID));
}

void taIsectRequest::refineJob(taIsectJob& job) {
    const taIsectPlacement* traced = job.tracedPlacement;
    if (!traced) return;
    job.tracedPlacement = nullptr;
    const taIsectPlacement& placement = *traced;
    const taIsectMesh& mesh = *placement.mesh;
    const tbVec3<double> along = job.end - job.start;

    // Embree found the triangle in single precision; the hit itself is
    // worked out again in double in the geometry's own coordinates, so that
    // its place along the segment is as exact as the arrays allow. An affine
    // map keeps the fraction along the segment.
    const float* p0 = mesh.corners + 9 * std::size_t(job.tracedTriangle);
    const float* p1 = p0 + 3;
    const float* p2 = p0 + 6;
    const tbVec3<double> v0(p0[0], p0[1], p0[2]);
    const tbVec3<double> e1 = tbVec3<double>(p1[0], p1[1], p1[2]) - v0;
    const tbVec3<double> e2 = tbVec3<double>(p2[0], p2[1], p2[2]) - v0;
    const tbVec3<double> origin = placement.worldToLocal.transformPoint(job.start);
    const tbVec3<double> direction = placement.worldToLocal.transformPoint(job.end) - origin;
    // Möller-Trumbore's distance, without its inside test: the triangle is
    // the one Embree hit even where rounding puts the segment a hair outside.
    const tbVec3<double> p = direction.cross(e2);
    const double det = e1.dot(p);
    double t = double(job.tracedFraction);
    if (det != 0.0) t = e2.dot((origin - v0).cross(e1)) * (1.0 / det);
    if (!(t <= 1.0)) return;  // beyond the segment's end
    if (t < 0.0) t = 0.0;

    // Normals go to the world with the inverse transpose: n_w = A n_l
    // where A is the linear part of world-to-local.
    const tbVec3<double> localNormal = e1.cross(e2);
    const tbMatrix<double>& inv = placement.worldToLocal;
    tbVec3<double> normal(inv(0, 0) * localNormal[0] + inv(0, 1) * localNormal[1] + inv(0, 2) * localNormal[2],
                          inv(1, 0) * localNormal[0] + inv(1, 1) * localNormal[1] + inv(1, 2) * localNormal[2],
                          inv(2, 0) * localNormal[0] + inv(2, 1) * localNormal[1] + inv(2, 2) * localNormal[2]);
    // A mirroring place reverses the winding; keep the normal on the side
    // the triangle's corners turn counter-clockwise in the world.
    const double orientation = inv(0, 0) * (inv(1, 1) * inv(2, 2) - inv(1, 2) * inv(2, 1)) -
                               inv(0, 1) * (inv(1, 0) * inv(2, 2) - inv(1, 2) * inv(2, 0)) +
                               inv(0, 2) * (inv(1, 0) * inv(2, 1) - inv(1, 1) * inv(2, 0));
    if (orientation < 0.0) normal = -normal;
    normal.normalize();
    if (job.normalFacingStart && normal.dot(along) > 0.0) normal = -normal;

    job.hit = true;
    job.hitFraction = t;
    job.hitPoint = job.start + along * t;
    job.hitNormal = tbVec3<float>(normal);
}
