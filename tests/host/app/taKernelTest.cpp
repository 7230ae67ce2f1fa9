/*
 * Exercises the kernel's event dispatch: subscribers register per event, a sending calls them in
 * order with a frame number, and the tests compare the resulting log with an expected list. The
 * tests share one kernel instance, reached through kernel(), so a registration left behind would
 * show up in later logs and counts. Several tests end with subscribers still registered and count
 * on the subscribers' destruction to drop them. Actions planted in a subscriber let a test remove,
 * delete, add or send while a notification is running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/app/taKernel.h"
#include "host/base/tbStatus.h"

namespace {

using Event = taKernel::Event;

// Logs each call as "<name>:<frame>" and runs an optional one-shot action inside it.
class LoggingSubscriber : public taKernel::Subscriber {
public:
    // The log is held by reference, so it has to outlive the subscriber; the tests declare it
    // first so that it is destroyed last.
    LoggingSubscriber(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void notify(Event event, const taKernel::Notification& notification) override {
        EXPECT_EQ(notification.event, event);
        m_log.push_back(m_name + ":" + std::to_string(notification.frame));
        if (!action) return;
        // One-shot: the action may delete this subscriber, so it runs from a local.
        std::function<void()> run = std::move(action);
        // A moved-from std::function has an unspecified value, so the explicit reset is what
        // guarantees a single run. It comes before run() because no member may be touched once the
        // action has possibly deleted this object.
        action = nullptr;
        run();
    }
    // Runs once, inside the next notification.
    std::function<void()> action;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

taKernel* kernel() { return taKernel::instance(); }

TEST(taKernel, FrameEventReachesSubscribersInOrderWithTheFrameNumber) {
    std::vector<std::string> log;
    LoggingSubscriber a("a", log), b("b", log), other("other", log);
    EXPECT_EQ(taKernel::EVENT_FRAME, 5);
    ASSERT_EQ(kernel()->addSubscriber(taKernel::EVENT_FRAME, &a), TB_SUCCESS);
    ASSERT_EQ(kernel()->addSubscriber(taKernel::EVENT_FRAME, &b), TB_SUCCESS);
    ASSERT_EQ(kernel()->addSubscriber(taKernel::EVENT_FRAME, &a), TB_SUCCESS);  // once only
    ASSERT_EQ(kernel()->addSubscriber(taKernel::EVENT_CONFIGURE, &other), TB_SUCCESS);
    // Three successful adds leave two entries: repeating a returns TB_SUCCESS without a second
    // registration, and other counts only under EVENT_CONFIGURE.
    EXPECT_EQ(kernel()->getNumSubscribers(taKernel::EVENT_FRAME), 2u);

    EXPECT_EQ(kernel()->sendEvent(taKernel::EVENT_FRAME, 1), TB_SUCCESS);
    EXPECT_EQ(kernel()->sendEvent(taKernel::EVENT_FRAME, 2), TB_SUCCESS);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1", "a:2", "b:2"}));

    EXPECT_EQ(kernel()->removeSubscriber(taKernel::EVENT_FRAME, &a, true), TB_SUCCESS);
    // The first removal took the only entry for a, so a second one has nothing to remove and
    // reports failure.
    EXPECT_EQ(kernel()->removeSubscriber(taKernel::EVENT_FRAME, &a, true), TB_FAILURE);
    EXPECT_FALSE(kernel()->isSubscribed(taKernel::EVENT_FRAME, &a));
    EXPECT_TRUE(kernel()->isSubscribed(taKernel::EVENT_CONFIGURE, &other));
    log.clear();
    kernel()->sendEvent(taKernel::EVENT_FRAME, 3);
    EXPECT_EQ(log, (std::vector<std::string>{"b:3"}));
}

TEST(taKernel, BadArgumentsFail) {
    std::vector<std::string> log;
    LoggingSubscriber a("a", log);
    EXPECT_EQ(kernel()->addSubscriber(taKernel::EVENT_FRAME, nullptr), TB_FAILURE);
    EXPECT_EQ(kernel()->addSubscriber(static_cast<Event>(0), &a), TB_FAILURE);
    EXPECT_EQ(kernel()->addSubscriber(static_cast<Event>(99), &a), TB_FAILURE);
    EXPECT_EQ(kernel()->sendEvent(static_cast<Event>(99), 1), TB_FAILURE);
    EXPECT_EQ(kernel()->removeSubscriber(taKernel::EVENT_FRAME, nullptr, false), TB_FAILURE);
    EXPECT_TRUE(log.empty());
}

struct RemovalCase {
    const char* name;
    // Who removes whom during a's notification: "self" or "later".
    bool removeSelf;
    std::vector<std::string> firstFrame;
    std::vector<std::string> secondFrame;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class taKernelRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(taKernelRemoval, SubscriberRemovedDuringANotificationIsNotCalledAfterwards) {
    const RemovalCase& c = GetParam();
    std::vector<std::string> log;
    LoggingSubscriber a("a", log), b("b", log), d("d", log);
    for (auto* s : {&a, &b, &d}) kernel()->addSubscriber(taKernel::EVENT_FRAME, s);
    a.action = [&] {
        // With removeSelf the waiting removal runs inside a's own notification on the same thread,
        // so it has to return without waiting for that notification, or the test would hang.
        kernel()->removeSubscriber(taKernel::EVENT_FRAME, c.removeSelf ? static_cast<taKernel::Subscriber*>(&a) : &b,
                                   true);
    };
    kernel()->sendEvent(taKernel::EVENT_FRAME, 1);
    EXPECT_EQ(log, c.firstFrame);
    log.clear();
    kernel()->sendEvent(taKernel::EVENT_FRAME, 2);
    EXPECT_EQ(log, c.secondFrame);
}

// In the second case a removes b before b's turn, so b is missing already in frame 1, while d must
// still be reached despite the list changing mid-sending.
const RemovalCase kRemovalCases[] = {
    {"Itself", true, {"a:1", "b:1", "d:1"}, {"b:2", "d:2"}},
    {"ALaterOne", false, {"a:1", "d:1"}, {"a:2", "d:2"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, taKernelRemoval, ::testing::ValuesIn(kRemovalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(taKernel, DeletedSubscriberIsNeverCalled) {
    std::vector<std::string> log;
    LoggingSubscriber keep("keep", log);
    auto* gone = new LoggingSubscriber("gone", log);
    auto* selfDeleting = new LoggingSubscriber("self", log);
    kernel()->addSubscriber(taKernel::EVENT_FRAME, gone);
    kernel()->addSubscriber(taKernel::EVENT_FRAME, selfDeleting);
    kernel()->addSubscriber(taKernel::EVENT_FRAME, &keep);
    kernel()->addSubscriber(taKernel::EVENT_LAST_FRAME, gone);
    // No removeSubscriber call precedes this; deletion alone has to clear both the EVENT_FRAME and
    // the EVENT_LAST_FRAME registration.
    delete gone;
    EXPECT_EQ(kernel()->getNumSubscribers(taKernel::EVENT_LAST_FRAME), 0u);
    selfDeleting->action = [selfDeleting] { delete selfDeleting; };
    kernel()->sendEvent(taKernel::EVENT_FRAME, 1);
    kernel()->sendEvent(taKernel::EVENT_FRAME, 2);
    kernel()->sendEvent(taKernel::EVENT_LAST_FRAME, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"self:1", "keep:1", "keep:2"}));
}

TEST(taKernel, SubscriberAddedDuringASendingIsCalledFromTheNextOne) {
    std::vector<std::string> log;
    LoggingSubscriber a("a", log), late("late", log);
    kernel()->addSubscriber(taKernel::EVENT_FRAME, &a);
    a.action = [&] {
        kernel()->addSubscriber(taKernel::EVENT_FRAME, &late);
        // A nested sending of another event works from inside a notification.
        kernel()->sendEvent(taKernel::EVENT_FIRST_FRAME, 1);
    };
    kernel()->addSubscriber(taKernel::EVENT_FIRST_FRAME, &late);
    kernel()->sendEvent(taKernel::EVENT_FRAME, 1);
    kernel()->sendEvent(taKernel::EVENT_FRAME, 2);
    // The late:1 entry comes from the nested EVENT_FIRST_FRAME sending. Had the new EVENT_FRAME
    // registration taken effect at once, late:1 would appear twice.
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "late:1", "a:2", "late:2"}));
}

// Removal with wait from another thread returns only after the notification
// in progress has returned, so the remover may destroy the subscriber.
TEST(taKernel, WaitingRemovalReturnsAfterTheRunningNotification) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> notifyDone{false};
    std::vector<std::string> log;
    LoggingSubscriber blocking("blocking", log);
    blocking.action = [&] {
        entered.set_value();
        released.wait();
        notifyDone.store(true);
    };
    kernel()->addSubscriber(taKernel::EVENT_FRAME, &blocking);

    std::thread sender([] { kernel()->sendEvent(taKernel::EVENT_FRAME, 1); });
    // Waits until the sender is inside notify, so the removal below is certain to overlap a
    // running notification.
    entered.get_future().wait();
    std::atomic<bool> doneWhenRemoved{false};
    std::thread remover([&] {
        kernel()->removeSubscriber(taKernel::EVENT_FRAME, &blocking, true);
        // Samples notifyDone right after the removal returns; false here means it came back while
        // the notification was still blocked.
        doneWhenRemoved.store(notifyDone.load());
    });
    // Give a faulty removal the chance to return early; a correct one waits
    // however long this takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Must precede the joins: the remover waits for the notification, which itself waits for this
    // promise.
    release.set_value();
    remover.join();
    sender.join();
    EXPECT_TRUE(doneWhenRemoved.load());
    EXPECT_FALSE(kernel()->isSubscribed(taKernel::EVENT_FRAME, &blocking));
}

}  // namespace
