// A setup that shows nothing is told once, not every frame: a window with no
// channel, a channel with no scene, an observer with no channel. The windows
// stay closed: the frame loop still culls them, and no context is needed.
#include <gtest/gtest.h>

#include <string>

#include "host/app/taChannel.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taObserver.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgNode.h"
#include "host/scene/tgWindow.h"
#include "support/NotifyCapture.h"

namespace {

const char* const LONELY_WINDOW = "window 'lonely' has no channel: nothing is drawn into it";
const char* const BLANK_CHANNEL = "channel 'blank' has no scene: it shows only its clear colour";
const char* const IDLE_OBSERVER = "observer 'eye' has no channel: it moves no view";

void runFrames(int n) {
    for (int i = 0; i < n; ++i) taFrameLoop::instance()->runFrame();
}

TEST(taFrameLoopReport, EmptySetupsAreToldOnceAtLevel4AndAgainOnlyAfterTheyWereMended) {
    NotifyCapture capture(4);
    tbRefPtr<tgWindow> lonely = new tgWindow;
    lonely->setName("lonely");
    tbRefPtr<tgWindow> window = new tgWindow;
    window->setName("main");
    tbRefPtr<taChannel> blank = new taChannel;
    blank->setName("blank");
    window->addChannel(blank.get());
    // A skipped channel is neither culled nor drawn: nothing to tell.
    tbRefPtr<taChannel> skipped = new taChannel;
    skipped->setName("skipped");
    skipped->setSkip(true);
    window->addChannel(skipped.get());
    tbRefPtr<taObserver> eye = new taObserver;
    eye->setName("eye");

    runFrames(3);
    EXPECT_EQ(capture.count(LONELY_WINDOW, 4), 1);
    EXPECT_EQ(capture.count(BLANK_CHANNEL, 4), 1);
    EXPECT_EQ(capture.count(IDLE_OBSERVER, 4), 1);
    EXPECT_EQ(capture.countContaining("'skipped'"), 0);
    EXPECT_EQ(capture.countContaining("'main'"), 0);

    // Mended: nothing more is said.
    tbRefPtr<tgNode> scene = new tgNode(nullptr);
    tbRefPtr<taChannel> view = new taChannel;
    view->setScene(scene.get());
    lonely->addChannel(view.get());
    blank->setScene(scene.get());
    eye->addChannel(blank.get());
    runFrames(2);
    EXPECT_EQ(capture.countLevel(4), 3);

    // Broken again: each is told once more.
    lonely->removeChannel(view.get());
    blank->setScene(nullptr);
    eye->removeChannel(blank.get());
    runFrames(3);
    EXPECT_EQ(capture.count(LONELY_WINDOW, 4), 2);
    EXPECT_EQ(capture.count(BLANK_CHANNEL, 4), 2);
    EXPECT_EQ(capture.count(IDLE_OBSERVER, 4), 2);
    EXPECT_EQ(capture.countLevel(4), 6);

    view->setScene(nullptr);
    tgCloneGraph::instance()->process();
}

}  // namespace
