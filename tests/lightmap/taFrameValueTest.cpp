/*
 * Tests a value held in several buffers tagged with frame numbers, so a writer can fill the next
 * frame while readers use earlier ones, and the statistic handles that record durations. A write
 * is beginWrite, a store through the returned pointer, then endWrite with the same frame. A read
 * gets the latest write at or before the frame asked for, or null if there is none. Frame 0 stands
 * for the calling thread's tgThread frame number. StatHandleTest gives each test its own class
 * type and owner and takes them down afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>

#include "host/base/tbBase.h"
#include "host/base/tbClassType.h"
#include "host/base/tbStatus.h"
#include "host/base/tbVec3.h"
#include "host/scene/tgThread.h"
#include "lightmap/taFrameValue.h"

namespace {

void writeValue(FrameValue<float>& value, unsigned int frame, float v) {
    float* buffer = value.beginWrite(frame);
    // On failure this returns from the helper only; the calling test goes on.
    ASSERT_NE(buffer, nullptr);
    *buffer = v;
    value.endWrite(frame);
}

float readValue(const FrameValue<float>& value, unsigned int frame) {
    const float* buffer = value.read(nullptr, frame);
    // -1 stands for nothing to read; the tests write no negative values, so the two cannot be
    // confused.
    return buffer ? *buffer : -1.0f;
}

TEST(FrameValue, ReaderOfThePreviousFrameKeepsTheOldValueWhileTheNextIsWritten) {
    FrameValue<float> value;
    writeValue(value, 1, 0.25f);
    writeValue(value, 2, 0.5f);

    float* writing = value.beginWrite(3);
    ASSERT_NE(writing, nullptr);
    *writing = 0.75f;
    EXPECT_EQ(readValue(value, 2), 0.5f);
    EXPECT_EQ(readValue(value, 1), 0.25f);
    // The frame being written must have a buffer of its own: frames 1 and 2 hold two of the three,
    // and frame 3 gets the last.
    EXPECT_NE(value.read(nullptr, 2), writing);
    EXPECT_NE(value.read(nullptr, 1), writing);
    value.endWrite(3);

    EXPECT_EQ(readValue(value, 3), 0.75f);
    EXPECT_EQ(readValue(value, 2), 0.5f);
}

TEST(FrameValue, NothingIsReadBeforeTheFirstWrite) {
    FrameValue<float> value;
    EXPECT_EQ(value.read(nullptr, 1), nullptr);
    writeValue(value, 5, 1.0f);
    // The only write belongs to frame 5, and a reader of frame 4 must not see a value from its
    // future.
    EXPECT_EQ(value.read(nullptr, 4), nullptr);
}

TEST(FrameValue, ValueNotRewrittenCarriesOverFromTheLastWrite) {
    FrameValue<tbVec3<double>> position;
    tbVec3<double>* buffer = position.beginWrite(1);
    ASSERT_NE(buffer, nullptr);
    *buffer = tbVec3<double>(1.0, 2.0, 3.0);
    position.endWrite(1);

    // Frames 2 to 6 open the value and write nothing.
    for (unsigned int frame = 2; frame <= 6; ++frame) {
        // The old value must already be in the buffer on return. Frames 1 to 6 are more than the
        // three buffers, so a reused buffer has to be brought up to date as well.
        tbVec3<double>* carried = position.beginWrite(frame);
        ASSERT_NE(carried, nullptr);
        EXPECT_EQ(*carried, tbVec3<double>(1.0, 2.0, 3.0)) << "frame " << frame;
        position.endWrite(frame);
    }
    const tbVec3<double>* read = position.read(nullptr, 6);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, tbVec3<double>(1.0, 2.0, 3.0));
}

TEST(FrameValue, FirstWriteStartsFromZero) {
    FrameValue<float> value;
    float* buffer = value.beginWrite(1);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(*buffer, 0.0f);
    value.endWrite(1);
}

TEST(FrameValue, FrameZeroIsTheCallingThreadsFrame) {
    FrameValue<float> value;
    tgThread::setFrameNumber(4);
    writeValue(value, 0, 0.5f);
    EXPECT_EQ(value.getWriteFrame(), 4u);
    EXPECT_EQ(readValue(value, 4), 0.5f);
    // Only frame 4 has been written, so frame 3 has nothing to read.
    EXPECT_EQ(readValue(value, 3), -1.0f);

    tgThread::setFrameNumber(5);
    writeValue(value, 0, 0.75f);
    // A draw thread that still draws frame 4 reads frame 4's value.
    float seen = 0.0f;
    std::thread drawThread([&] {
        // The number is per thread: frame 0 means 4 in this thread while it still means 5 in the
        // one that wrote.
        tgThread::setFrameNumber(4);
        seen = readValue(value, 0);
    });
    drawThread.join();
    EXPECT_EQ(seen, 0.5f);
    EXPECT_EQ(readValue(value, 0), 0.75f);
    // Later tests in this thread would otherwise start with frame number 5.
    tgThread::setFrameNumber(0);
}

struct FreshnessCase {
    const char* name;
    unsigned int writeFrame;
    unsigned int readFrame;
    bool fresh;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes.
void PrintTo(const FreshnessCase& c, std::ostream* os) { *os << c.name; }

class FrameValueFreshness : public ::testing::TestWithParam<FreshnessCase> {};

TEST_P(FrameValueFreshness, FreshWhileTheLastWriteIsAtMostTheBufferCountBehind) {
    const FreshnessCase& c = GetParam();
    FrameValue<float> value;
    writeValue(value, c.writeFrame, 1.0f);
    // Starts as the opposite of the expected result, so a read that leaves the flag alone fails.
    bool fresh = !c.fresh;
    const float* buffer = value.read(&fresh, c.readFrame);
    EXPECT_EQ(fresh, c.fresh);
    EXPECT_NE(buffer, nullptr);  // stale values are still handed out
}

// Three buffers by default.
const FreshnessCase kFreshnessCases[] = {
    {"SameFrame", 10, 10, true},   {"OneBehind", 10, 11, true}, {"ThreeBehind", 10, 13, true},
    {"FourBehind", 10, 14, false}, {"LongAgo", 2, 400, false},
};
// The limit is inclusive: 13 - 10 = 3 is still fresh with three buffers, 14 - 10 = 4 is not.
INSTANTIATE_TEST_SUITE_P(Cases, FrameValueFreshness, ::testing::ValuesIn(kFreshnessCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An application thread writes every frame while a draw thread reads the
// frame the writer completed last, as a frame loop with the draw stage up to
// two frames behind does. The reader must always see a whole value of its own
// frame, never a half-written one (the thread sanitizer build checks races).
TEST(FrameValue, DrawThreadReadsWholeValuesWhileTheApplicationThreadWrites) {
    FrameValue<tbVec3<double>> value;
    constexpr unsigned int kFrames = 3000;
    // completed is the last frame whose write has ended, drawn the last one read. The writer waits
    // on drawn and the reader on completed.
    std::atomic<unsigned int> completed{0};
    std::atomic<unsigned int> drawn{0};
    std::atomic<bool> torn{false};

    std::thread drawThread([&] {
        while (drawn.load() < kFrames) {
            // Loaded once, so that the read, the check and the store below all use the same frame.
            // The reader may skip frames if the writer got ahead.
            unsigned int frame = completed.load();
            if (frame == drawn.load()) {
                std::this_thread::yield();
                continue;
            }
            const tbVec3<double>* v = value.read(nullptr, frame);
            // All three components equal the frame number, so a mix of two frames or a value from
            // another frame shows up.
            if (!v || v->x() != frame || v->y() != frame || v->z() != frame) torn.store(true);
            drawn.store(frame);
        }
    });
    for (unsigned int frame = 1; frame <= kFrames; ++frame) {
        // The frame loop keeps the draw stage at most two frames behind.
        while (frame > drawn.load() + 3) std::this_thread::yield();
        // Once frame 1 is drawn, frame 4 may be written: the reader can still need 2 or 3, which
        // occupy the other two buffers.
        tbVec3<double>* v = value.beginWrite(frame);
        ASSERT_NE(v, nullptr);
        auto f = static_cast<double>(frame);
        v->set(f, f, f);
        value.endWrite(frame);
        // Published only after endWrite, so the reader never asks for a frame still being written.
        completed.store(frame);
    }
    drawThread.join();
    EXPECT_FALSE(torn.load());
}

// Statistics handles.

class HandleOwner : public tbBase {
public:
    // The class type comes in at run time, so the fixture can register statistics on a type of its
    // own. The pointer is not owned here.
    explicit HandleOwner(tbClassType* type) : m_type(type) {}
    tbClassType* getClassType() const override { return m_type; }

protected:
    // Not public, so an owner lives on the heap and is released through tbRefPtr.
    ~HandleOwner() override = default;

private:
    tbClassType* m_type;
};

class StatHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        type = new tbClassType("StatHandleTestOwner", tbBase::getStaticClassType(), {}, false, false);
        // Defines the statistic on the class; the tests then attach a handle's slot to it by the
        // same name.
        ASSERT_EQ(tbStat::push_back_def(type, "STATISTIC_UPDATE_TIME", tbStat::TYPE_DURATION), TB_SUCCESS);
        owner = new HandleOwner(type);
    }
    void TearDown() override {
        // The statistics go first, while owner and type still exist. The type is deleted last
        // because the owner's getClassType returns it.
        tbStat::erase(owner.get());
        tbStat::erase_class(type);
        owner.reset();
        delete type;
    }
    std::vector<tbStat::Row> rows() const {
        std::vector<tbStat::Row> r;
        tbStat::getStatistics(owner.get(), r);
        return r;
    }

    tbClassType* type = nullptr;
    tbRefPtr<HandleOwner> owner;
};

TEST_F(StatHandleTest, RecordedDurationShowsInTheOwnersStatistic) {
    tbStat::Handle* handle = taCreateStatHandle();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(handle->size(), 1u);
    // Connects slot 0 of the handle to the owner's statistic; without this step, recording has no
    // effect.
    ASSERT_EQ(tbStat::push_back(owner.get(), "STATISTIC_UPDATE_TIME", &(*handle)[0], handle), TB_SUCCESS);
    taRecordStatDuration(handle, 0.002);
    taRecordStatDuration(handle, 0.004);
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].summary.count, 2u);
    EXPECT_DOUBLE_EQ(r[0].summary.last, 0.004);
    // The mean of both recordings: (0.002 + 0.004) / 2 = 0.003.
    EXPECT_DOUBLE_EQ(r[0].summary.mean, 0.003);

    // Destroying the handle takes its statistic out of the service.
    taDestroyStatHandle(handle);
    // The handle is passed by reference and set to null, so a second destroy does nothing.
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(rows().empty());
}

TEST_F(StatHandleTest, HandleWhoseSlotWasNeverFilledRecordsNothing) {
    tbStat::Handle* handle = taCreateStatHandle();
    ASSERT_NE(handle, nullptr);
    taRecordStatDuration(handle, 0.5);
    taRecordStatDuration(nullptr, 0.5);
    EXPECT_EQ((*handle)[0], nullptr);
    EXPECT_TRUE(rows().empty());
    taDestroyStatHandle(handle);
    taDestroyStatHandle(handle);  // already null: nothing happens
}

TEST_F(StatHandleTest, ErasedStatisticLeavesTheHandleRecordingNothing) {
    tbStat::Handle* handle = taCreateStatHandle();
    ASSERT_EQ(tbStat::push_back(owner.get(), "STATISTIC_UPDATE_TIME", &(*handle)[0], handle), TB_SUCCESS);
    tbStat::erase(owner.get());
    // Erasing has to reset the slot through the address given to push_back, so that later
    // recording finds null and not a statistic that is gone.
    EXPECT_EQ((*handle)[0], nullptr);
    taRecordStatDuration(handle, 0.5);
    EXPECT_TRUE(rows().empty());
    // Erasing cleared only the slot; the handle itself still has to be destroyed.
    taDestroyStatHandle(handle);
}

}  // namespace
