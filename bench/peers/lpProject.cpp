#include "bench/peers/lpProject.h"

#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/app/taModule.h"
#include "host/base/tbClassType.h"
#include "host/base/tbStatus.h"
#include "host/config/tcConfigParser.h"
#include "host/render/tdImage.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgWindow.h"

namespace lobepeers {

ProjectFrame::~ProjectFrame() {
    if (m_configured) {
        taModule::onLastFrameAll();
        taModule::unconfigureAll();
    }
    for (auto c = tgChannel::begin(); c != tgChannel::end(); ++c) (*c)->setScene(nullptr);
    tcConfigParser::getTheConfigParser()->clear();
    tgCloneGraph::instance()->process();
    taIsectorServiceAsynchronous::shutdownDefault();
    if (m_initialized) taModule::shutdownAll();
    taModule::releaseAll();
}

bool ProjectFrame::open(const std::string& configFile, std::string& error) {
    if (taModule::initializeModule("talightlobe") != TB_SUCCESS) {
        error = "cannot load the module libtalightlobe.so beside libtahost";
        return false;
    }
    m_initialized = true;
    char name[] = "lobepeers";
    char* argv[] = {name, nullptr};
    if (taModule::initializeAll(1, argv) != TB_SUCCESS) {
        error = "the module failed to initialise";
        return false;
    }
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    if (parser->readFile(configFile.c_str()) != TB_SUCCESS || parser->getErrorCount() > 0) {
        error = "cannot read configuration '" + configFile + "' (see the messages above)";
        return false;
    }
    int windows = 0;
    for (auto w = tgWindow::begin(); w != tgWindow::end(); ++w, ++windows)
        if ((*w)->open() != TB_SUCCESS) {
            error = "cannot open a window of '" + configFile + "'";
            return false;
        }
    if (windows == 0) {
        error = "configuration '" + configFile + "' declares no Window";
        return false;
    }
    taModule::preConfigureAll();
    taModule::configureAll();
    taModule::onFirstFrameAll();
    m_configured = true;
    return true;
}

void ProjectFrame::frame() { taFrameLoop::instance()->runFrame(); }

void ProjectFrame::settle() {
    const tbClassType* type = taIsectorServiceAsynchronous::getStaticClassType();
    const tbClassType* base = taIsectorService::getStaticClassType();
    for (unsigned int i = 0; i < base->size_instance(true); ++i) {
        tbBase* service = base->getInstance(i, true);
        if (service && service->isOfClassType(type)) static_cast<taIsectorServiceAsynchronous*>(service)->waitIdle();
    }
}

bool ProjectFrame::writeImage(const std::string& path, std::string& error) {
    tgWindow* window = tgWindow::begin() != tgWindow::end() ? *tgWindow::begin() : nullptr;
    tdImage image;
    if (!window || !window->readPixels(image)) {
        error = "cannot read the window back";
        return false;
    }
    return tdu::writePNG(path.c_str(), image, error);
}

}  // namespace lobepeers
