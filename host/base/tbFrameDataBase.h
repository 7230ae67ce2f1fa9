#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/base/tbLock.h"
#include "host/base/tbMemBase.h"

// Bookkeeping for data that exists once per frame in flight. A derived class
// owns one buffer per slot; this base decides which slot a writer of frame N
// fills and which slot a reader of frame F reads, so that the application
// thread can write frame N while draw threads still read frames N - 1 and
// N - 2 (with the default three slots) without sharing a buffer.
//
// Scheme: a slot holds the data of one frame. The writer of frame N reuses the
// slot already written for N, else takes the slot with the oldest frame (a
// never-written slot first). The reader of frame F gets the slot with the
// newest completed frame <= F. With k slots the oldest one is never the one a
// reader of frames N - k + 1 .. N - 1 picks, so those readers are safe. A slot
// being written is readable by nobody.
//
// Threads: one writer at a time per object (the application thread); writers
// are serialised by a small lock held only inside lockWriteBuffer and
// unlockWriteBuffer. Readers take no lock.
class tbFrameDataBase : public tbMemBase {
public:
    // Makes the bookkeeping for numBuffers slots (0 means getDefaultNumBuffers()).
    explicit tbFrameDataBase(int numBuffers = 0);
    tbFrameDataBase(const tbFrameDataBase&) = delete;
    tbFrameDataBase& operator=(const tbFrameDataBase&) = delete;

    // Number of slots new frame data gets (3 unless changed).
    static int getDefaultNumBuffers();
    // Changes the number of slots for objects made afterwards; values below 1 are ignored.
    static void setDefaultNumBuffers(int numBuffers);

    // Number of slots of this object.
    int getNumBuffers() const { return static_cast<int>(m_slots.size()); }

    // Slot that holds the newest completed data for a frame <= frame, or -1
    // when there is none. Frame 0 means the calling thread's frame. Any thread.
    int getReadBufferIndex(unsigned int frame = 0) const;
    // Marks the slot for frame as being written and returns it; -1 when every
    // slot is being written. Frame 0 means the calling thread's frame.
    int lockWriteBuffer(unsigned int frame = 0);
    // Completes the write of frame begun by lockWriteBuffer; the slot becomes
    // readable. A frame that is not being written is ignored.
    void unlockWriteBuffer(unsigned int frame = 0);

protected:
    ~tbFrameDataBase() override;

private:
    // A slot's state packed in one word so readers see it in one load:
    // bits 0-31 the frame, bit 32 "holds completed data", bit 33 "being written".
    static constexpr std::uint64_t STATE_COMPLETE = std::uint64_t(1) << 32;
    static constexpr std::uint64_t STATE_WRITING = std::uint64_t(1) << 33;

    static unsigned int resolve(unsigned int frame);

    std::vector<std::atomic<std::uint64_t>> m_slots;
    tbLock m_writeLock;

    static std::atomic<int> s_defaultNumBuffers;
};

// Buffers of frame data: zero-filled blocks that remember their owner, so a
// leaked or foreign buffer can be told apart when debugging.
class tbAllocFrameData {
public:
    // A zero-filled block of size bytes for owner's frame data, aligned for any
    // type; null when no memory is left.
    static void* malloc(std::size_t size, const tbFrameDataBase* owner);
    // Frees a block from malloc; null is ignored.
    static void free(void* pointer);
    // The owner given to malloc (null for a null pointer).
    static const tbFrameDataBase* getOwner(const void* pointer);
    // The size given to malloc (0 for a null pointer).
    static std::size_t getSize(const void* pointer);
};
