/*
 * Filters diagnostic messages by level, formats them and passes them to one replaceable sink.
 * print forwards to vprint, which formats outside the lock and takes s_sinkMutex only to call the
 * sink.
 */
#include "host/base/tbNotify.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/base/tbClassType.h"

// At 5, trace, notice and host warning messages are dropped until setThreshold lowers it.
std::atomic<int> tbNotify::s_threshold{5};

namespace {
std::mutex s_sinkMutex;
tbNotify::Sink s_sink = &tbNotify::stderrSink;
void* s_sinkUser = nullptr;

const char* levelName(int level) {
    switch (level) {
        case 0:
        case 1:
        case 2:
            return "trace";
        case 3:
            return "notice";
        case 4:
            return "host warning";
        case 5:
            return "warning";
        default:
            return "fatal";
    }
}
}  // namespace

void tbNotify::stderrSink(int level, const char* className, const char* message, void*) {
    if (className && *className)
        std::fprintf(stderr, "[%s] %s: %s\n", levelName(level), className, message);
    else
        std::fprintf(stderr, "[%s] %s\n", levelName(level), message);
}

void tbNotify::setSink(Sink sink, void* user) {
    std::lock_guard<std::mutex> guard(s_sinkMutex);
    s_sink = sink ? sink : &tbNotify::stderrSink;
    s_sinkUser = sink ? user : nullptr;
}

void tbNotify::print(int level, const tbClassType* classType, const char* format, ...) {
    if (!isShown(level)) return;
    va_list args;
    va_start(args, format);
    vprint(level, classType, format, args);
    va_end(args);
}

void tbNotify::vprint(int level, const tbClassType* classType, const char* format, va_list args) {
    if (!isShown(level) || !format) return;
    // Formatting uses a per-thread buffer: shown messages allocate nothing.
    thread_local char buffer[4096];
    // Text beyond 4095 characters is cut off but still terminated; a negative result means
    // formatting failed, and nothing is reported.
    int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (n < 0) return;
    std::size_t len = std::strlen(buffer);
    while (len > 0 && buffer[len - 1] == '\n') buffer[--len] = '\0';
    const char* className = (classType && classType->getName()) ? classType->getName() : "";
    // Held during the call, so the sink always gets its own user pointer and calls do not overlap.
    // A sink must not call setSink or print a shown message itself, because this mutex is not
    // recursive.
    std::lock_guard<std::mutex> guard(s_sinkMutex);
    s_sink(level, className, buffer, s_sinkUser);
}
