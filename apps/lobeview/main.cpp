// lobeview: renders configured scenes to PNG images or animated WebP. It loads the light-lobe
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
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/lobeview/lvAnimation.h"
#include "apps/lobeview/lvCheck.h"
#include "apps/lobeview/lvControl.h"
#include "apps/lobeview/lvDis.h"
#include "apps/lobeview/lvLive.h"
#include "apps/lobeview/lvOptions.h"
#include "apps/lobeview/lvOutput.h"
#include "apps/lobeview/lvReference.h"
#include "apps/lobeview/lvReport.h"
#include "apps/lobeview/lvViews.h"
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

// The exit status of a command line that cannot be read; a scene that
// cannot be rendered ends with EXIT_FAILURE.
constexpr int kExitBadArguments = 2;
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

// Computations the intersection services dropped (memory ran out, Embree failed).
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

// Sets the lobe control through the module's own configuration binding
// (lvControl.h), so that the viewer needs nothing of the module but its names.
bool applyControlOverrides(const lobeview::Options& options) {
    if (options.quality.empty() && options.lobes < 0 && options.lightmap < 0) return true;
    bool clean = true;
    if (!options.quality.empty())
        clean =
            lobeview::setControlProperty("setRenderQuality", lobeview::renderQualityKeyword(options.quality.c_str())) &&
            clean;
    if (options.lobes >= 0)
        clean = lobeview::setControlProperty("setAllLobesEnable", options.lobes ? "true" : "false") && clean;
    if (options.lightmap >= 0)
        clean = lobeview::setControlProperty("setEnable", options.lightmap ? "true" : "false") && clean;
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

// What a run writes of each frame as it is drawn, on the thread that drew
// it (in the pipelined model the window's draw thread, which owns its
// context): the images of a --sequence, with their views, and the frames of
// an animation. Only counted frames, and none after the frame a fault
// stopped the run at. The last frame's image of an ordinary run is written
// after the frames, on the application thread.
class FrameWriter {
public:
    FrameWriter(const lobeview::Options& options, const lobeview::OutputPlan& plan,
                const std::vector<tgWindow*>& windows, lobeview::Views& views,
                std::vector<std::unique_ptr<lobeview::Animation>>& animations)
        : m_options(options), m_plan(plan), m_windows(windows), m_views(views), m_animations(animations) {
        m_images.resize(windows.size());
    }
    // Counted frame 1 is the loop's frame first.
    void start(int first) {
        m_first = first;
        m_writeUpTo.store(INT_MAX, std::memory_order_relaxed);
    }
    // No frame after this loop frame is written.
    void stopAfter(int frame) { m_writeUpTo.store(frame, std::memory_order_relaxed); }
    // The first fault, or empty.
    std::string getFailure() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_failure;
    }
    static void drawn(tgWindow* window, int frame, void* user) {
        static_cast<FrameWriter*>(user)->write(window, frame);
    }

private:
    void write(tgWindow* window, int frame) {
        if (m_first <= 0 || frame < m_first || frame > m_writeUpTo.load(std::memory_order_relaxed)) return;
        if (!m_options.sequence && m_animations.empty()) return;
        for (std::size_t w = 0; w < m_windows.size(); ++w) {
            if (m_windows[w] != window) continue;
            const int i = frame - m_first + 1;
            // Each window's image is touched by its own draw thread only.
            tdImage& image = m_images[w];
            const std::string name = window->getNameOrEmpty();
            std::string error;
            if (!window->readPixels(image)) {
                error = "cannot read back window '" + name + "'";
            } else if (!m_animations.empty()) {
                int at = 0;
                lobeview::frameTimestamp(i - 1, m_options.frameTime, &at);
                if (!m_animations[w]->add(image, at, error)) error = "window '" + name + "': " + error;
            } else {
                const std::string file = m_plan.fileFor(name, m_windows.size() > 1, i);
                bool shown = true;
                {
                    // The views are shared by the windows' threads.
                    std::lock_guard<std::mutex> guard(m_viewLock);
                    shown = m_views.show(window, file, i, image, error);
                }
                if (shown && !lobeview::OutputPlan::write(file, image, error))
                    error = "cannot write '" + file + "': " + error;
            }
            if (!error.empty()) {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_failure.empty()) m_failure = error;
            }
        }
    }

    const lobeview::Options& m_options;
    const lobeview::OutputPlan& m_plan;
    const std::vector<tgWindow*>& m_windows;
    lobeview::Views& m_views;
    std::vector<std::unique_ptr<lobeview::Animation>>& m_animations;
    std::vector<tdImage> m_images;
    int m_first = 0;
    std::atomic<int> m_writeUpTo{0};
    std::mutex m_viewLock;
    mutable std::mutex m_lock;
    std::string m_failure;
};

// --list-classes and --schema: the registry with the module's classes in it,
// told apart from the host's, which are there before the module loads.
int describe(const lobeview::Options& options, int argc, char** argv) {
    tbNotify::setThreshold(options.notifyLevel);
    if (!options.modulePath.empty()) taModule::setModuleSearchPath(options.modulePath);
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    std::vector<std::string> hostNames;
    for (const tcConfigParser::ClassInfo& c : parser->describeClasses()) hostNames.push_back(c.name);
    Session session;
    if (taModule::initializeModule(MODULE_NAME) != TB_SUCCESS) {
        fail(std::string("cannot load the module lib") + MODULE_NAME + ".so (--module-path DIR names its folder)");
        return EXIT_FAILURE;
    }
    session.m_initialized = true;
    if (taModule::initializeAll(argc, argv) != TB_SUCCESS) {
        fail(std::string("the module ") + MODULE_NAME + " failed to initialise");
        return EXIT_FAILURE;
    }
    const lobeview::ClassReference reference =
        lobeview::makeClassReference(MODULE_NAME, hostNames, parser->describeClasses());
    if (options.schema)
        lobeview::printSchema(stdout, reference);
    else if (options.listClasses == "markdown")
        lobeview::printClassMarkdown(stdout, reference);
    else
        lobeview::printClassList(stdout, reference);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        fail("cannot write the standard output");
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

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
            return EXIT_FAILURE;
        }
    } else if (!isFile(configFile)) {
        fail("configuration '" + configFile + "' does not exist or is not a file");
        return EXIT_FAILURE;
    }

    std::string error;
    if (!options.check && !options.window && !lobeview::OutputPlan::check(options.output, error)) {
        fail(error);
        return EXIT_FAILURE;
    }

    Session session;
    if (taModule::initializeModule(MODULE_NAME) != TB_SUCCESS) {
        std::string where;
        for (const std::string& folder : taModule::getModuleSearchPath()) where += "\n  " + folder;
        fail(std::string("cannot load the module lib") + MODULE_NAME + ".so; searched:" + where +
             "\n(--module-path DIR names the folder that holds it)");
        return EXIT_FAILURE;
    }
    session.m_initialized = true;
    if (taModule::initializeAll(argc, argv) != TB_SUCCESS) {
        fail(std::string("the module ") + MODULE_NAME + " failed to initialise");
        return EXIT_FAILURE;
    }

    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    const bool read = parser->readFile(configFile.c_str()) == TB_SUCCESS;
    if (options.check) return lobeview::checkScene(configFile, read, parser->getErrorCount(), stderr);
    if (!read) {
        fail("cannot read configuration '" + configFile + "' (see the message above)");
        return EXIT_FAILURE;
    }
    if (parser->getErrorCount() > 0) {
        fail("configuration '" + configFile + "' has " + std::to_string(parser->getErrorCount()) +
             " fault(s) (listed above)");
        return EXIT_FAILURE;
    }
    if (!applyControlOverrides(options)) return EXIT_FAILURE;
    lobeview::Views views;
    if (!views.prepare(options.views, error)) {
        fail(error);
        return EXIT_FAILURE;
    }
    if (options.timeSet)
        for (auto e = taEnv::begin(); e != taEnv::end(); ++e) (*e)->setTimeOfDay(options.timeOfDay);

    std::vector<tgWindow*> windows;
    for (auto w = tgWindow::begin(); w != tgWindow::end(); ++w) windows.push_back(*w);
    if (windows.empty()) {
        fail("configuration '" + configFile + "' declares no Window");
        return EXIT_FAILURE;
    }
    if (!options.channel.empty() && !lobeview::selectChannel(options.channel, options.width > 0, windows, error)) {
        fail(error);
        return kExitBadArguments;
    }
    // Listening starts before the windows open, so that a port that cannot
    // be had is said at once; entities enter with the first frame.
    lobeview::DisLink dis;
    if (options.disPort >= 0 && !dis.open(options, error)) {
        fail(error);
        return EXIT_FAILURE;
    }
    // Live: every window on the X display, which is checked before the first opens.
    if (options.window && !lobeview::prepareLiveDisplay(error)) {
        fail(error);
        return EXIT_FAILURE;
    }
    for (tgWindow* window : windows) {
        if (window->getNumChannels() == 0) {
            fail("window '" + std::string(window->getNameOrEmpty()) + "' has no Channel");
            return EXIT_FAILURE;
        }
        if (options.width > 0) window->setSize(options.width, options.height);
        if (options.samples >= 0) window->setSamples(options.samples);
        if (options.window) window->setSurface(tdWindow::SURFACE_X11);
        // Pipelined, each window is drawn by a thread of its own: on pipes of
        // their own the windows rasterise at once.
        if (!options.window && options.threading == "pipelined") window->setPipe(tdWindow::PIPE_SPREAD);
        if (window->open() != TB_SUCCESS) {
            fail("cannot open window '" + std::string(window->getNameOrEmpty()) + "' (" +
                 (options.window ? "an X11 window" : "headless OpenGL") + ")");
            return EXIT_FAILURE;
        }
    }
    const bool severalWindows = windows.size() > 1;

    if (options.window) {
        taModule::preConfigureAll();
        taModule::configureAll();
        taModule::onFirstFrameAll();
        session.m_configured = true;
        return lobeview::runLive(options, windows, dis);
    }

    // The output is checked (and its folder made) only once the scene is
    // ready to render, so a faulty configuration leaves no empty folder.
    lobeview::OutputPlan plan;
    if (!plan.prepare(options.output, lobeview::stemOf(configFile), options.sequence, error)) {
        fail(error);
        return EXIT_FAILURE;
    }

    taModule::preConfigureAll();
    taModule::configureAll();
    taModule::onFirstFrameAll();
    session.m_configured = true;

    taFrameLoop* loop = taFrameLoop::instance();
    // On an exercise the frames run in real time, as long as asked or until
    // the run is interrupted.
    loop->setFrameTime(dis.isOpen() ? 0.0 : options.frameTime);
    const int frames = dis.isOpen() && !options.framesSet ? 0 : options.frames;
    int lastFrame = 0;
    lobeview::Progress progress(lobeview::Progress::modeFor(options.progress), frames);
    lobeview::FrameTimes times;
    tdImage image;
    // An animation: one per window, each frame added as it is rendered.
    std::vector<std::unique_ptr<lobeview::Animation>> animations;
    if (plan.isAnimation())
        for (tgWindow* window : windows) {
            animations.emplace_back(new lobeview::Animation);
            if (!animations.back()->begin(window->getWidth(), window->getHeight(), error)) {
                fail("cannot make the animation of window '" + std::string(window->getNameOrEmpty()) + "': " + error);
                return EXIT_FAILURE;
            }
        }
    auto finishAnimations = [&]() {
        int end = 0;
        lobeview::frameTimestamp(lastFrame, options.frameTime, &end);
        for (std::size_t w = 0; w < windows.size(); ++w) {
            const std::string file = plan.fileFor(windows[w]->getNameOrEmpty(), severalWindows, 0);
            if (!animations[w]->finish(file, end, error)) {
                fail("cannot write '" + file + "': " + error);
                return false;
            }
        }
        return true;
    };
    auto writeWindows = [&](int frame) {
        for (tgWindow* window : windows) {
            const std::string file = plan.fileFor(window->getNameOrEmpty(), severalWindows, frame);
            if (!window->readPixels(image)) {
                fail("cannot read back window '" + std::string(window->getNameOrEmpty()) + "'");
                return false;
            }
            if (!views.show(window, file, frame, image, error)) {
                fail(error);
                return false;
            }
            if (!lobeview::OutputPlan::write(file, image, error)) {
                fail("cannot write '" + file + "': " + error);
                return false;
            }
        }
        return true;
    };
    taFrameLoop::ThreadingModel model = taFrameLoop::THREADING_PIPELINED;
    taFrameLoop::findThreadingModel(options.threading.c_str(), &model);
    loop->setThreadingModel(model);
    FrameWriter writer(options, plan, windows, views, animations);
    loop->setWindowDrawnHook(&FrameWriter::drawn, &writer);
    // The footprint view draws the lobes as the application thread last
    // left them: with it, each frame of a sequence is drawn before the next
    // one starts.
    const bool drawEachFrame = options.sequence && !views.empty();
    for (int i = 0; i < WARM_UP_FRAMES; ++i) {
        dis.beginFrame();
        loop->runFrame();
        taIsectorService::waitIdleAll();
    }
    // The counted frames start with nothing in flight, so the stage times
    // and the throughput are theirs alone.
    loop->drain();
    loop->resetStageTimes();
    writer.start(loop->getFrameNumber() + 1);
    const double runStart = tbTime::get();
    bool failed = false;
    for (int i = 1; frames == 0 || i <= frames; ++i) {
        dis.beginFrame();
        const double start = tbTime::get();
        const int frame = loop->runFrame();
        times.record(tbTime::get() - start);
        // The hits a lobe sees must not depend on how busy the machine is.
        taIsectorService::waitIdleAll();
        if (droppedIntersections() > 0) {
            writer.stopAfter(frame - 1);
            loop->stop();
            progress.finish();
            fail("the intersection service dropped a computation (see the message above); no image written");
            return EXIT_FAILURE;
        }
        if (drawEachFrame) loop->drain();
        if (!writer.getFailure().empty()) {
            failed = true;
            writer.stopAfter(frame);
            break;
        }
        progress.update(i);
        lastFrame = i;
        if (lobeview::DisLink::stopRequested()) break;
    }
    loop->drain();
    const double runTime = tbTime::get() - runStart;
    // The draw threads hand the windows' contexts back to this thread.
    loop->stop();
    progress.finish();
    if (failed || !writer.getFailure().empty()) {
        fail(writer.getFailure());
        return EXIT_FAILURE;
    }
    if (plan.isAnimation() ? !finishAnimations() : !options.sequence && !writeWindows(0)) return EXIT_FAILURE;

    for (tgWindow* window : windows) {
        const std::string file =
            plan.fileFor(window->getNameOrEmpty(), severalWindows, options.sequence ? lastFrame : 0);
        if (plan.isAnimation())
            std::fprintf(stderr, "lobeview: wrote %s (%dx%d, %d frames)\n", file.c_str(), window->getWidth(),
                         window->getHeight(), lastFrame);
        else
            std::fprintf(stderr, "lobeview: wrote %s (%dx%d)\n", file.c_str(), window->getWidth(), window->getHeight());
    }
    views.printWritten(stderr);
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
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    lobeview::Options options;
    std::string error;
    if (!lobeview::parseOptions(argc, argv, options, error)) {
        fail(error + " (try --help)");
        return kExitBadArguments;
    }
    if (options.help) {
        lobeview::printUsage(stdout);
        return EXIT_SUCCESS;
    }
    if (options.version) {
        std::printf("lobeview (talightlobe) %s\n", tgu::getVersionString());
        return 0;
    }
    // Memory running out on the application thread ends the run with one
    // message. Images are written to a temporary and renamed, so none is
    // left half-written.
    try {
        if (!options.listClasses.empty() || options.schema) return describe(options, argc, argv);
        return run(options, argc, argv);
    } catch (const std::bad_alloc&) {
        fail("out of memory: the scene asks for more memory than there is");
    } catch (const std::length_error&) {
        fail("out of memory: the scene asks for more memory than there is");
    }
    return EXIT_FAILURE;
}
