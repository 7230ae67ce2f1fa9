// What the lobe budget saves in a channel's draw: a field of street lamps
// under the eye, all in view, drawn into a headless window (the cull stage
// that files the records and the channel's draw with its creation pass,
// finished on the GPU). 10,000 lamps with a budget of 1,000 against 1,000
// lamps without one, and 10,000 without one for scale. Setup runs frames
// until the lamps have found the ground, so the timed loop sees warm pools,
// real footprints and a settled budget.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "host/app/taEnv.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/app/taObserver.h"
#include "host/app/taScene.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgTerrain.h"
#include "host/scene/tgThread.h"
#include "host/scene/tgWindow.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"
#include "module/taLightLobeModule.h"

namespace {

class LampField {
public:
    explicit LampField(int lamps) {
        m_module = talightlobeInitialize();
        m_module->initialize(0, nullptr);
        m_window = new tgWindow;
        m_window->setSize(512, 512);
        m_open = m_window->open() == 1;
        m_scene = new taScene;
        tgTerrain::Parameters ground;
        ground.sizeX = ground.sizeY = 4000;
        ground.resolution = 64;
        ground.flat = true;
        m_terrain = tgTerrain::create(ground);
        m_scene->addChild(m_terrain.get(), -1, ~0u);
        // Lamps 8 m up on a 15 m grid, pointing down, of sizes and
        // brightnesses that differ, so that the budget has a choice.
        const int side = int(std::ceil(std::sqrt(double(lamps))));
        for (int i = 0; i < lamps; ++i) {
            taLightLobe* lobe = taLightLobe::create();
            lobe->setTranslate(15.0 * (i % side - side / 2), 15.0 * (i / side - side / 2), 8.0, false);
            lobe->setRotate(0, -90, 0, false);
            lobe->setSpreadAngle(40.0f + float(i % 5) * 10.0f);
            lobe->setFadeRange(14.0f);
            lobe->setBrightness(1.0f + float(i % 7) * 0.25f);
            m_scene->addChild(lobe, -1, ~0u);
            m_lobes.push_back(lobe);
        }
        m_observer = new taObserver;
        // High enough that the whole field of 10,000 (1.5 km) is in view.
        m_observer->setPosition(0, 0, 900);
        m_observer->setOrientation(0, -90, 0);
        m_channel = new tgChannel;
        m_channel->setFieldOfView(90, 90);
        m_channel->setNearFar(1, 5000);
        m_channel->setScene(m_scene.get());
        m_window->addChannel(m_channel.get());
        m_observer->addChannel(m_channel.get());
        m_env = new taEnv;
        m_env->addEffect(new taEnvSun);
        m_env->addEffect(new taEnvMoon);
        m_env->setTimeOfDay(22.0);
        m_observer->addAttachment(m_env.get());
        m_module->preConfigure();
        m_module->configure();
        for (int i = 0; i < 400 && !lit(); ++i) {
            taFrameLoop::instance()->runFrame();
            if (!lit()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_frame = taFrameLoop::instance()->getFrameNumber();
    }

    ~LampField() {
        taLightMap::instance()->setMaxLobes(-1);
        for (taLightLobe* lobe : m_lobes)
            for (int i = 0; i < 3; ++i)
                if (taIsectorLOS* isector = lobe->getIsector(i)) isector->setTarget(nullptr);
        m_module->unconfigure();
        m_module->shutdown();
        m_channel->setScene(nullptr);
        tgCloneGraph::instance()->process();
        taIsectorServiceAsynchronous::shutdownDefault();
    }

    bool open() const { return m_open; }
    bool lit() const {
        const float* intensities = m_lobes.back()->getVertIntensities();
        return *std::max_element(intensities, intensities + 16) > 0.0f;
    }

    // The channel's cull and draw of one frame, finished.
    void drawFrame() {
        const int frame = ++m_frame;
        tgThread::setFrameNumber(frame);
        taObserver::updateAllChannels();
        taEnv::applyToAllChannels();
        taLightMap::instance()->update(frame);
        tgCloneGraph::instance()->process();
        m_channel->cull();
        m_window->makeCurrent();
        m_channel->draw(m_window->getDrawContext());
        m_channel->recycle();
        glFinish();
    }

private:
    tbRefPtr<taLightLobeModule> m_module;
    tbRefPtr<tgWindow> m_window;
    tbRefPtr<taScene> m_scene;
    tbRefPtr<tgTerrain> m_terrain;
    tbRefPtr<taObserver> m_observer;
    tbRefPtr<taEnv> m_env;
    tbRefPtr<tgChannel> m_channel;
    std::vector<taLightLobe*> m_lobes;
    bool m_open = false;
    int m_frame = 0;
};

void BM_LightMapBudgetFrame(benchmark::State& state) {
    const int lamps = int(state.range(0)), budget = int(state.range(1));
    LampField field(lamps);
    if (!field.open()) {
        state.SkipWithError("no headless window");
        return;
    }
    if (!field.lit()) state.SkipWithError("the lamps never found the ground");
    taLightMap::instance()->setMaxLobes(budget);
    for (int i = 0; i < 10; ++i) field.drawFrame();  // the budget settles, its fades end
    for (auto _ : state) field.drawFrame();
    state.SetItemsProcessed(int64_t(state.iterations()) * lamps);
}

BENCHMARK(BM_LightMapBudgetFrame)
    ->Args({1000, -1})
    ->Args({10000, 1000})
    ->Args({10000, -1})
    ->ArgNames({"lobes", "budget"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
