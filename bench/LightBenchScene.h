#pragma once

// The scene the light map's benchmarks measure: the module started as the
// host starts it, flat ground, lobes in one of a few layouts, an observer
// with one or more channels in one window (opened only when the benchmark
// draws), a night environment with a sun and a moon. Construction runs
// frames through the host's frame loop until the lobes have found the
// ground, so the timed loops see warm pools and real footprints.

#include <GL/gl.h>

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

namespace lightbench {

// How the lobes stand.
enum Layout {
    LAYOUT_GRID = 0,        // beams 20 m up on a square 1.6 km wide, pitched 60 degrees down, turned
    LAYOUT_LAMPS = 1,       // street lamps 8 m up on a 25 m grid, pointing down (spread 70, fade 14)
    LAYOUT_HEADLIGHTS = 2,  // two headlights per car, 0.7 m up, 6 degrees down (spread 30, fade 100)
    // Street lamps 8 m up on a 15 m grid around the origin, pointing down, of
    // five spreads (40 to 80) and seven brightnesses, so that a lobe budget
    // has a choice; the eye 900 m up sees the whole field of 10,000 (1.5 km).
    LAYOUT_LAMP_FIELD = 3,
};

struct Options {
    int lobes = 0;
    int channels = 1;  // side by side in the window, one eye
    Layout layout = LAYOUT_GRID;
    int windowSize = 1024;
    bool openWindow = false;   // on a pipe of its own where there is one (as lobeview's pipelined windows)
    bool staticLobes = false;  // lobes that do not move: their update ends once they have found the ground
};

class LightScene {
public:
    explicit LightScene(const Options& options) : m_options(options) {
        m_module = talightlobeInitialize();
        m_module->initialize(0, nullptr);
        m_window = new tgWindow;
        m_window->setSize(options.windowSize, options.windowSize);
        if (options.openWindow) {
            m_window->setPipe(tdWindow::PIPE_SPREAD);
            m_open = m_window->open() == 1;
        }
        m_scene = new taScene;
        tgTerrain::Parameters ground;
        const bool field = options.layout == LAYOUT_LAMP_FIELD;
        ground.sizeX = ground.sizeY = options.layout == LAYOUT_GRID ? 2000 : field ? 4000 : 8000;
        ground.resolution = options.layout == LAYOUT_GRID ? 50 : field ? 64 : 128;
        ground.flat = true;
        m_terrain = tgTerrain::create(ground);
        m_scene->addChild(m_terrain.get(), -1, ~0u);
        for (int i = 0; i < options.lobes; ++i) {
            taLightLobe* lobe = taLightLobe::create();
            place(lobe, i);
            if (options.staticLobes) lobe->setStaticEnable(true);
            m_scene->addChild(lobe, -1, ~0u);
            m_lobes.push_back(lobe);
        }
        m_observer = new taObserver;
        m_observer->setPosition(0, 0, field ? 900 : 1500);
        m_observer->setOrientation(0, -90, 0);
        for (int c = 0; c < options.channels; ++c) {
            tbRefPtr<tgChannel> channel = new tgChannel;
            channel->setFieldOfView(90, 90);
            channel->setNearFar(1, 5000);
            if (options.channels > 1)
                channel->setDrawArea(0.5 * (c % 2), 0.5 * (c % 2) + 0.5, 0.5 * (c / 2), 0.5 * (c / 2) + 0.5);
            channel->setScene(m_scene.get());
            m_window->addChannel(channel.get());
            m_observer->addChannel(channel.get());
            m_channels.push_back(channel);
        }
        m_env = new taEnv;
        m_env->addEffect(new taEnvSun);
        m_env->addEffect(new taEnvMoon);
        m_env->setTimeOfDay(22.0);
        m_observer->addAttachment(m_env.get());
        m_module->preConfigure();
        m_module->configure();
        // The hits come from the service's worker a frame or two later.
        for (int i = 0; i < 400 && !lit(); ++i) {
            taFrameLoop::instance()->runFrame();
            if (!lit()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int i = 0; i < 3; ++i) taFrameLoop::instance()->runFrame();
        m_frame = taFrameLoop::instance()->getFrameNumber();
    }

    ~LightScene() {
        taFrameLoop* loop = taFrameLoop::instance();
        loop->stop();
        loop->setThreadingModel(taFrameLoop::THREADING_SINGLE);
        taLightMap::instance()->setMaxLobes(-1);
        // A lobe's intersectors hold their target, the scene, which holds the
        // lobe: let go of the targets so the scene dies with this case.
        for (taLightLobe* lobe : m_lobes)
            for (int i = 0; i < 3; ++i)
                if (taIsectorLOS* isector = lobe->getIsector(i)) isector->setTarget(nullptr);
        m_module->unconfigure();
        m_module->shutdown();
        for (auto& channel : m_channels) channel->setScene(nullptr);
        tgCloneGraph::instance()->process();
        taIsectorServiceAsynchronous::shutdownDefault();
    }

    LightScene(const LightScene&) = delete;
    LightScene& operator=(const LightScene&) = delete;

    bool open() const { return m_open; }
    bool lit() const {
        if (m_lobes.empty()) return true;
        const float* intensities = m_lobes.back()->getVertIntensities();
        return *std::max_element(intensities, intensities + 16) > 0.0f;
    }
    int nextFrame() { return ++m_frame; }
    tgChannel* channel(int index = 0) const { return m_channels[std::size_t(index)].get(); }
    const std::vector<tbRefPtr<tgChannel>>& channels() const { return m_channels; }
    const std::vector<taLightLobe*>& lobes() const { return m_lobes; }

    // What drawStages spent, in milliseconds, summed over its calls.
    struct StageTimes {
        double update = 0, cull = 0, draw = 0, recycle = 0;
        int frames = 0;
    };
    // One frame of the first channel by its stages, without the frame loop:
    // the application stage (observers, environments, the light map's
    // update), the sync point, the cull, the draw finished on the GPU, the
    // recycle. The times are added to times.
    void drawStages(StageTimes& times) {
        using Clock = std::chrono::steady_clock;
        auto ms = [](Clock::time_point a, Clock::time_point b) {
            return std::chrono::duration<double, std::milli>(b - a).count();
        };
        const auto t0 = Clock::now();
        const int frame = nextFrame();
        tgThread::setFrameNumber(frame);
        taObserver::updateAllChannels();
        taEnv::applyToAllChannels();
        taLightMap::instance()->update(frame);
        tgCloneGraph::instance()->process();
        const auto t1 = Clock::now();
        tgChannel* first = channel();
        first->cull();
        const auto t2 = Clock::now();
        m_window->makeCurrent();
        first->draw(m_window->getDrawContext());
        glFinish();
        const auto t3 = Clock::now();
        first->recycle();
        const auto t4 = Clock::now();
        times.update += ms(t0, t1);
        times.cull += ms(t1, t2);
        times.draw += ms(t2, t3);
        times.recycle += ms(t3, t4);
        ++times.frames;
    }

private:
    void place(taLightLobe* lobe, int i) const {
        const int lobes = m_options.lobes;
        const int side = int(std::ceil(std::sqrt(double(lobes))));
        switch (m_options.layout) {
            case LAYOUT_GRID:
                lobe->setTranslate(-800.0 + 1600.0 * (i % side) / side, -800.0 + 1600.0 * (i / side) / side, 20, false);
                lobe->setRotate(double(i % 360), -60, 0, false);
                break;
            case LAYOUT_LAMPS:
                lobe->setTranslate(25.0 * (i % side - side / 2), 40.0 + 25.0 * (i / side), 8.0, false);
                lobe->setRotate(0, -90, 0, false);
                lobe->setSpreadAngle(70.0f);
                lobe->setFadeRange(14.0f);
                lobe->setBrightness(2.0f);
                break;
            case LAYOUT_HEADLIGHTS: {
                // Cars 25 m apart on lanes 20 m apart, half of them heading the other way.
                const int car = i / 2, lanes = std::max(1, int(std::sqrt(lobes / 2.0)));
                const bool north = (car % lanes) % 2 == 0;
                const double offset = i % 2 ? 0.65 : -0.65, forward = north ? 1.0 : -1.0;
                lobe->setTranslate(20.0 * (car % lanes - lanes / 2) + forward * offset,
                                   30.0 + 25.0 * (car / lanes) + forward * 2.2, 0.7, false);
                lobe->setRotate((north ? 0.0 : 180.0) - (i % 2 ? 1.0 : -1.0), -6, 0, false);
                lobe->setSpreadAngle(30.0f);
                lobe->setFadeRange(100.0f);
                lobe->setBrightness(0.6f);
                break;
            }
            case LAYOUT_LAMP_FIELD:
                lobe->setTranslate(15.0 * (i % side - side / 2), 15.0 * (i / side - side / 2), 8.0, false);
                lobe->setRotate(0, -90, 0, false);
                lobe->setSpreadAngle(40.0f + float(i % 5) * 10.0f);
                lobe->setFadeRange(14.0f);
                lobe->setBrightness(1.0f + float(i % 7) * 0.25f);
                break;
        }
    }

    Options m_options;
    tbRefPtr<taLightLobeModule> m_module;
    tbRefPtr<tgWindow> m_window;
    tbRefPtr<taScene> m_scene;
    tbRefPtr<tgTerrain> m_terrain;
    tbRefPtr<taObserver> m_observer;
    tbRefPtr<taEnv> m_env;
    std::vector<tbRefPtr<tgChannel>> m_channels;
    std::vector<taLightLobe*> m_lobes;  // held by the scene
    bool m_open = false;
    int m_frame = 0;
};

}  // namespace lightbench
