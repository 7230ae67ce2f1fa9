#pragma once

#include <mutex>

// A plain exclusive lock. Not copyable: each object guards its own data.
class tbLock {
public:
    tbLock() = default;
    tbLock(const tbLock&) = delete;
    tbLock& operator=(const tbLock&) = delete;

    // Waits for and takes the lock.
    void lock() { m_mutex.lock(); }
    // Releases the lock taken by this thread.
    void unlock() { m_mutex.unlock(); }
    // Takes the lock if it is free; returns whether it was taken.
    bool tryLock() { return m_mutex.try_lock(); }

private:
    std::mutex m_mutex;
};

// Holds a tbLock for the lifetime of a scope.
class tbLockGuard {
public:
    explicit tbLockGuard(tbLock& lock) : m_lock(lock) { m_lock.lock(); }
    ~tbLockGuard() { m_lock.unlock(); }
    tbLockGuard(const tbLockGuard&) = delete;
    tbLockGuard& operator=(const tbLockGuard&) = delete;

private:
    tbLock& m_lock;
};
