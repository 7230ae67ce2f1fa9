#include "host/base/tbMemBase.h"

#include <cassert>
#include <cstdlib>

namespace {
// operator new records the block it handed out; the tbMemBase constructor that
// runs at that address right after takes the size over. Objects on the stack
// or inside others keep a size of 0.
thread_local void* t_pendingBlock = nullptr;
thread_local std::size_t t_pendingSize = 0;
}  // namespace

tbMemBase::tbMemBase() {
    if (t_pendingBlock == static_cast<void*>(this)) {
        m_sizeRequested = t_pendingSize;
        t_pendingBlock = nullptr;
    }
}
tbMemBase::tbMemBase(const tbMemBase&) : tbMemBase() {}
tbMemBase& tbMemBase::operator=(const tbMemBase&) { return *this; }
tbMemBase::~tbMemBase() = default;

void tbMemBase::ref() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }

int tbMemBase::unref() const {
    int left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    assert(left >= 0 && "tbMemBase::unref: more unrefs than refs");
    if (left == 0) delete this;
    return left;
}

int tbMemBase::unrefNoDelete() const { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

int tbMemBase::getRef() const { return m_refCount.load(std::memory_order_relaxed); }

std::size_t tbMemBase::getSizeRequested() const { return m_sizeRequested; }

std::size_t tbMemBase::getSizeAllocated() const { return m_sizeRequested; }

void* tbMemBase::operator new(std::size_t size) noexcept {
    void* block = std::malloc(size);
    t_pendingBlock = block;
    t_pendingSize = size;
    return block;
}

void tbMemBase::operator delete(void* pointer, std::size_t) noexcept { std::free(pointer); }
