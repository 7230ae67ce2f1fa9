#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "host/app/taIsectorService.h"

// An intersection service that computes on a worker thread. frameBegin(), on
// the application thread at the start of a frame, first publishes the results
// of the previous request to its isectors, then snapshots the held isectors'
// current segments, the placements (meshes and matrices) under their targets
// and copies of the geometry arrays that changed, and hands the snapshot to
// the worker, which builds what changed and tests it while the application
// goes on. So the hits an isector holds belong to the
// placement it had one frame before (more when the worker falls behind: a
// frameBegin that finds the worker still busy publishes and submits nothing).
//
// The worker reads only the snapshot and the service's Embree scenes, never
// a scene node or an isector; the application thread leaves those scenes
// alone while the worker runs.
// The snapshot keeps references on its isectors, so removing an isector or
// dropping the last other reference to it while it is in flight is safe.
//
// Memory running out or an Embree failure on the worker drops that frame's
// request (see getNumDroppedComputations); the worker goes on with the next one.
//
// Threading: every method but waitIdle(), isBusy() and
// getNumDroppedComputations() is for the application thread.
class taIsectorServiceAsynchronous : public taIsectorService {
public:
    // Starts the worker thread (when the system refuses one: a level-5
    // message, and the service works as a stopped one).
    taIsectorServiceAsynchronous();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // The default service: made (with its worker) on first use and held by a
    // static holder. After shutdownDefault() the next call makes a new one;
    // once the holder itself is destroyed (process exit) it returns null.
    static taIsectorServiceAsynchronous* obtainDefault();
    // Stops the default service's worker and releases the holder's reference.
    // Call before exit; the holder does the same when statics are destroyed.
    static void shutdownDefault();
    // True while the holder holds a default service.
    static bool hasDefault();

    // Publishes the previous request's results, then submits a new snapshot.
    void frameBegin() override;
    // Waits for the request in flight, publishes it, then computes every held
    // isector synchronously.
    void compute() override;
    // Blocks until the worker has finished the request in flight (if any).
    // Results are published by the next frameBegin().
    void waitIdle() override;
    // True while a submitted request is not finished.
    bool isBusy() const;
    // Stops the worker after it has finished what it was given (joins it).
    // Later frames run each request on the calling thread, still published a
    // frame later. Safe to call more than once.
    void stop();
    // True while the worker thread runs (false after stop(), or when none could start).
    bool isRunning() const { return m_worker.joinable(); }

protected:
    ~taIsectorServiceAsynchronous() override;

private:
    enum State { STATE_IDLE, STATE_PENDING, STATE_RUNNING, STATE_DONE };
    void run();
    // Publishes the request when the worker has finished it (application thread).
    void publishIfDone();
    void setState(State state);

    std::unique_ptr<taIsectRequest> m_request;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    State m_state = STATE_IDLE;
    bool m_requestExecuted = false;  // with STATE_DONE: false when memory ran out (nothing to publish)
    bool m_quit = false;
    std::thread m_worker;
};
