#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "host/app/Implementation/taIsectBvh.h"
#include "host/app/taIsector.h"
#include "host/base/tbMatrix.h"
#include "host/scene/tgGeometry.h"

// Hierarchies of the geometries a service has met, keyed by the geometry
// node. Each entry keeps a reference on its node, so a key can never stand
// for a deleted (and reused) address, and on its hierarchy. An entry is
// rebuilt when the geometry's version changes and dropped when no walk has
// met it for getMaxAge() passes. Application thread only.
class taIsectBvhCache {
public:
    taIsectBvhCache();
    ~taIsectBvhCache();
    taIsectBvhCache(const taIsectBvhCache&) = delete;
    taIsectBvhCache& operator=(const taIsectBvhCache&) = delete;

    // Starts a pass (one computation of a service); drops entries not met
    // during the last getMaxAge() passes.
    void beginPass();
    // The hierarchy of a geometry for the current pass, built or rebuilt as
    // needed; null for a geometry without triangles.
    const taIsectBvh* obtain(tgGeometry* geometry);
    // Marks a geometry as met in this pass (its entry keeps a reference on
    // the node from now on). True, with *bvh set (null: no triangles), when
    // the cached hierarchy matches the geometry's version; false when it has
    // to be (re)built.
    bool lookup(tgGeometry* geometry, const taIsectBvh** bvh);
    // Stores a hierarchy built elsewhere for a geometry at a version. Ignored
    // when the entry has gone meanwhile.
    void adopt(const tgGeometry* geometry, std::uint32_t version, const taIsectBvh* bvh);

    std::size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }
    // Passes an unused entry survives (at least 1).
    void setMaxAge(unsigned int passes) { m_maxAge = passes ? passes : 1; }
    unsigned int getMaxAge() const { return m_maxAge; }
    // Number of hierarchies built so far (for diagnostics and tests).
    std::uint64_t getNumBuilds() const { return m_numBuilds; }

private:
    struct Entry {
        tbRefPtr<tgGeometry> geometry;
        std::uint32_t version = 0;
        tbRefPtr<const taIsectBvh> bvh;
        bool built = false;
        std::uint64_t lastPass = 0;
    };
    std::unordered_map<const tgGeometry*, Entry> m_entries;
    std::uint64_t m_pass = 0;
    unsigned int m_maxAge = 64;
    std::uint64_t m_numBuilds = 0;
};

// One placed geometry found by a walk: its hierarchy, the world-to-local
// matrix of its place and a world box around it (padded a little), which
// lets a segment skip the instance without being transformed.
struct taIsectInstance {
    static constexpr std::uint32_t NO_BUILD = 0xFFFFFFFFu;
    tbRefPtr<const taIsectBvh> bvh;     // null while waiting for its build, or no triangles
    std::uint32_t build = NO_BUILD;  // the request's build that makes bvh
    tbMatrix<double> worldToLocal;
    double worldMin[3];
    double worldMax[3];
};

// A hierarchy to build with the request's tests: copies of the geometry's
// arrays (the worker never reads the node) and, once executed, the result.
struct taIsectBuild {
    const tgGeometry* geometry = nullptr;  // the cache key, compared only
    std::uint32_t version = 0;
    std::vector<tbVec3<float>> vertices;
    std::vector<std::uint32_t> indices;
    tbRefPtr<const taIsectBvh> bvh;
};

// One segment to test and, once executed, its result.
struct taIsectJob {
    tbRefPtr<taIsector> isector;
    std::uint64_t ticket = 0;    // the service's membership ticket at snapshot time
    bool publishAlways = false;  // computed once: publish even though no longer held
    bool normalFacingStart = false;
    bool hasSegment = false;
    tbVec3<double> start;
    tbVec3<double> end;
    std::uint32_t firstInstance = 0;
    std::uint32_t numInstances = 0;

    bool hit = false;
    tbVec3<double> hitPoint;
    tbVec3<float> hitNormal;
    double hitFraction = 0.0;
};

// A frame's worth of intersection work: snapshot of the segments and of the
// instances they are tested against, then the results. Made and published on
// the application thread; execute() reads only what the snapshot holds
// (never a scene node or an isector) and may run on a worker thread.
class taIsectRequest {
public:
    taIsectRequest();
    ~taIsectRequest();
    taIsectRequest(const taIsectRequest&) = delete;
    taIsectRequest& operator=(const taIsectRequest&) = delete;

    // Releases every reference and empties the lists, keeping their memory.
    void clear();
    // Snapshots an isector's segment and the instances under its target
    // (walked once per distinct target and mask within the request).
    void addJob(taIsector* isector, std::uint64_t ticket, bool publishAlways, taIsectBvhCache& cache);
    // Tests every job's segment against its instances, after building the
    // hierarchies the snapshot deferred. Thread-safe against everything but
    // another call on the same request. The only references it takes are on
    // the hierarchies it builds itself.
    void execute();
    // With true, hierarchies a snapshot needs are built by execute() from
    // copies of the arrays instead of at once; publishBuilds() hands them to
    // the cache. Default false.
    void setDeferBuilds(bool defer) { m_deferBuilds = defer; }
    // Stores the hierarchies execute() built in the cache (application thread).
    void publishBuilds(taIsectBvhCache& cache);
    std::size_t getNumBuilds() const { return m_builds.size(); }

    std::vector<taIsectJob>& getJobs() { return m_jobs; }
    const std::vector<taIsectJob>& getJobs() const { return m_jobs; }
    std::size_t getNumInstances() const { return m_instances.size(); }
    bool empty() const { return m_jobs.empty(); }
    // Seconds the last execute() took.
    double getExecuteTime() const { return m_executeTime; }

private:
    // Tests one job's segment against its instances and stores the result.
    void executeJob(taIsectJob& job) const;
    // Appends an instance of a geometry placed by a matrix (nothing for a
    // singular matrix or a geometry without triangles).
    void addInstance(tgGeometry* geometry, const tbMatrix<double>& localToWorld, taIsectBvhCache& cache);
    // Walks a target graph and appends its instances.
    void collect(tgNode* target, unsigned int mask, taIsectBvhCache& cache);

    struct Group {
        const tgNode* target;  // compared only, never followed
        unsigned int mask;
        std::uint32_t first;
        std::uint32_t count;
    };
    struct WalkEntry {
        tgNode* node;
        tbMatrix<double> localToWorld;
    };

    std::vector<taIsectInstance> m_instances;
    std::vector<taIsectBuild> m_builds;
    bool m_deferBuilds = false;
    std::vector<taIsectJob> m_jobs;
    std::vector<Group> m_groups;
    std::vector<WalkEntry> m_walkStack;
    std::vector<std::uint64_t> m_order;  // execution order of the jobs: curve key, index
    double m_executeTime = 0.0;
};
