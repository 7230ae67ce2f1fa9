/*
 * Provides plain blocks and reference-counted blocks on top of malloc. A counted block has a
 * hidden header in front of the address handed out, and the size, count and release functions step
 * back to it, so they accept only pointers that came from tbAllocRef::malloc.
 */
#include "host/base/tbAlloc.h"

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <new>

// malloc(0) may return null, which callers would take for lack of memory, so an empty request asks
// for one byte.
void* tbAllocRaw::mallocBlock(std::size_t size) { return std::malloc(size ? size : 1); }

void tbAllocRaw::freeBlock(void* block) { std::free(block); }

namespace {
// The alignment rounds the header size up to a multiple of the strictest fundamental alignment,
// which keeps the block behind it aligned too.
struct alignas(std::max_align_t) RefHeader {
    std::atomic<int> count;
    std::size_t size;
};

RefHeader* headerOf(const void* block) {
    return reinterpret_cast<RefHeader*>(const_cast<unsigned char*>(static_cast<const unsigned char*>(block)) -
                                        sizeof(RefHeader));
}
}  // namespace

void* tbAllocRef::malloc(std::size_t size) {
    void* raw = std::malloc(sizeof(RefHeader) + size);
    if (!raw) return nullptr;
    auto* header = new (raw) RefHeader;
    header->count.store(0, std::memory_order_relaxed);
    header->size = size;
    return static_cast<unsigned char*>(raw) + sizeof(RefHeader);
}

std::size_t tbAllocRef::getSize(const void* block) { return block ? headerOf(block)->size : 0; }

int tbAllocRef::getRef(const void* block) { return block ? headerOf(block)->count.load() : 0; }

void tbRef(void* block) {
    if (block) headerOf(block)->count.fetch_add(1, std::memory_order_relaxed);
}

void tbUnref(void* block) {
    if (!block) return;
    RefHeader* header = headerOf(block);
    // fetch_sub returns the old count, so an old value of 1 leaves 0 and frees the block. The
    // acquire-release order makes other threads' earlier writes to the block visible before it is
    // freed.
    int left = header->count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    assert(left >= 0 && "tbUnref: block released more often than referenced");
    if (left == 0) {
        header->~RefHeader();
        std::free(header);
    }
}
