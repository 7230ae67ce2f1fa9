#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <thread>

#include "host/base/tbFrameDataBase.h"
#include "host/scene/tgThread.h"

namespace {

tbRefPtr<tbFrameDataBase> makeData(int numBuffers) {
    return tbRefPtr<tbFrameDataBase>(new tbFrameDataBase(numBuffers));
}

int writeFrame(tbFrameDataBase& data, unsigned int frame) {
    int index = data.lockWriteBuffer(frame);
    data.unlockWriteBuffer(frame);
    return index;
}

TEST(tbFrameDataBase, NothingIsReadableBeforeTheFirstWrite) {
    auto data = makeData(3);
    for (unsigned int frame : {0u, 1u, 2u, 1000u}) EXPECT_EQ(data->getReadBufferIndex(frame), -1) << frame;
}

TEST(tbFrameDataBase, ReaderGetsTheNewestCompletedFrameAtOrBeforeItsOwn) {
    auto data = makeData(3);
    int slot1 = writeFrame(*data, 1);
    int slot2 = writeFrame(*data, 2);
    int slot4 = writeFrame(*data, 4);
    EXPECT_EQ(data->getReadBufferIndex(1), slot1);
    EXPECT_EQ(data->getReadBufferIndex(2), slot2);
    EXPECT_EQ(data->getReadBufferIndex(3), slot2);  // frame 3 was never written
    EXPECT_EQ(data->getReadBufferIndex(4), slot4);
    EXPECT_EQ(data->getReadBufferIndex(50), slot4);
}

TEST(tbFrameDataBase, SlotBeingWrittenIsReadableByNobody) {
    auto data = makeData(3);
    int slot1 = writeFrame(*data, 1);
    int slot2 = data->lockWriteBuffer(2);
    ASSERT_GE(slot2, 0);
    EXPECT_NE(slot2, slot1);
    EXPECT_EQ(data->getReadBufferIndex(2), slot1);
    data->unlockWriteBuffer(2);
    EXPECT_EQ(data->getReadBufferIndex(2), slot2);

    // Rewriting a frame keeps its slot, and hides it while it is written.
    EXPECT_EQ(data->lockWriteBuffer(2), slot2);
    EXPECT_EQ(data->getReadBufferIndex(2), slot1);
    data->unlockWriteBuffer(2);
    EXPECT_EQ(data->getReadBufferIndex(2), slot2);
}

TEST(tbFrameDataBase, LockFailsWhenEverySlotIsBeingWritten) {
    auto data = makeData(2);
    EXPECT_GE(data->lockWriteBuffer(1), 0);
    EXPECT_GE(data->lockWriteBuffer(2), 0);
    EXPECT_EQ(data->lockWriteBuffer(3), -1);
    data->unlockWriteBuffer(3);  // not being written: ignored
    data->unlockWriteBuffer(1);
    EXPECT_GE(data->lockWriteBuffer(3), 0);
}

TEST(tbFrameDataBase, FrameZeroIsTheCallingThreadsFrame) {
    auto data = makeData(3);
    tgThread::setFrameNumber(7);
    int slot = data->lockWriteBuffer(0);
    data->unlockWriteBuffer(0);
    EXPECT_EQ(data->getReadBufferIndex(7), slot);
    EXPECT_EQ(data->getReadBufferIndex(0), slot);

    // A draw thread still on frame 6 finds nothing written for it.
    int seenByFrame6 = 0;
    std::thread reader([&] {
        tgThread::setFrameNumber(6);
        seenByFrame6 = data->getReadBufferIndex(0);
    });
    reader.join();
    EXPECT_EQ(seenByFrame6, -1);
    tgThread::setFrameNumber(0);
}

TEST(tbFrameDataBase, NumberingThatStartsAgainOverwritesTheOldFrames) {
    auto data = makeData(3);
    for (unsigned int frame = 10; frame <= 12; ++frame) writeFrame(*data, frame);
    int slot1 = writeFrame(*data, 1);
    ASSERT_GE(slot1, 0);
    EXPECT_EQ(data->getReadBufferIndex(1), slot1);
    int slot2 = writeFrame(*data, 2);
    EXPECT_NE(slot2, slot1);
    EXPECT_EQ(data->getReadBufferIndex(2), slot2);
}

TEST(tbFrameDataBase, DefaultNumberOfBuffersIsThreeAndSettable) {
    EXPECT_EQ(tbFrameDataBase::getDefaultNumBuffers(), 3);
    EXPECT_EQ(makeData(0)->getNumBuffers(), 3);
    tbFrameDataBase::setDefaultNumBuffers(5);
    EXPECT_EQ(makeData(0)->getNumBuffers(), 5);
    tbFrameDataBase::setDefaultNumBuffers(0);  // ignored
    EXPECT_EQ(tbFrameDataBase::getDefaultNumBuffers(), 5);
    tbFrameDataBase::setDefaultNumBuffers(3);
}

// The guarantee the scheme exists for: the writer of frame N never takes the
// slot that a reader of one of the previous numBuffers - 1 frames reads, for
// any pattern of written and skipped frames.
struct WritePatternCase {
    const char* name;
    int numBuffers;
    int skipPercent;
};

void PrintTo(const WritePatternCase& c, std::ostream* os) { *os << c.name; }

class tbFrameDataBaseWriterSafety : public ::testing::TestWithParam<WritePatternCase> {};

TEST_P(tbFrameDataBaseWriterSafety, WriterNeverTakesASlotOfTheFramesInFlight) {
    const WritePatternCase& c = GetParam();
    auto data = makeData(c.numBuffers);
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> percent(0, 99);
    for (unsigned int frame = 1; frame <= 400; ++frame) {
        if (percent(random) < c.skipPercent) continue;
        std::map<unsigned int, int> readSlots;
        for (int back = 1; back < c.numBuffers && back < static_cast<int>(frame); ++back)
            readSlots[frame - back] = data->getReadBufferIndex(frame - back);
        int writeSlot = data->lockWriteBuffer(frame);
        ASSERT_GE(writeSlot, 0) << "frame " << frame;
        for (const auto& read : readSlots) {
            EXPECT_NE(read.second, writeSlot)
                << "writer of frame " << frame << " took the slot of frame " << read.first;
            // Readers keep finding the same slot while the writer works.
            EXPECT_EQ(data->getReadBufferIndex(read.first), read.second);
        }
        data->unlockWriteBuffer(frame);
        EXPECT_EQ(data->getReadBufferIndex(frame), writeSlot);
    }
}

const WritePatternCase kWritePatterns[] = {
    {"TwoBuffersEveryFrame", 2, 0}, {"ThreeBuffersEveryFrame", 3, 0},
    {"ThreeBuffersSparse", 3, 60},  {"FourBuffersSparse", 4, 40},
    {"OneBuffer", 1, 20},
};
INSTANTIATE_TEST_SUITE_P(Patterns, tbFrameDataBaseWriterSafety, ::testing::ValuesIn(kWritePatterns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(tbAllocFrameData, BlocksAreZeroedAlignedAndRememberTheirOwner) {
    auto data = makeData(3);
    void* block = tbAllocFrameData::malloc(40, data.get());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(tbAllocFrameData::getOwner(block), data.get());
    EXPECT_EQ(tbAllocFrameData::getSize(block), 40u);
    tbAllocFrameData::free(block);
    tbAllocFrameData::free(nullptr);
    EXPECT_EQ(tbAllocFrameData::getOwner(nullptr), nullptr);
}

}  // namespace
