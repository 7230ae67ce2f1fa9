#pragma once

class tgServiceMgr;

// The host's threads as the rest of the code sees them. Each thread carries
// the number of the frame it works on (kept by tbThread in the base layer)
// and the stage it runs; the frame loop sets both before each stage
// (application, cull, draw) runs on that thread.
class tgThread {
public:
    // The stages of a frame. A thread outside the frame loop's stages (an
    // application calling cull or draw itself, a test) is in STAGE_NONE.
    enum Stage { STAGE_NONE = 0, STAGE_APPLICATION = 1, STAGE_CULL = 2, STAGE_DRAW = 3 };

    // The service manager of the running application (the process-wide default).
    static tgServiceMgr* resolveServiceMgr();
    // The frame the calling thread works on: frames count from 1, 0 means the
    // thread has not been given a frame yet.
    static int resolveFrameNumber();
    // Sets the calling thread's frame number (the frame loop calls this per stage).
    static void setFrameNumber(int frame);

    // The stage the calling thread runs, and the frame slot of the frame it
    // culls or draws: 1 and up in the cull and draw stages (the channels'
    // copies of their settings and bins for that frame), 0 otherwise (the
    // channels' own settings and bins, as the application sets them).
    static Stage getStage();
    static int getFrameSlot();
    // Sets the calling thread's stage and frame slot (the frame loop's call).
    static void setStage(Stage stage, int frameSlot);
};
