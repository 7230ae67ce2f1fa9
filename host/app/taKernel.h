#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The application's event hub. Subscribers register for an event; the
// application (its frame loop) sends each event with sendEvent, which calls
// every subscriber registered for it, in registration order.
//
// The per-frame event (EVENT_FRAME, value 5) is sent on the application thread
// once per frame, after the positionables have moved and before the frame is
// culled; its notification carries the frame number (frames count from 1).
//
// Removal is safe at any time: a subscriber removed during a notification,
// by itself or by another subscriber, is not called afterwards, and a
// subscriber removes itself from the kernel when it is destroyed.
class taKernel {
public:
    enum Event {
        EVENT_CONFIGURE = 1,
        EVENT_FIRST_FRAME = 2,
        EVENT_LAST_FRAME = 3,
        EVENT_UNCONFIGURE = 4,
        // Once per frame, on the application thread.
        EVENT_FRAME = 5,
        EVENT_MAX = EVENT_FRAME
    };

    // What a subscriber is told.
    struct Notification {
        Event event;
        // The frame the event belongs to; 0 for events outside the frames.
        int frame;
    };

    // Base of everything that listens to kernel events. Not copyable.
    class Subscriber {
    public:
        Subscriber() = default;
        Subscriber(const Subscriber&) = delete;
        Subscriber& operator=(const Subscriber&) = delete;
        // Leaves every event the subscriber is still registered for. A derived
        // class that another thread may be notifying must remove itself (with
        // wait true) in its own destructor, before its members go.
        virtual ~Subscriber();

        // Called by sendEvent on the sending thread for each event the
        // subscriber is registered for.
        virtual void notify(Event event, const Notification& notification) = 0;

    private:
        friend class taKernel;
        // Number of events the subscriber is registered for; changed under the kernel's lock.
        std::atomic<int> m_registrations{0};
    };

    // The kernel of the process (made on first use, never destroyed, so
    // subscribers that outlive the library's statics can still leave it).
    static taKernel* instance();

    taKernel(const taKernel&) = delete;
    taKernel& operator=(const taKernel&) = delete;

    // Registers subscriber for event; the kernel does not own it. A pair
    // already registered stays registered once. Returns 1, or -32767 for a
    // null subscriber or an unknown event. A subscriber added during the
    // sending of event is first called for the next sending.
    int addSubscriber(Event event, Subscriber* subscriber);
    // Removes subscriber from event; it is not called for event afterwards,
    // also when the removal happens during the sending of event. With wait
    // true and another thread inside the subscriber's notify, waits until that
    // call returns, so the caller may then destroy the subscriber (no waiting
    // on the sending thread itself). Returns 1, or -32767 when the subscriber
    // was not registered for event.
    int removeSubscriber(Event event, Subscriber* subscriber, bool wait);
    // Removes subscriber from every event, as removeSubscriber does.
    void removeSubscriberAll(Subscriber* subscriber, bool wait);

    // Whether subscriber is registered for event.
    bool isSubscribed(Event event, const Subscriber* subscriber) const;
    // Number of subscribers registered for event.
    unsigned int getNumSubscribers(Event event) const;

    // Calls every subscriber of event with a notification carrying frame.
    // One sending thread at a time; a subscriber may send an event itself.
    // Allocates nothing once warm. Returns 1, or -32767 for an unknown event.
    int sendEvent(Event event, int frame);

private:
    taKernel();
    ~taKernel() = delete;

    static bool validEvent(Event event) { return event >= 1 && event <= EVENT_MAX; }
    bool removeLocked(Event event, Subscriber* subscriber);
    void waitIdleLocked(std::unique_lock<std::mutex>& lock, const Subscriber* subscriber);
    bool isNotifyingLocked(const Subscriber* subscriber) const;

    mutable std::mutex m_lock;
    std::condition_variable m_notifyDone;
    // Serialises senders; recursive so a subscriber may send an event itself.
    std::recursive_mutex m_sendLock;
    // Per event, in registration order. While a sending is in progress,
    // removed entries become null and are compacted when it ends, so the
    // sending loop's positions stay valid.
    std::vector<Subscriber*> m_subscribers[EVENT_MAX + 1];
    // Subscribers inside notify right now, innermost last (nested sendings).
    std::vector<const Subscriber*> m_notifying;
    int m_sendDepth = 0;
    std::thread::id m_sendThread;
};
