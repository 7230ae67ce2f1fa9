#pragma once

#include <atomic>
#include <cstdarg>

class tbClassType;

// The host's diagnostics. Levels: 2 trace, 3 notice, 4 host warning,
// 5 warning, 6 fatal. A message below the threshold is dropped before any
// formatting, so a hidden per-frame trace costs one compare.
class tbNotify {
public:
    enum Level { LEVEL_TRACE = 2, LEVEL_NOTICE = 3, LEVEL_HOST_WARNING = 4, LEVEL_WARNING = 5, LEVEL_FATAL = 6 };

    // Receives each shown message: its level, the reporting class type's name
    // ("" when none) and the formatted text without a trailing newline.
    using Sink = void (*)(int level, const char* className, const char* message, void* user);

    // Formats and reports a printf-style message when level >= threshold.
    static void print(int level, const tbClassType* classType, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void vprint(int level, const tbClassType* classType, const char* format, va_list args);

    // True when a message of this level would be shown.
    static bool isShown(int level) { return level >= s_threshold.load(std::memory_order_relaxed); }
    static void setThreshold(int level) { s_threshold.store(level, std::memory_order_relaxed); }
    static int getThreshold() { return s_threshold.load(std::memory_order_relaxed); }

    // Replaces the sink; null restores the default (standard error). The
    // sink may be called from any thread.
    static void setSink(Sink sink, void* user);

    // The default sink: one line on standard error with level and class.
    static void stderrSink(int level, const char* className, const char* message, void* user);

private:
    static std::atomic<int> s_threshold;
};
