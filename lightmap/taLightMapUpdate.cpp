// The light map's per-frame update on the application thread: every enabled
// lobe's footprint, and per channel the ambient light and the observer's
// position for the frame.

#include <cmath>

#include "host/app/taEnv.h"
#include "host/app/taEnvFx.h"
#include "host/app/taEnvLight.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taObserver.h"
#include "host/app/taScene.h"
#include "host/base/tbNotify.h"
#include "host/base/tbTime.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgThread.h"
#include "lightmap/Implementation/taLightMapEnvironments.h"
#include "lightmap/taFrameValue.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"

using talightlobe::detail::clearCloudOverrides;
using talightlobe::detail::forEachCloudLayerState;
using talightlobe::detail::forEachEnvironment;

namespace {
taScene* firstScene() {
    auto it = taScene::begin();
    return it == taScene::end() ? nullptr : *it;
}
}  // namespace

void taLightMap::update(int frame) {
    const double start = tbTime::get();
    releaseRetiredChannelData(tgThread::resolveFrameNumber());

    taScene* scene = firstScene();
    if (!scene) {
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType, "No scene -- taLightMap::update bailing");
    } else {
        const unsigned int scenes = taScene::getStaticClassType()->size_instance(true);
        if (scenes > 1)
            tbNotify::print(tbNotify::LEVEL_WARNING, s_classType,
                            "There are %d scenes -- taLightMap::update assuming first: %s", int(scenes),
                            scene->getNameOrEmpty());

        if (m_enable) {
            // Each lobe's intersectors lie apart from it: they are fetched
            // a few lobes ahead (and those lobes further ahead still), so
            // that the lobes do not wait for memory one after the other.
            constexpr int LOBES_AHEAD = 4;
            const auto last = taLightLobe::end();
            auto ahead = taLightLobe::begin(), further = ahead;
            for (int i = 0; i < 2 * LOBES_AHEAD && further != last; ++i) {
                if (i < LOBES_AHEAD) ++ahead;
                ++further;
            }
            for (auto it = taLightLobe::begin(); it != last; ++it) {
                if (further != last) {
                    __builtin_prefetch(*further);
                    ++further;
                }
                if (ahead != last) {
                    (*ahead)->prefetchIsectors();
                    ++ahead;
                }
                taLightLobe* lobe = *it;
                if (lobe->getEnable()) lobe->update(scene);
            }
        }

        for (auto& entry : m_channelData) {
            const tgChannel* channel = entry.first;
            _channel_data* record = entry.second;

            record->observer = taEnv::findObserver(channel);
            if (!record->observer) {
                tbNotify::print(tbNotify::LEVEL_WARNING, s_classType,
                                "taLightMap::update: chan %s has no observer -- ignoring", channel->getNameOrEmpty());
                continue;
            }
            if (!m_enable) {
                fixCloudState(record->observer);
                continue;
            }
            tbNotify::print(tbNotify::LEVEL_TRACE, s_classType, "taLightMap::update: chan %s observer is %s",
                            channel->getNameOrEmpty(), record->observer->getNameOrEmpty());

            float* value = record->light_intensity.beginWrite(0);
            float intensity = frame == 1 ? 1.0f : getEnvBrightness(record);
            if (value) {
                if (intensity < 0.0f) {
                    tbNotify::print(tbNotify::LEVEL_WARNING, s_classType,
                                    "taLightMap: Did not find EnvSun or EnvMoon for channel %s -- light intensity "
                                    "assumed to be 1.0",
                                    channel->getNameOrEmpty());
                    *value = 1.0f;
                } else {
                    if (intensity > 1.0f) intensity = 1.0f;
                    if (std::fabs(*value - intensity) > 0.0005f) {
                        tbNotify::print(tbNotify::LEVEL_NOTICE, s_classType,
                                        "taLightMap: New light intensity for channel %s in frame %d: %g",
                                        channel->getNameOrEmpty(), frame, double(intensity));
                        *value = intensity;
                    }
                }
            }
            record->light_intensity.endWrite(0);
            updateObserverPos(channel);
        }
    }
    taRecordStatDuration(m_updateTimeStat, tbTime::get() - start);
}

float taLightMap::getEnvBrightness(_channel_data* record) {
    taObserver* observer = record->observer;
    float sum = 0.0f;
    bool found = false;
    tdDepthWrite::Element noDepthWrite;
    noDepthWrite.on = false;
    forEachEnvironment(observer, [&](taEnv* env) {
        tbNotify::print(tbNotify::LEVEL_TRACE, s_classType, "Found taEnv %s attached to observer %s",
                        env->getNameOrEmpty(), observer->getNameOrEmpty());
        for (auto fx = env->begin_envfx(); fx != env->end_envfx(); ++fx) {
            const tbClassType* type = (*fx)->getClassType();
            if (type == taEnvSun::getStaticClassType() || type == taEnvMoon::getStaticClassType()) {
                found = true;
                sum += static_cast<taEnvLight*>(*fx)->getAmbientLight(observer);
            }
        }
        // The cloud layers draw with the record's fog while the map is on;
        // fixCloudState takes it back when it is off.
        forEachCloudLayerState(env, [&](tdState* state) {
            // The enable flag is what the channel's last creation pass set.
            record->fog_element.on = record->fog_on.load(std::memory_order_relaxed);
            state->setElement(tdDepthWrite::Element::Id, &noDepthWrite);
            state->setElement(tdFog::Element::Id, &record->fog_element);
        });
    });
    return found ? sum : -1.0f;
}

void taLightMap::fixCloudState(taObserver* observer) {
    forEachEnvironment(observer, [](taEnv* env) { forEachCloudLayerState(env, clearCloudOverrides); });
}

void taLightMap::updateObserverPos(const tgChannel* channel) {
    _channel_data* record = findChannelData(channel);
    if (!record || !record->observer) return;
    const unsigned int frame = static_cast<unsigned int>(tgThread::resolveFrameNumber());
    tbVec3<double>* pos = record->observer_pos.beginWrite(frame);
    if (pos) {
        taScene* scene = firstScene();
        record->observer->getAbsolutePosition(pos, nullptr, nullptr, scene ? scene->getCoordConverter() : nullptr);
        tbNotify::print(tbNotify::LEVEL_TRACE, s_classType, "Observer pos (%f,%f,%f) in frame %d", (*pos)[0], (*pos)[1],
                        (*pos)[2], int(frame));
    }
    record->observer_pos.endWrite(frame);
}
