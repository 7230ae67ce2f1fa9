#pragma once

// The lobes' shared intensity textures. Hidden: only the lobe uses them.

#include <cstddef>
#include <string>

#include "host/base/tbMemBase.h"
#include "host/render/tdTexture.h"
#include "module/taLightLobeExport.h"

class tdPhotometricData;
class tdTextureFactory;

// Lobes whose textures hold the same texels share one texture object and one
// block of host-side bits: every generated texture of one falloff and edge,
// every texture read from one file (the same file, unchanged since it was
// read), and every texture made from one photometric file (unchanged since)
// at one edge and spread angle. The cache holds no reference of its own: a
// texture leaves the cache with its last reference, so the cache is empty
// when no lobe holds a shared texture. Safe to call from several threads at
// once (generated textures use the light map's generator: the light map
// must exist); a look-up allocates only when it makes a texture, and
// releasing a shared texture takes the cache's lock and allocates nothing.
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
    // The distribution read from a photometric file: lobes that read the
    // same file, unchanged since, share one. Null with the reader's message
    // in error when it cannot be read.
    static tbRefPtr<const tdPhotometricData> acquirePhotometricData(const char* file, std::string& error);
    // The texture of a distribution seen through a cone of spreadAngle at an
    // edge of size texels (taLightLobe::createIesTextureBits), shared by every
    // caller with the same distribution object, size and angle (bit for
    // bit). Null when no memory is left.
    static tbRefPtr<tdTexture> acquirePhotometric(const tdPhotometricData* data, unsigned int size, float spreadAngle);
    // Number of textures the cache holds now (for tests and statistics).
    static std::size_t size();
    // Number of photometric distributions shared now (for tests).
    static std::size_t photometricDataSize();
};
