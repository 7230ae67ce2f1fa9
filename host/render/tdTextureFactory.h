#pragma once

#include "host/base/tbMemBase.h"

class tdTexture;

// Reads image files into textures. PNG through libpng: grey, grey-alpha, RGB
// and RGBA with 8 bits per channel (16-bit and palette images are converted).
class tdTextureFactory : public tbMemBase {
public:
    tdTextureFactory();

    // Reads a file into a new texture (count 0), or into reuse when given.
    // fileIO and attributes are reserved (pass null); mode 3 makes a texture
    // with the settings of a light texture (clamp to edge, linear, no
    // mipmaps), any other mode the defaults. A file that is missing, truncated
    // or not an image yields null and one level-5 message naming the file and
    // the fault, never a crash.
    tdTexture* read(const char* fileName, void* fileIO, bool flag, tdTexture* reuse, void* attributes, int mode);

protected:
    ~tdTextureFactory() override;
};
