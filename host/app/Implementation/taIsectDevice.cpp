#include "host/app/Implementation/taIsectDevice.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Embree's build threads are started with the device rather than on the
// first build, which would otherwise go on starting threads (and allocating
// for them) in the background while later frames run.
constexpr const char* DEFAULT_CONFIG = "start_threads=1";

std::mutex s_lock;
RTCDevice s_device = nullptr;
int s_users = 0;
char s_config[256] = "";
bool s_hasConfig = false;

std::atomic<std::int64_t> s_memoryInUse{0};
std::atomic<taIsectDevice::RefuseFunction> s_refuse{nullptr};

// Embree reports an error on the thread whose call failed; the message is
// kept here until that thread looks at the error code.
thread_local char t_message[256] = "";

void onError(void*, RTCError, const char* message) {
    std::snprintf(t_message, sizeof(t_message), "%s", message ? message : "");
}

bool onMemory(void*, ssize_t bytes, bool post) {
    // An allocation refused before it happens is not counted; one reported
    // after the fact has happened and is freed (and reported) later.
    if (bytes > 0 && !post) {
        const taIsectDevice::RefuseFunction refuse = s_refuse.load(std::memory_order_relaxed);
        if (refuse && refuse(std::size_t(bytes))) return false;
    }
    s_memoryInUse.fetch_add(std::int64_t(bytes), std::memory_order_relaxed);
    return true;
}

}  // namespace

RTCDevice taIsectDevice::acquire(RTCError* error, const char** message) {
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_device) {
        t_message[0] = '\0';
        RTCDevice device = rtcNewDevice(s_hasConfig ? s_config : DEFAULT_CONFIG);
        if (!device) {
            // A device that could not be made has no callback: its error is
            // read from the null device, its message is Embree's alone.
            const RTCError code = rtcGetDeviceError(nullptr);
            if (error) *error = code == RTC_ERROR_NONE ? RTC_ERROR_UNKNOWN : code;
            if (message) *message = code == RTC_ERROR_UNSUPPORTED_CPU ? "the processor is not supported" : "";
            return nullptr;
        }
        rtcSetDeviceErrorFunction(device, &onError, nullptr);
        rtcSetDeviceMemoryMonitorFunction(device, &onMemory, nullptr);
        s_device = device;
    }
    ++s_users;
    return s_device;
}

void taIsectDevice::release(RTCDevice device) {
    if (!device) return;
    std::lock_guard<std::mutex> guard(s_lock);
    if (device != s_device || s_users <= 0) return;
    if (--s_users > 0) return;
    rtcReleaseDevice(s_device);
    s_device = nullptr;
}

const char* taIsectDevice::getLastMessage() { return t_message; }

void taIsectDevice::check(RTCDevice device, const char* what) {
    const RTCError code = rtcGetDeviceError(device);
    if (code == RTC_ERROR_NONE) return;
    taIsectError error(code, what, t_message);
    t_message[0] = '\0';
    throw error;
}

std::size_t taIsectDevice::getMemoryInUse() {
    const std::int64_t bytes = s_memoryInUse.load(std::memory_order_relaxed);
    return bytes > 0 ? std::size_t(bytes) : 0;
}

void taIsectDevice::setConfig(const char* config) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_hasConfig = config != nullptr;
    std::snprintf(s_config, sizeof(s_config), "%s", config ? config : "");
}

void taIsectDevice::setRefuseAllocation(RefuseFunction refuse) { s_refuse.store(refuse); }

taIsectError::taIsectError(RTCError code, const char* what, const char* message) : m_code(code) {
    const char* kind = "failed";
    switch (code) {
        case RTC_ERROR_OUT_OF_MEMORY:
            kind = "out of memory";
            break;
        case RTC_ERROR_CANCELLED:
            kind = "out of memory (cancelled)";
            break;
        case RTC_ERROR_INVALID_ARGUMENT:
            kind = "invalid argument";
            break;
        case RTC_ERROR_INVALID_OPERATION:
            kind = "invalid operation";
            break;
        case RTC_ERROR_UNSUPPORTED_CPU:
            kind = "unsupported processor";
            break;
        default:
            break;
    }
    std::snprintf(m_text, sizeof(m_text), "%s: Embree error %d, %s%s%s", what ? what : "Embree", int(code), kind,
                  message && *message ? ": " : "", message ? message : "");
}
