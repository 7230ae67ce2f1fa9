#pragma once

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

// Reads a PNG file. On failure returns false and puts the reason in error.
bool readPNG(const char* fileName, tdImage& image, std::string& error);
// Writes a PNG file: to a temporary name beside it, then renamed, so that no
// half-written image is left behind. On failure returns false with the reason.
bool writePNG(const char* fileName, const tdImage& image, std::string& error);

}  // namespace tdu
