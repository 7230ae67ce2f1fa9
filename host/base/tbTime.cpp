#include "host/base/tbTime.h"

#include <chrono>

double tbTime::get() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}
