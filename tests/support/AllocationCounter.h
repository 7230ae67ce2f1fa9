#pragma once

// Counts the allocations a test program makes while counting is on.
//
// Include this header in exactly one file of a test program: it replaces the
// program's allocator, so that program holds only allocation tests. It
// replaces the global operator new and, outside AddressSanitizer and
// ThreadSanitizer (whose runtimes own the C allocator), malloc and its kin.
// What counts:
//   Kind::ALL           every allocation: operator new, and malloc, through
//                       which counted host objects and raw and reference-
//                       counted blocks are made (under a sanitizer only
//                       operator new can be seen);
//   Kind::OPERATOR_NEW  operator new only: for paths that call OpenGL, whose
//                       driver allocates with malloc as it pleases.
//
//   allocationcount::start();           // this thread, every allocation
//   ... the warm path ...
//   EXPECT_EQ(allocationcount::stop(), 0);

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// A sanitizer whose runtime replaces malloc: the C allocator is left to it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ALLOCATIONCOUNT_SANITIZER_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ALLOCATIONCOUNT_SANITIZER_MALLOC 1
#endif
#endif

namespace allocationcount {

enum class Threads { CALLING_THREAD, ALL_THREADS };
enum class Kind { ALL, OPERATOR_NEW };

namespace detail {
inline std::atomic<int> g_mode{0};  // 0 off, 1 the starting thread, 2 every thread
inline std::atomic<bool> g_countMalloc{false};
inline std::atomic<long> g_count{0};
inline thread_local bool t_counted = false;
inline void countOne() {
    const int mode = g_mode.load(std::memory_order_relaxed);
    if (mode == 2 || (mode == 1 && t_counted)) g_count.fetch_add(1, std::memory_order_relaxed);
}
inline void countMalloc() {
    if (g_countMalloc.load(std::memory_order_relaxed)) countOne();
}
}  // namespace detail

// Starts counting at zero, on the calling thread or on every thread.
inline void start(Threads threads = Threads::CALLING_THREAD, Kind kind = Kind::ALL) {
    detail::g_count.store(0);
    detail::t_counted = true;
    detail::g_countMalloc.store(kind == Kind::ALL);
    detail::g_mode.store(threads == Threads::ALL_THREADS ? 2 : 1);
}

// Stops counting and returns the number of allocations since start().
inline long stop() {
    detail::g_mode.store(0);
    detail::t_counted = false;
    return detail::g_count.load();
}

}  // namespace allocationcount

#if defined(ALLOCATIONCOUNT_SANITIZER_MALLOC)
#define ALLOCATIONCOUNT_RAW_MALLOC std::malloc
#else
// The C library's own allocator, which the replacements below hand on to.
extern "C" void* __libc_malloc(std::size_t size);
#define ALLOCATIONCOUNT_RAW_MALLOC __libc_malloc
#endif

// These operators hand out malloc blocks, so their deletes free them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocationcount::detail::countOne();
    if (void* p = ALLOCATIONCOUNT_RAW_MALLOC(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    allocationcount::detail::countOne();
    if (void* p = ALLOCATIONCOUNT_RAW_MALLOC(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocationcount::detail::countOne();
    return ALLOCATIONCOUNT_RAW_MALLOC(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#if !defined(ALLOCATIONCOUNT_SANITIZER_MALLOC)
extern "C" {
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) {
    allocationcount::detail::countMalloc();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    allocationcount::detail::countMalloc();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    allocationcount::detail::countMalloc();
    return __libc_realloc(pointer, size);
}
void free(void* pointer) { __libc_free(pointer); }
}
#endif
