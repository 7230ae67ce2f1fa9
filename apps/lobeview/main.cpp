// lobeview: renders configured scenes to PNG images. It loads the light-lobe
// module by name through the host's module loader, reads a configuration
// (windows, channels, scene, observers, environments, lobes, the lobe
// control), opens the windows headless, runs a fixed number of frames at a
// fixed frame time and writes each window's image. At the end it prints the
// statistics of every owner (the lobe control's update and build-map times)
// and the frame time.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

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

// The first live instance of a class type known by name, or null.
tbBase* firstInstance(const char* classTypeName) {
    const tbClassType* type = tbClassType::find(classTypeName);
    return type ? type->getInstance(0, true) : nullptr;
}

// Waits until every asynchronous intersection service has finished the
// request of this frame. The viewer renders simulated time, so the hits a
// lobe sees must not depend on how busy the machine is: with the wait, each
// frame's hits are published at the next frame, as on a machine that keeps up.
void waitForIntersections() {
    const tbClassType* type = taIsectorServiceAsynchronous::getStaticClassType();
    const tbClassType* base = taIsectorService::getStaticClassType();
    for (unsigned int i = 0; i < base->size_instance(true); ++i) {
        tbBase* service = base->getInstance(i, true);
        if (service && service->isOfClassType(type)) static_cast<taIsectorServiceAsynchronous*>(service)->waitIdle();
    }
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
// that the viewer needs nothing of the module but its names: the control (a
// singleton, which the module makes when it starts) gets each property
// applied through the parser, as a file's entry would set it.
bool applyControlOverrides(const lobeview::Options& options) {
    if (options.quality.empty() && options.lobes < 0 && options.lightmap < 0) return true;
    const char* const refused = "the module did not take --quality/--lobes/--lightmap (no LightLobeControl binding)";
    tbBase* control = firstInstance("taLightLobeControl");
    if (!control) {
        fail(refused);
        return false;
    }
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    bool clean = true;
    auto apply = [&](const char* property, const char* value) {
        if (parser->applyProperty(control, "LightLobeControl", property, value, "lobeview options") != TB_SUCCESS)
            clean = false;
    };
    if (!options.quality.empty())
        apply("setRenderQuality", options.quality == "best"     ? "RENDER_QUALITY_BEST"
                                  : options.quality == "better" ? "RENDER_QUALITY_BETTER"
                                                                : "RENDER_QUALITY_GOOD");
    if (options.lobes >= 0) apply("setAllLobesEnable", options.lobes ? "true" : "false");
    if (options.lightmap >= 0) apply("setEnable", options.lightmap ? "true" : "false");
    if (!clean) fail(refused);
    return clean;
}

// The viewer's life after the module is loaded; the destructor undoes it in
// the host's order whatever happened on the way.
class Session {
public:
    ~Session() {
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
    if (!lobeview::OutputPlan::check(options.output, error)) {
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
    if (parser->readFile(configFile.c_str()) != TB_SUCCESS) {
        fail("cannot read configuration '" + configFile + "' (see the message above)");
        return EXIT_FAILURE;
    }
    if (parser->getErrorCount() > 0) {
        fail("configuration '" + configFile + "' has " + std::to_string(parser->getErrorCount()) +
             " fault(s) (listed above)");
        return EXIT_FAILURE;
    }
    if (!applyControlOverrides(options)) return EXIT_FAILURE;
    if (options.timeSet)
        for (auto e = taEnv::begin(); e != taEnv::end(); ++e) (*e)->setTimeOfDay(options.timeOfDay);

    std::vector<tgWindow*> windows;
    for (auto w = tgWindow::begin(); w != tgWindow::end(); ++w) windows.push_back(*w);
    if (windows.empty()) {
        fail("configuration '" + configFile + "' declares no Window");
        return EXIT_FAILURE;
    }
    for (tgWindow* window : windows) {
        if (window->getNumChannels() == 0) {
            fail("window '" + std::string(window->getNameOrEmpty()) + "' has no Channel");
            return EXIT_FAILURE;
        }
        if (options.width > 0) window->setSize(options.width, options.height);
        if (window->open() != TB_SUCCESS) {
            fail("cannot open window '" + std::string(window->getNameOrEmpty()) + "' (headless OpenGL)");
            return EXIT_FAILURE;
        }
    }
    const bool severalWindows = windows.size() > 1;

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
    loop->setFrameTime(options.frameTime);
    lobeview::Progress progress(lobeview::Progress::modeFor(options.progress), options.frames);
    lobeview::FrameTimes times;
    tdImage image;
    auto writeWindows = [&](int frame) {
        for (tgWindow* window : windows) {
            const std::string file = plan.fileFor(window->getNameOrEmpty(), severalWindows, frame);
            if (!window->readPixels(image)) {
                fail("cannot read back window '" + std::string(window->getNameOrEmpty()) + "'");
                return false;
            }
            if (!lobeview::OutputPlan::write(file, image, error)) {
                fail("cannot write '" + file + "': " + error);
                return false;
            }
        }
        return true;
    };
    for (int i = 0; i < WARM_UP_FRAMES; ++i) {
        loop->runFrame();
        waitForIntersections();
    }
    for (int i = 1; i <= options.frames; ++i) {
        const double start = tbTime::get();
        loop->runFrame();
        times.record(tbTime::get() - start);
        waitForIntersections();
        if (droppedIntersections() > 0) {
            progress.finish();
            fail("out of memory in the intersection service (see the message above); no image written");
            return EXIT_FAILURE;
        }
        if (options.sequence && !writeWindows(i)) {
            progress.finish();
            return EXIT_FAILURE;
        }
        progress.update(i);
    }
    progress.finish();
    if (!options.sequence && !writeWindows(0)) return EXIT_FAILURE;

    for (tgWindow* window : windows)
        std::fprintf(stderr, "lobeview: wrote %s (%dx%d)\n",
                     plan.fileFor(window->getNameOrEmpty(), severalWindows, options.sequence ? options.frames : 0)
                         .c_str(),
                     window->getWidth(), window->getHeight());
    lobeview::printStatistics(stdout, times);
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
    return EXIT_FAILURE;
}
