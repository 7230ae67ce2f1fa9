#include "host/app/taKernel.h"

#include <algorithm>

#include "host/base/tbStatus.h"

taKernel::Subscriber::~Subscriber() {
    // Only a subscriber that is still registered somewhere touches the kernel.
    if (m_registrations.load() > 0) taKernel::instance()->removeSubscriberAll(this, true);
}

taKernel* taKernel::instance() {
    static taKernel* kernel = new taKernel;
    return kernel;
}

taKernel::taKernel() {
    // Room for a few nested sendings, so sending allocates nothing once warm.
    m_notifying.reserve(8);
}

int taKernel::addSubscriber(Event event, Subscriber* subscriber) {
    if (!subscriber || !validEvent(event)) return TB_FAILURE;
    std::lock_guard<std::mutex> guard(m_lock);
    auto& list = m_subscribers[event];
    if (std::find(list.begin(), list.end(), subscriber) != list.end()) return TB_SUCCESS;
    list.push_back(subscriber);
    ++subscriber->m_registrations;
    return TB_SUCCESS;
}

bool taKernel::removeLocked(Event event, Subscriber* subscriber) {
    auto& list = m_subscribers[event];
    auto it = std::find(list.begin(), list.end(), subscriber);
    if (it == list.end()) return false;
    if (m_sendDepth > 0)
        *it = nullptr;  // the sending loop skips it; compacted when the sending ends
    else
        list.erase(it);
    --subscriber->m_registrations;
    return true;
}

bool taKernel::isNotifyingLocked(const Subscriber* subscriber) const {
    return std::find(m_notifying.begin(), m_notifying.end(), subscriber) != m_notifying.end();
}

void taKernel::waitIdleLocked(std::unique_lock<std::mutex>& lock, const Subscriber* subscriber) {
    // The sending thread cannot wait for itself: a subscriber that removes
    // itself (or is removed) from inside a notification simply is not called
    // again.
    if (m_sendDepth == 0 || m_sendThread == std::this_thread::get_id()) return;
    m_notifyDone.wait(lock, [&] { return !isNotifyingLocked(subscriber); });
}

int taKernel::removeSubscriber(Event event, Subscriber* subscriber, bool wait) {
    if (!subscriber || !validEvent(event)) return TB_FAILURE;
    std::unique_lock<std::mutex> lock(m_lock);
    bool removed = removeLocked(event, subscriber);
    if (wait) waitIdleLocked(lock, subscriber);
    return removed ? TB_SUCCESS : TB_FAILURE;
}

void taKernel::removeSubscriberAll(Subscriber* subscriber, bool wait) {
    if (!subscriber) return;
    std::unique_lock<std::mutex> lock(m_lock);
    for (int event = 1; event <= EVENT_MAX; ++event) removeLocked(static_cast<Event>(event), subscriber);
    if (wait) waitIdleLocked(lock, subscriber);
}

bool taKernel::isSubscribed(Event event, const Subscriber* subscriber) const {
    if (!subscriber || !validEvent(event)) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    const auto& list = m_subscribers[event];
    return std::find(list.begin(), list.end(), subscriber) != list.end();
}

unsigned int taKernel::getNumSubscribers(Event event) const {
    if (!validEvent(event)) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const auto& list = m_subscribers[event];
    return static_cast<unsigned int>(list.size() -
                                     static_cast<std::size_t>(std::count(list.begin(), list.end(), nullptr)));
}

int taKernel::sendEvent(Event event, int frame) {
    if (!validEvent(event)) return TB_FAILURE;
    std::lock_guard<std::recursive_mutex> sending(m_sendLock);
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_sendDepth++ == 0) m_sendThread = std::this_thread::get_id();

    const Notification notification{event, frame};
    auto& list = m_subscribers[event];
    // Only the subscribers registered when the sending began are called.
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i) {
        Subscriber* subscriber = list[i];
        if (!subscriber) continue;
        m_notifying.push_back(subscriber);
        // The kernel's lock is free during the call, so the subscriber may add
        // or remove subscribers; the list is only appended to or nulled meanwhile.
        lock.unlock();
        subscriber->notify(event, notification);
        lock.lock();
        m_notifying.pop_back();
        m_notifyDone.notify_all();
    }

    if (--m_sendDepth == 0) {
        for (auto& entries : m_subscribers)
            entries.erase(std::remove(entries.begin(), entries.end(), nullptr), entries.end());
    }
    return TB_SUCCESS;
}
