#pragma once

#include <atomic>
#include <cstddef>

#include "host/base/tbStatus.h"

// Base of every counted object. The count starts at 0; whoever keeps the
// object calls ref(), and the unref() that brings the count back to 0 deletes
// it. Objects are never deleted directly: destructors of derived classes are
// protected.
class tbMemBase {
public:
    // Adds one reference.
    virtual void ref() const;
    // Drops one reference; the last one destroys the object. Returns the count left.
    virtual int unref() const;
    // Current number of references.
    virtual int getRef() const;
    // Bytes asked for when the object was allocated (0 when not allocated by operator new).
    virtual std::size_t getSizeRequested() const;
    // Bytes actually reserved for the object.
    virtual std::size_t getSizeAllocated() const;

    // Class-level allocation: yields null (instead of throwing) when no memory is left.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* pointer, std::size_t size) noexcept;

    // Drops one reference without destroying the object when it reaches 0,
    // for code that hands a freshly made object to its caller.
    int unrefNoDelete() const;

protected:
    tbMemBase();
    tbMemBase(const tbMemBase&);
    tbMemBase& operator=(const tbMemBase&);
    virtual ~tbMemBase();

private:
    mutable std::atomic<int> m_refCount{0};
    std::size_t m_sizeRequested = 0;
};

// A reference holder: keeps one reference on the object it points to.
// Storing another pointer releases the old object and references the new one;
// storing the same pointer does nothing. A static holder releases its object
// when the library holding it is unloaded.
template <class T>
class tbRefPtr {
public:
    tbRefPtr() = default;
    tbRefPtr(T* object) : m_object(object) {  // NOLINT: implicit by design
        if (m_object) m_object->ref();
    }
    tbRefPtr(const tbRefPtr& other) : tbRefPtr(other.m_object) {}
    tbRefPtr(tbRefPtr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    ~tbRefPtr() { reset(); }

    tbRefPtr& operator=(T* object) {
        if (object == m_object) return *this;
        T* old = m_object;
        m_object = object;
        if (m_object) m_object->ref();
        if (old) old->unref();
        return *this;
    }
    tbRefPtr& operator=(const tbRefPtr& other) { return *this = other.m_object; }
    tbRefPtr& operator=(tbRefPtr&& other) noexcept {
        if (this != &other) {
            T* old = m_object;
            m_object = other.m_object;
            other.m_object = nullptr;
            if (old) old->unref();
        }
        return *this;
    }

    // Releases the held object, if any.
    void reset() {
        T* old = m_object;
        m_object = nullptr;
        if (old) old->unref();
    }

    // A holder that takes over one reference the caller already owns (one a
    // release() gave up) instead of adding one.
    static tbRefPtr adopt(T* object) {
        tbRefPtr holder;
        holder.m_object = object;
        return holder;
    }
    // Gives the held object up together with its reference, which the caller
    // now owns and hands on to adopt(): for lists that keep references
    // through plain links (queues threaded through the objects themselves).
    T* release() {
        T* object = m_object;
        m_object = nullptr;
        return object;
    }
    // Gives the held object up, dropping the holder's reference without
    // destroying the object when it was the last: for a function that made
    // the object and hands it to a caller who will hold it, as new does.
    T* releaseNew() {
        T* object = m_object;
        m_object = nullptr;
        if (object) object->unrefNoDelete();
        return object;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    operator T*() const { return m_object; }  // NOLINT: implicit by design
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

// Makes a counted object in two steps, as makeCopy and the factories that can
// fail do: fresh is the new object (null when memory ran out) and fill sets
// it up, returning TB_SUCCESS or a failure. The object is held while fill
// runs, so a failure destroys it and yields null; on success it is returned
// with no reference, as new returns it.
template <class T, class Fill>
T* tbMakeNew(T* fresh, Fill&& fill) {
    tbRefPtr<T> held = fresh;
    if (!held || fill(held.get()) != TB_SUCCESS) return nullptr;
    return held.releaseNew();
}
