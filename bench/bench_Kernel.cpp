// Cost of sending the kernel's per-frame event to a few subscribers.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/app/taKernel.h"

namespace {

// Sends one event per iteration, with a rising frame number, to 1, 4 or 16 subscribers that each
// add it to a sum.
class CountingSubscriber : public taKernel::Subscriber {
public:
    void notify(taKernel::Event, const taKernel::Notification& notification) override { m_sum += notification.frame; }
    long long m_sum = 0;
};

void BM_SendFrameEvent(benchmark::State& state) {
    // Sized once and never grown, so the addresses registered with the kernel stay valid until the
    // subscribers are removed below.
    std::vector<CountingSubscriber> subscribers(static_cast<std::size_t>(state.range(0)));
    for (auto& s : subscribers) taKernel::instance()->addSubscriber(taKernel::EVENT_FRAME, &s);
    int frame = 1;
    for (auto _ : state) taKernel::instance()->sendEvent(taKernel::EVENT_FRAME, frame++);
    for (auto& s : subscribers) {
        benchmark::DoNotOptimize(s.m_sum);
        taKernel::instance()->removeSubscriber(taKernel::EVENT_FRAME, &s, true);
    }
}
BENCHMARK(BM_SendFrameEvent)->Arg(1)->Arg(4)->Arg(16);

}  // namespace
