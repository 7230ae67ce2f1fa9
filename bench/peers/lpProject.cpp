#include "bench/peers/lpProject.h"

#include <cstdio>

#include "bench/peers/lpScene.h"
#include "host/app/taIsectorService.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/app/taModule.h"
#include "host/app/taTransform.h"
#include "host/base/tbStatus.h"
#include "host/config/tcConfigParser.h"
#include "host/render/tdImage.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgWindow.h"

namespace lobepeers {

ProjectFrame::~ProjectFrame() {
    m_lobes.clear();
    // Nothing in flight and the contexts back on this thread before anything goes.
    taFrameLoop::instance()->stop();
    taFrameLoop::instance()->setThreadingModel(taFrameLoop::THREADING_SINGLE);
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

bool ProjectFrame::open(const std::string& configFile, const Scene& scene, taFrameLoop::ThreadingModel model,
                        std::string& error) {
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
    if (scene.moving) {
        for (std::size_t i = 0; i < scene.lights.size(); ++i) {
            char lobeName[32];
            std::snprintf(lobeName, sizeof lobeName, "lobe%05zu", i);
            auto* lobe = dynamic_cast<taTransform*>(parser->find(lobeName));
            if (!lobe) {
                error =
                    "configuration '" + configFile + "' has no lobe " + lobeName + " (write it with --write-config)";
                return false;
            }
            m_lobes.push_back(lobe);
        }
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
    taFrameLoop::instance()->setThreadingModel(model);
    return true;
}

void ProjectFrame::frame(const Scene& scene) {
    for (std::size_t i = 0; i < m_lobes.size() && i < scene.lights.size(); ++i) {
        const double* p = scene.lights[i].position;
        m_lobes[i]->setTranslate(p[0], p[1], p[2], false);
    }
    taFrameLoop::instance()->runFrame();
}

void ProjectFrame::settle() { taIsectorService::waitIdleAll(); }

void ProjectFrame::resetStageTimes() { taFrameLoop::instance()->resetStageTimes(); }

taFrameLoop::StageTimes ProjectFrame::finish() {
    taFrameLoop::instance()->drain();
    return taFrameLoop::instance()->getStageTimes();
}

bool ProjectFrame::writeImage(const std::string& path, std::string& error) {
    taFrameLoop::instance()->stop();
    tgWindow* window = tgWindow::begin() != tgWindow::end() ? *tgWindow::begin() : nullptr;
    tdImage image;
    if (!window || !window->readPixels(image)) {
        error = "cannot read the window back";
        return false;
    }
    return tdu::writePNG(path.c_str(), image, error);
}

}  // namespace lobepeers
