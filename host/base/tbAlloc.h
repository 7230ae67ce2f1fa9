#pragma once

#include <cstddef>

// Raw blocks: plain memory for small objects built in place.
class tbAllocRaw {
public:
    // A block of at least size bytes, aligned for any type; null when none is left.
    static void* mallocBlock(std::size_t size);
    // Frees a block from mallocBlock; null is ignored.
    static void freeBlock(void* block);
};

// Reference-counted blocks (texture images and the like). Like counted
// objects, a new block has a count of 0: whoever keeps it calls tbRef, and the
// tbUnref that brings the count back to 0 frees it. A texture that takes a
// block over references it itself.
class tbAllocRef {
public:
    // A counted block of size bytes (count 0); null when none is left.
    static void* malloc(std::size_t size);
    // Size in bytes of a counted block.
    static std::size_t getSize(const void* block);
    // Current count of a counted block.
    static int getRef(const void* block);
};

// Adds one reference to a counted block; null is ignored.
void tbRef(void* block);
// Drops one reference from a counted block; the last one frees it. Null is ignored.
void tbUnref(void* block);
