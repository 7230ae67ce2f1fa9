#include "host/base/tguClassSession.h"

#include <mutex>
#include <string>

#include "host/base/tbStatus.h"

namespace {
std::mutex s_lock;
std::string s_name;
int s_depth = 0;
}  // namespace

int tgu::initializeClassSessionBegin(const char* name) {
    if (!name || !*name) return TB_FAILURE;
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_depth > 0 && s_name != name) return TB_FAILURE;
    s_name = name;
    ++s_depth;
    return TB_SUCCESS;
}

int tgu::initializeClassSessionEnd() {
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_depth == 0) return TB_FAILURE;
    if (--s_depth == 0) s_name.clear();
    return TB_SUCCESS;
}

bool tgu::inInitializeClassSession() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_depth > 0;
}

const char* tgu::getInitializeClassSessionName() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_depth > 0 ? s_name.c_str() : nullptr;
}
