// Per-frame cost of the light map's cross-thread values and statistics:
// one frame value written and read per frame, one duration recorded.
#include <benchmark/benchmark.h>

#include "host/base/tbBase.h"
#include "host/base/tbClassType.h"
#include "host/base/tbVec3.h"
#include "lightmap/taFrameValue.h"

namespace {

// Times a write and a read of a FrameValue, then the recording of a duration through a handle with
// one statistic attached and through one with none, so that the last two can be compared. Handles
// are created before the timed loop and destroyed after it.
void BM_FrameValueWriteAndReadPreviousFrame(benchmark::State& state) {
    FrameValue<tbVec3<double>> value;
    // Starts at 1 so that the first read asks for frame 0; from 0, the unsigned frame - 1 would
    // wrap to the largest value.
    unsigned int frame = 1;
    for (auto _ : state) {
        tbVec3<double>* v = value.beginWrite(frame);
        v->v[0] += 1.0;
        value.endWrite(frame);
        bool fresh = false;
        benchmark::DoNotOptimize(value.read(&fresh, frame - 1));
        ++frame;
    }
}
BENCHMARK(BM_FrameValueWriteAndReadPreviousFrame);

class BenchOwner : public tbBase {
public:
    explicit BenchOwner(tbClassType* type) : m_type(type) {}
    tbClassType* getClassType() const override { return m_type; }

protected:
    ~BenchOwner() override = default;

private:
    tbClassType* m_type;
};

void BM_RecordDurationIntoRegisteredStatistic(benchmark::State& state) {
    auto* type = new tbClassType("BenchStatOwner", tbBase::getStaticClassType(), {}, false, false);
    tbStat::push_back_def(type, "STATISTIC_UPDATE_TIME", tbStat::TYPE_DURATION);
    tbRefPtr<BenchOwner> owner(new BenchOwner(type));
    tbStat::Handle* handle = taCreateStatHandle();
    tbStat::push_back(owner.get(), "STATISTIC_UPDATE_TIME", &(*handle)[0], handle);
    double sample = 0.001;
    for (auto _ : state) {
        taRecordStatDuration(handle, sample);
        // Successive samples differ by a nanosecond: 0.001, 0.001000001 and so on.
        sample += 1e-9;
    }
    taDestroyStatHandle(handle);
    // The owner keeps a bare pointer to the type, so it is released before the type is erased and
    // deleted.
    owner.reset();
    tbStat::erase_class(type);
    delete type;
}
BENCHMARK(BM_RecordDurationIntoRegisteredStatistic);

void BM_RecordDurationIntoEmptyHandle(benchmark::State& state) {
    tbStat::Handle* handle = taCreateStatHandle();
    for (auto _ : state) taRecordStatDuration(handle, 0.001);
    taDestroyStatHandle(handle);
}
BENCHMARK(BM_RecordDurationIntoEmptyHandle);

}  // namespace
