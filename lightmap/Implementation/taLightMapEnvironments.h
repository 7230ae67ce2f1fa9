#pragma once

// How the light map reaches the environments a channel's observer sees and
// the states of their cloud layers, which it lends its fog while it draws
// (taLightMap::getEnvBrightness, fixCloudState, releaseCloudOverrides).
// Application thread, between frames, like the lists they walk.

#include "host/app/taEnv.h"
#include "host/app/taEnvCloudLayer.h"
#include "host/app/taEnvFx.h"
#include "host/app/taObserver.h"
#include "host/render/tdFog.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"

namespace talightlobe {
namespace detail {

// Calls visit(env) for every environment among the observer's attachments,
// in attachment order; nothing for a null observer.
template <class Visit>
void forEachEnvironment(const taObserver* observer, Visit&& visit) {
    if (!observer) return;
    for (auto a = observer->begin_attachment(); a != observer->end_attachment(); ++a)
        if ((*a)->isOfClassType(taEnv::getStaticClassType())) visit(static_cast<taEnv*>(*a));
}

// Calls visit(state) for the state 0 of every cloud layer among the
// environment's effects, in effect order (layers without one are skipped).
template <class Visit>
void forEachCloudLayerState(const taEnv* env, Visit&& visit) {
    for (auto fx = env->begin_envfx(); fx != env->end_envfx(); ++fx) {
        if ((*fx)->getClassType() != taEnvCloudLayer::getStaticClassType()) continue;
        if (tdState* state = static_cast<taEnvCloudLayer*>(*fx)->getState(0)) visit(state);
    }
}

// Takes the light map's fog and depth-write elements off a cloud layer's
// state, which then draws with the channel's own fog again.
inline void clearCloudOverrides(tdState* state) {
    state->setElement(tdFog::Element::Id, nullptr);
    state->setElement(tdDepthWrite::Element::Id, nullptr);
}

}  // namespace detail
}  // namespace talightlobe
