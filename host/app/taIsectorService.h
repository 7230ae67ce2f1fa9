#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "host/app/taIsector.h"
#include "host/base/tbBase.h"

class taIsectRequest;
class taIsectScene;

// Computes the hits of the isectors it holds against their targets'
// geometry. This service computes synchronously: compute() (or frameBegin())
// tests every held segment at once and stores the results in the isectors.
//
// The tests run on Embree: each geometry met gets a cached hierarchy (a
// bottom-level Embree scene), rebuilt when its geometry version changes and
// forgotten when no computation has met it for a while (getBvhCacheMaxAge
// computations); each target gets a top-level scene with an instance for
// every place its geometry is put, updated when a placement changes (a
// target whose geometry is put in one place only is traced straight through
// that geometry's hierarchy).
//
// Threading: every method is for the application thread.
class taIsectorService : public tbBase {
public:
    // Service modes of push_back_isector.
    enum Mode {
        MODE_ONCE = 1,        // computed by the next computation, then let go
        MODE_EVERY_FRAME = 2  // computed by every computation until removed
    };

    taIsectorService();
    taIsectorService(const taIsectorService&) = delete;
    taIsectorService& operator=(const taIsectorService&) = delete;

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // Holds an isector (taking a reference) in a mode. An isector already held
    // is left as it is (its mode too). The caller keeps its own reference for
    // as long as it wants results (see setReleaseUnreferenced). Returns 1, or
    // -32767 for a null isector or an unknown mode.
    int push_back_isector(taIsector* isector, int mode);
    // Lets go of a held isector (releasing the reference); its last results
    // stay in it. Returns 1, or -32767 when it was not held.
    int removeIsector(taIsector* isector);
    // Lets go of every isector.
    void removeAllIsectors();
    // Number of isectors held.
    std::size_t size() const { return m_held.size() - m_holes; }
    // True when the isector is held.
    bool contains(const taIsector* isector) const { return m_tickets.count(isector) != 0; }
    // The held isector at a position (in the order they were added), or null.
    taIsector* getIsector(std::size_t index) const;

    // With true (the default), a computation first lets go of every isector
    // whose only reference is this service's: nobody can read its results.
    // With false such isectors are computed until removed.
    void setReleaseUnreferenced(bool release) { m_releaseUnreferenced = release; }
    bool getReleaseUnreferenced() const { return m_releaseUnreferenced; }

    // Computes every held isector now and stores the results in them.
    virtual void compute();
    // The frame loop's call at the start of each frame; here the same as compute().
    virtual void frameBegin();
    // Calls frameBegin() on every live service (the frame loop's single call).
    static void frameBeginAll();
    // Blocks until the computation given to this service is finished; its
    // results are published by the next frameBegin(). A synchronous service
    // has finished within frameBegin(), so here it returns at once.
    virtual void waitIdle() {}
    // Waits for the intersection work of the current frame: waitIdle() on
    // every live service. Called after taFrameLoop::runFrame(), it makes the
    // hits of this frame's placements arrive at the next frame however busy
    // the machine is, as on one that keeps up: what an application that
    // renders simulated time (images, tests) needs. Application thread.
    static void waitIdleAll();

    // Most threads a computation traces its segments with (default 4, at
    // least 1): requests of 8,192 segments or more are split over Embree's
    // thread pool, at least 4,096 segments a thread; 1 keeps them on the
    // computing thread (the worker, or the caller of compute()).
    void setMaxTraceThreads(unsigned int threads) { m_maxTraceThreads = threads ? threads : 1; }
    unsigned int getMaxTraceThreads() const { return m_maxTraceThreads; }

    // Computations an unused hierarchy survives in the cache (default 64).
    void setBvhCacheMaxAge(unsigned int computations);
    unsigned int getBvhCacheMaxAge() const;
    // Number of geometries with a cached hierarchy, and of hierarchies built.
    std::size_t getBvhCacheSize() const;
    std::uint64_t getNumBvhBuilds() const;
    // Segments of the last published computation and the seconds its tests took.
    std::size_t getLastNumSegments() const { return m_lastNumSegments; }
    double getLastComputeTime() const { return m_lastComputeTime; }
    // Computations dropped because memory ran out while they were made or
    // executed, or Embree failed (no device could be made, an error while
    // building): their isectors keep their previous results, and the next
    // computation tries again. The first one of a service is reported at
    // level 5. Any thread may ask.
    std::uint64_t getNumDroppedComputations() const { return m_numDropped.load(); }

protected:
    ~taIsectorService() override;

    // Starts a cache pass and fills request with a snapshot of every held
    // isector; MODE_ONCE isectors leave the held list (the request keeps them).
    void buildRequest(taIsectRequest& request);
    // Stores the results of an executed request in the isectors that are
    // still held (or were computed once), then empties the request.
    void publishRequest(taIsectRequest& request);
    // buildRequest, but false when memory ran out or Embree failed; the
    // request is then emptied and the computation counted as dropped.
    // Application thread.
    bool tryBuildRequest(taIsectRequest& request);
    // The request's execute(), but false when memory ran out or Embree
    // failed (the computation is counted as dropped). Any thread; the
    // request then still holds its references, which dropRequest() lets go of.
    bool tryExecuteRequest(taIsectRequest& request);
    // Empties a request that could not be executed, publishing nothing.
    // Application thread.
    void dropRequest(taIsectRequest& request);

private:
    struct Held {
        tbRefPtr<taIsector> isector;
        int mode;
        std::uint64_t ticket;
    };
    // In the order the isectors were added, which is ticket order. A removed
    // isector leaves a hole (no isector) until compact(), so that removing
    // many one by one does not shift the rest each time.
    mutable std::vector<Held> m_held;
    mutable std::size_t m_holes = 0;
    // Closes the holes, keeping the order.
    void compact() const;
    // Membership ticket per held isector (for contains and removeIsector).
    // Results of a request are published only to isectors that still hold
    // the ticket the snapshot saw (found by walking the held list, which is in
    // ticket order), so an isector removed (or removed and added again)
    // meanwhile is left alone.
    std::unordered_map<const taIsector*, std::uint64_t> m_tickets;
    std::uint64_t m_nextTicket = 1;
    std::unique_ptr<taIsectScene> m_scene;
    std::unique_ptr<taIsectRequest> m_syncRequest;
    bool m_releaseUnreferenced = true;
    unsigned int m_maxTraceThreads = 4;
    std::size_t m_lastNumSegments = 0;
    double m_lastComputeTime = 0.0;
    // Counts a dropped computation and reports the first one with its reason.
    void countDropped(const char* reason);
    std::atomic<std::uint64_t> m_numDropped{0};
};
