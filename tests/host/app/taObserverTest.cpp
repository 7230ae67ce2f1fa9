// Observers: their channel list, their attachment set, their absolute
// placement and the views they give their channels.
#include <gtest/gtest.h>

#include <vector>

#include "host/app/taCoordConverter.h"
#include "host/app/taEnv.h"
#include "host/app/taObserver.h"
#include "host/scene/tgChannel.h"

namespace {

void expectMatrixNear(const tbMatrix<double>& a, const tbMatrix<double>& b) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << "element " << i;
}

TEST(taObserverTest, ChannelsAreHeldInOrderOnce) {
    tbRefPtr<taObserver> observer = new taObserver;
    tbRefPtr<tgChannel> left = new tgChannel;
    tbRefPtr<tgChannel> right = new tgChannel;
    EXPECT_EQ(observer->addChannel(left), 1);
    EXPECT_EQ(observer->addChannel(right), 1);
    EXPECT_EQ(observer->addChannel(left), 1);  // already there
    EXPECT_EQ(observer->addChannel(nullptr), -32767);
    std::vector<tgChannel*> channels(observer->begin_channel(), observer->end_channel());
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0], left.get());
    EXPECT_EQ(channels[1], right.get());
    EXPECT_EQ(left->getRef(), 2);
    EXPECT_TRUE(observer->hasChannel(right));

    EXPECT_EQ(observer->removeChannel(left), 1);
    EXPECT_EQ(observer->removeChannel(left), -32767);
    EXPECT_EQ(left->getRef(), 1);
    EXPECT_FALSE(observer->hasChannel(left));
    EXPECT_EQ(observer->size_channel(), 1u);
}

TEST(taObserverTest, AttachmentsAreHeldInTheSetsOrder) {
    tbRefPtr<taObserver> observer = new taObserver;
    tbRefPtr<taEnv> env = new taEnv;
    tbRefPtr<taEnv> other = new taEnv;
    EXPECT_EQ(observer->addAttachment(other), 1);
    EXPECT_EQ(observer->addAttachment(env), 1);
    EXPECT_EQ(observer->addAttachment(other), 1);
    EXPECT_EQ(observer->addAttachment(nullptr), -32767);
    std::vector<tbBase*> attached(observer->begin_attachment(), observer->end_attachment());
    ASSERT_EQ(attached.size(), 2u);
    EXPECT_EQ(attached[0], other.get());
    EXPECT_EQ(attached[1], env.get());
    EXPECT_EQ(env->getRef(), 2);
    EXPECT_EQ(observer->removeAttachment(other), 1);
    EXPECT_EQ(observer->removeAttachment(other), -32767);
    EXPECT_EQ(other->getRef(), 1);
}

TEST(taObserverTest, ReleasingTheObserverReleasesWhatItHolds) {
    tbRefPtr<tgChannel> channel = new tgChannel;
    tbRefPtr<taEnv> env = new taEnv;
    {
        tbRefPtr<taObserver> observer = new taObserver;
        observer->addChannel(channel);
        observer->addAttachment(env);
    }
    EXPECT_EQ(channel->getRef(), 1);
    EXPECT_EQ(env->getRef(), 1);
}

TEST(taObserverTest, ObserversAreListedWhileTheyLive) {
    auto listed = [] {
        std::vector<taObserver*> observers;
        for (auto it = taObserver::begin(); it != taObserver::end(); ++it) observers.push_back(*it);
        return observers;
    };
    const std::size_t before = listed().size();
    tbRefPtr<taObserver> a = new taObserver;
    tbRefPtr<taObserver> b = new taObserver;
    ASSERT_EQ(listed().size(), before + 2);
    EXPECT_EQ(listed()[before], a.get());
    a = nullptr;
    ASSERT_EQ(listed().size(), before + 1);
    EXPECT_EQ(listed().back(), b.get());
    EXPECT_EQ(b->getClassType(), taObserver::getStaticClassType());
    EXPECT_STREQ(taObserver::getStaticClassType()->getName(), "taObserver");
}

TEST(taObserverTest, UpdateChannelsSetsEveryChannelsViewToThePlacement) {
    tbRefPtr<taObserver> observer = new taObserver;
    tbRefPtr<tgChannel> left = new tgChannel;
    tbRefPtr<tgChannel> right = new tgChannel;
    observer->addChannel(left);
    observer->addChannel(right);
    observer->setPosition(120.0, -40.0, 15.0);
    observer->setOrientation(30.0, -10.0, 5.0);
    observer->updateChannels();

    tbMatrix<double> expected;
    expected.makeRotate(30.0, -10.0, 5.0);
    expected.setTranslate(120.0, -40.0, 15.0);
    for (tgChannel* channel : {left.get(), right.get()}) {
        expectMatrixNear(channel->getViewMatrix(), expected);
        // The eye sits at the observer and looks along its heading.
        const tbVec3<double> eye = channel->getViewMatrixInverse().transformPoint(tbVec3<double>(120.0, -40.0, 15.0));
        EXPECT_NEAR(eye.length(), 0.0, 1e-9);
    }

    // A point straight ahead of a level observer heading 90 (west) lies on the
    // eye's +y axis.
    observer->setOrientation(90.0, 0.0, 0.0);
    observer->setPosition(0.0, 0.0, 0.0);
    taObserver::updateAllChannels();
    const tbVec3<double> ahead = left->getViewMatrixInverse().transformPoint(tbVec3<double>(-10.0, 0.0, 0.0));
    EXPECT_NEAR(ahead[0], 0.0, 1e-9);
    EXPECT_NEAR(ahead[1], 10.0, 1e-9);
    EXPECT_NEAR(ahead[2], 0.0, 1e-9);
}

TEST(taObserverTest, AbsolutePositionThroughTheScenesConverter) {
    tbRefPtr<taObserver> observer = new taObserver;
    observer->setPosition(500.0, 700.0, 2.0);
    observer->setOrientation(45.0, 0.0, 0.0);
    tbRefPtr<taCoordConverter> converter = new taCoordConverter;
    converter->setOrigin(tbVec3<double>(400.0, 400.0, 0.0));
    tbVec3<double> position, hpr;
    EXPECT_EQ(observer->getAbsolutePosition(&position, nullptr, nullptr, converter), 1);
    EXPECT_NEAR(position[0], 100.0, 1e-9);
    EXPECT_NEAR(position[1], 300.0, 1e-9);
    EXPECT_NEAR(position[2], 2.0, 1e-9);
    EXPECT_EQ(observer->getAbsolutePosition(nullptr, &hpr, nullptr, nullptr), 1);
    EXPECT_NEAR(hpr[0], 45.0, 1e-9);
}

}  // namespace
