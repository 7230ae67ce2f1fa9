#pragma once

// The version of the talightlobe project that this libtahost was built from.
// The host and the module are released together and carry one version (the
// module's library has the same version and SONAME as libtahost).
namespace tgu {

// "MAJOR.MINOR.PATCH", e.g. "0.1.0". A static string; any thread.
const char* getVersionString();
// The three numbers of that version; null pointers are skipped. Any thread.
void getVersion(int* major, int* minor, int* patch);

}  // namespace tgu
