/*
 * Turns timings and frame counts into text: progress on standard error during a run, tables on the
 * caller's stream afterwards. Progress keeps its state between calls, so finish has to follow the
 * last update to close a bar's line. FrameTimes gathers only count, sum and extremes, and the mean
 * is worked out when a row is printed. Both forms of printStatistics put the owners' tables before
 * their own rows.
 */
#include "apps/lobeview/lvReport.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "host/base/tbBase.h"
#include "host/base/tbClassType.h"
#include "host/base/tbStat.h"

namespace lobeview {

Progress::Mode Progress::modeFor(const std::string& name) {
    if (name == "none") return MODE_NONE;
    if (name == "bar") return MODE_BAR;
    if (name == "lines") return MODE_LINES;
    // Any other name ends up here, not just "auto". Standard error is tested because update writes
    // there.
    return ::isatty(STDERR_FILENO) ? MODE_BAR : MODE_LINES;
}

void Progress::update(int frame) {
    if (m_mode == MODE_NONE || m_total <= 0) return;
    if (m_mode == MODE_BAR) {
        constexpr int WIDTH = 40;
        // The product is widened so that a long run cannot overflow int. Frame 30 of 120 fills 30
        // * 40 / 120 = 10 places.
        const int filled = int((long long)(frame)*WIDTH / m_total);
        char bar[WIDTH + 1];
        for (int i = 0; i < WIDTH; ++i) bar[i] = i < filled ? '#' : '.';
        bar[WIDTH] = '\0';
        std::fprintf(stderr, "\rlobeview: [%s] %d/%d frames", bar, frame, m_total);
        std::fflush(stderr);
        m_open = true;
        return;
    }
    const int tenth = int((long long)(frame)*10 / m_total);
    // With 25 frames, frame 3 gives tenth 1 and prints, frame 4 gives 1 again and stays silent,
    // frame 5 gives 2.
    if (tenth > m_lastTenth || frame == m_total) {
        m_lastTenth = tenth;
        std::fprintf(stderr, "lobeview: frame %d/%d\n", frame, m_total);
    }
}

void Progress::finish() {
    // Only the bar sets m_open, so the other modes print nothing here, nor does a second call.
    if (m_open) std::fputc('\n', stderr);
    m_open = false;
}

void FrameTimes::record(double seconds) {
    // The first sample has to set both extremes, or the initial 0.0 would stay as the minimum;
    // count is therefore raised last.
    if (count == 0 || seconds < minimum) minimum = seconds;
    if (count == 0 || seconds > maximum) maximum = seconds;
    sum += seconds;
    ++count;
}

namespace {
// Every statistics owner's table.
void printOwners(std::FILE* out) {
    std::fprintf(out, "%-34s %8s %12s %12s %12s\n", "statistic", "samples", "mean ms", "min ms", "max ms");
    std::vector<const tbBase*> owners;
    tbStat::getOwners(owners);
    for (const tbBase* owner : owners) {
        std::vector<tbStat::Row> rows;
        tbStat::getStatistics(owner, rows);
        if (rows.empty()) continue;
        const tbClassType* type = owner->getClassType();
        std::fprintf(out, "%s \"%s\"\n", type ? type->getName() : "", owner->getNameOrEmpty());
        for (const tbStat::Row& row : rows) {
            // Durations are recorded in seconds and shown in milliseconds; plain values as they are.
            const double scale = row.type == tbStat::TYPE_DURATION ? 1000.0 : 1.0;
            std::fprintf(out, "  %-32s %8llu %12.4f %12.4f %12.4f\n", row.name.c_str(),
                         (unsigned long long)row.summary.count, row.summary.mean * scale, row.summary.minimum * scale,
                         row.summary.maximum * scale);
        }
    }
}

void printRow(std::FILE* out, const char* name, const FrameTimes& t) {
    const double mean = t.count ? t.sum / double(t.count) : 0.0;
    std::fprintf(out, "  %-32s %8ld %12.4f %12.4f %12.4f\n", name, t.count, mean * 1000.0, t.minimum * 1000.0,
                 t.maximum * 1000.0);
}
}  // namespace

void printStatistics(std::FILE* out, const FrameTimes& frames) {
    printOwners(out);
    std::fprintf(out, "lobeview\n");
    printRow(out, "frame time", frames);
}

void printStatistics(std::FILE* out, const RunTimes& run) {
    printOwners(out);
    std::fprintf(out, "lobeview\n");
    printRow(out, "frame time", run.frames);
    printRow(out, "application stage", run.application);
    printRow(out, "cull stage", run.cull);
    printRow(out, "draw stage", run.draw);
    // Wall-clock time per frame, not the mean of the frame times: 120 frames in 2 s give 16.6667
    // ms and 60.00 frames/s.
    const double perFrame = run.frames.count > 0 ? run.seconds / double(run.frames.count) : 0.0;
    const double rate = run.seconds > 0.0 ? double(run.frames.count) / run.seconds : 0.0;
    std::fprintf(out, "  %-32s %8ld %12.4f  %.2f frames/s (%s)\n", "throughput", run.frames.count, perFrame * 1000.0,
                 rate, run.threading.c_str());
}

}  // namespace lobeview
