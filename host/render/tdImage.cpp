#include "host/render/tdImage.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Largest edge accepted from a file: a corrupt header must not make the
// reader ask for gigabytes.
constexpr png_uint_32 MAX_EDGE = tdu::MAX_IMAGE_EDGE;
// Largest chunk libpng may read into memory. The chunks the reader uses are
// small (a palette is 768 bytes); image data is streamed, not held.
constexpr png_alloc_size_t MAX_CHUNK_BYTES = png_alloc_size_t(1) << 20;
// Most ancillary chunks libpng keeps from one file.
constexpr png_uint_32 MAX_CACHED_CHUNKS = 64;
// Ancillary chunks libpng knows but this reader does not use: skipped
// without being read into memory. libpng allocates a known chunk's whole
// claimed length before reading it, so a text chunk that claims 1.9 GB in a
// file of 141 bytes would otherwise cost 1.9 GB.
const png_byte UNUSED_CHUNKS[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int NUM_UNUSED_CHUNKS = int(sizeof(UNUSED_CHUNKS) / 5);
// Rows of a non-interlaced image are allocated as they arrive, starting
// with about this many bytes and doubling, so that a header that claims a
// large image costs memory only for the rows the file really holds.
constexpr std::size_t FIRST_ROWS_BYTES = std::size_t(1) << 20;

// What libpng's error callback leaves for the code after the longjmp.
struct PngErrorState {
    char message[256];
    bool tooLarge = false;  // message says why the image is refused, not a fault of the file
};

void pngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof(state->message), "%s", message ? message : "unknown libpng error");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {
    // Warnings (unknown chunks, sRGB profile remarks) do not fail a read.
}

// Makes the pixel buffer hold at least bytes; false when memory runs out.
// Kept apart from the setjmp-guarded reader so that no exception crosses it.
bool growPixels(tdImage& image, std::size_t bytes) {
    try {
        image.pixels.resize(bytes);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// The setjmp-guarded part of the reader. It holds only trivially
// destructible locals, so the longjmp of an error skips no destructor; the
// image lives in the caller. Returns false with state.message set.
bool readPngStream(std::FILE* file, tdImage& image, PngErrorState& state, std::size_t maxPixels) {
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
    png_set_chunk_malloc_max(png, MAX_CHUNK_BYTES);
    png_set_chunk_cache_max(png, MAX_CACHED_CHUNKS);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, UNUSED_CHUNKS, NUM_UNUSED_CHUNKS);
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // The budget is checked on the header, before anything is allocated for
    // the pixels.
    if (std::uint64_t(width) * std::uint64_t(height) > std::uint64_t(maxPixels)) {
        std::snprintf(state.message, sizeof(state.message), "%u x %u pixels, more than the %zu allowed",
                      unsigned(width), unsigned(height), maxPixels);
        state.tooLarge = true;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Everything becomes 8 bits per channel: grey, grey-alpha, RGB or RGBA.
    if (bitDepth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    const int passes = png_set_interlace_handling(png);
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
    if (passes > 1) {
        // Interlaced: every pass visits all rows, so the whole image is
        // needed at once (within the budget checked above).
        if (!growPixels(image, rowBytes * height)) png_error(png, "out of memory");
        rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
        if (!rows) png_error(png, "out of memory");
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.row(int(y));
        png_read_image(png, rows);
    } else {
        std::size_t rowsHeld = 0;
        for (png_uint_32 y = 0; y < height; ++y) {
            if (y == rowsHeld) {
                const std::size_t first = std::max<std::size_t>(1, FIRST_ROWS_BYTES / rowBytes);
                rowsHeld = std::min<std::size_t>(height, rowsHeld ? 2 * rowsHeld : first);
                if (!growPixels(image, rowBytes * rowsHeld)) png_error(png, "out of memory");
            }
            png_read_row(png, image.row(int(y)), nullptr);
        }
    }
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

bool readPNG(const char* fileName, tdImage& image, std::string& error, std::size_t maxPixels) {
    image = tdImage();
    if (!fileName || !*fileName) {
        error = "no file name";
        return false;
    }
    // Opened without blocking and checked before anything is read: a FIFO
    // would wait for a writer for ever, a device may never end.
    const int descriptor = ::open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(descriptor);
        error = "not a regular file";
        return false;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (!file) {
        error = std::string("cannot open: ") + std::strerror(errno);
        ::close(descriptor);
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
    const bool ok = readPngStream(file, image, state, std::min(maxPixels, MAX_IMAGE_PIXELS));
    std::fclose(file);
    if (!ok) {
        image = tdImage();
        error = std::string(state.tooLarge ? "image too large: " : "broken PNG image: ") + state.message;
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
