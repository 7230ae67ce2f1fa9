#include "host/app/taFrameLoop.h"

#include "host/app/taEnv.h"
#include "host/app/taIsectorService.h"
#include "host/app/taKernel.h"
#include "host/app/taObserver.h"
#include "host/app/taPositionable.h"
#include "host/base/tbTime.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgThread.h"
#include "host/scene/tgWindow.h"

namespace {
// Each channel draws with the light of the environment its observer carries.
void applyEnvironmentLighting(const tgChannel* channel, tdDrawContext*, void*) {
    if (const taEnv* env = taEnv::findForChannel(channel)) env->applyLighting(channel);
}
}  // namespace

taFrameLoop* taFrameLoop::instance() {
    static taFrameLoop* loop = [] {
        tgChannel::setDrawSetupHook(&applyEnvironmentLighting, nullptr);
        return new taFrameLoop;
    }();
    return loop;
}

void taFrameLoop::setFrameHook(FrameHook hook, void* user) {
    m_hook = hook;
    m_hookUser = user;
}

int taFrameLoop::runFrame() {
    const int frame = ++m_frame;
    // Every stage runs on this thread; each is told its frame as a threaded
    // host would tell the thread that runs it.
    tgThread::setFrameNumber(frame);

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

    tgCloneGraph::instance()->process();

    for (auto w = tgWindow::begin(); w != tgWindow::end(); ++w) (*w)->cullChannels();

    for (auto w = tgWindow::begin(); w != tgWindow::end(); ++w) {
        tgWindow* window = *w;
        const bool drawing = window->isOpen() && window->makeCurrent();
        for (auto c = window->begin_channel(); c != window->end_channel(); ++c) {
            if (drawing) (*c)->draw(window->getDrawContext());
            (*c)->recycle();
        }
        if (drawing) window->swapBuffers();
    }
    return frame;
}
