#pragma once

#include <cstddef>
#include <vector>

#include "host/base/tbLock.h"

// A vector with a lock of its own, for small tables that two threads share.
// The lock guards the elements' values; the vector must not be resized while
// another thread may hold the address of an element (its storage would move).
template <class T>
class tbLockableVector : public std::vector<T> {
public:
    tbLockableVector() = default;
    // count elements, each a copy of value.
    tbLockableVector(std::size_t count, const T& value) : std::vector<T>(count, value) {}
    tbLockableVector(const tbLockableVector&) = delete;
    tbLockableVector& operator=(const tbLockableVector&) = delete;

    // Takes the vector's lock.
    void lock() { m_lock.lock(); }
    // Releases the vector's lock.
    void unlock() { m_lock.unlock(); }
    // The lock itself, for tbLockGuard.
    tbLock& getLock() { return m_lock; }

private:
    tbLock m_lock;
};
