/*
 * Checks that tgThread keeps a frame number per thread, starting at 0 and unaffected by other
 * threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "host/scene/tgThread.h"

namespace {

TEST(tgThread, EachThreadKeepsItsOwnFrameNumberStartingAtZero) {
    EXPECT_EQ(tgThread::resolveFrameNumber(), 0);
    tgThread::setFrameNumber(12);
    int seenOnNewThread = -1;
    int setOnOtherThread = -1;
    std::thread drawThread([&] {
        seenOnNewThread = tgThread::resolveFrameNumber();
        tgThread::setFrameNumber(11);
        setOnOtherThread = tgThread::resolveFrameNumber();
    });
    // Only after the join may the two captured ints be read without a race.
    drawThread.join();
    EXPECT_EQ(seenOnNewThread, 0);
    EXPECT_EQ(setOnOtherThread, 11);
    EXPECT_EQ(tgThread::resolveFrameNumber(), 12);
}

}  // namespace
