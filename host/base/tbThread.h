#pragma once

// The host's threads. Scheduling priorities are plain integers (higher runs
// first, 49 is the host's default for cull and draw stages); the stages the
// host runs today share the application thread, so a priority is recorded
// with what it is given to but not applied.
//
// Each thread carries the number of the frame it works on: frames count from
// 1, 0 means the thread has not been given a frame yet. The frame loop sets
// it before each stage (application, cull, draw) runs on a thread, so a draw
// thread may still be on frame N - 1 while the application thread prepares N.
class tbThread {
public:
    using Priority = int;
    static constexpr Priority PRIORITY_DEFAULT = 49;

    // The frame the calling thread works on (0: none yet).
    static int getFrameNumber();
    // Sets the calling thread's frame number.
    static void setFrameNumber(int frame);
};
