#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host/base/tbNotify.h"

// Captures every message shown through tbNotify while it lives, and restores
// the default sink and the previous threshold afterwards.
class NotifyCapture {
public:
    struct Message {
        int level;
        std::string className;
        std::string text;
    };

    explicit NotifyCapture(int threshold = 0) : m_oldThreshold(tbNotify::getThreshold()) {
        tbNotify::setThreshold(threshold);
        tbNotify::setSink(&NotifyCapture::sink, this);
    }
    ~NotifyCapture() {
        tbNotify::setSink(nullptr, nullptr);
        tbNotify::setThreshold(m_oldThreshold);
    }
    NotifyCapture(const NotifyCapture&) = delete;
    NotifyCapture& operator=(const NotifyCapture&) = delete;

    std::vector<Message> messages() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.clear();
    }
    // Number of messages whose text equals text (at any level, or at level).
    int count(const std::string& text, int level = -1) const {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (const auto& m : m_messages)
            if (m.text == text && (level < 0 || m.level == level)) ++n;
        return n;
    }
    // Number of messages whose text contains part.
    int countContaining(const std::string& part, int level = -1) const {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (const auto& m : m_messages)
            if (m.text.find(part) != std::string::npos && (level < 0 || m.level == level)) ++n;
        return n;
    }
    // Number of messages of one level.
    int countLevel(int level) const {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (const auto& m : m_messages)
            if (m.level == level) ++n;
        return n;
    }

private:
    static void sink(int level, const char* className, const char* message, void* user) {
        auto* self = static_cast<NotifyCapture*>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_messages.push_back(Message{level, className ? className : "", message ? message : ""});
    }

    mutable std::mutex m_lock;
    std::vector<Message> m_messages;
    int m_oldThreshold;
};
