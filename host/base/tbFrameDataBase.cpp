/*
 * Hands out buffer slots for per-frame data, so that a writer and several readers can work on
 * different frames at once. A writer calls lockWriteBuffer, fills the buffer of the returned slot
 * and calls unlockWriteBuffer for the same frame; from then on getReadBufferIndex can pick that
 * slot. Readers only load the atomic slot words, while both writer calls change them under
 * m_writeLock. The allocator at the end keeps owner and size in a header before each block.
 */
#include "host/base/tbFrameDataBase.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/base/tbThread.h"

std::atomic<int> tbFrameDataBase::s_defaultNumBuffers{3};

tbFrameDataBase::tbFrameDataBase(int numBuffers)
    : m_slots(static_cast<std::size_t>(numBuffers > 0 ? numBuffers : getDefaultNumBuffers())) {
    for (auto& slot : m_slots) slot.store(0, std::memory_order_relaxed);
}

tbFrameDataBase::~tbFrameDataBase() = default;

int tbFrameDataBase::getDefaultNumBuffers() { return s_defaultNumBuffers.load(std::memory_order_relaxed); }

void tbFrameDataBase::setDefaultNumBuffers(int numBuffers) {
    if (numBuffers >= 1) s_defaultNumBuffers.store(numBuffers, std::memory_order_relaxed);
}

// Turns 0 into the calling thread's frame number, so a lock and unlock pair that both pass 0 match
// only if that number is the same at both calls.
unsigned int tbFrameDataBase::resolve(unsigned int frame) {
    return frame ? frame : static_cast<unsigned int>(tbThread::getFrameNumber());
}

int tbFrameDataBase::getReadBufferIndex(unsigned int frame) const {
    frame = resolve(frame);
    int best = -1;
    unsigned int bestFrame = 0;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        // Acquire: a completed slot's data is visible once its state is.
        std::uint64_t state = m_slots[i].load(std::memory_order_acquire);
        if ((state & STATE_COMPLETE) == 0 || (state & STATE_WRITING) != 0) continue;
        auto slotFrame = static_cast<unsigned int>(state & 0xffffffffu);
        // With slots completed for frames 7, 8 and 9, a reader of frame 8 skips 9 and ends up with
        // 8.
        if (slotFrame > frame) continue;
        if (best < 0 || slotFrame > bestFrame) {
            best = static_cast<int>(i);
            bestFrame = slotFrame;
        }
    }
    return best;
}

int tbFrameDataBase::lockWriteBuffer(unsigned int frame) {
    frame = resolve(frame);
    tbLockGuard guard(m_writeLock);

    int chosen = -1;
    // Age of a candidate: never-written slots and slots of later frames (left
    // over from before the frame numbers started again) count as oldest.
    std::uint64_t chosenAge = 0;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        std::uint64_t state = m_slots[i].load(std::memory_order_relaxed);
        auto slotFrame = static_cast<unsigned int>(state & 0xffffffffu);
        bool complete = (state & STATE_COMPLETE) != 0;
        bool writing = (state & STATE_WRITING) != 0;
        if ((complete || writing) && slotFrame == frame) {
            // Rewriting a frame keeps its slot, so the data written so far stays.
            chosen = static_cast<int>(i);
            break;
        }
        if (writing) continue;
        // Adding 1 keeps a completed slot's age above the 0 of a never-written one. Writing frame
        // 10 over slots of 7, 8 and 9 gives ages 8, 9 and 10, so the slot of 7 is reused.
        std::uint64_t age = (!complete || slotFrame > frame) ? 0 : std::uint64_t(slotFrame) + 1;
        if (chosen < 0 || age < chosenAge) {
            chosen = static_cast<int>(i);
            chosenAge = age;
        }
    }
    if (chosen < 0) return -1;

    // From here until unlockWriteBuffer no reader picks the slot.
    m_slots[chosen].store(STATE_WRITING | frame, std::memory_order_seq_cst);
    return chosen;
}

void tbFrameDataBase::unlockWriteBuffer(unsigned int frame) {
    frame = resolve(frame);
    tbLockGuard guard(m_writeLock);
    for (auto& slot : m_slots) {
        std::uint64_t state = slot.load(std::memory_order_relaxed);
        // The store in lockWriteBuffer cleared the complete bit, so even a rewritten frame stays
        // hidden from readers until this match completes it again.
        if ((state & STATE_WRITING) != 0 && static_cast<unsigned int>(state & 0xffffffffu) == frame) {
            // Release: the data written into the slot is visible to a reader
            // that sees the completed state.
            slot.store(STATE_COMPLETE | frame, std::memory_order_release);
            return;
        }
    }
}

namespace {
// The alignment makes the header's size a multiple of the strictest fundamental alignment, so the
// data right behind it is aligned too. The owner is a plain pointer and holds no reference.
struct alignas(std::max_align_t) FrameDataHeader {
    const tbFrameDataBase* owner;
    std::size_t size;
};
}  // namespace

void* tbAllocFrameData::malloc(std::size_t size, const tbFrameDataBase* owner) {
    void* raw = std::calloc(1, sizeof(FrameDataHeader) + size);
    if (!raw) return nullptr;
    auto* header = new (raw) FrameDataHeader{owner, size};
    return header + 1;
}

void tbAllocFrameData::free(void* pointer) {
    if (!pointer) return;
    std::free(static_cast<FrameDataHeader*>(pointer) - 1);
}

const tbFrameDataBase* tbAllocFrameData::getOwner(const void* pointer) {
    return pointer ? (static_cast<const FrameDataHeader*>(pointer) - 1)->owner : nullptr;
}

std::size_t tbAllocFrameData::getSize(const void* pointer) {
    return pointer ? (static_cast<const FrameDataHeader*>(pointer) - 1)->size : 0;
}
