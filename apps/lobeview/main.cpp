// lobeview: renders configured scenes to PNG images. It loads the light-lobe
// module by name through the host's module loader, reads a configuration
// (windows, channels, scene, observers, environments, lobes, the lobe
// control), opens the windows headless, runs a fixed number of frames at a
// fixed frame time and writes each window's image. At the end it prints the
// statistics of every owner (the lobe control's update and build-map times)
// and the frame time.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/lobeview/lvCheck.h"
#include "apps/lobeview/lvOptions.h"
#include "apps/lobeview/lvOutput.h"
#include "apps/lobeview/lvReport.h"
#include "host/app/taEnv.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/app/taModule.h"
#include "host/base/tbClassType.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/base/tbTime.h"
#include "host/base/tguVersion.h"
#include "host/config/tcConfigParser.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgWindow.h"

#ifndef LOBEVIEW_EXAMPLES_DIR
#define LOBEVIEW_EXAMPLES_DIR ""
#endif

namespace {

constexpr const char* MODULE_NAME = "talightlobe";
constexpr const char* DEFAULT_SCENE = "night_drive.xml";
// Frames run before the first one that counts: the light map's first frame
// takes full daylight, and the lobes' first ground hits are published at the
// start of the frame after the one that follows the request (the viewer waits
// for them each frame, so this holds on any machine). Not written, not timed.
constexpr int WARM_UP_FRAMES = 2;

void fail(const std::string& message) { std::fprintf(stderr, "lobeview: %s\n", message.c_str()); }

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string executableFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    std::string path(buffer, std::size_t(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The default scene: beside the program first (an installed or copied
// viewer finds its own examples), then the source tree baked in at build time.
std::string findDefaultScene(std::vector<std::string>& tried) {
    const std::string bin = executableFolder();
    if (!bin.empty()) {
        tried.push_back(bin + "/" + DEFAULT_SCENE);
        tried.push_back(bin + "/examples/" + DEFAULT_SCENE);
        tried.push_back(bin + "/../share/talightlobe/examples/" + DEFAULT_SCENE);
    }
    if (*LOBEVIEW_EXAMPLES_DIR) tried.push_back(std::string(LOBEVIEW_EXAMPLES_DIR) + "/" + DEFAULT_SCENE);
    for (const std::string& path : tried)
        if (isFile(path)) return path;
    return std::string();
}

// The first live instance of a class type known by name, or null.
tbBase* firstInstance(const char* classTypeName) {
    const tbClassType* type = tbClassType::find(classTypeName);
    return type ? type->getInstance(0, true) : nullptr;
}

// Computations the intersection services dropped because memory ran out.
// A frame rendered with hits that stopped coming would be wrong, so the
// viewer ends instead of writing it.
std::uint64_t droppedIntersections() {
    const tbClassType* base = taIsectorService::getStaticClassType();
    std::uint64_t dropped = 0;
    for (unsigned int i = 0; i < base->size_instance(true); ++i)
        if (tbBase* service = base->getInstance(i, true))
            dropped += static_cast<taIsectorService*>(service)->getNumDroppedComputations();
    return dropped;
}

// Sets the lobe control through the module's own configuration binding, so
// that the viewer needs nothing of the module but its name. The control is a
// singleton: an entry under another name would rename it, so its name is
// put back afterwards.
bool applyControlOverrides(const lobeview::Options& options) {
    if (options.quality.empty() && options.lobes < 0 && options.lightmap < 0) return true;
    std::string text = "<config><LightLobeControl name=\"lobeview_overrides\">";
    if (!options.quality.empty()) {
        const char* keyword = options.quality == "best"     ? "RENDER_QUALITY_BEST"
                              : options.quality == "better" ? "RENDER_QUALITY_BETTER"
                                                            : "RENDER_QUALITY_GOOD";
        text += std::string("<setRenderQuality>") + keyword + "</setRenderQuality>";
    }
    if (options.lobes >= 0)
        text += std::string("<setAllLobesEnable>") + (options.lobes ? "true" : "false") + "</setAllLobesEnable>";
    if (options.lightmap >= 0)
        text += std::string("<setEnable>") + (options.lightmap ? "true" : "false") + "</setEnable>";
    text += "</LightLobeControl></config>";

    tbBase* control = firstInstance("taLightLobeControl");
    const bool hadName = control && control->getName();
    const std::string name = control ? control->getNameOrEmpty() : "";
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    const bool read = parser->readString(text.c_str(), "lobeview-options.xml") == TB_SUCCESS;
    const bool clean = read && parser->getErrorCount() == 0;
    control = firstInstance("taLightLobeControl");
    if (control && hadName) control->setName(name.c_str());
    if (!clean) fail("the module did not take --quality/--lobes/--lightmap (no LightLobeControl binding)");
    return clean;
}

// The viewer's life after the module is loaded; the destructor undoes it in
// the host's order whatever happened on the way.
class Session {
public:
    ~Session() {
        // Frames in flight are drawn and the draw threads end before anything goes.
        taFrameLoop::instance()->stop();
        taFrameLoop::instance()->setWindowDrawnHook(nullptr, nullptr);
        if (m_configured) {
            taModule::onLastFrameAll();
            taModule::unconfigureAll();
        }
        // Channels hold their scene in the clone graph; let go of it before
        // the instances go, so that the clones die with their masters.
        for (auto c = tgChannel::begin(); c != tgChannel::end(); ++c) (*c)->setScene(nullptr);
        tcConfigParser::getTheConfigParser()->clear();
        tgCloneGraph::instance()->process();
        taIsectorServiceAsynchronous::shutdownDefault();
        if (m_initialized) taModule::shutdownAll();
        taModule::releaseAll();
    }
    bool m_initialized = false;
    bool m_configured = false;
};

// The images of a run, read back as soon as each window's frame is drawn, on
// the thread that drew it (in the pipelined model the draw thread of the
// window owns its context). Only counted frames are written: every one with
// --sequence, else the last; none after the frame a fault stopped the run at.
class ImageWriter {
public:
    ImageWriter(const lobeview::OutputPlan& plan, const std::vector<tgWindow*>& windows, bool sequence)
        : m_plan(plan), m_sequence(sequence), m_severalWindows(windows.size() > 1) {
        for (tgWindow* window : windows) m_windows.push_back(PerWindow{window, tdImage()});
    }
    // Counted frame 1 is the loop's frame first; the last is last.
    void setFrames(int first, int last) {
        m_first = first;
        m_last = last;
        m_writeUpTo.store(last, std::memory_order_relaxed);
    }
    // No image of a frame after this loop frame is written.
    void stopAfter(int frame) { m_writeUpTo.store(frame, std::memory_order_relaxed); }
    // The first fault, or empty.
    std::string getFailure() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_failure;
    }
    static void drawn(tgWindow* window, int frame, void* user) {
        static_cast<ImageWriter*>(user)->write(window, frame);
    }

private:
    struct PerWindow {
        tgWindow* window;
        tdImage image;  // only the window's own draw thread touches it
    };
    void write(tgWindow* window, int frame) {
        if (m_first <= 0 || frame < m_first || frame > m_writeUpTo.load(std::memory_order_relaxed)) return;
        if (!m_sequence && frame != m_last) return;
        for (PerWindow& entry : m_windows) {
            if (entry.window != window) continue;
            const std::string name = window->getNameOrEmpty();
            const std::string file = m_plan.fileFor(name, m_severalWindows, m_sequence ? frame - m_first + 1 : 0);
            std::string error;
            if (!window->readPixels(entry.image))
                error = "cannot read back window '" + name + "'";
            else if (!lobeview::OutputPlan::write(file, entry.image, error))
                error = "cannot write '" + file + "': " + error;
            if (!error.empty()) {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_failure.empty()) m_failure = error;
            }
        }
    }

    const lobeview::OutputPlan& m_plan;
    const bool m_sequence;
    const bool m_severalWindows;
    std::vector<PerWindow> m_windows;
    int m_first = 0;
    int m_last = 0;
    std::atomic<int> m_writeUpTo{0};
    mutable std::mutex m_lock;
    std::string m_failure;
};

int run(const lobeview::Options& options, int argc, char** argv) {
    tbNotify::setThreshold(options.notifyLevel);
    if (!options.modulePath.empty()) taModule::setModuleSearchPath(options.modulePath);

    std::string configFile = options.configFile;
    if (configFile.empty()) {
        std::vector<std::string> tried;
        configFile = findDefaultScene(tried);
        if (configFile.empty()) {
            std::string where;
            for (const std::string& t : tried) where += "\n  " + t;
            fail("the default scene " + std::string(DEFAULT_SCENE) + " was not found; looked at:" + where);
            return 1;
        }
    } else if (!isFile(configFile)) {
        fail("configuration '" + configFile + "' does not exist or is not a file");
        return 1;
    }

    std::string error;
    if (!options.check && !lobeview::OutputPlan::check(options.output, error)) {
        fail(error);
        return 1;
    }

    Session session;
    if (taModule::initializeModule(MODULE_NAME) != TB_SUCCESS) {
        std::string where;
        for (const std::string& folder : taModule::getModuleSearchPath()) where += "\n  " + folder;
        fail(std::string("cannot load the module lib") + MODULE_NAME + ".so; searched:" + where +
             "\n(--module-path DIR names the folder that holds it)");
        return 1;
    }
    session.m_initialized = true;
    if (taModule::initializeAll(argc, argv) != TB_SUCCESS) {
        fail(std::string("the module ") + MODULE_NAME + " failed to initialise");
        return 1;
    }

    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    const bool read = parser->readFile(configFile.c_str()) == TB_SUCCESS;
    if (options.check) return lobeview::checkScene(configFile, read, parser->getErrorCount(), stderr);
    if (!read) {
        fail("cannot read configuration '" + configFile + "' (see the message above)");
        return 1;
    }
    if (parser->getErrorCount() > 0) {
        fail("configuration '" + configFile + "' has " + std::to_string(parser->getErrorCount()) +
             " fault(s) (listed above)");
        return 1;
    }
    if (!applyControlOverrides(options)) return 1;
    if (options.timeSet)
        for (auto e = taEnv::begin(); e != taEnv::end(); ++e) (*e)->setTimeOfDay(options.timeOfDay);

    std::vector<tgWindow*> windows;
    for (auto w = tgWindow::begin(); w != tgWindow::end(); ++w) windows.push_back(*w);
    if (windows.empty()) {
        fail("configuration '" + configFile + "' declares no Window");
        return 1;
    }
    for (tgWindow* window : windows) {
        if (window->getNumChannels() == 0) {
            fail("window '" + std::string(window->getNameOrEmpty()) + "' has no Channel");
            return 1;
        }
        if (options.width > 0) window->setSize(options.width, options.height);
        if (window->open() != TB_SUCCESS) {
            fail("cannot open window '" + std::string(window->getNameOrEmpty()) + "' (headless OpenGL)");
            return 1;
        }
    }
    const bool severalWindows = windows.size() > 1;

    // The output is checked (and its folder made) only once the scene is
    // ready to render, so a faulty configuration leaves no empty folder.
    lobeview::OutputPlan plan;
    if (!plan.prepare(options.output, lobeview::stemOf(configFile), options.sequence, error)) {
        fail(error);
        return 1;
    }

    taModule::preConfigureAll();
    taModule::configureAll();
    taModule::onFirstFrameAll();
    session.m_configured = true;

    taFrameLoop* loop = taFrameLoop::instance();
    loop->setFrameTime(options.frameTime);
    taFrameLoop::ThreadingModel model = taFrameLoop::THREADING_PIPELINED;
    taFrameLoop::findThreadingModel(options.threading.c_str(), &model);
    loop->setThreadingModel(model);
    lobeview::Progress progress(lobeview::Progress::modeFor(options.progress), options.frames);
    lobeview::FrameTimes times;
    ImageWriter writer(plan, windows, options.sequence);
    loop->setWindowDrawnHook(&ImageWriter::drawn, &writer);
    for (int i = 0; i < WARM_UP_FRAMES; ++i) {
        loop->runFrame();
        taIsectorService::waitIdleAll();
    }
    // The counted frames start with nothing in flight, so the stage times
    // and the throughput are theirs alone.
    loop->drain();
    loop->resetStageTimes();
    const int first = loop->getFrameNumber() + 1;
    writer.setFrames(first, first + options.frames - 1);
    const double runStart = tbTime::get();
    for (int i = 1; i <= options.frames; ++i) {
        const double start = tbTime::get();
        const int frame = loop->runFrame();
        times.record(tbTime::get() - start);
        // The hits a lobe sees must not depend on how busy the machine is.
        taIsectorService::waitIdleAll();
        if (droppedIntersections() > 0) {
            writer.stopAfter(frame - 1);
            loop->stop();
            progress.finish();
            fail("out of memory in the intersection service (see the message above); no image written");
            return 1;
        }
        progress.update(i);
    }
    loop->drain();
    const double runTime = tbTime::get() - runStart;
    // The draw threads hand the windows' contexts back.
    loop->stop();
    progress.finish();
    const std::string failure = writer.getFailure();
    if (!failure.empty()) {
        fail(failure);
        return 1;
    }

    for (tgWindow* window : windows)
        std::fprintf(stderr, "lobeview: wrote %s (%dx%d)\n",
                     plan.fileFor(window->getNameOrEmpty(), severalWindows, options.sequence ? options.frames : 0)
                         .c_str(),
                     window->getWidth(), window->getHeight());
    lobeview::RunTimes run;
    run.frames = times;
    run.threading = options.threading;
    run.seconds = runTime;
    const taFrameLoop::StageTimes stages = loop->getStageTimes();
    run.application = {stages.application.count, stages.application.sum, stages.application.minimum,
                       stages.application.maximum};
    run.cull = {stages.cull.count, stages.cull.sum, stages.cull.minimum, stages.cull.maximum};
    run.draw = {stages.draw.count, stages.draw.sum, stages.draw.minimum, stages.draw.maximum};
    lobeview::printStatistics(stdout, run);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    lobeview::Options options;
    std::string error;
    if (!lobeview::parseOptions(argc, argv, options, error)) {
        fail(error + " (try --help)");
        return 2;
    }
    if (options.help) {
        lobeview::printUsage(stdout);
        return 0;
    }
    if (options.version) {
        std::printf("lobeview (talightlobe) %s\n", tgu::getVersionString());
        return 0;
    }
    // Memory running out on the application thread ends the run with one
    // message. Images are written to a temporary and renamed, so none is
    // left half-written.
    try {
        return run(options, argc, argv);
    } catch (const std::bad_alloc&) {
        fail("out of memory: the scene asks for more memory than there is");
    } catch (const std::length_error&) {
        fail("out of memory: the scene asks for more memory than there is");
    }
    return 1;
}
