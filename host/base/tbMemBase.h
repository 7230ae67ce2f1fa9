#pragma once

#include <atomic>
#include <cstddef>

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

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    operator T*() const { return m_object; }  // NOLINT: implicit by design
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};
