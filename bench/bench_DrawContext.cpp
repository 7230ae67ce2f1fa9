// Cost of the draw context's element handling on a headless Mesa context:
// lazy sets that change nothing, sets that change OpenGL state, state
// switches and a push/pop of every element.
#include <benchmark/benchmark.h>

#include "host/render/tdDrawContext.h"
#include "host/render/tdState.h"
#include "host/render/tdWindow.h"

namespace {

struct Setup {
    Setup() {
        window = new tdWindow;
        window->setSize(64, 64);
        if (window->open() != 1) return;
        context = window->getDrawContext();
        fog = new tdFog;
        for (auto& state : states) state = new tdState;
        tdAlphaBlend::Element additive;
        additive.on = true;
        states[1]->setElement(TD_ELEMENT_ALPHA_BLEND, &additive);
        tdFog::Element fogElement;
        fogElement.on = true;
        fogElement.fog = fog.get();
        states[1]->setElement(TD_ELEMENT_FOG, &fogElement);
    }
    tbRefPtr<tdWindow> window;
    tdDrawContext* context = nullptr;
    tbRefPtr<tdFog> fog;
    tbRefPtr<tdState> states[2];
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_SetElementUnchanged(benchmark::State& state) {
    tdDrawContext* context = setup().context;
    if (!context) return state.SkipWithError("no OpenGL context");
    tdTransform::ElementModelView modelView;
    modelView.matrix.makeTranslate(1, 2, 3);
    context->setElement(TD_ELEMENT_MODEL_VIEW, &modelView, false);
    for (auto _ : state) context->setElement(TD_ELEMENT_MODEL_VIEW, &modelView, false);
}
BENCHMARK(BM_SetElementUnchanged);

void BM_SetElementChanged(benchmark::State& state) {
    tdDrawContext* context = setup().context;
    if (!context) return state.SkipWithError("no OpenGL context");
    tdTransform::ElementModelView modelView[2];
    modelView[1].matrix.makeTranslate(1, 2, 3);
    int i = 0;
    for (auto _ : state) context->setElement(TD_ELEMENT_MODEL_VIEW, &modelView[i ^= 1], false);
}
BENCHMARK(BM_SetElementChanged);

void BM_SetStateAlternating(benchmark::State& state) {
    Setup& s = setup();
    if (!s.context) return state.SkipWithError("no OpenGL context");
    int i = 0;
    for (auto _ : state) s.context->setState(s.states[i ^= 1].get());
}
BENCHMARK(BM_SetStateAlternating);

void BM_SetStateSame(benchmark::State& state) {
    Setup& s = setup();
    if (!s.context) return state.SkipWithError("no OpenGL context");
    s.context->setState(s.states[1].get());
    for (auto _ : state) s.context->setState(s.states[1].get());
}
BENCHMARK(BM_SetStateSame);

void BM_PushResetPopLazy(benchmark::State& state) {
    Setup& s = setup();
    if (!s.context) return state.SkipWithError("no OpenGL context");
    s.context->setState(s.states[1].get());
    for (auto _ : state) {
        s.context->pushElements(true, true);
        s.context->popElements(false);
    }
}
BENCHMARK(BM_PushResetPopLazy);

}  // namespace
