// The README's "Loading the module into an application" snippet: the lines
// between each pair of [lifecycle] markers, in turn, are the README's code
// block word for word (tests/docs/readmeSnippetsTest.cpp compares them), and
// the build compiles this file, so the README's code cannot go stale.

#include <cstdlib>

// The comments stand in a column as the README shows them.
// clang-format off

// [lifecycle]
#include <talightlobe/host/app/taFrameLoop.h>
#include <talightlobe/host/app/taIsectorService.h>
#include <talightlobe/host/app/taIsectorServiceAsynchronous.h>
#include <talightlobe/host/app/taModule.h>
#include <talightlobe/host/base/tbStatus.h>
#include <talightlobe/host/config/tcConfigParser.h>
#include <talightlobe/host/scene/tgChannel.h>
#include <talightlobe/host/scene/tgCloneGraph.h>
// [lifecycle]

int runScene(int argc, char** argv, int frames) {
    // [lifecycle]
    taModule::addModuleSearchPath("/path/to/lib");        // where libtalightlobe.so is
    if (taModule::initializeModule("talightlobe") != TB_SUCCESS)  // dlopen + talightlobeInitialize
        return EXIT_FAILURE;
    taModule::initializeAll(argc, argv);                  // registers the module's classes
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    parser->readFile("scene.xml");
    // ... open the windows (tgWindow::open) ...
    taModule::preConfigureAll();
    taModule::configureAll();
    taModule::onFirstFrameAll();
    for (int i = 0; i < frames; ++i) {
        taFrameLoop::instance()->runFrame();
        taIsectorService::waitIdleAll();                  // this frame's ground hits are in for the next
    }
    // A clean shutdown, in this order:
    taModule::onLastFrameAll();
    taModule::unconfigureAll();                           // the modules leave the frame
    for (auto c = tgChannel::begin(); c != tgChannel::end(); ++c)
        (*c)->setScene(nullptr);                          // the channels let go of their scenes
    parser->clear();                                      // the file's objects go (so do your own holders)
    tgCloneGraph::instance()->process();                  // and their clones with them
    taIsectorServiceAsynchronous::shutdownDefault();      // the intersection worker stops
    taModule::shutdownAll();                              // the modules' classes go
    taModule::releaseAll();                               // the modules themselves, last
    // [lifecycle]
    return EXIT_SUCCESS;
}
// clang-format on
