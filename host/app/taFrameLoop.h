#pragma once

#include <memory>

class tgWindow;

// The application's frame. Each call of runFrame runs the application stage
// of one frame on the calling thread:
//   1. the frame number is set (frames count from 1);
//   2. the positionables move by their strategies (taPositionable::stepAll);
//      observers update their channels' views, environments their channels'
//      sky and fog, and the intersection services publish the hits of their
//      last request;
//   3. the kernel's per-frame event (5) goes out, then the frame hook;
//   4. the sync point: the thread buffers are processed and clones made, and
//      every channel of every window takes a copy of what its cull and draw
//      read (tgChannel::captureFrame), with the light of its observer's
//      environment for GL_LIGHT0;
// and then the frame's cull stage (every channel of every window, not
// skipped, culled on its clones) and draw stage (each open window's
// channels drawn in its context, their records recycled, the window's frame
// finished; channels of windows that are not open are culled and recycled).
//
// Threading models, chosen by the application:
//   THREADING_SINGLE     every stage runs inside runFrame on the calling
//                        thread, one after the other.
//   THREADING_PIPELINED  runFrame runs the application stage and the sync
//                        point and returns; one cull thread per channel culls
//                        the frame while the application thread already runs
//                        the next one, and one draw thread per window, which
//                        owns that window's OpenGL context, draws it while
//                        the next frame is culled. So frame N + 1's
//                        application stage, frame N's cull and frame N - 1's
//                        draw run at once, and a frame costs its slowest
//                        stage. At most as many frames are in flight (from
//                        the start of their application stage to the end of
//                        their draw) as frame data has buffers
//                        (tbFrameDataBase::getDefaultNumBuffers, at most
//                        tgChannel::MAX_FRAME_SLOTS): runFrame waits until the
//                        frame that many frames back is drawn. A frame's
//                        sync point waits until the previous frame is culled,
//                        so no cull reads a clone while it is synced. A frame
//                        is drawn in any window only once the previous frame
//                        is drawn in all of them.
// Both models run the same stages on the same copies, so they draw the same
// images.
//
// In the pipelined model the draw threads own the windows' contexts: the
// application thread makes no window current, and it resizes, closes or
// reads back an open window only after stop(), which hands the contexts
// back (or reads back in the window-drawn hook, on the draw thread). A
// window that only the frame loop still holds (the application released
// it) is not drawn again and dies once its frames in flight are done.
// A setup that shows nothing is told once at level 4, not every frame: a
// window with no channel, a culled channel with no scene, an observer with
// no channel (each again if it falls back into that state later).
// Application thread only, unless a function says otherwise.
class taFrameLoop {
public:
    using FrameHook = void (*)(int frame, void* user);
    // Called after a window's frame is drawn and finished, with that
    // window's context current: on its draw thread (pipelined) or the
    // application thread (single).
    using WindowDrawnHook = void (*)(tgWindow* window, int frame, void* user);

    // The underlying type is fixed, so a value from outside (a file, a command
    // line) that is none of the models is still a value the functions can refuse.
    enum ThreadingModel : int { THREADING_SINGLE = 0, THREADING_PIPELINED = 1 };

    // Durations of one stage over the frames measured, in seconds. The cull
    // and draw stages of a frame last from the start of its first channel's
    // cull (window's draw) to the end of its last one.
    struct StageTime {
        long count = 0;
        double sum = 0.0, minimum = 0.0, maximum = 0.0;
        void record(double seconds);
        double mean() const { return count ? sum / double(count) : 0.0; }
    };
    struct StageTimes {
        StageTime application, cull, draw;
    };

    // The process-wide frame loop (made on first use, never destroyed; its
    // threads are stopped at exit).
    static taFrameLoop* instance();

    // The threading model (default single). Leaving the pipelined model
    // stops its threads first (see stop()).
    void setThreadingModel(ThreadingModel model);
    ThreadingModel getThreadingModel() const { return m_model; }
    // "single" and "pipelined"; null for an unknown model.
    static const char* getThreadingModelName(ThreadingModel model);
    // The model of a name; false (model untouched) for an unknown name.
    static bool findThreadingModel(const char* name, ThreadingModel* model);

    // Simulated seconds per frame; 0 measures the wall clock between frames.
    void setFrameTime(double seconds) { m_frameTime = seconds > 0.0 ? seconds : 0.0; }
    double getFrameTime() const { return m_frameTime; }
    // Paused, frames still run every stage (the windows are drawn, changes
    // show), but no simulated time passes: strategies step by 0 seconds and
    // the simulation time stands.
    void setPaused(bool paused) { m_paused = paused; }
    bool isPaused() const { return m_paused; }
    // Runs one frame (pipelined: its application stage and sync point);
    // returns its number.
    int runFrame();
    // The number of the last frame run (0 before the first).
    int getFrameNumber() const { return m_frame; }
    // Simulated seconds since the first frame.
    double getSimulationTime() const { return m_simulationTime; }
    // Called right after the per-frame event with the frame number (null: none).
    void setFrameHook(FrameHook hook, void* user);
    // Called after each window's frame is drawn (null: none). Set it between frames.
    void setWindowDrawnHook(WindowDrawnHook hook, void* user);

    // Waits until every frame run so far is drawn and releases what those
    // frames held. Nothing to wait for in the single model.
    void drain();
    // Drains, then ends the cull and draw threads; each draw thread leaves
    // its window's context first, so the application thread may make it
    // current again. The next pipelined frame starts new threads.
    void stop();
    // The last frame whose draw stage has ended (every frame up to it is drawn).
    int getLastDrawnFrame() const;
    // Frames in flight at most in the pipelined model (as they are now).
    int getMaxFramesInFlight() const;
    // Number of cull and draw threads running (0 in the single model).
    int getNumThreads() const;

    // Stage durations since the last reset (frames whose draw has ended).
    StageTimes getStageTimes() const;
    void resetStageTimes();

private:
    taFrameLoop();
    ~taFrameLoop();

    struct Pipeline;
    void runApplicationStage(int frame);

    std::unique_ptr<Pipeline> m_pipeline;
    ThreadingModel m_model = THREADING_SINGLE;
    int m_frame = 0;
    double m_frameTime = 1.0 / 60.0;
    double m_simulationTime = 0.0;
    double m_lastClock = -1.0;
    bool m_paused = false;
    FrameHook m_hook = nullptr;
    void* m_hookUser = nullptr;
};
