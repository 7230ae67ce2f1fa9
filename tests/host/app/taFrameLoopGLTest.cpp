#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "host/app/taChannel.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taKernel.h"
#include "host/app/taObserver.h"
#include "host/base/tbStatus.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdImage.h"
#include "host/render/tdState.h"
#include "host/scene/tgChannelProxy.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgServiceMgr.h"
#include "host/scene/tgShapes.h"
#include "host/scene/tgTerrain.h"
#include "host/scene/tgThread.h"
#include "host/scene/tgWindow.h"
#include "support/GLTestFixture.h"

namespace {

std::vector<int>& drawLog() {
    static std::vector<int> log;
    return log;
}

// Logs its bin's order and, before the clear, paints its channel's area red.
class LoggingProcessor : public tgChannelProxy::BinProcessor {
public:
    explicit LoggingProcessor(int order) : m_order(order) {}
    using tgChannelProxy::BinProcessor::process;
    int process(tdDrawContext*, tgChannelProxy::Iterator, tgChannelProxy::Iterator,
                const tgChannel* channel) const override {
        drawLog().push_back(m_order);
        if (m_order < 0) {
            int x, y, w, h;
            channel->getViewport(&x, &y, &w, &h);
            glScissor(x, y, w, h);
            glEnable(GL_SCISSOR_TEST);
            glClearColor(1, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
        return TB_SUCCESS;
    }

private:
    int m_order;
};

// Two channels side by side in a 64 x 32 window over flat ground, seen from
// 50 m: the left one looks down at it, the right one up into a blue sky.
class taFrameLoopGL : public GLTestFixture {
protected:
    tbRefPtr<tdWindow> makeWindow() override {
        tbRefPtr<tdWindow> made = new tgWindow;
        made->setSize(64, 32);
        return made;
    }
    void SetUp() override {
        GLTestFixture::SetUp();
        if (HasFatalFailure()) return;
        terrain = tgTerrain::create(flatGround());
        ASSERT_TRUE(terrain);
        scene = new tgNode(nullptr);
        scene->addChild(terrain.get(), -1, tgNode::CHILD_MASK_DEFAULT);
        ground = new taChannel;
        sky = new taChannel;
        ground->setDrawArea(0.0, 0.5, 0.0, 1.0);
        sky->setDrawArea(0.5, 1.0, 0.0, 1.0);
        for (tgChannel* c : {ground.get(), sky.get()}) {
            c->setFieldOfView(60, 60);
            c->setNearFar(1, 1000);
            c->setScene(scene.get());
            static_cast<tgWindow*>(window())->addChannel(c);
        }
        ground->setView({0, 0, 50}, {0, -90, 0});  // looking straight down
        sky->setView({0, 0, 50}, {0, 90, 0});      // looking straight up
        sky->setClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    }
    void TearDown() override {
        checkAfterTest();
        for (tgChannel* c : {ground.get(), sky.get()}) {
            if (c) c->setScene(nullptr);
        }
        tgCloneGraph::instance()->process();
        GLTestFixture::TearDown();
    }
    static tgTerrain::Parameters flatGround() {
        tgTerrain::Parameters p;
        p.sizeX = p.sizeY = 400;
        p.resolution = 8;
        p.flat = true;
        return p;
    }

    tbRefPtr<tgTerrain> terrain;
    tbRefPtr<tgNode> scene;
    tbRefPtr<taChannel> ground, sky;
};

TEST_F(taFrameLoopGL, TerrainDrawnThroughAChannelAndSkyCleared) {
    // The frame loop is the process's: its frames count on across tests.
    const int before = taFrameLoop::instance()->getFrameNumber();
    const int frame = taFrameLoop::instance()->runFrame();
    EXPECT_EQ(frame, before + 1);
    EXPECT_EQ(tgThread::resolveFrameNumber(), frame);
    const tdImage image = readImage();
    // Flat ground is the low colour (0.2, 0.5, 0.2); lighting is off by default.
    const GLPixel g = pixel(image, 16, 16);
    EXPECT_NEAR(g.r, 51, 2);
    EXPECT_NEAR(g.g, 128, 2);
    EXPECT_NEAR(g.b, 51, 2);
    const GLPixel s = pixel(image, 48, 16);
    EXPECT_EQ(s.r, 0);
    EXPECT_EQ(s.g, 0);
    EXPECT_EQ(s.b, 255);
}

TEST_F(taFrameLoopGL, BinsRunInOrderAndTheClearErasesEarlyBins) {
    tgChannelProxy* proxy = tgServiceMgr::getDefault()->getChannelProxy();
    const int late = proxy->reserveBin(false, 50, false, "late", nullptr, nullptr, nullptr, new LoggingProcessor(50),
                                       nullptr, nullptr, 49, -1, 49, -1);
    const int early = proxy->reserveBin(false, -5, true, "early", nullptr, nullptr, nullptr, new LoggingProcessor(-5),
                                        nullptr, nullptr, 49, -1, 49, -1);
    drawLog().clear();
    taFrameLoop::instance()->runFrame();
    // Bins stay reserved for the process; their processors leave with the test.
    proxy->setDrawBinProcessor(late, nullptr);
    proxy->setDrawBinProcessor(early, nullptr);
    // Both channels, each: the early bin, then (after the clear and bin 0) the late one, though both are empty.
    EXPECT_EQ(drawLog(), (std::vector<int>{-5, 50, -5, 50}));
    const tdImage image = readImage();
    EXPECT_LT(pixel(image, 16, 16).r, 100) << "the red of the early bin was cleared";
    EXPECT_EQ(pixel(image, 48, 16).r, 0);
}

TEST_F(taFrameLoopGL, SkippedChannelIsNeitherCulledNorDrawn) {
    sky->setSkip(true);
    taFrameLoop::instance()->runFrame();
    EXPECT_EQ(sky->getTraversal().getNumVisited(), 0);
    EXPECT_GT(ground->getTraversal().getNumVisited(), 0);
}

TEST_F(taFrameLoopGL, ChangedGeometryReachesTheBufferObjects) {
    const float red[4] = {1, 0, 0, 1};
    tbRefPtr<tgGeometry> patch = tgShapes::makeRectangle({0, 0, 1}, 400, 400, red);
    scene->addChild(patch.get(), -1, tgNode::CHILD_MASK_DEFAULT);
    taFrameLoop::instance()->runFrame();
    tdImage image = readImage();
    EXPECT_EQ(pixel(image, 16, 16).r, 255) << "the patch lies above the ground";
    patch->setColors(std::vector<float>(16, 0.0f));
    taFrameLoop::instance()->runFrame();
    image = readImage();
    EXPECT_EQ(pixel(image, 16, 16).r, 0) << "new colours reached the clone and its buffers";
    scene->removeChild(patch.get(), tgNode::CHILD_MASK_DEFAULT);
    taFrameLoop::instance()->runFrame();
    image = readImage();
    EXPECT_NEAR(pixel(image, 16, 16).g, 128, 2) << "removed: the ground shows again";
}

// The kernel's per-frame event comes after the positionables moved and before the cull.
class FrameSubscriber : public taKernel::Subscriber {
public:
    void notify(taKernel::Event, const taKernel::Notification& n) override { frames.push_back(n.frame); }
    std::vector<int> frames;
};

TEST_F(taFrameLoopGL, SendsThePerFrameEvent) {
    FrameSubscriber subscriber;
    taKernel::instance()->addSubscriber(taKernel::EVENT_FRAME, &subscriber);
    const int first = taFrameLoop::instance()->runFrame();
    taFrameLoop::instance()->runFrame();
    taKernel::instance()->removeSubscriber(taKernel::EVENT_FRAME, &subscriber, true);
    EXPECT_EQ(subscriber.frames, (std::vector<int>{first, first + 1}));
}

// Records the steps it is given.
class RecordingStrategy : public taPositionable::Strategy {
public:
    int step(taPositionable*, double dt) override {
        steps.push_back(dt);
        return TB_SUCCESS;
    }
    std::vector<double> steps;

protected:
    ~RecordingStrategy() override = default;
};

// Paused, a frame is still a frame (numbered, sent, drawn) but no simulated
// time passes: strategies step by 0 and the simulation time stands; going on
// again steps by the frame time, with no jump for the time spent paused.
TEST_F(taFrameLoopGL, PausedFramesDrawButLetNoTimePass) {
    taFrameLoop* loop = taFrameLoop::instance();
    const double frameTime = loop->getFrameTime();
    tbRefPtr<taObserver> eye = new taObserver;
    eye->addChannel(ground.get());
    eye->setPosition(0, 0, 50);
    eye->setOrientation(0, -90, 0);  // as the ground channel looks
    tbRefPtr<RecordingStrategy> strategy = new RecordingStrategy;
    eye->setStrategy(strategy.get());
    FrameSubscriber subscriber;
    taKernel::instance()->addSubscriber(taKernel::EVENT_FRAME, &subscriber);

    loop->runFrame();
    const double before = loop->getSimulationTime();
    loop->setPaused(true);
    EXPECT_TRUE(loop->isPaused());
    const int paused = loop->runFrame();
    loop->runFrame();
    const double during = loop->getSimulationTime();
    const tdImage image = readImage();
    loop->setPaused(false);
    loop->runFrame();
    taKernel::instance()->removeSubscriber(taKernel::EVENT_FRAME, &subscriber, true);
    eye->setStrategy(nullptr);

    EXPECT_EQ(during, before);
    EXPECT_DOUBLE_EQ(loop->getSimulationTime(), before + frameTime);
    EXPECT_EQ(strategy->steps, (std::vector<double>{frameTime, 0.0, 0.0, frameTime}));
    EXPECT_EQ(subscriber.frames, (std::vector<int>{paused - 1, paused, paused + 1, paused + 2}));
    EXPECT_NEAR(pixel(image, 16, 16).g, 128, 2) << "paused frames are drawn";
}

}  // namespace
