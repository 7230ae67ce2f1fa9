#pragma once

#include <cstdint>
#include <vector>

#include "host/app/Implementation/taIsectScene.h"
#include "host/app/taIsector.h"
#include "host/base/tbMatrix.h"
#include "host/scene/tgGeometry.h"

// One placed geometry found by a walk: its mesh, the matrices of its place
// and the ray-mask bits of the target's isector masks that see it.
struct taIsectPlacement {
    taIsectMesh* mesh = nullptr;
    tbMatrix<double> localToWorld;
    tbMatrix<double> worldToLocal;
    unsigned int visibility = 0;
};

// One segment to test and, once executed, its result.
struct taIsectJob {
    static constexpr std::uint32_t NO_TARGET = 0xFFFFFFFFu;
    tbRefPtr<taIsector> isector;
    std::uint64_t ticket = 0;    // the service's membership ticket at snapshot time
    bool publishAlways = false;  // computed once: publish even though no longer held
    bool normalFacingStart = false;
    bool hasSegment = false;
    tbVec3<double> start;
    tbVec3<double> end;
    std::uint32_t target = NO_TARGET;  // the request's target (and mask set) it is tested against
    unsigned int rayMask = 0;          // the bit of its isector mask in that target's mask set

    // Between the trace and the refinement: the placement and triangle hit
    // and Embree's single-precision fraction.
    const struct taIsectPlacement* tracedPlacement = nullptr;
    std::uint32_t tracedTriangle = 0;
    float tracedFraction = 0.0f;

    bool hit = false;
    tbVec3<double> hitPoint;
    tbVec3<float> hitNormal;
    double hitFraction = 0.0;
};

// A frame's worth of intersection work: a snapshot of the segments, of the
// placed geometry under their targets and of the geometry arrays that changed,
// then the results. Made and published on the application thread; execute()
// reads only the snapshot and the service's intersection scene (never a
// scene node or an isector) and may run on a worker thread.
class taIsectRequest {
public:
    taIsectRequest();
    ~taIsectRequest();
    taIsectRequest(const taIsectRequest&) = delete;
    taIsectRequest& operator=(const taIsectRequest&) = delete;

    // Releases every reference and buffer and empties the lists, keeping
    // their memory. Application thread (or the one destroying the service).
    void clear();
    // Starts a snapshot against a service's scene (after clear()).
    void begin(taIsectScene* scene);
    // Snapshots an isector's segment and notes its target and mask.
    void addJob(taIsector* isector, std::uint64_t ticket, bool publishAlways);
    // Walks every target once, collecting its placements, and copies the
    // arrays of geometries met for the first time or changed. Throws
    // std::bad_alloc or taIsectError when memory runs out or Embree fails.
    void finishSnapshot();
    // Builds the changed meshes, brings the top-level scenes up to the
    // snapshot's placements and tests every job's segment. Runs on any one
    // thread while the application thread leaves the scene alone. Throws
    // taIsectError when Embree fails (the request then publishes nothing).
    void execute();
    // Records in the scene the meshes execute() built (application thread).
    void publishBuilds();
    // Most threads execute() traces with (at least 1).
    void setMaxThreads(unsigned int threads) { m_maxThreads = threads ? threads : 1; }
    std::size_t getNumUploads() const { return m_uploads.size(); }

    std::vector<taIsectJob>& getJobs() { return m_jobs; }
    const std::vector<taIsectJob>& getJobs() const { return m_jobs; }
    std::size_t getNumPlacements() const { return m_placements.size(); }
    bool empty() const { return m_jobs.empty(); }
    // Seconds the last execute() took.
    double getExecuteTime() const { return m_executeTime; }

private:
    // Most masks one top-level scene tells apart: one ray-mask bit each.
    static constexpr unsigned int MAX_MASKS = 32;
    struct Target {
        tgNode* node;  // walked while the snapshot is made, never on execute
        unsigned int maskSet;
        unsigned int masks[MAX_MASKS];
        unsigned int numMasks;
        taIsectTop* top;
        std::uint32_t firstPlacement;
        std::uint32_t numPlacements;
    };
    struct WalkEntry {
        tgNode* node;
        tbMatrix<double> localToWorld;
        unsigned int visibility;
    };

    // Walks a target graph and appends its placements.
    void collect(Target& target);
    // Appends a placement of a geometry (nothing for a singular matrix).
    void addPlacement(tgGeometry* geometry, const tbMatrix<double>& localToWorld, unsigned int visibility);
    // Brings a target's top-level scene up to its placements and commits it.
    void updateTop(RTCDevice device, const Target& target);
    // Tests the jobs of m_order[first, last) in that order.
    void executeRun(std::size_t first, std::size_t last);
    // Traces one job's segment: notes the triangle hit (if any) and starts
    // fetching its corners.
    void traceJob(taIsectJob& job) const;
    // The same for a target traced straight through its one placement's mesh.
    static void traceDirect(taIsectJob& job, const taIsectPlacement& placement);
    // Works out and stores the traced job's hit (nothing without one).
    static void refineJob(taIsectJob& job);

    taIsectScene* m_scene = nullptr;
    std::vector<taIsectJob> m_jobs;
    std::vector<Target> m_targets;
    std::vector<taIsectPlacement> m_placements;
    std::vector<taIsectUpload> m_uploads;
    std::vector<WalkEntry> m_walkStack;
    std::vector<std::uint64_t> m_order;  // execution order of the jobs: curve key, index
    std::vector<std::uint64_t> m_orderScratch;
    double m_executeTime = 0.0;
    unsigned int m_maxThreads = 4;
};
