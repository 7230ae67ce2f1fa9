#include "support/PNGFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "testPaths.h"

namespace pngfiles {

tdImage gradient(int width, int height, int channels) {
    tdImage image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.resize(std::size_t(width) * std::size_t(height) * std::size_t(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                image.row(y)[x * channels + c] = static_cast<unsigned char>((x * 7 + y * 13 + c * 61) & 0xff);
    return image;
}

std::string testFolder() {
    const char* env = std::getenv("TALIGHTLOBE_TEST_OUTPUT");
    std::string folder = env && *env ? env : TALIGHTLOBE_TEST_BINARY_DIR "/test-output";
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "files";
    for (char& c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) c = '_';
    folder += "/" + name;
    for (std::size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/') mkdir(folder.substr(0, i).c_str(), 0755);
    return folder;
}

std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string makeBroken(const std::string& folder, Fault fault) {
    const std::string good = folder + "/good.png";
    std::string error;
    EXPECT_TRUE(tdu::writePNG(good.c_str(), gradient(32, 32, 3), error)) << error;
    std::vector<unsigned char> bytes = readBytes(good);
    const std::string path = folder + "/broken.png";
    switch (fault) {
        case FAULT_MISSING:
            return folder + "/missing.png";
        case FAULT_EMPTY:
            bytes.clear();
            break;
        case FAULT_NOT_PNG: {
            const char text[] = "This is a text file, not an image.\n";
            bytes.assign(text, text + sizeof(text) - 1);
            break;
        }
        case FAULT_SIGNATURE_ONLY:
            bytes.resize(8);
            break;
        case FAULT_TRUNCATED:
            bytes.resize(bytes.size() / 2);
            break;
        case FAULT_CORRUPT_DATA:
            // Overwrite the middle of the compressed data: the chunk's CRC no
            // longer matches.
            for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 16 && i < bytes.size(); ++i) bytes[i] ^= 0x5a;
            break;
    }
    writeBytes(path, bytes);
    return path;
}

namespace {

std::uint32_t crc32(const unsigned char* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void appendUint32(std::vector<unsigned char>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
}

}  // namespace

std::vector<unsigned char> signature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}; }

std::vector<unsigned char> chunk(const char* type, const std::vector<unsigned char>& data, long long claimedLength) {
    std::vector<unsigned char> bytes;
    appendUint32(bytes, std::uint32_t(claimedLength >= 0 ? claimedLength : (long long)data.size()));
    std::vector<unsigned char> covered(type, type + 4);
    covered.insert(covered.end(), data.begin(), data.end());
    bytes.insert(bytes.end(), covered.begin(), covered.end());
    appendUint32(bytes, crc32(covered.data(), covered.size()));
    return bytes;
}

std::vector<unsigned char> header(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                                  int interlace) {
    std::vector<unsigned char> data;
    appendUint32(data, width);
    appendUint32(data, height);
    data.push_back(static_cast<unsigned char>(bitDepth));
    data.push_back(static_cast<unsigned char>(colorType));
    data.push_back(0);  // deflate
    data.push_back(0);  // adaptive filtering
    data.push_back(static_cast<unsigned char>(interlace));
    return chunk("IHDR", data);
}

std::vector<unsigned char> zlibStored(const std::vector<unsigned char>& data) {
    std::vector<unsigned char> bytes = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
        bytes.push_back(at + n == data.size() ? 1 : 0);  // last block?
        bytes.push_back(static_cast<unsigned char>(n & 0xff));
        bytes.push_back(static_cast<unsigned char>(n >> 8));
        bytes.push_back(static_cast<unsigned char>(~n & 0xff));
        bytes.push_back(static_cast<unsigned char>((~n >> 8) & 0xff));
        bytes.insert(bytes.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
        at += n;
    } while (at < data.size());
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    appendUint32(bytes, (b << 16) | a);
    return bytes;
}

void append(std::vector<unsigned char>& bytes, const std::vector<unsigned char>& piece) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
}

}  // namespace pngfiles
