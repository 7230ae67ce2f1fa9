#pragma once

#include <embree3/rtcore.h>

#include <cstddef>
#include <exception>

// The process's Embree device, shared by every intersection service (Embree
// works best with one device per process: its build threads are a process-
// wide pool). Made when the first service asks for it and released with the
// last one. Any thread.
class taIsectDevice {
public:
    // The shared device with one more user, made on first use; null when
    // Embree refuses to make one (*error then says why). Pair with release().
    static RTCDevice acquire(RTCError* error, const char** message);
    // Drops one user; the last one releases the device (objects still made
    // from it keep it alive until they go).
    static void release(RTCDevice device);

    // Embree's message for the last error reported on this thread ("" when none).
    static const char* getLastMessage();
    // Throws taIsectError when the last Embree call on this thread failed
    // (reads and clears the device's error code of this thread).
    static void check(RTCDevice device, const char* what);

    // Bytes Embree holds for every device of the process (buffers, hierarchies).
    static std::size_t getMemoryInUse();

    // Configuration string for devices made from now on (null: Embree's defaults).
    static void setConfig(const char* config);
    // For tests that simulate memory running out: while set, an Embree
    // allocation for which refuse(bytes) is true fails as if there were no
    // memory. Called on any thread, Embree's own build threads included.
    using RefuseFunction = bool (*)(std::size_t bytes);
    static void setRefuseAllocation(RefuseFunction refuse);
};

// An Embree call that failed: its error code and Embree's message, kept in the
// object (no allocation when it is thrown).
class taIsectError : public std::exception {
public:
    taIsectError(RTCError code, const char* what, const char* message);
    const char* what() const noexcept override { return m_text; }
    RTCError getCode() const { return m_code; }
    bool isOutOfMemory() const { return m_code == RTC_ERROR_OUT_OF_MEMORY || m_code == RTC_ERROR_CANCELLED; }

private:
    RTCError m_code;
    char m_text[320];
};
