#include "host/base/tbString.h"

#include <cstring>

int tbString::compare(const char* a, const char* b) {
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    return std::strcmp(a, b);
}
