#include "host/render/tdImage.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Largest edge accepted from a file: a corrupt header must not make the
// reader ask for gigabytes.
constexpr png_uint_32 MAX_EDGE = 16384;

// What libpng's error callback leaves for the code after the longjmp.
struct PngErrorState {
    char message[256];
};

void pngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof(state->message), "%s", message ? message : "unknown libpng error");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {
    // Warnings (unknown chunks, sRGB profile remarks) do not fail a read.
}

// The setjmp-guarded part of the reader. It holds only trivially
// destructible locals, so the longjmp of an error skips no destructor; the
// image lives in the caller. Returns false with state.message set.
bool readPngStream(std::FILE* file, tdImage& image, PngErrorState& state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (!png) {
        std::snprintf(state.message, sizeof(state.message), "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(state.message, sizeof(state.message), "out of memory");
        return false;
    }
    // Row pointers live in a malloc'd block freed on both paths; volatile so
    // that its value after a longjmp is the one stored before.
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        std::free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, MAX_EDGE, MAX_EDGE);
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // Everything becomes 8 bits per channel: grey, grey-alpha, RGB or RGBA.
    if (bitDepth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    if (channels < 1 || channels > 4 || rowBytes != png_size_t(width) * png_size_t(channels)) {
        std::snprintf(state.message, sizeof(state.message), "unsupported pixel layout");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    image.width = int(width);
    image.height = int(height);
    image.channels = channels;
    image.pixels.assign(rowBytes * height, 0);
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.row(int(y));
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool writePngStream(std::FILE* file, const tdImage& image, PngErrorState& state) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (!png) {
        std::snprintf(state.message, sizeof(state.message), "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(state.message, sizeof(state.message), "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    static const int colorTypes[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                      PNG_COLOR_TYPE_RGB_ALPHA};
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, colorTypes[image.channels],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) png_write_row(png, const_cast<png_bytep>(image.row(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

namespace tdu {

bool readPNG(const char* fileName, tdImage& image, std::string& error) {
    image = tdImage();
    if (!fileName || !*fileName) {
        error = "no file name";
        return false;
    }
    std::FILE* file = std::fopen(fileName, "rb");
    if (!file) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    unsigned char signature[8] = {};
    const std::size_t got = std::fread(signature, 1, sizeof(signature), file);
    if (got != sizeof(signature) || png_sig_cmp(signature, 0, sizeof(signature)) != 0) {
        std::fclose(file);
        error = got == 0 ? "empty file, not a PNG image" : "not a PNG image";
        return false;
    }
    PngErrorState state{};
    const bool ok = readPngStream(file, image, state);
    std::fclose(file);
    if (!ok) {
        image = tdImage();
        error = std::string("broken PNG image: ") + state.message;
        return false;
    }
    return true;
}

bool writePNG(const char* fileName, const tdImage& image, std::string& error) {
    if (!fileName || !*fileName) {
        error = "no file name";
        return false;
    }
    if (image.width <= 0 || image.height <= 0 || image.channels < 1 || image.channels > 4 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.channels)) {
        error = "image has no pixels or its pixel buffer does not match its size";
        return false;
    }
    // A unique temporary beside the target, renamed over it once complete.
    std::string temporary = std::string(fileName) + ".XXXXXX";
    const int descriptor = mkstemp(&temporary[0]);
    if (descriptor < 0) {
        error = std::string("cannot create ") + temporary + ": " + std::strerror(errno);
        return false;
    }
    fchmod(descriptor, 0644);
    std::FILE* file = fdopen(descriptor, "wb");
    if (!file) {
        error = std::string("cannot write: ") + std::strerror(errno);
        ::close(descriptor);
        unlink(temporary.c_str());
        return false;
    }
    PngErrorState state{};
    bool ok = writePngStream(file, image, state);
    if (!ok) error = std::string("cannot encode PNG: ") + state.message;
    if (std::fflush(file) != 0 && ok) {
        error = std::string("cannot write: ") + std::strerror(errno);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        error = std::string("cannot write: ") + std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(temporary.c_str(), fileName) != 0) {
        error = std::string("cannot rename the temporary file into place: ") + std::strerror(errno);
        ok = false;
    }
    if (!ok) unlink(temporary.c_str());
    return ok;
}

}  // namespace tdu
