#pragma once

#include <cstdio>
#include <string>

namespace lobeview {

// Frame progress on standard error: a bar redrawn in place on a terminal,
// a plain line every tenth of the run otherwise (logs, pipes, CI).
class Progress {
public:
    enum Mode { MODE_NONE, MODE_BAR, MODE_LINES };
    // "auto" picks the bar when standard error is a terminal.
    static Mode modeFor(const std::string& name);

    Progress(Mode mode, int total) : m_mode(mode), m_total(total) {}
    // Reports that frame (1 to total) is done.
    void update(int frame);
    // Ends the bar's line.
    void finish();

private:
    Mode m_mode;
    int m_total;
    int m_lastTenth = 0;
    bool m_open = false;
};

// Frame times measured by the viewer, in seconds.
struct FrameTimes {
    long count = 0;
    double sum = 0.0, minimum = 0.0, maximum = 0.0;
    void record(double seconds);
};

// What the viewer measured of its counted frames: the time of each frame's
// call into the frame loop, each stage's time (application, cull, draw),
// and the wall-clock time from the first frame's start until the last one
// was drawn, which gives the throughput.
struct RunTimes {
    FrameTimes frames;
    FrameTimes application, cull, draw;
    double seconds = 0.0;
    std::string threading;
};

// Prints every statistics owner's table (samples, mean, minimum, maximum in
// milliseconds for durations), then the frame time, the stage times and the
// throughput.
void printStatistics(std::FILE* out, const RunTimes& run);
// The owners' tables and the frame-time row alone (a live run).
void printStatistics(std::FILE* out, const FrameTimes& frames);

}  // namespace lobeview
