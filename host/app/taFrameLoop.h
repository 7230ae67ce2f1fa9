#pragma once

// The application's frame: one call of runFrame runs every stage of a frame
// on the calling thread, keeping the stages apart as a threaded host would:
//   1. the frame number is set (frames count from 1);
//   2. the positionables move by their strategies (taPositionable::stepAll);
//   3. the kernel's per-frame event (5) goes out, then the frame hook;
//   4. the sync point: the thread buffers are processed and clones made;
//   5. cull: every channel of every window, not skipped, is culled;
//   6. draw: each open window's channels are drawn in its context, then their
//      records recycled; the window's frame is finished.
// Before the per-frame event, observers update their channels' views,
// environments their channels' sky and fog, and the intersection services
// publish the hits of their last request. Each channel draws with the sun or
// moon of its observer's environment as GL_LIGHT0.
// A setup that shows nothing is told once at level 4, not every frame: a
// window with no channel, a culled channel with no scene, an observer with
// no channel (each again if it falls back into that state later).
// Application thread only.
class taFrameLoop {
public:
    using FrameHook = void (*)(int frame, void* user);

    // The process-wide frame loop (made on first use, never destroyed).
    static taFrameLoop* instance();

    // Simulated seconds per frame; 0 measures the wall clock between frames.
    void setFrameTime(double seconds) { m_frameTime = seconds > 0.0 ? seconds : 0.0; }
    double getFrameTime() const { return m_frameTime; }
    // Paused, frames still run every stage (the windows are drawn, changes
    // show), but no simulated time passes: strategies step by 0 seconds and
    // the simulation time stands.
    void setPaused(bool paused) { m_paused = paused; }
    bool isPaused() const { return m_paused; }
    // Runs one frame; returns its number.
    int runFrame();
    // The number of the last frame run (0 before the first).
    int getFrameNumber() const { return m_frame; }
    // Simulated seconds since the first frame.
    double getSimulationTime() const { return m_simulationTime; }
    // Called right after the per-frame event with the frame number (null: none).
    void setFrameHook(FrameHook hook, void* user);

private:
    taFrameLoop() = default;

    int m_frame = 0;
    double m_frameTime = 1.0 / 60.0;
    double m_simulationTime = 0.0;
    double m_lastClock = -1.0;
    bool m_paused = false;
    FrameHook m_hook = nullptr;
    void* m_hookUser = nullptr;
};
