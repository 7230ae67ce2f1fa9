#include "host/render/tdTextureFactory.h"

#include <cstring>
#include <string>

#include "host/base/tbAlloc.h"
#include "host/base/tbBase.h"
#include "host/base/tbNotify.h"
#include "host/render/tdImage.h"
#include "host/render/tdTexture.h"

namespace {
tbClassType* factoryClassType() {
    static tbClassType* type = new tbClassType("tdTextureFactory", nullptr, tbFunctorR<tbBase*>(), false, false);
    return type;
}
}  // namespace

tdTextureFactory::tdTextureFactory() = default;

tdTextureFactory::~tdTextureFactory() = default;

tdTexture* tdTextureFactory::read(const char* fileName, void*, bool, tdTexture* reuse, void*, int mode) {
    const char* name = fileName ? fileName : "";
    tdImage image;
    std::string error;
    if (!tdu::readPNG(fileName, image, error)) {
        tbNotify::print(tbNotify::LEVEL_WARNING, factoryClassType(), "Cannot read texture file \"%s\": %s", name,
                        error.c_str());
        return nullptr;
    }
    // Grey images become RGB (and grey-alpha RGBA): textures of the host are
    // RGB or RGBA, as the light textures the module makes itself.
    const int channels = image.channels <= 2 ? image.channels + 2 : image.channels;
    const std::size_t texels = std::size_t(image.width) * std::size_t(image.height);
    auto* bits = static_cast<unsigned char*>(tbAllocRef::malloc(texels * std::size_t(channels)));
    if (!bits) {
        tbNotify::print(tbNotify::LEVEL_WARNING, factoryClassType(),
                        "Cannot read texture file \"%s\": out of memory for %d x %d texels", name, image.width,
                        image.height);
        return nullptr;
    }
    // OpenGL's texture row 0 is the image's bottom row (texture coordinate t
    // = 0): rows are stored bottom first.
    for (int y = 0; y < image.height; ++y) {
        const unsigned char* source = image.row(image.height - 1 - y);
        unsigned char* target = bits + std::size_t(y) * std::size_t(image.width) * std::size_t(channels);
        if (channels == image.channels) {
            std::memcpy(target, source, std::size_t(image.width) * std::size_t(channels));
            continue;
        }
        for (int x = 0; x < image.width; ++x) {
            const unsigned char grey = source[x * image.channels];
            target[x * channels + 0] = grey;
            target[x * channels + 1] = grey;
            target[x * channels + 2] = grey;
            if (channels == 4) target[x * channels + 3] = source[x * image.channels + 1];
        }
    }

    tdTexture* texture = reuse ? reuse : new tdTexture;
    if (!texture) {
        tbRef(bits);
        tbUnref(bits);
        tbNotify::print(tbNotify::LEVEL_WARNING, factoryClassType(),
                        "Cannot read texture file \"%s\": out of memory for the texture", name);
        return nullptr;
    }
    if (mode == 3) {
        // Light textures: no repetition at the rim, smooth, no mipmaps.
        texture->setWrap(tdTexture::WRAP_CLAMP_TO_EDGE, tdTexture::WRAP_CLAMP_TO_EDGE, 0, 0);
        texture->setMinFilter(tdTexture::FILTER_LINEAR, 0);
        texture->setMagFilter(tdTexture::FILTER_LINEAR);
    } else {
        texture->setWrap(tdTexture::WRAP_REPEAT, tdTexture::WRAP_REPEAT, 0, 0);
        texture->setMinFilter(tdTexture::FILTER_LINEAR, 0);
        texture->setMagFilter(tdTexture::FILTER_LINEAR);
    }
    texture->setFormat(channels == 4 ? tdTexture::FORMAT_RGBA : tdTexture::FORMAT_RGB, tdTexture::TYPE_UNSIGNED_BYTE);
    texture->setImageLevel(0, bits);
    texture->setDimensions(image.width, image.height, 0, 0);
    return texture;
}
