#include "host/app/Implementation/taIsectRequest.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/base/tbTime.h"
#include "host/scene/tgGeometry.h"

// --- taIsectBvhCache ----------------------------------------------------

taIsectBvhCache::taIsectBvhCache() = default;
taIsectBvhCache::~taIsectBvhCache() = default;

void taIsectBvhCache::beginPass() {
    ++m_pass;
    if (m_pass <= m_maxAge) return;
    const std::uint64_t oldest = m_pass - m_maxAge;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.lastPass < oldest)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

bool taIsectBvhCache::lookup(tgGeometry* geometry, const taIsectBvh** bvh) {
    Entry& entry = m_entries[geometry];
    entry.lastPass = m_pass;
    if (!entry.geometry) {
        entry.geometry = geometry;
        return false;
    }
    if (!entry.built || entry.version != geometry->getGeometryVersion()) return false;
    *bvh = entry.bvh.get();
    return true;
}

const taIsectBvh* taIsectBvhCache::obtain(tgGeometry* geometry) {
    if (!geometry) return nullptr;
    const taIsectBvh* bvh = nullptr;
    if (lookup(geometry, &bvh)) return bvh;
    // New or changed geometry: build here, on the application thread, while
    // nothing else reads the node's arrays.
    const std::vector<tbVec3<float>>& vertices = geometry->getVertices();
    const std::vector<std::uint32_t>& indices = geometry->getIndices();
    tbRefPtr<const taIsectBvh> built =
        taIsectBvh::build(vertices.data(), vertices.size(), indices.data(), indices.size());
    adopt(geometry, geometry->getGeometryVersion(), built.get());
    return built.get();
}

void taIsectBvhCache::adopt(const tgGeometry* geometry, std::uint32_t version, const taIsectBvh* bvh) {
    auto it = m_entries.find(geometry);
    if (it == m_entries.end()) return;
    it->second.version = version;
    it->second.bvh = bvh;
    it->second.built = true;
    ++m_numBuilds;
}

// --- taIsectRequest -----------------------------------------------------

namespace {

// The world box of a hierarchy's local box under a matrix: the box of its
// eight transformed corners, padded by a relative margin so that rounding in
// the transforms can never make the box miss a segment the geometry meets.
void setWorldBox(taIsectInstance& instance, const taIsectBvh& bvh, const tbMatrix<double>& localToWorld) {
    const tbVec3<double> lo(bvh.getBoundsMin()), hi(bvh.getBoundsMax());
    for (int a = 0; a < 3; ++a) {
        instance.worldMin[a] = std::numeric_limits<double>::infinity();
        instance.worldMax[a] = -std::numeric_limits<double>::infinity();
    }
    double size = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
        const tbVec3<double> p = localToWorld.transformPoint(
            tbVec3<double>(corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]));
        for (int a = 0; a < 3; ++a) {
            instance.worldMin[a] = std::min(instance.worldMin[a], p[a]);
            instance.worldMax[a] = std::max(instance.worldMax[a], p[a]);
            size = std::max(size, std::fabs(p[a]));
        }
    }
    const double margin = 1e-9 * size + 1e-9;
    for (int a = 0; a < 3; ++a) {
        instance.worldMin[a] -= margin;
        instance.worldMax[a] += margin;
    }
}

// Whether the segment start + t (end - start), 0 <= t <= tMax, meets the box.
bool segmentMeetsBox(const tbVec3<double>& start, const tbVec3<double>& end, double tMax, const double lo[3],
                     const double hi[3]) {
    double t0 = 0.0, t1 = tMax;
    for (int a = 0; a < 3; ++a) {
        const double d = end[a] - start[a];
        if (d == 0.0) {
            if (start[a] < lo[a] || start[a] > hi[a]) return false;
            continue;
        }
        const double inv = 1.0 / d;
        const double near = (lo[a] - start[a]) * inv, far = (hi[a] - start[a]) * inv;
        t0 = std::max(t0, std::min(near, far));
        t1 = std::min(t1, std::max(near, far));
        if (t0 > t1) return false;
    }
    return true;
}

}  // namespace

taIsectRequest::taIsectRequest() = default;
taIsectRequest::~taIsectRequest() = default;

void taIsectRequest::clear() {
    m_builds.clear();
    m_executeTime = 0.0;
    m_instances.clear();
    m_jobs.clear();
    m_groups.clear();
}

void taIsectRequest::addInstance(tgGeometry* geometry, const tbMatrix<double>& localToWorld, taIsectBvhCache& cache) {
    tbMatrix<double> worldToLocal;
    if (!worldToLocal.invert(localToWorld)) return;
    const taIsectBvh* bvh = nullptr;
    std::uint32_t build = taIsectInstance::NO_BUILD;
    if (!cache.lookup(geometry, &bvh)) {
        if (!m_deferBuilds) {
            bvh = cache.obtain(geometry);
        } else {
            // Built by execute() from copies, once per geometry and request.
            for (std::size_t i = 0; i < m_builds.size() && build == taIsectInstance::NO_BUILD; ++i)
                if (m_builds[i].geometry == geometry) build = std::uint32_t(i);
            if (build == taIsectInstance::NO_BUILD) {
                build = std::uint32_t(m_builds.size());
                m_builds.emplace_back();
                taIsectBuild& job = m_builds.back();
                job.geometry = geometry;
                job.version = geometry->getGeometryVersion();
                job.vertices = geometry->getVertices();
                job.indices = geometry->getIndices();
            }
        }
    }
    if (!bvh && build == taIsectInstance::NO_BUILD) return;  // no triangles

    m_instances.emplace_back();
    taIsectInstance& instance = m_instances.back();
    instance.bvh = bvh;
    instance.build = build;
    instance.worldToLocal = worldToLocal;
    if (bvh) {
        setWorldBox(instance, *bvh, localToWorld);
    } else {
        // Bounds unknown until built: every segment is tested.
        for (int a = 0; a < 3; ++a) {
            instance.worldMin[a] = -std::numeric_limits<double>::infinity();
            instance.worldMax[a] = std::numeric_limits<double>::infinity();
        }
    }
}

void taIsectRequest::publishBuilds(taIsectBvhCache& cache) {
    for (const taIsectBuild& build : m_builds) cache.adopt(build.geometry, build.version, build.bvh.get());
}

void taIsectRequest::collect(tgNode* target, unsigned int mask, taIsectBvhCache& cache) {
    const tbClassType* geometryType = tgGeometry::getStaticClassType();

    m_walkStack.clear();
    m_walkStack.push_back({target, tbMatrix<double>()});
    while (!m_walkStack.empty()) {
        WalkEntry entry = m_walkStack.back();
        m_walkStack.pop_back();
        tgNode* node = entry.node;
        // A node outside the mask hides its whole subtree.
        if (!node || !(node->getIsectMask() & mask)) continue;

        // A node's class type may be gone (a module shut down while its
        // nodes stay in the scene): what a node does to its children is
        // asked of the node itself, as the cull does, and the class test
        // below is the one that answers no for a node without a type.
        if (const tbMatrix<double>* local = node->getCullMatrix()) {
            // Row vectors: a child point p lands at p M_child M_parent, so the
            // node's own matrix acts before what its parents do.
            entry.localToWorld.preMultiply(*local);
        }
        if (node->isOfClassType(geometryType)) addInstance(static_cast<tgGeometry*>(node), entry.localToWorld, cache);
        // Children pushed last first, so they are visited in order.
        for (int i = node->getNumChildren() - 1; i >= 0; --i)
            m_walkStack.push_back({node->getChild(i), entry.localToWorld});
    }
}

void taIsectRequest::addJob(taIsector* isector, std::uint64_t ticket, bool publishAlways, taIsectBvhCache& cache) {
    m_jobs.emplace_back();
    taIsectJob& job = m_jobs.back();
    job.isector = isector;
    job.ticket = ticket;
    job.publishAlways = publishAlways;
    job.normalFacingStart = (isector->getMode() & taIsector::MODE_NORMAL_FACING_START) != 0;
    job.hasSegment = isector->getWorldSegment(&job.start, &job.end);
    for (int a = 0; a < 3 && job.hasSegment; ++a)
        job.hasSegment = std::isfinite(job.start[a]) && std::isfinite(job.end[a]);

    tgNode* target = isector->getTarget();
    if (!job.hasSegment || !target) return;
    const unsigned int mask = isector->getIsectMask();
    for (const Group& group : m_groups) {
        if (group.target == target && group.mask == mask) {
            job.firstInstance = group.first;
            job.numInstances = group.count;
            return;
        }
    }
    const std::uint32_t first = std::uint32_t(m_instances.size());
    collect(target, mask, cache);
    const std::uint32_t count = std::uint32_t(m_instances.size()) - first;
    m_groups.push_back({target, mask, first, count});
    job.firstInstance = first;
    job.numInstances = count;
}

namespace {
// Spreads the low 16 bits of v to the even bits of the result.
std::uint32_t spreadBits(std::uint32_t v) {
    v &= 0xFFFFu;
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}
// Below this many jobs the order of execution does not matter enough to sort.
constexpr std::size_t MIN_JOBS_TO_SORT = 256;
}  // namespace

void taIsectRequest::execute() {
    const double begin = tbTime::get();
    if (!m_builds.empty()) {
        for (taIsectBuild& build : m_builds) {
            build.bvh = taIsectBvh::build(build.vertices.data(), build.vertices.size(), build.indices.data(),
                                          build.indices.size());
            // The copies are not needed any more.
            std::vector<tbVec3<float>>().swap(build.vertices);
            std::vector<std::uint32_t>().swap(build.indices);
        }
        for (taIsectInstance& instance : m_instances)
            if (instance.build != taIsectInstance::NO_BUILD) instance.bvh = m_builds[instance.build].bvh;
    }
    if (m_jobs.size() < MIN_JOBS_TO_SORT) {
        for (taIsectJob& job : m_jobs) executeJob(job);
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
    std::sort(m_order.begin(), m_order.end());
    for (const std::uint64_t entry : m_order) executeJob(m_jobs[std::size_t(entry & 0xFFFFFFFFu)]);
    m_executeTime = tbTime::get() - begin;
}

void taIsectRequest::executeJob(taIsectJob& job) const {
    job.hit = false;
    if (!job.hasSegment) return;
    double best = 1.0;
    tbVec3<double> bestNormal;
    const taIsectInstance* bestInstance = nullptr;
    for (std::uint32_t i = 0; i < job.numInstances; ++i) {
        const taIsectInstance& instance = m_instances[job.firstInstance + i];
        if (!instance.bvh || !segmentMeetsBox(job.start, job.end, best, instance.worldMin, instance.worldMax)) continue;
        // An affine map keeps the fraction along the segment, so fractions
        // of different instances compare directly.
        const tbVec3<double> start = instance.worldToLocal.transformPoint(job.start);
        const tbVec3<double> end = instance.worldToLocal.transformPoint(job.end);
        const double origin[3] = {start[0], start[1], start[2]};
        const double direction[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
        tbVec3<double> normal;
        if (instance.bvh->intersect(origin, direction, &best, &normal)) {
            bestNormal = normal;
            bestInstance = &instance;
        }
    }
    if (!bestInstance) return;

    const tbVec3<double> along = job.end - job.start;
    // Normals go to the world with the inverse transpose: n_w = A n_l
    // where A is the linear part of world-to-local.
    const tbMatrix<double>& inv = bestInstance->worldToLocal;
    tbVec3<double> normal(inv(0, 0) * bestNormal[0] + inv(0, 1) * bestNormal[1] + inv(0, 2) * bestNormal[2],
                          inv(1, 0) * bestNormal[0] + inv(1, 1) * bestNormal[1] + inv(1, 2) * bestNormal[2],
                          inv(2, 0) * bestNormal[0] + inv(2, 1) * bestNormal[1] + inv(2, 2) * bestNormal[2]);
    // A mirroring place reverses the winding; keep the normal on the side
    // the triangle's corners turn counter-clockwise in the world.
    const double det = inv(0, 0) * (inv(1, 1) * inv(2, 2) - inv(1, 2) * inv(2, 1)) -
                       inv(0, 1) * (inv(1, 0) * inv(2, 2) - inv(1, 2) * inv(2, 0)) +
                       inv(0, 2) * (inv(1, 0) * inv(2, 1) - inv(1, 1) * inv(2, 0));
    if (det < 0.0) normal = -normal;
    normal.normalize();
    if (job.normalFacingStart && normal.dot(along) > 0.0) normal = -normal;

    job.hit = true;
    job.hitFraction = best;
    job.hitPoint = job.start + along * best;
    job.hitNormal = tbVec3<float>(normal);
}
