// The pipelined frame loop: the stages of successive frames overlap, at most
// as many frames are in flight as frame data has buffers, each window is
// drawn on a thread that owns its context, and what the application changes
// while frames are in flight (views, colours, windows, channels, scenes)
// reaches exactly the frames that come after the change, so the images are
// those of the single-threaded loop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "host/app/taChannel.h"
#include "host/app/taFrameLoop.h"
#include "host/base/tbFrameDataBase.h"
#include "host/render/tdGLContext.h"
#include "host/render/tdImage.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgCullRecordFactory.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgShapes.h"
#include "host/scene/tgTerrain.h"
#include "host/scene/tgWindow.h"
#include "support/GLTestFixture.h"

namespace {

// What the window-drawn hook saw: each window's image per frame, the
// thread that drew it and whether a context was current.
struct DrawLog {
    std::mutex lock;
    std::map<const tgWindow*, std::map<int, tdImage>> images;
    std::map<const tgWindow*, std::thread::id> threads;
    bool contextCurrent = true;
    bool readBack = true;

    static void drawn(tgWindow* window, int frame, void* user) {
        auto* log = static_cast<DrawLog*>(user);
        tdImage image;
        const bool read = log->readBack && window->readPixels(image);
        std::lock_guard<std::mutex> guard(log->lock);
        log->contextCurrent = log->contextCurrent && tdGLContext::getCurrent() != nullptr;
        log->threads[window] = std::this_thread::get_id();
        if (read) log->images[window][frame] = std::move(image);
    }
};

// Two 64 x 32 windows over flat green ground seen from 50 m straight down,
// with a coloured patch on it: "left" (the fixture's window) and "right".
// Every test leaves the frame loop as it found it: single, no hooks.
class FrameLoopPipeline : public GLTestFixture {
protected:
    tbRefPtr<tdWindow> makeWindow() override {
        tbRefPtr<tdWindow> made = new tgWindow;
        made->setName("left");
        made->setSize(64, 32);
        return made;
    }
    void SetUp() override {
        GLTestFixture::SetUp();
        if (HasFatalFailure()) return;
        tgTerrain::Parameters ground;
        ground.sizeX = ground.sizeY = 400;
        ground.resolution = 8;
        ground.flat = true;
        terrain = tgTerrain::create(ground);
        ASSERT_TRUE(terrain);
        scene = new tgNode(nullptr);
        scene->addChild(terrain.get(), -1, tgNode::CHILD_MASK_DEFAULT);
        const float red[4] = {1, 0, 0, 1};
        patch = tgShapes::makeRectangle({0, 0, 1}, 20, 20, red);
        scene->addChild(patch.get(), -1, tgNode::CHILD_MASK_DEFAULT);
        left = static_cast<tgWindow*>(window());
        right = new tgWindow;
        right->setName("right");
        right->setSize(64, 32);
        right->setPipe(tdWindow::PIPE_SPREAD);
        ASSERT_EQ(right->open(), 1);
        leftChannel = addChannel(left, 0.0);
        rightChannel = addChannel(right.get(), 5.0);
        loop()->setWindowDrawnHook(&DrawLog::drawn, &log);
    }
    void TearDown() override {
        // The draw threads hand the contexts back before the fixture checks
        // OpenGL on this thread.
        loop()->stop();
        loop()->setThreadingModel(taFrameLoop::THREADING_SINGLE);
        loop()->setWindowDrawnHook(nullptr, nullptr);
        loop()->setFrameHook(nullptr, nullptr);
        if (!left) return GLTestFixture::TearDown();
        checkAfterTest();
        for (tgChannel* c : channels) c->setScene(nullptr);
        tgCloneGraph::instance()->process();
        GLTestFixture::TearDown();
    }
    static taFrameLoop* loop() { return taFrameLoop::instance(); }
    taChannel* addChannel(tgWindow* window, double x) {
        tbRefPtr<taChannel> c = new taChannel;
        c->setFieldOfView(60, 60);
        c->setNearFar(1, 1000);
        c->setScene(scene.get());
        c->setView({x, 0, 50}, {0, -90, 0});
        window->addChannel(c.get());
        channels.push_back(c.get());
        held.push_back(c);
        return c.get();
    }
    // Moves the views and recolours the patch by the number of frames run
    // since the counter was reset, so that every frame has a picture of its own.
    static void changeByFrame(int, void* user) {
        auto* self = static_cast<FrameLoopPipeline*>(user);
        const int frame = self->changes++;
        self->leftChannel->setView({double(frame % 7) * 2.0, 0, 50}, {0, -90, 0});
        self->rightChannel->setView({0, double(frame % 5) * 3.0, 50}, {0, -90, double(frame % 3) * 10.0});
        const float shade = float(frame % 4) / 3.0f;
        std::vector<float> colors;
        for (int v = 0; v < 4; ++v) colors.insert(colors.end(), {shade, 0.2f, 1.0f - shade, 1.0f});
        self->patch->setColors(colors);
        self->rightChannel->setClearColor(0.1f * float(frame % 3), 0.0f, 0.3f, 1.0f);
    }
    std::map<int, tdImage> imagesOf(const tgWindow* window) {
        std::lock_guard<std::mutex> guard(log.lock);
        return log.images[window];
    }

    DrawLog log;
    int changes = 0;
    tbRefPtr<tgTerrain> terrain;
    tbRefPtr<tgNode> scene;
    tbRefPtr<tgGeometry> patch;
    tgWindow* left = nullptr;
    tbRefPtr<tgWindow> right;
    taChannel* leftChannel = nullptr;
    taChannel* rightChannel = nullptr;
    std::vector<tgChannel*> channels;
    std::vector<tbRefPtr<taChannel>> held;
};

TEST(FrameLoopModels, NamesAndModelsMatchBothWays) {
    struct Case {
        const char* name;
        bool known;
        taFrameLoop::ThreadingModel model;
    };
    const Case cases[] = {{"single", true, taFrameLoop::THREADING_SINGLE},
                          {"pipelined", true, taFrameLoop::THREADING_PIPELINED},
                          {"Pipelined", false, taFrameLoop::THREADING_SINGLE},
                          {"", false, taFrameLoop::THREADING_SINGLE}};
    for (const Case& c : cases) {
        taFrameLoop::ThreadingModel model = taFrameLoop::ThreadingModel(-1);
        EXPECT_EQ(taFrameLoop::findThreadingModel(c.name, &model), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(model, c.model) << c.name;
            EXPECT_STREQ(taFrameLoop::getThreadingModelName(model), c.name);
        } else {
            EXPECT_EQ(model, taFrameLoop::ThreadingModel(-1)) << c.name << " leaves the model untouched";
        }
    }
    EXPECT_FALSE(taFrameLoop::findThreadingModel(nullptr, nullptr));
    EXPECT_EQ(taFrameLoop::getThreadingModelName(taFrameLoop::ThreadingModel(7)), nullptr);
}

TEST_F(FrameLoopPipeline, PipelinedDrawsEveryFrameAsSingleDoes) {
    loop()->setFrameHook(&changeByFrame, this);
    constexpr int FRAMES = 12;
    auto run = [&](taFrameLoop::ThreadingModel model) {
        loop()->setThreadingModel(model);
        changes = 0;
        {
            std::lock_guard<std::mutex> guard(log.lock);
            log.images.clear();
        }
        for (int i = 0; i < FRAMES; ++i) loop()->runFrame();
        loop()->stop();
        std::vector<tdImage> images[2];
        const tgWindow* windows[2] = {left, right.get()};
        for (int w = 0; w < 2; ++w)
            for (const auto& entry : imagesOf(windows[w])) images[w].push_back(entry.second);
        return std::vector<std::vector<tdImage>>{images[0], images[1]};
    };
    const auto single = run(taFrameLoop::THREADING_SINGLE);
    const auto pipelined = run(taFrameLoop::THREADING_PIPELINED);
    for (int w = 0; w < 2; ++w) {
        ASSERT_EQ(single[std::size_t(w)].size(), std::size_t(FRAMES));
        ASSERT_EQ(pipelined[std::size_t(w)].size(), std::size_t(FRAMES));
        for (std::size_t i = 0; i < std::size_t(FRAMES); ++i)
            EXPECT_EQ(worstDifference(single[std::size_t(w)][i], pipelined[std::size_t(w)][i]), 0)
                << "window " << w << ", frame " << i;
    }
    // Frames differ from each other, so a frame drawn with its neighbour's
    // view or colours would have been seen.
    EXPECT_GT(worstDifference(pipelined[0][0], pipelined[0][1]), 20);
    EXPECT_GT(worstDifference(pipelined[1][0], pipelined[1][1]), 20);
}

TEST_F(FrameLoopPipeline, StagesOfSuccessiveFramesOverlapWithinTheFramesInFlight) {
    // The draw of one frame holds on until the application thread has
    // started the frame two later: only a loop whose stages overlap gets
    // there (single would wait for ever, here until the test's deadline).
    struct Overlap {
        std::mutex lock;
        std::condition_variable changed;
        int applicationFrame = 0;
        int lastDrawn = 0;
        int heldFrame = 0;
        bool reached = false;
        int largestGap = 0;
        const tgWindow* window = nullptr;
    } overlap;
    loop()->setFrameHook(
        [](int frame, void* user) {
            auto* o = static_cast<Overlap*>(user);
            std::lock_guard<std::mutex> guard(o->lock);
            o->applicationFrame = frame;
            o->largestGap = std::max(o->largestGap, frame - o->lastDrawn);
            o->changed.notify_all();
        },
        &overlap);
    loop()->setWindowDrawnHook(
        [](tgWindow* window, int frame, void* user) {
            auto* o = static_cast<Overlap*>(user);
            std::unique_lock<std::mutex> lock(o->lock);
            if (window != o->window) return;
            if (frame == o->heldFrame)
                o->reached = o->changed.wait_for(lock, std::chrono::seconds(20),
                                                 [&] { return o->applicationFrame >= frame + 2; });
            o->lastDrawn = frame;
        },
        &overlap);
    overlap.window = left;
    overlap.lastDrawn = loop()->getFrameNumber();
    loop()->setThreadingModel(taFrameLoop::THREADING_PIPELINED);
    overlap.heldFrame = loop()->getFrameNumber() + 2;
    for (int i = 0; i < 8; ++i) loop()->runFrame();
    EXPECT_EQ(loop()->getNumThreads(), 4) << "a cull thread per channel and a draw thread per window";
    loop()->stop();
    EXPECT_TRUE(overlap.reached) << "frame N + 2's application stage ran while frame N was drawn";
    // The application stage of frame N starts once frame N - k is drawn.
    const int inFlight = loop()->getMaxFramesInFlight();
    EXPECT_EQ(inFlight, tbFrameDataBase::getDefaultNumBuffers());
    EXPECT_LE(overlap.largestGap, inFlight);
    EXPECT_GE(overlap.largestGap, 2);
    EXPECT_EQ(loop()->getNumThreads(), 0);
    EXPECT_EQ(loop()->getLastDrawnFrame(), loop()->getFrameNumber());
}

TEST_F(FrameLoopPipeline, EachWindowIsDrawnOnAThreadOfItsOwnThatOwnsItsContext) {
    tgCullRecordFactory::s_bPoolLockEnable = false;
    loop()->setThreadingModel(taFrameLoop::THREADING_PIPELINED);
    for (int i = 0; i < 4; ++i) loop()->runFrame();
    EXPECT_TRUE(tgCullRecordFactory::s_bPoolLockEnable) << "records are taken and given back on different threads";
    // While the draw threads hold the contexts, this thread has none.
    EXPECT_EQ(tdGLContext::getCurrent(), nullptr);
    loop()->stop();
    {
        std::lock_guard<std::mutex> guard(log.lock);
        EXPECT_TRUE(log.contextCurrent);
        ASSERT_EQ(log.threads.size(), 2u);
        EXPECT_NE(log.threads[left], log.threads[right.get()]);
        EXPECT_NE(log.threads[left], std::this_thread::get_id());
        EXPECT_NE(log.threads[right.get()], std::this_thread::get_id());
    }
    // Where the platform offers two displays the windows are on one each,
    // so their draws rasterise at once.
    if (tdGLContext::getNumPipes() > 1) {
        EXPECT_NE(left->getPipe(), right->getPipe());
    }
    // stop() handed the contexts back.
    EXPECT_TRUE(left->makeCurrent());
    EXPECT_TRUE(right->makeCurrent());
    EXPECT_TRUE(left->makeCurrent());
}

TEST_F(FrameLoopPipeline, WindowsOfOnePipeAreDrawnOneAtATime) {
    // A third window on the left window's pipe: its draw thread and the
    // left one's must take turns (the renderer is not safe with two threads
    // in contexts of one display). Each draw lingers in the drawn hook, so
    // two draws of one pipe at once would be seen.
    tbRefPtr<tgWindow> same = new tgWindow;
    same->setSize(32, 32);
    same->setPipe(left->getPipe());
    ASSERT_EQ(same->open(), 1);
    ASSERT_EQ(same->getPipe(), left->getPipe());
    addChannel(same.get(), 0.0);
    struct Turns {
        std::atomic<int> drawing[tdGLContext::MAX_PIPES] = {};
        std::atomic<int> mostAtOnce{0};
        std::atomic<int> draws{0};
    } turns;
    loop()->setWindowDrawnHook(
        [](tgWindow* window, int, void* user) {
            auto* t = static_cast<Turns*>(user);
            std::atomic<int>& drawing = t->drawing[window->getPipe()];
            const int now = ++drawing;
            int most = t->mostAtOnce.load();
            while (now > most && !t->mostAtOnce.compare_exchange_weak(most, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            --drawing;
            ++t->draws;
        },
        &turns);
    loop()->setThreadingModel(taFrameLoop::THREADING_PIPELINED);
    constexpr int FRAMES = 8;
    for (int i = 0; i < FRAMES; ++i) loop()->runFrame();
    loop()->stop();
    EXPECT_EQ(turns.draws.load(), 3 * FRAMES) << "every window drawn in every frame";
    EXPECT_EQ(turns.mostAtOnce.load(), 1) << "two windows of one pipe drawn at once";
}

TEST_F(FrameLoopPipeline, WindowsAndChannelsComeAndGoWhileFramesAreInFlight) {
    loop()->setThreadingModel(taFrameLoop::THREADING_PIPELINED);
    for (int i = 0; i < 3; ++i) loop()->runFrame();

    // A window opened now (its context current here, as open() leaves it)
    // is drawn from the next frame on by a thread of its own.
    tbRefPtr<tgWindow> late = new tgWindow;
    late->setSize(32, 32);
    ASSERT_EQ(late->open(), 1);
    addChannel(late.get(), 0.0);
    const int lateFrom = loop()->runFrame();
    // A second channel joins the left window and goes again.
    taChannel* extra = addChannel(left, 0.0);
    extra->setDrawArea(0.5, 1.0, 0.0, 1.0);
    for (int i = 0; i < 2; ++i) loop()->runFrame();
    left->removeChannel(extra);
    // The right window is released by the application: it is drawn no
    // more, and dies once its frames in flight are drawn.
    tgChannel* rightOnly = rightChannel;
    right.reset();
    const int rightGoneFrom = loop()->runFrame();
    for (int i = 0; i < 3; ++i) loop()->runFrame();
    loop()->drain();
    loop()->runFrame();  // releases what the drained frames held
    EXPECT_EQ(rightOnly->getWindow(), nullptr) << "the released window has died";
    loop()->stop();

    std::lock_guard<std::mutex> guard(log.lock);
    const std::map<int, tdImage>& lateImages = log.images[late.get()];
    ASSERT_FALSE(lateImages.empty());
    EXPECT_EQ(lateImages.begin()->first, lateFrom);
    EXPECT_EQ(pixel(lateImages.rbegin()->second, 16, 16).r, 255) << "the red patch below the late window's eye";
    for (const auto& entry : log.images) {
        if (entry.first == left || entry.first == late.get()) continue;
        for (const auto& frame : entry.second) EXPECT_LT(frame.first, rightGoneFrom) << "the released window";
    }
    EXPECT_EQ(log.images[left].rbegin()->first, loop()->getFrameNumber()) << "the left window drew every frame";
    EXPECT_EQ(loop()->getNumThreads(), 0);
}

TEST_F(FrameLoopPipeline, ArraysChangedInFlightAreCopiedAndTheDrawnVersionIsHeld) {
    loop()->setThreadingModel(taFrameLoop::THREADING_PIPELINED);
    loop()->runFrame();
    loop()->drain();
    // The patch's arrays went to its clone at the sync point: shared now.
    tbRefPtr<tgGeometryArrays> drawn = patch->getArrays();
    const std::vector<float> colors = drawn->colors;
    ASSERT_TRUE(drawn->isShared());
    patch->setColors(std::vector<float>(16, 0.5f));
    EXPECT_NE(patch->getArrays(), drawn.get()) << "a change copies shared arrays first";
    EXPECT_EQ(drawn->colors, colors) << "the version frames in flight draw is untouched";
    EXPECT_EQ(patch->getArrays()->vertices, drawn->vertices);
    const int afterChange = loop()->runFrame();
    loop()->stop();
    // Once the clone has the new version and the frames that drew the old
    // one are recycled, nothing but this test holds it.
    EXPECT_EQ(drawn->getRef(), 1);
    std::lock_guard<std::mutex> guard(log.lock);
    EXPECT_EQ(pixel(log.images[left].at(afterChange), 32, 16).g, 128) << "grey patch: the new colours were drawn";
}

}  // namespace
