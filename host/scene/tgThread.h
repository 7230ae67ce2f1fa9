#pragma once

class tgServiceMgr;

// The host's threads as the rest of the code sees them. Each thread carries
// the number of the frame it works on (kept by tbThread in the base layer);
// the frame loop sets it before each stage (application, cull, draw) runs on
// that thread.
class tgThread {
public:
    // The service manager of the running application (the process-wide default).
    static tgServiceMgr* resolveServiceMgr();
    // The frame the calling thread works on: frames count from 1, 0 means the
    // thread has not been given a frame yet.
    static int resolveFrameNumber();
    // Sets the calling thread's frame number (the frame loop calls this per stage).
    static void setFrameNumber(int frame);
};
