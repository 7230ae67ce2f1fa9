#include "apps/lobeview/lvLive.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "apps/lobeview/lvControl.h"
#include "apps/lobeview/lvDis.h"
#include "apps/lobeview/lvLiveViews.h"
#include "apps/lobeview/lvOptions.h"
#include "apps/lobeview/lvReport.h"
#include "host/app/taEnv.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorService.h"
#include "host/app/taObserver.h"
#include "host/base/tbClassType.h"
#include "host/base/tbMath.h"
#include "host/base/tbStat.h"
#include "host/base/tbTime.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgWindow.h"

namespace lobeview {
namespace {

// The same warm-up as a headless run: the light map's first frame takes full
// daylight, and the beams' first ground hits arrive two frames after they
// are asked for.
constexpr int WARM_UP_FRAMES = 2;
// How often the titles are brought up to date, in seconds.
constexpr double TITLE_PERIOD = 0.5;
// A free observer's steps: forward and back, up and down, a turn.
constexpr double STEP_METRES = 2.0;
constexpr double RISE_METRES = 1.0;
constexpr double TURN_DEGREES = 5.0;
// Shift makes a step this many times longer.
constexpr double SHIFT_FACTOR = 10.0;
constexpr const char* QUALITIES[3] = {"good", "better", "best"};

// One line on standard output, at once: a test or a script waits for them.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    std::fputs("lobeview: ", stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Computations the intersection services dropped; as in a headless run, a
// frame rendered with hits that stopped coming ends the run.
std::uint64_t droppedIntersections() {
    const tbClassType* base = taIsectorService::getStaticClassType();
    std::uint64_t dropped = 0;
    for (unsigned int i = 0; i < base->size_instance(true); ++i)
        if (tbBase* service = base->getInstance(i, true))
            dropped += static_cast<taIsectorService*>(service)->getNumDroppedComputations();
    return dropped;
}

// The lobes the last light map was built with: the module's statistic on
// the lobe control (-1 when the module records none).
int lobesDrawn() {
    const tbClassType* type = tbClassType::find("taLightLobeControl");
    const tbBase* control = type ? type->getInstance(0, true) : nullptr;
    if (!control) return -1;
    std::vector<tbStat::Row> rows;
    tbStat::getStatistics(control, rows);
    for (const tbStat::Row& row : rows)
        if (row.name == "STATISTIC_LOBES_DRAWN") return row.summary.count ? int(row.summary.last + 0.5) : 0;
    return -1;
}

std::string clockText(double hours) {
    const int minutes = int(std::lround(hours * 60.0)) % (24 * 60);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

// The live run: its windows, the state the keys change, the frames' pace.
class LiveRun {
public:
    LiveRun(const Options& options, const std::vector<tgWindow*>& windows, DisLink& dis)
        : m_options(options),
          m_windows(windows),
          m_dis(dis),
          m_shown(windows.size(), false),
          m_said(windows.size(), false) {
        m_lobesOn = options.lobes != 0;
        m_lightMapOn = options.lightmap != 0;
        m_quality = 2;
        for (int i = 0; i < 3; ++i)
            if (options.quality == QUALITIES[i]) m_quality = i;
        m_views.prepare();
        bool lightMap = false, footprints = false;
        for (const std::string& view : options.views) {
            lightMap = lightMap || view == "lightmap";
            footprints = footprints || view == "footprints";
        }
        m_views.show(lightMap, footprints);
    }

    int run();

private:
    // Reads every window's events and acts on them; false when the run ends.
    bool handleEvents();
    void onKey(int key, bool shift);
    void toggleLobes();
    void toggleLightMap();
    void stepTime(double hours);
    void nextQuality();
    void nextView();
    void togglePause();
    void moveObserver(int key, bool shift);
    taObserver* freeObserver() const;
    // Says which windows are on the screen once they have shown a frame.
    void reportShown();
    void updateTitles(double now);
    void pace();

    const Options& m_options;
    const std::vector<tgWindow*>& m_windows;
    DisLink& m_dis;
    LiveViews m_views;
    std::vector<tdWindow::Event> m_events;
    std::vector<bool> m_shown;  // mapped: the next frame shown is said
    std::vector<bool> m_said;   // said to be shown
    bool m_lobesOn = true;
    bool m_lightMapOn = true;
    int m_quality = 2;
    bool m_saidNoObserver = false;
    bool m_ended = false;
    double m_nextFrame = -1.0;
    // Frames and their work since the titles were last set.
    double m_periodStart = -1.0;
    int m_periodFrames = 0;
    double m_periodWork = 0.0;
};

int LiveRun::run() {
    taFrameLoop* loop = taFrameLoop::instance();
    // On an exercise the frames take the wall clock's time (as headless);
    // otherwise each advances by the frame time, paced to it.
    loop->setFrameTime(m_dis.isOpen() ? 0.0 : m_options.frameTime);
    FrameTimes times;
    for (int i = 0; i < WARM_UP_FRAMES; ++i) {
        m_dis.beginFrame();
        loop->runFrame();
        taIsectorService::waitIdleAll();
    }
    const int frames = m_options.framesSet ? m_options.frames : 0;
    for (int i = 1; frames == 0 || i <= frames; ++i) {
        if (!handleEvents()) break;
        m_views.update(m_windows);
        if (m_dis.isOpen())
            m_dis.beginFrame();
        else
            pace();
        const double start = tbTime::get();
        loop->runFrame();
        // The hits a lobe sees must not depend on how busy the machine is.
        taIsectorService::waitIdleAll();
        const double end = tbTime::get();
        times.record(end - start);
        ++m_periodFrames;
        m_periodWork += end - start;
        if (droppedIntersections() > 0) {
            std::fprintf(stderr,
                         "lobeview: the intersection service dropped a computation (see the message above); the "
                         "run ends\n");
            loop->setPaused(false);
            return EXIT_FAILURE;
        }
        reportShown();
        updateTitles(end);
        if (DisLink::stopRequested()) {
            say("stopped: the run ends");
            break;
        }
    }
    loop->setPaused(false);
    printStatistics(stdout, times);
    return EXIT_SUCCESS;
}

bool LiveRun::handleEvents() {
    for (std::size_t w = 0; w < m_windows.size() && !m_ended; ++w) {
        tgWindow* window = m_windows[w];
        m_events.clear();
        window->pollEvents(m_events);
        for (const tdWindow::Event& event : m_events) {
            if (m_ended) break;
            switch (event.type) {
                case tdWindow::Event::TYPE_SHOWN:
                    m_shown[w] = true;
                    break;
                case tdWindow::Event::TYPE_CLOSE:
                    say("window '%s' closed: the run ends", window->getNameOrEmpty());
                    m_ended = true;
                    break;
                case tdWindow::Event::TYPE_RESIZED:
                    say("window '%s' is %dx%d", window->getNameOrEmpty(), event.width, event.height);
                    break;
                case tdWindow::Event::TYPE_KEY:
                    onKey(event.key, event.shift);
                    break;
            }
        }
    }
    return !m_ended;
}

void LiveRun::onKey(int key, bool shift) {
    switch (key) {
        case tdWindow::KEY_ESCAPE:
            say("Escape: the run ends");
            m_ended = true;
            break;
        case 'l':
            toggleLobes();
            break;
        case 'm':
            toggleLightMap();
            break;
        case 't':
            stepTime(shift ? -0.5 : 0.5);
            break;
        case 'q':
            nextQuality();
            break;
        case 'v':
            nextView();
            break;
        case 'p':
            togglePause();
            break;
        case tdWindow::KEY_UP:
        case tdWindow::KEY_DOWN:
        case tdWindow::KEY_LEFT:
        case tdWindow::KEY_RIGHT:
        case tdWindow::KEY_PAGE_UP:
        case tdWindow::KEY_PAGE_DOWN:
            moveObserver(key, shift);
            break;
        default:
            break;
    }
}

void LiveRun::toggleLobes() {
    // Through the same binding as --lobes: every lobe's own switch.
    if (!setControlProperty("setAllLobesEnable", m_lobesOn ? "false" : "true")) {
        say("the module did not take setAllLobesEnable");
        return;
    }
    m_lobesOn = !m_lobesOn;
    say("lobes %s", m_lobesOn ? "on" : "off");
}

void LiveRun::toggleLightMap() {
    if (!setControlProperty("setEnable", m_lightMapOn ? "false" : "true")) {
        say("the module did not take setEnable");
        return;
    }
    m_lightMapOn = !m_lightMapOn;
    say("light map %s", m_lightMapOn ? "on" : "off");
}

void LiveRun::stepTime(double hours) {
    double shown = -1.0;
    for (auto e = taEnv::begin(); e != taEnv::end(); ++e) {
        taEnv* env = *e;
        if (!env) continue;
        double t = std::fmod(env->getTimeOfDay() + hours, 24.0);
        if (t < 0.0) t += 24.0;
        env->setTimeOfDay(t);
        if (shown < 0.0) shown = t;
    }
    if (shown < 0.0)
        say("no environment to set the time of day of");
    else
        say("time of day %s", clockText(shown).c_str());
}

void LiveRun::nextQuality() {
    const int next = (m_quality + 1) % 3;
    if (!setControlProperty("setRenderQuality", renderQualityKeyword(QUALITIES[next]))) {
        say("the module did not take setRenderQuality");
        return;
    }
    m_quality = next;
    say("quality %s", QUALITIES[m_quality]);
}

void LiveRun::nextView() {
    if (!m_views.hasLightMap() && !m_views.hasFootprints()) {
        say("no loaded module has a view to show");
        return;
    }
    // none -> light map -> footprints -> both -> none, leaving out what no
    // module has.
    const int now = (m_views.showsLightMap() ? 1 : 0) | (m_views.showsFootprints() ? 2 : 0);
    for (int step = 1; step <= 4; ++step) {
        const int state = (now + step) % 4;
        if ((state & 1) && !m_views.hasLightMap()) continue;
        if ((state & 2) && !m_views.hasFootprints()) continue;
        m_views.show((state & 1) != 0, (state & 2) != 0);
        break;
    }
    const bool map = m_views.showsLightMap(), lines = m_views.showsFootprints();
    say("view %s", map && lines ? "lightmap+footprints" : map ? "lightmap" : lines ? "footprints" : "none");
}

void LiveRun::togglePause() {
    taFrameLoop* loop = taFrameLoop::instance();
    loop->setPaused(!loop->isPaused());
    say("%s", loop->isPaused() ? "paused" : "going on");
}

taObserver* LiveRun::freeObserver() const {
    for (auto o = taObserver::begin(); o != taObserver::end(); ++o) {
        taObserver* observer = *o;
        if (observer->getStrategy() && observer->getStrategyEnable()) continue;
        for (auto c = observer->begin_channel(); c != observer->end_channel(); ++c)
            for (tgWindow* window : m_windows)
                if ((*c)->getWindow() == window) return observer;
    }
    return nullptr;
}

void LiveRun::moveObserver(int key, bool shift) {
    taObserver* observer = freeObserver();
    if (!observer) {
        if (!m_saidNoObserver) say("no free observer to move: every observer of the windows is held by a strategy");
        m_saidNoObserver = true;
        return;
    }
    const double factor = shift ? SHIFT_FACTOR : 1.0;
    tbVec3<double> position, orientation;
    observer->getPosition(&position, &orientation);
    // Heading 0 looks along +y, and a positive heading turns to the left.
    const double heading = orientation[0] * tbMath<double>::DEG2RAD;
    const double forwardX = -std::sin(heading), forwardY = std::cos(heading);
    switch (key) {
        case tdWindow::KEY_UP:
        case tdWindow::KEY_DOWN: {
            const double step = (key == tdWindow::KEY_UP ? STEP_METRES : -STEP_METRES) * factor;
            position[0] += forwardX * step;
            position[1] += forwardY * step;
            break;
        }
        case tdWindow::KEY_LEFT:
            orientation[0] = std::fmod(orientation[0] + TURN_DEGREES * factor, 360.0);
            break;
        case tdWindow::KEY_RIGHT:
            orientation[0] = std::fmod(orientation[0] - TURN_DEGREES * factor, 360.0);
            break;
        case tdWindow::KEY_PAGE_UP:
            position[2] += RISE_METRES * factor;
            break;
        case tdWindow::KEY_PAGE_DOWN:
            position[2] -= RISE_METRES * factor;
            break;
        default:
            return;
    }
    observer->setPosition(position[0], position[1], position[2]);
    observer->setOrientation(orientation[0], orientation[1], orientation[2]);
    say("observer '%s' at (%.1f, %.1f, %.1f), heading %.0f", observer->getNameOrEmpty(), position[0], position[1],
        position[2], orientation[0]);
}

void LiveRun::reportShown() {
    for (std::size_t w = 0; w < m_windows.size(); ++w) {
        if (!m_shown[w] || m_said[w]) continue;
        m_said[w] = true;
        const char* display = std::getenv("DISPLAY");
        say("window '%s' shown: X window 0x%lx, %dx%d, on %s", m_windows[w]->getNameOrEmpty(),
            m_windows[w]->getNativeWindow(), m_windows[w]->getWidth(), m_windows[w]->getHeight(),
            display ? display : "");
    }
}

void LiveRun::updateTitles(double now) {
    if (m_periodStart < 0.0) m_periodStart = now;
    if (now - m_periodStart < TITLE_PERIOD) return;
    const double fps = m_periodFrames / (now - m_periodStart);
    const double ms = m_periodFrames ? m_periodWork / m_periodFrames * 1000.0 : 0.0;
    const int lobes = lobesDrawn();
    const bool paused = taFrameLoop::instance()->isPaused();
    char stats[160];
    if (lobes >= 0)
        std::snprintf(stats, sizeof stats, "%.1f fps, %.1f ms a frame, %d lobes drawn%s", fps, ms, lobes,
                      paused ? ", paused" : "");
    else
        std::snprintf(stats, sizeof stats, "%.1f fps, %.1f ms a frame%s", fps, ms, paused ? ", paused" : "");
    for (tgWindow* window : m_windows)
        window->setTitle((std::string(window->getNameOrEmpty()) + " - lobeview: " + stats).c_str());
    m_periodStart = now;
    m_periodFrames = 0;
    m_periodWork = 0.0;
}

void LiveRun::pace() {
    const double frameTime = m_options.frameTime;
    double now = tbTime::get();
    if (m_nextFrame < 0.0) m_nextFrame = now;
    if (now < m_nextFrame) {
        std::this_thread::sleep_for(std::chrono::duration<double>(m_nextFrame - now));
        now = tbTime::get();
    }
    // A frame later than a whole frame time does not make the next ones hurry.
    m_nextFrame = now > m_nextFrame + frameTime ? now + frameTime : m_nextFrame + frameTime;
}

}  // namespace

bool checkLiveOptions(const Options& options, std::string& error) {
    if (!options.window) return true;
    if (options.sequence || options.outputSet) {
        error = std::string("--window shows the frames in windows and writes no image; leave out ") +
                (options.sequence ? "--sequence" : "--output");
        return false;
    }
    return true;
}

void printLiveUsage(std::FILE* out) {
    std::fprintf(out,
                 "\n"
                 "Live, in windows on the X display DISPLAY names:\n"
                 "  --window             open every window of the configuration as an X11 window and\n"
                 "                       run the frames in real time, one every --frame-time, until a\n"
                 "                       window is closed or Escape is pressed (--frames N: at most N\n"
                 "                       frames); writes no image. The title shows frames per second,\n"
                 "                       the time a frame takes and the lobes drawn. Keys:\n"
                 "    L                  every lobe on / off (as --lobes)\n"
                 "    M                  the light map on / off (as --lightmap)\n"
                 "    T, Shift-T         the time of day of every environment half an hour on / back\n"
                 "    Q                  the next render quality: good, better, best (from --quality;\n"
                 "                       best without it)\n"
                 "    V                  the next view: the light map (each channel's map in its\n"
                 "                       lower-left corner), the footprints (lines over the image),\n"
                 "                       both, none; --view sets the first\n"
                 "    P                  pause: frames go on, simulated time stands; again: go on\n"
                 "    Up, Down           a free observer (one no strategy holds) 2 m forward / back\n"
                 "    Left, Right        the free observer turns 5 degrees left / right\n"
                 "    Page Up, Page Down the free observer 1 m up / down (Shift: ten times each step)\n"
                 "    Escape             end the run (status 0; so does closing the window)\n"
                 "Without an X display (DISPLAY unset, or no X server there) lobeview --window says\n"
                 "so and ends with status 1. Lines on standard output tell when a window is shown\n"
                 "and what each key did.\n");
}

bool prepareLiveDisplay(std::string& error) {
    std::string reason;
    if (tdWindow::prepareSurface(tdWindow::SURFACE_X11, reason)) return true;
    error = "--window needs an X display to open its windows on: " + reason +
            " (set DISPLAY to a running X server, or leave out --window to render headless)";
    return false;
}

int runLive(const Options& options, const std::vector<tgWindow*>& windows, DisLink& dis) {
    LiveRun run(options, windows, dis);
    return run.run();
}

}  // namespace lobeview
