#include "host/base/tguVersion.h"

// CMake passes the project's version in; a build outside it (the fuzz script
// compiles host sources directly) says 0.0.0.
#ifndef TAHOST_VERSION_MAJOR
#define TAHOST_VERSION_MAJOR 0
#define TAHOST_VERSION_MINOR 0
#define TAHOST_VERSION_PATCH 0
#endif

#define TAHOST_STRINGIFY2(x) #x
#define TAHOST_STRINGIFY(x) TAHOST_STRINGIFY2(x)

const char* tgu::getVersionString() {
    return TAHOST_STRINGIFY(TAHOST_VERSION_MAJOR) "." TAHOST_STRINGIFY(TAHOST_VERSION_MINOR) "." TAHOST_STRINGIFY(
        TAHOST_VERSION_PATCH);
}

void tgu::getVersion(int* major, int* minor, int* patch) {
    if (major) *major = TAHOST_VERSION_MAJOR;
    if (minor) *minor = TAHOST_VERSION_MINOR;
    if (patch) *patch = TAHOST_VERSION_PATCH;
}
