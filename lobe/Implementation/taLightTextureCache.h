#pragma once

// The lobes' shared intensity textures. Hidden: only the lobe uses them.

#include <cstddef>

#include "host/base/tbMemBase.h"
#include "host/render/tdTexture.h"
#include "module/taLightLobeExport.h"

class tdTextureFactory;

// Lobes whose textures hold the same texels share one texture object and one
// block of host-side bits: every generated texture of one falloff and edge,
// and every texture read from one file (the same file, unchanged since it was
// read). The cache holds no reference of its own: a texture leaves the cache
// with its last reference, so the cache is empty when no lobe holds a shared
// texture. Safe to call from several threads at once; a look-up allocates
// only when it makes a texture, and releasing a shared texture takes the
// cache's lock and allocates nothing.
class TALIGHTLOBE_EXPORT taLightTextureCache {
public:
    // The generated texture of falloff (any value; unknown laws fall off
    // linearly) and an edge of size texels, made on first use; the same
    // object for every caller while one still holds it. Null when no memory
    // is left.
    static tbRefPtr<tdTexture> acquireGenerated(int falloff, unsigned int size);
    // The light texture (clamp to edge, linear, no mipmaps) read from a file
    // through factory: shared while the file is the same one, with the same
    // size and modification time. Null, with the factory's message, when the
    // file cannot be read.
    static tbRefPtr<tdTexture> acquireFile(const char* file, tdTextureFactory* factory);
    // Number of textures the cache holds now (for tests and statistics).
    static std::size_t size();
};
