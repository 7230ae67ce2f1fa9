#include "host/app/taIsectorServiceAsynchronous.h"

#include <atomic>
#include <system_error>

#include "host/app/Implementation/taIsectRequest.h"
#include "host/base/tbNotify.h"

namespace {

// The holder of the default service. Its destructor, run when statics are
// destroyed, stops the worker before letting go, so that no thread is left
// running into the destruction of the process's statics even when someone
// else still holds a reference to the service.
// Set once the holder is destroyed; a plain atomic has no destructor, so it
// can still be read by code that runs later during static destruction.
std::atomic<bool> s_defaultHolderGone{false};

struct DefaultHolder {
    std::mutex lock;
    tbRefPtr<taIsectorServiceAsynchronous> service;
    ~DefaultHolder() {
        if (service) service->stop();
        service.reset();
        s_defaultHolderGone = true;
    }
};

DefaultHolder& defaultHolder() {
    static DefaultHolder holder;
    return holder;
}

}  // namespace

taIsectorServiceAsynchronous::taIsectorServiceAsynchronous() : m_request(new taIsectRequest) {
    try {
        m_worker = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        // No thread to be had: work as a stopped service (computed on the
        // calling thread, still published a frame later).
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "cannot start the intersection worker thread: %s", error.what());
    }
}

taIsectorServiceAsynchronous::~taIsectorServiceAsynchronous() {
    stop();
    // The request releases its references here, on the thread that let go of the service.
}

tbClassType* taIsectorServiceAsynchronous::getStaticClassType() {
    static tbClassType* type = new tbClassType("taIsectorServiceAsynchronous", taIsectorService::getStaticClassType(),
                                               tbFunctorR<tbBase*>(), false, false);
    return type;
}
tbClassType* taIsectorServiceAsynchronous::getClassType() const { return getStaticClassType(); }

taIsectorServiceAsynchronous* taIsectorServiceAsynchronous::obtainDefault() {
    if (s_defaultHolderGone) return nullptr;  // asked for during process exit
    DefaultHolder& holder = defaultHolder();
    std::lock_guard<std::mutex> guard(holder.lock);
    if (!holder.service) {
        holder.service = new taIsectorServiceAsynchronous;
        if (holder.service) holder.service->setName("default");
    }
    return holder.service.get();
}

void taIsectorServiceAsynchronous::shutdownDefault() {
    if (s_defaultHolderGone) return;
    DefaultHolder& holder = defaultHolder();
    tbRefPtr<taIsectorServiceAsynchronous> service;
    {
        std::lock_guard<std::mutex> guard(holder.lock);
        service = holder.service;
        holder.service.reset();
    }
    // Stopped and released outside the holder's lock: the service's
    // destruction may release isectors whose destructors could ask for the
    // default service again.
    if (service) service->stop();
}

bool taIsectorServiceAsynchronous::hasDefault() {
    if (s_defaultHolderGone) return false;
    DefaultHolder& holder = defaultHolder();
    std::lock_guard<std::mutex> guard(holder.lock);
    return bool(holder.service);
}

void taIsectorServiceAsynchronous::run() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_quit || m_state == STATE_PENDING; });
        // Work handed over before the stop is still done, so a stop never
        // leaves a request half-way.
        if (m_state != STATE_PENDING) break;
        m_state = STATE_RUNNING;
        guard.unlock();
        // The request is the worker's alone until it reports STATE_DONE.
        // Memory running out here drops this request (reported by the
        // service once) instead of ending the process: the worker goes on.
        const bool executed = tryExecuteRequest(*m_request);
        guard.lock();
        m_requestExecuted = executed;
        m_state = STATE_DONE;
        m_finished.notify_all();
    }
}

void taIsectorServiceAsynchronous::frameBegin() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Still computing: publish nothing and give no new work this frame.
        if (m_state == STATE_PENDING || m_state == STATE_RUNNING) return;
    }
    // IDLE or DONE: only this thread moves the state out of these two, so
    // the worker does not touch the request now.
    publishIfDone();
    if (!tryBuildRequest(*m_request) || m_request->empty()) return;
    if (!m_worker.joinable()) {
        // Stopped: compute here, still published by the next frameBegin.
        const bool executed = tryExecuteRequest(*m_request);
        std::lock_guard<std::mutex> guard(m_lock);
        m_requestExecuted = executed;
        m_state = STATE_DONE;
        return;
    }
    setState(STATE_PENDING);
    m_wake.notify_one();
}

void taIsectorServiceAsynchronous::compute() {
    waitIdle();
    publishIfDone();
    taIsectorService::compute();
}

void taIsectorServiceAsynchronous::publishIfDone() {
    State state;
    bool executed;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        state = m_state;
        executed = m_requestExecuted;
    }
    if (state != STATE_DONE) return;
    if (executed)
        publishRequest(*m_request);
    else
        dropRequest(*m_request);
    setState(STATE_IDLE);
}

void taIsectorServiceAsynchronous::setState(State state) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_state = state;
}

void taIsectorServiceAsynchronous::waitIdle() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_finished.wait(guard, [this] { return m_state != STATE_PENDING && m_state != STATE_RUNNING; });
}

bool taIsectorServiceAsynchronous::isBusy() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state == STATE_PENDING || m_state == STATE_RUNNING;
}

void taIsectorServiceAsynchronous::stop() {
    if (!m_worker.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_quit = true;
    }
    m_wake.notify_one();
    m_worker.join();
}
