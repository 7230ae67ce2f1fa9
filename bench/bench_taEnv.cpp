// Per-frame costs of the environment: the light query the light map makes
// for every channel, the search for a channel's environment, and an
// observer driving its channels' views.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/app/taEnv.h"
#include "host/app/taEnvCloudLayer.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taObserver.h"
#include "host/scene/tgChannel.h"

namespace {

void BM_SunAndMoonAmbientLight(benchmark::State& state) {
    tbRefPtr<taEnv> env = new taEnv;
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    tbRefPtr<taEnvMoon> moon = new taEnvMoon;
    env->addEffect(sun);
    env->addEffect(moon);
    env->setTimeOfDay(18.3);
    for (auto _ : state) {
        float sum = 0.0f;
        for (auto it = env->begin_envfx(); it != env->end_envfx(); ++it) {
            const tbClassType* type = (*it)->getClassType();
            if (type == taEnvSun::getStaticClassType() || type == taEnvMoon::getStaticClassType())
                sum += static_cast<taEnvLight*>(*it)->getAmbientLight(nullptr);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SunAndMoonAmbientLight);

// Eight observers with four channels each; the environment of the last channel.
void BM_FindEnvironmentForChannel(benchmark::State& state) {
    std::vector<tbRefPtr<taObserver>> observers;
    std::vector<tbRefPtr<tgChannel>> channels;
    tbRefPtr<taEnv> env = new taEnv;
    for (int o = 0; o < 8; ++o) {
        observers.emplace_back(new taObserver);
        observers.back()->addAttachment(env);
        for (int c = 0; c < 4; ++c) {
            channels.emplace_back(new tgChannel);
            observers.back()->addChannel(channels.back());
        }
    }
    const tgChannel* last = channels.back();
    for (auto _ : state) benchmark::DoNotOptimize(taEnv::findForChannel(last));
}
BENCHMARK(BM_FindEnvironmentForChannel);

void BM_ObserverUpdateChannels(benchmark::State& state) {
    tbRefPtr<taObserver> observer = new taObserver;
    std::vector<tbRefPtr<tgChannel>> channels;
    for (int c = 0; c < 4; ++c) {
        channels.emplace_back(new tgChannel);
        observer->addChannel(channels.back());
    }
    observer->setPosition(10.0, 20.0, 2.0);
    observer->setOrientation(30.0, -5.0, 1.0);
    for (auto _ : state) {
        observer->updateChannels();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ObserverUpdateChannels);

void BM_ApplyToChannel(benchmark::State& state) {
    tbRefPtr<taEnv> env = new taEnv;
    tbRefPtr<tgChannel> channel = new tgChannel;
    env->setTimeOfDay(7.5);
    for (auto _ : state) {
        env->applyToChannel(channel);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ApplyToChannel);

}  // namespace
