// The light map's per-frame update on the application thread: every enabled
// lobe's footprint, and per channel the ambient light and the observer's
// position for the frame.

#include <cmath>

#include "host/app/taEnv.h"
#include "host/app/taEnvCloudLayer.h"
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
#include "lightmap/taFrameValue.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"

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
        tbNotify::print(5, s_classType, "No scene -- taLightMap::update bailing");
    } else {
        const unsigned int scenes = taScene::getStaticClassType()->size_instance(true);
        if (scenes > 1)
            tbNotify::print(5, s_classType, "There are %d scenes -- taLightMap::update assuming first: %s",
                            int(scenes), scene->getNameOrEmpty());

        if (m_enable) {
            for (auto it = taLightLobe::begin(), last = taLightLobe::end(); it != last; ++it) {
                taLightLobe* lobe = *it;
                if (lobe->getEnable()) lobe->update(scene);
            }
        }

        for (auto& entry : m_channelData) {
            const tgChannel* channel = entry.first;
            _channel_data* record = entry.second;

            record->observer = nullptr;
            for (auto o = taObserver::begin(), oLast = taObserver::end(); o != oLast && !record->observer; ++o) {
                taObserver* observer = *o;
                for (auto c = observer->begin_channel(); c != observer->end_channel(); ++c) {
                    if (*c == channel) {
                        record->observer = observer;
                        break;
                    }
                }
            }
            if (!record->observer) {
                tbNotify::print(5, s_classType, "taLightMap::update: chan %s has no observer -- ignoring",
                                channel->getNameOrEmpty());
                continue;
            }
            if (!m_enable) {
                fixCloudState(record->observer);
                continue;
            }
            tbNotify::print(2, s_classType, "taLightMap::update: chan %s observer is %s", channel->getNameOrEmpty(),
                            record->observer->getNameOrEmpty());

            float* value = record->light_intensity.beginWrite(0);
            float intensity = frame == 1 ? 1.0f : getEnvBrightness(record);
            if (value) {
                if (intensity < 0.0f) {
                    tbNotify::print(5, s_classType,
                                    "taLightMap: Did not find EnvSun or EnvMoon for channel %s -- light intensity "
                                    "assumed to be 1.0",
                                    channel->getNameOrEmpty());
                    *value = 1.0f;
                } else {
                    if (intensity > 1.0f) intensity = 1.0f;
                    if (std::fabs(*value - intensity) > 0.0005f) {
                        tbNotify::print(3, s_classType, "taLightMap: New light intensity for channel %s in frame %d: %g",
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
    if (!observer || observer->begin_attachment() == observer->end_attachment()) return -1.0f;

    float sum = 0.0f;
    bool found = false;
    tdDepthWrite::Element noDepthWrite;
    noDepthWrite.on = false;
    for (auto a = observer->begin_attachment(); a != observer->end_attachment(); ++a) {
        for (auto e = taEnv::begin(), eLast = taEnv::end(); e != eLast; ++e) {
            taEnv* env = *e;
            if (static_cast<const tbBase*>(env) != *a) continue;
            tbNotify::print(2, s_classType, "Found taEnv %s attached to observer %s", env->getNameOrEmpty(),
                            observer->getNameOrEmpty());
            for (auto fx = env->begin_envfx(); fx != env->end_envfx(); ++fx) {
                taEnvFx* effect = *fx;
                const tbClassType* type = effect->getClassType();
                if (type == taEnvSun::getStaticClassType() || type == taEnvMoon::getStaticClassType()) {
                    found = true;
                    sum += static_cast<taEnvLight*>(effect)->getAmbientLight(observer);
                } else if (type == taEnvCloudLayer::getStaticClassType()) {
                    tdState* state = static_cast<taEnvCloudLayer*>(effect)->getState(0);
                    if (!state) continue;
                    // The enable flag is what the channel's last creation pass set.
                    record->fog_element.on = record->fog_on.load(std::memory_order_relaxed);
                    state->setElement(tdDepthWrite::Element::Id, &noDepthWrite);
                    state->setElement(tdFog::Element::Id, &record->fog_element);
                }
            }
        }
    }
    return found ? sum : -1.0f;
}

void taLightMap::fixCloudState(taObserver* observer) {
    if (!observer) return;
    for (auto a = observer->begin_attachment(); a != observer->end_attachment(); ++a) {
        for (auto e = taEnv::begin(), eLast = taEnv::end(); e != eLast; ++e) {
            taEnv* env = *e;
            if (static_cast<const tbBase*>(env) != *a) continue;
            for (auto fx = env->begin_envfx(); fx != env->end_envfx(); ++fx) {
                taEnvFx* effect = *fx;
                if (effect->getClassType() != taEnvCloudLayer::getStaticClassType()) continue;
                tdState* state = static_cast<taEnvCloudLayer*>(effect)->getState(0);
                if (!state) continue;
                if (state->getElement(tdFog::Element::Id)) state->setElement(tdFog::Element::Id, nullptr);
                if (state->getElement(tdDepthWrite::Element::Id)) state->setElement(tdDepthWrite::Element::Id, nullptr);
            }
        }
    }
}

void taLightMap::updateObserverPos(const tgChannel* channel) {
    _channel_data* record = findChannelData(channel);
    if (!record || !record->observer) return;
    const unsigned int frame = static_cast<unsigned int>(tgThread::resolveFrameNumber());
    tbVec3<double>* pos = record->observer_pos.beginWrite(frame);
    if (pos) {
        taScene* scene = firstScene();
        record->observer->getAbsolutePosition(pos, nullptr, nullptr, scene ? scene->getCoordConverter() : nullptr);
        tbNotify::print(2, s_classType, "Observer pos (%f,%f,%f) in frame %d", (*pos)[0], (*pos)[1], (*pos)[2],
                        int(frame));
    }
    record->observer_pos.endWrite(frame);
}
