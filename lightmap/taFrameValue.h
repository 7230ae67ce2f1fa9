#pragma once

#include <atomic>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "host/base/tbFrameDataBase.h"
#include "host/base/tbMemBase.h"
#include "host/base/tbStat.h"
#include "host/scene/tgThread.h"

// The buffers of a FrameValue: one block of m_count elements per frame-data
// slot. The slot bookkeeping is the base's; buffers start zero-filled.
template <class T>
class FrameValueData : public tbFrameDataBase {
    static_assert(std::is_trivially_copyable<T>::value, "FrameValueData holds plain values only");

public:
    // count elements per buffer, numBuffers buffers. A buffer that could not
    // be allocated stays null and is never handed out.
    FrameValueData(unsigned int count, int numBuffers) : tbFrameDataBase(numBuffers), m_count(count) {
        m_buffers.resize(static_cast<std::size_t>(getNumBuffers()), nullptr);
        for (auto& buffer : m_buffers) buffer = static_cast<T*>(tbAllocFrameData::malloc(m_count * sizeof(T), this));
    }

    // The buffer of a slot index, or null for -1.
    T* getBuffer(int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < m_buffers.size() ? m_buffers[index] : nullptr;
    }
    unsigned int getCount() const { return m_count; }

protected:
    ~FrameValueData() override {
        for (T* buffer : m_buffers) tbAllocFrameData::free(buffer);
    }

private:
    std::vector<T*> m_buffers;
    unsigned int m_count;
};

// One value of type T per frame in flight: the application thread writes the
// value of frame N while draw threads still read frames N - 1 and N - 2. A
// value that is not rewritten for a frame keeps its last value. Frame 0 in
// every operation stands for the calling thread's frame. Not copyable.
template <class T>
class FrameValue {
public:
    FrameValue() : m_data(new FrameValueData<T>(1, tbFrameDataBase::getDefaultNumBuffers())), m_writeFrame(0) {}
    FrameValue(const FrameValue&) = delete;
    FrameValue& operator=(const FrameValue&) = delete;

    // Opens the value of frame for writing (application thread) and returns
    // it, holding the previous frame's value when there was one; null when
    // no buffer can be written. Every beginWrite needs its endWrite.
    T* beginWrite(unsigned int frame) {
        if (!m_data) return nullptr;
        frame = resolve(frame);
        m_writeFrame.store(frame, std::memory_order_relaxed);
        T* readBuffer = m_data->getBuffer(m_data->getReadBufferIndex(frame));
        T* writeBuffer = m_data->getBuffer(m_data->lockWriteBuffer(frame));
        // Carry the last value over, so a value not rewritten keeps it.
        if (readBuffer && writeBuffer && readBuffer != writeBuffer)
            std::memcpy(static_cast<void*>(writeBuffer), readBuffer, m_data->getCount() * sizeof(T));
        return writeBuffer;
    }

    // Closes the write of frame; readers of that frame see the value from now on.
    void endWrite(unsigned int frame) {
        if (m_data) m_data->unlockWriteBuffer(resolve(frame));
    }

    // The value to use for frame (any thread), or null when nothing was
    // written for it or an earlier frame yet. *fresh (when fresh is not null)
    // tells whether the last write is at most getDefaultNumBuffers() frames
    // older than frame.
    T* read(bool* fresh, unsigned int frame) const {
        frame = resolve(frame);
        if (fresh) {
            unsigned int written = m_writeFrame.load(std::memory_order_relaxed);
            *fresh = static_cast<unsigned int>(tbFrameDataBase::getDefaultNumBuffers()) + written >= frame;
        }
        return m_data ? m_data->getBuffer(m_data->getReadBufferIndex(frame)) : nullptr;
    }

    // The frame of the last beginWrite (0 before any).
    unsigned int getWriteFrame() const { return m_writeFrame.load(std::memory_order_relaxed); }

private:
    static unsigned int resolve(unsigned int frame) {
        return frame ? frame : static_cast<unsigned int>(tgThread::resolveFrameNumber());
    }

    tbRefPtr<FrameValueData<T>> m_data;
    // Written by the application thread, read by draw threads.
    std::atomic<unsigned int> m_writeFrame;
};

// Statistics handles of the light map: one slot that the host's statistics
// service fills with the statistic's container while the statistic exists.

// A new handle with one empty slot; null when no memory is left.
inline tbStat::Handle* taCreateStatHandle() { return new (std::nothrow) tbStat::Handle(1, nullptr); }

// Records one duration (seconds) into the handle's statistic. A handle that is
// null or whose slot was never filled records nothing and takes no lock.
inline void taRecordStatDuration(tbStat::Handle* handle, double seconds) {
    if (!handle || !tbStat::loadSlot(&(*handle)[0])) return;
    handle->lock();
    // Read again under the lock: the service may have erased it meanwhile.
    if (tbStat::Container* container = (*handle)[0]) container->record(seconds);
    handle->unlock();
}

// Records one plain value into the handle's statistic, as
// taRecordStatDuration records a duration.
inline void taRecordStatValue(tbStat::Handle* handle, double value) { taRecordStatDuration(handle, value); }

// Destroys a handle and sets it to null. The statistics that write into it are
// erased first, so the service never writes into a freed slot.
inline void taDestroyStatHandle(tbStat::Handle*& handle) {
    if (!handle) return;
    tbStat::eraseHandle(handle);
    delete handle;
    handle = nullptr;
}
