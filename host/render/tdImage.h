#pragma once

#include <cstddef>
#include <string>
#include <vector>

// An 8-bit image in memory, rows from the top, tightly packed.
struct tdImage {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 grey, 2 grey-alpha, 3 RGB, 4 RGBA
    std::vector<unsigned char> pixels;

    unsigned char* row(int y) { return pixels.data() + std::size_t(y) * std::size_t(width) * std::size_t(channels); }
    const unsigned char* row(int y) const {
        return pixels.data() + std::size_t(y) * std::size_t(width) * std::size_t(channels);
    }
};

namespace tdu {

// Most pixels an image read from a file may have: 8192 x 8192 (256 MiB as
// RGBA), the largest image a window gives, so every image the host writes
// reads back. A file may ask for no more memory than that for its pixels.
constexpr std::size_t MAX_IMAGE_PIXELS = std::size_t(8192) * 8192;
// Longest edge an image read from a file may have.
constexpr unsigned int MAX_IMAGE_EDGE = 16384;

// Reads a PNG file of at most maxPixels pixels (never more than
// MAX_IMAGE_PIXELS). Only regular files are read. On failure returns false
// and puts the reason in error; nothing is allocated for the pixels of an
// image that is too large.
bool readPNG(const char* fileName, tdImage& image, std::string& error, std::size_t maxPixels = MAX_IMAGE_PIXELS);
// Writes a PNG file: to a temporary name beside it, then renamed, so that no
// half-written image is left behind. On failure returns false with the reason.
bool writePNG(const char* fileName, const tdImage& image, std::string& error);

}  // namespace tdu
