#include "host/app/taFrameLoop.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "host/app/taEnv.h"
#include "host/app/taIsectorService.h"
#include "host/app/taKernel.h"
#include "host/app/taObserver.h"
#include "host/app/taPositionable.h"
#include "host/base/tbFrameDataBase.h"
#include "host/base/tbNotify.h"
#include "host/base/tbTime.h"
#include "host/render/tdGLContext.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgCullRecordFactory.h"
#include "host/scene/tgThread.h"
#include "host/scene/tgWindow.h"

namespace {
// The light of a channel's environment, taken at the sync point on the
// application thread: ambient (0-3), diffuse (4-7), direction (8-11).
void captureEnvironmentLight(const tgChannel* channel, tgChannel::FrameSetup* setup, void*) {
    const taEnv* env = taEnv::findForChannel(channel);
    if (!env) return;
    env->getLightValues(&setup->values[0], &setup->values[4], &setup->values[8]);
    setup->valid = true;
}

// Each channel draws with the light of the environment its observer carries.
// A channel the frame loop culls has the light of its frame; one that an
// application draws by itself looks its environment up.
void applyEnvironmentLighting(const tgChannel* channel, tdDrawContext*, void*) {
    if (const tgChannel::FrameSetup* setup = channel->getFrameSetup()) {
        if (setup->valid) taEnv::applyLightValues(&setup->values[0], &setup->values[4], &setup->values[8], channel);
        return;
    }
    if (const taEnv* env = taEnv::findForChannel(channel)) env->applyLighting(channel);
}

constexpr const char* kThreadingNames[] = {"single", "pipelined"};
}  // namespace

// ---------------------------------------------------------------------------
// The frames in flight and the threads that cull and draw them.

struct taFrameLoop::Pipeline {
    struct WindowPlan {
        tgWindow* window;  // referenced while the frame is in flight
        bool open;
        int firstChannel;
        int numChannels;
    };
    struct ChannelPlan {
        tgChannel* channel;  // referenced while the frame is in flight
        bool drawn;          // its window is open: the draw recycles it
    };
    struct Frame {
        int number = 0;
        int slot = 1;
        std::vector<WindowPlan> windows;
        std::vector<ChannelPlan> channels;
        int cullsLeft = 0;
        int drawsLeft = 0;
        bool released = true;  // its references are given back
        double cullStart = 0.0, cullEnd = 0.0, drawStart = 0.0, drawEnd = 0.0;
        bool culledAny = false, drawnAny = false;
    };
    // A cull thread (object: its channel) or a draw thread (its window). It
    // holds a reference on its object for its life, released by the
    // application thread once the thread has ended.
    struct Worker {
        tbBase* object = nullptr;
        bool draws = false;
        int next = 0;         // the next frame it works on
        int leaveAt = 0;      // the first frame without its object (0: none yet)
        bool exited = false;  // the thread has ended (join it)
        bool contextHeld = false;
        std::thread thread;
    };

    mutable std::mutex mutex;
    std::condition_variable changed;
    int slots = 1;
    std::vector<Frame> frames;
    int synced = 0;    // frames up to this one have their plan (their culls may run)
    int culled = 0;    // frames up to this one are culled everywhere
    int complete = 0;  // frames up to this one are drawn everywhere
    bool threaded = false;
    bool stopping = false;
    std::vector<Worker*> workers;
    WindowDrawnHook drawnHook = nullptr;
    void* drawnUser = nullptr;
    StageTimes times;

    Frame& frame(int number) { return frames[std::size_t(number % slots)]; }

    // Moves the culled and complete marks over the frames whose stages have
    // all ended, recording their stage times. Under the lock.
    void advance() {
        while (culled < synced && frame(culled + 1).cullsLeft == 0) ++culled;
        while (complete < culled && frame(complete + 1).drawsLeft == 0) {
            Frame& done = frame(++complete);
            if (done.culledAny) times.cull.record(done.cullEnd - done.cullStart);
            if (done.drawnAny) times.draw.record(done.drawEnd - done.drawStart);
        }
    }

    // Whether every thread has moved past frame number (or ended), so that
    // none reads its plan any more. Under the lock.
    bool passed(int number) const {
        for (const Worker* w : workers)
            if (!w->exited && w->next <= number) return false;
        return true;
    }

    // Waits until frame number is drawn and no thread reads its plan. Its
    // slot (plan, channel copies, bins, frame values) may then be reused.
    void waitFree(int number) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return complete >= number && passed(number); });
    }

    // Releases the references of every drawn frame that no thread reads any
    // more. Application thread; the references are dropped without the lock
    // (a release may destroy a window or a channel).
    void retire() {
        for (Frame& f : frames) {
            std::vector<WindowPlan> windowsHeld;
            std::vector<ChannelPlan> channelsHeld;
            {
                std::lock_guard<std::mutex> guard(mutex);
                if (f.released || f.number > complete || !passed(f.number)) continue;
                f.released = true;
                // Swapped out and back below, so the vectors keep their memory.
                windowsHeld.swap(f.windows);
                channelsHeld.swap(f.channels);
            }
            for (WindowPlan& w : windowsHeld) w.window->unref();
            for (ChannelPlan& c : channelsHeld) c.channel->unref();
            windowsHeld.clear();
            channelsHeld.clear();
            std::lock_guard<std::mutex> guard(mutex);
            f.windows.swap(windowsHeld);
            f.channels.swap(channelsHeld);
        }
    }

    // Joins the threads that have ended and releases their objects.
    // Application thread, without the lock.
    void joinExited() {
        std::vector<Worker*> ended;
        {
            std::lock_guard<std::mutex> guard(mutex);
            auto keep = std::stable_partition(workers.begin(), workers.end(), [](Worker* w) { return !w->exited; });
            ended.assign(keep, workers.end());
            workers.erase(keep, workers.end());
        }
        for (Worker* w : ended) {
            w->thread.join();
            w->object->unref();
            delete w;
        }
    }

    // A frame's cull of one channel, and its recycle when nothing draws it.
    void cullChannel(Frame& f, const ChannelPlan& plan) {
        tgThread::setFrameNumber(f.number);
        tgThread::setStage(tgThread::STAGE_CULL, f.slot);
        const double start = tbTime::get();
        try {
            plan.channel->cull();
            if (!plan.drawn) plan.channel->recycle();
        } catch (const std::bad_alloc&) {
            tbNotify::print(6, plan.channel->getClassType(), "out of memory while culling channel '%s' in frame %d",
                            plan.channel->getNameOrEmpty(), f.number);
        }
        const double end = tbTime::get();
        tgThread::setStage(tgThread::STAGE_NONE, 0);
        std::lock_guard<std::mutex> guard(mutex);
        if (!f.culledAny || start < f.cullStart) f.cullStart = start;
        if (!f.culledAny || end > f.cullEnd) f.cullEnd = end;
        f.culledAny = true;
        --f.cullsLeft;
        advance();
        changed.notify_all();
    }

    // A frame's draw of one open window: its channels, their recycle, the
    // window's finish and the drawn hook.
    void drawWindow(Frame& f, const WindowPlan& plan, bool& contextHeld) {
        tgThread::setFrameNumber(f.number);
        tgThread::setStage(tgThread::STAGE_DRAW, f.slot);
        const double start = tbTime::get();
        tgWindow* window = plan.window;
        // Windows of one pipe are drawn one at a time (see
        // tdGLContext::getPipeLock); windows of two pipes at once.
        std::unique_lock<std::recursive_mutex> pipeGuard = tdGLContext::lockPipe(window->getPipe());
        // Current already after the first frame (the call then only takes a
        // size the window system gave an on-screen window meanwhile).
        contextHeld = window->makeCurrent();
        try {
            for (int i = 0; i < plan.numChannels; ++i) {
                tgChannel* channel = f.channels[std::size_t(plan.firstChannel + i)].channel;
                if (contextHeld) channel->draw(window->getDrawContext());
                channel->recycle();
            }
            if (contextHeld) {
                window->swapBuffers();
                if (drawnHook) drawnHook(window, f.number, drawnUser);
            }
        } catch (const std::bad_alloc&) {
            tbNotify::print(6, window->getClassType(), "out of memory while drawing window '%s' in frame %d",
                            window->getNameOrEmpty(), f.number);
        }
        pipeGuard.unlock();
        const double end = tbTime::get();
        tgThread::setStage(tgThread::STAGE_NONE, 0);
        std::lock_guard<std::mutex> guard(mutex);
        if (!f.drawnAny || start < f.drawStart) f.drawStart = start;
        if (!f.drawnAny || end > f.drawEnd) f.drawEnd = end;
        f.drawnAny = true;
        --f.drawsLeft;
        advance();
        changed.notify_all();
    }

    const ChannelPlan* findChannel(const Frame& f, const tbBase* channel) const {
        for (const ChannelPlan& c : f.channels)
            if (c.channel == channel) return &c;
        return nullptr;
    }
    const WindowPlan* findWindow(const Frame& f, const tbBase* window) const {
        for (const WindowPlan& w : f.windows)
            if (w.window == window) return &w;
        return nullptr;
    }

    // A cull thread: culls its channel in every frame that lists it, and
    // ends at the first frame that does not (or when the loop stops).
    void runCull(Worker* w) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return synced >= w->next || stopping; });
            if (synced < w->next) break;
            Frame& f = frame(w->next);
            const ChannelPlan* plan = findChannel(f, w->object);
            if (!plan) break;
            const ChannelPlan copy = *plan;
            lock.unlock();
            cullChannel(f, copy);
            lock.lock();
            ++w->next;
            changed.notify_all();  // the frame's plan is free of this thread
        }
        w->exited = true;
        changed.notify_all();
    }

    // A draw thread: draws its window in every frame that lists it once that
    // frame is culled and the one before is drawn everywhere; ends at the
    // first frame that does not list it (or when the loop stops), leaving
    // its context first.
    void runDraw(Worker* w) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] {
                if (synced < w->next) return stopping;
                const WindowPlan* plan = findWindow(frame(w->next), w->object);
                return !plan || !plan->open || (culled >= w->next && complete >= w->next - 1);
            });
            if (synced < w->next) break;
            Frame& f = frame(w->next);
            const WindowPlan* plan = findWindow(f, w->object);
            if (!plan) break;
            if (plan->open) {
                const WindowPlan copy = *plan;
                lock.unlock();
                drawWindow(f, copy, w->contextHeld);
                lock.lock();
            }
            ++w->next;
            changed.notify_all();  // the frame's plan is free of this thread
        }
        lock.unlock();
        if (w->contextHeld) static_cast<tgWindow*>(w->object)->releaseCurrent();
        w->contextHeld = false;
        lock.lock();
        w->exited = true;
        changed.notify_all();
    }

    // Makes sure every channel and open window of frame f has its thread,
    // and tells the threads of objects f does not list that their work ends
    // there. Application thread, at the sync point, before f is released.
    void placeWorkers(const Frame& f) {
        joinExited();
        auto needs = [&](Worker* w) {
            return w->draws ? findWindow(f, w->object) != nullptr : findChannel(f, w->object) != nullptr;
        };
        std::unique_lock<std::mutex> lock(mutex);
        for (Worker* w : workers)
            if (!w->leaveAt && !needs(w)) w->leaveAt = f.number;
        auto start = [&](tbBase* object, bool draws) {
            for (;;) {
                Worker* found = nullptr;
                for (Worker* w : workers)
                    if (w->object == object) found = w;
                if (!found) break;
                if (!found->leaveAt) return;  // it works on, this frame too
                // Its thread ends at an earlier frame: wait for it, so that
                // one thread at a time works on a channel or holds a context.
                changed.wait(lock, [&] { return found->exited; });
                lock.unlock();
                joinExited();
                lock.lock();
            }
            Worker* w = new Worker;
            w->object = object;
            w->draws = draws;
            w->next = f.number;
            object->ref();
            workers.push_back(w);
            w->thread = std::thread([this, w] { w->draws ? runDraw(w) : runCull(w); });
        };
        for (const ChannelPlan& c : f.channels) start(c.channel, false);
        for (const WindowPlan& win : f.windows)
            if (win.open) start(win.window, true);
    }

    // Ends every thread (after a drain). Application thread.
    void stopWorkers() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            stopping = true;
            changed.notify_all();
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] {
                for (Worker* w : workers)
                    if (!w->exited) return false;
                return true;
            });
        }
        joinExited();
        std::lock_guard<std::mutex> guard(mutex);
        stopping = false;
        threaded = false;
    }
};

// ---------------------------------------------------------------------------

void taFrameLoop::StageTime::record(double seconds) {
    if (count == 0 || seconds < minimum) minimum = seconds;
    if (count == 0 || seconds > maximum) maximum = seconds;
    sum += seconds;
    ++count;
}

taFrameLoop::taFrameLoop() : m_pipeline(std::make_unique<Pipeline>()) { m_pipeline->frames.resize(1); }

taFrameLoop::~taFrameLoop() = default;

taFrameLoop* taFrameLoop::instance() {
    static taFrameLoop* loop = [] {
        tgChannel::setDrawSetupHook(&applyEnvironmentLighting, nullptr);
        tgChannel::setFrameCaptureHook(&captureEnvironmentLight, nullptr);
        auto* made = new taFrameLoop;
        // No cull or draw thread may run into the statics' destruction.
        std::atexit([] { taFrameLoop::instance()->stop(); });
        return made;
    }();
    return loop;
}

const char* taFrameLoop::getThreadingModelName(ThreadingModel model) {
    return model == THREADING_SINGLE || model == THREADING_PIPELINED ? kThreadingNames[model] : nullptr;
}

bool taFrameLoop::findThreadingModel(const char* name, ThreadingModel* model) {
    if (!name) return false;
    for (int m = THREADING_SINGLE; m <= THREADING_PIPELINED; ++m) {
        if (std::strcmp(name, kThreadingNames[m]) != 0) continue;
        if (model) *model = ThreadingModel(m);
        return true;
    }
    return false;
}

void taFrameLoop::setThreadingModel(ThreadingModel model) {
    if (model != THREADING_SINGLE && model != THREADING_PIPELINED) return;
    if (model == m_model) return;
    if (m_model == THREADING_PIPELINED) stop();
    m_model = model;
}

void taFrameLoop::setFrameHook(FrameHook hook, void* user) {
    m_hook = hook;
    m_hookUser = user;
}

void taFrameLoop::setWindowDrawnHook(WindowDrawnHook hook, void* user) {
    // Only between frames: the draw threads read it without the lock.
    drain();
    std::lock_guard<std::mutex> guard(m_pipeline->mutex);
    m_pipeline->drawnHook = hook;
    m_pipeline->drawnUser = user;
}

void taFrameLoop::runApplicationStage(int frame) {
    // The application stage: this thread is told its frame as every stage is.
    tgThread::setFrameNumber(frame);
    tgThread::setStage(tgThread::STAGE_APPLICATION, 0);

    double dt = m_frameTime;
    const double now = tbTime::get();
    if (dt <= 0.0) dt = m_lastClock < 0.0 ? 1.0 / 60.0 : now - m_lastClock;
    m_lastClock = now;
    if (m_paused) dt = 0.0;
    m_simulationTime += dt;

    taPositionable::stepAll(dt);
    // Observers carry their channels' views; environments their sky colour
    // and fog. Then the intersection services publish the hits of the last
    // request and take this frame's placements.
    taObserver::updateAllChannels();
    taEnv::applyToAllChannels();
    taIsectorService::frameBeginAll();
    taKernel::instance()->sendEvent(taKernel::EVENT_FRAME, frame);
    if (m_hook) m_hook(frame, m_hookUser);
}

int taFrameLoop::runFrame() {
    Pipeline& p = *m_pipeline;
    const bool pipelined = m_model == THREADING_PIPELINED;
    if (pipelined && !p.threaded) {
        // A new pipeline: as many frames in flight as frame data has buffers.
        // Records are taken from their pools on cull threads and given back
        // on draw threads, so the pools lock.
        p.slots = std::min(std::max(tbFrameDataBase::getDefaultNumBuffers(), 1), tgChannel::MAX_FRAME_SLOTS);
        p.frames.clear();
        p.frames.resize(std::size_t(p.slots));
        tgCullRecordFactory::s_bPoolLockEnable = true;
        p.threaded = true;
    } else if (!pipelined && p.frames.size() != 1) {
        p.slots = 1;
        p.frames.clear();
        p.frames.resize(1);
    }

    const int frame = ++m_frame;
    // At most slots frames in flight: the one that many back must be drawn
    // (its frame values, channel copies and bins are this frame's to reuse).
    p.waitFree(frame - p.slots);
    p.retire();

    const double applicationStart = tbTime::get();
    runApplicationStage(frame);
    const double applicationEnd = tbTime::get();

    // The sync point. The previous frame's culls read the clones: they end first.
    {
        std::unique_lock<std::mutex> lock(p.mutex);
        p.changed.wait(lock, [&] { return p.culled >= frame - 1; });
    }
    const double syncStart = tbTime::get();
    tgCloneGraph::instance()->process();

    Pipeline::Frame& f = p.frame(frame);
    f.number = frame;
    f.slot = frame % p.slots + 1;
    f.windows.clear();
    f.channels.clear();
    f.released = false;
    f.culledAny = f.drawnAny = false;
    for (auto w = tgWindow::begin(); w != tgWindow::end(); ++w) {
        tgWindow* window = *w;
        if (pipelined) {
            // A window only the frame loop still holds was released by the
            // application: it is not drawn again.
            int held = 0;
            for (const Pipeline::Frame& other : p.frames)
                if (!other.released && &other != &f && p.findWindow(other, window)) ++held;
            {
                std::lock_guard<std::mutex> guard(p.mutex);
                for (const Pipeline::Worker* worker : p.workers)
                    if (worker->object == window) ++held;
            }
            if (held > 0 && window->getRef() <= held) continue;
        }
        window->ref();
        window->checkChannels();
        const bool open = window->isOpen();
        // The draw threads own the contexts: none stays current here.
        if (pipelined && open) window->releaseCurrent();
        f.windows.push_back(Pipeline::WindowPlan{window, open, int(f.channels.size()), window->getNumChannels()});
        for (auto c = window->begin_channel(); c != window->end_channel(); ++c) {
            tgChannel* channel = *c;
            channel->ref();
            channel->captureFrame(f.slot);
            f.channels.push_back(Pipeline::ChannelPlan{channel, open});
        }
    }
    if (pipelined) p.placeWorkers(f);
    {
        std::lock_guard<std::mutex> guard(p.mutex);
        f.cullsLeft = int(f.channels.size());
        f.drawsLeft = 0;
        for (const Pipeline::WindowPlan& w : f.windows)
            if (w.open) ++f.drawsLeft;
        p.synced = frame;
        p.times.application.record((applicationEnd - applicationStart) + (tbTime::get() - syncStart));
        p.advance();
        p.changed.notify_all();
    }
    tgThread::setStage(tgThread::STAGE_NONE, 0);
    if (pipelined) return frame;

    // The single model: cull, draw and recycle here, in that order.
    for (const Pipeline::ChannelPlan& c : f.channels) p.cullChannel(f, c);
    for (const Pipeline::WindowPlan& w : f.windows) {
        if (!w.open) continue;
        bool current = false;
        p.drawWindow(f, w, current);
    }
    tgThread::setFrameNumber(frame);
    p.retire();
    return frame;
}

void taFrameLoop::drain() {
    Pipeline& p = *m_pipeline;
    int last;
    {
        std::lock_guard<std::mutex> guard(p.mutex);
        last = p.synced;
    }
    p.waitFree(last);
    p.retire();
}

void taFrameLoop::stop() {
    drain();
    Pipeline& p = *m_pipeline;
    bool threaded;
    {
        std::lock_guard<std::mutex> guard(p.mutex);
        threaded = p.threaded || !p.workers.empty();
    }
    if (threaded) p.stopWorkers();
}

int taFrameLoop::getLastDrawnFrame() const {
    std::lock_guard<std::mutex> guard(m_pipeline->mutex);
    return m_pipeline->complete;
}

int taFrameLoop::getMaxFramesInFlight() const {
    if (m_model == THREADING_SINGLE) return 1;
    std::lock_guard<std::mutex> guard(m_pipeline->mutex);
    return m_pipeline->threaded
               ? m_pipeline->slots
               : std::min(std::max(tbFrameDataBase::getDefaultNumBuffers(), 1), tgChannel::MAX_FRAME_SLOTS);
}

int taFrameLoop::getNumThreads() const {
    std::lock_guard<std::mutex> guard(m_pipeline->mutex);
    int running = 0;
    for (const Pipeline::Worker* w : m_pipeline->workers)
        if (!w->exited) ++running;
    return running;
}

taFrameLoop::StageTimes taFrameLoop::getStageTimes() const {
    std::lock_guard<std::mutex> guard(m_pipeline->mutex);
    return m_pipeline->times;
}

void taFrameLoop::resetStageTimes() {
    std::lock_guard<std::mutex> guard(m_pipeline->mutex);
    m_pipeline->times = StageTimes();
}
