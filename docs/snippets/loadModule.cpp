// The README's "Loading the module into an application" snippet, compiled by
// the build so that it cannot go stale. Keep the two in step.

#include <cstdlib>

#include "host/app/taFrameLoop.h"
#include "host/app/taModule.h"
#include "host/base/tbStatus.h"
#include "host/config/tcConfigParser.h"

int runScene(int argc, char** argv, int frames) {
    taModule::addModuleSearchPath("/path/to/lib");        // where libtalightlobe.so is
    if (taModule::initializeModule("talightlobe") != TB_SUCCESS)  // dlopen + talightlobeInitialize
        return EXIT_FAILURE;
    taModule::initializeAll(argc, argv);                  // registers the module's classes
    tcConfigParser::getTheConfigParser()->readFile("scene.xml");
    // ... open the windows (tgWindow::open) ...
    taModule::preConfigureAll();
    taModule::configureAll();
    taModule::onFirstFrameAll();
    for (int i = 0; i < frames; ++i) taFrameLoop::instance()->runFrame();
    taModule::onLastFrameAll();
    taModule::unconfigureAll();
    taModule::shutdownAll();
    taModule::releaseAll();
    return EXIT_SUCCESS;
}
