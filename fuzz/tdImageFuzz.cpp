// libFuzzer target for the host's PNG reader (tdu::readPNG) and the texture
// factory on top of it. Built and run by scripts/fuzz.sh.
//
// Every chunk's CRC is recomputed before the read, so that mutated inputs
// get past libpng's checksum test into the chunk handlers and the image
// decoding instead of ending there; an input without the PNG signature gets
// one in front. The input is written to a private file (the reader reads
// files only), read, and what the reader gives back is checked: an image
// whose buffer does not match its size, or a failure without a reason, ends
// the run.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/base/tbAlloc.h"
#include "host/base/tbNotify.h"
#include "host/render/tdImage.h"
#include "host/render/tdTexture.h"
#include "host/render/tdTextureFactory.h"

namespace {

const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t crcTable[256];

void makeCrcTable() {
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[n] = c;
    }
}

std::uint32_t crc32(const unsigned char* bytes, std::size_t size) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = crcTable[(c ^ bytes[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t readUint32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void writeUint32(unsigned char* p, std::uint32_t value) {
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

// Walks the chunks after the signature and writes the right CRC into every
// chunk that fits in the input whole; stops at the first that does not.
void repairChunkCrcs(std::vector<unsigned char>& file) {
    std::size_t at = sizeof(SIGNATURE);
    while (at + 12 <= file.size()) {
        const std::uint32_t length = readUint32(&file[at]);
        if (length > file.size() - at - 12) break;
        writeUint32(&file[at + 8 + length], crc32(&file[at + 4], 4 + std::size_t(length)));
        at += 12 + std::size_t(length);
    }
}

// libpng comes from the system, built without the fuzzer's coverage, so
// the fuzzer cannot see which of its paths an input took. The outcome of
// each read (the reason of a failure, the layout and size class of an image)
// is counted here instead, in libFuzzer's extra counters, so that inputs
// that reach a new outcome are kept and mutated further.
__attribute__((section("__libfuzzer_extra_counters"))) unsigned char s_outcomes[1024];

void countOutcome(const std::string& what) {
    // Only the words after the last colon count: libpng puts the (mutated)
    // chunk name in front, and numbers (sizes) are left out, or every
    // chunk name and size would be an outcome of its own.
    const std::size_t colon = what.rfind(": ");
    const std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
    std::uint32_t h = 2166136261u;
    for (unsigned char c : reason) h = (h ^ (c >= '0' && c <= '9' ? '#' : c)) * 16777619u;
    ++s_outcomes[h % sizeof(s_outcomes)];
}

unsigned sizeClass(int edge) {
    unsigned bits = 0;
    while (edge > 1 && bits < 15) {
        edge >>= 1;
        ++bits;
    }
    return bits;
}

std::string s_path;
int s_descriptor = -1;
tdTextureFactory* s_factory = nullptr;

// Every message is formatted (a bad format argument would show) and dropped.
void dropSink(int, const char*, const char* message, void*) {
    volatile std::size_t length = std::strlen(message);
    (void)length;
}

void fail(const char* what) {
    std::fprintf(stderr, "tdImageFuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeCrcTable();
    // Reports of broken files are the expected outcome; keep them quiet.
    tbNotify::setSink(&dropSink, nullptr);
    tbNotify::setThreshold(0);
    const char* folder = std::getenv("TMPDIR");
    s_path = std::string(folder && *folder ? folder : "/tmp") + "/tdImageFuzz-XXXXXX";
    s_descriptor = ::mkstemp(&s_path[0]);
    if (s_descriptor < 0) fail("cannot make the input file");
    s_factory = new tdTextureFactory;
    s_factory->ref();  // for the whole run
    std::atexit([] { ::unlink(s_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> file;
    if (size < sizeof(SIGNATURE) || std::memcmp(data, SIGNATURE, sizeof(SIGNATURE)) != 0)
        file.assign(SIGNATURE, SIGNATURE + sizeof(SIGNATURE));
    file.insert(file.end(), data, data + size);
    repairChunkCrcs(file);

    if (::ftruncate(s_descriptor, 0) != 0 ||
        ::pwrite(s_descriptor, file.data(), file.size(), 0) != ssize_t(file.size()))
        fail("cannot write the input file");

    tdImage image;
    std::string error;
    if (tdu::readPNG(s_path.c_str(), image, error)) {
        if (image.width <= 0 || image.height <= 0 || image.channels < 1 || image.channels > 4)
            fail("an image without a size or with a strange layout was read");
        if (std::size_t(image.width) * std::size_t(image.height) > tdu::MAX_IMAGE_PIXELS)
            fail("an image beyond the pixel budget was read");
        if (image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.channels))
            fail("the pixel buffer does not match the image's size");
        countOutcome("read " + std::to_string(image.channels) + " " + std::to_string(sizeClass(image.width)) + " " +
                     std::to_string(sizeClass(image.height)));
    } else {
        if (error.empty()) fail("a failed read gave no reason");
        if (!image.pixels.empty() || image.width != 0) fail("a failed read left an image behind");
        countOutcome(error);
    }

    // The texture factory reads the same file and must agree.
    tdTexture* texture = s_factory->read(s_path.c_str(), nullptr, true, nullptr, nullptr, 3);
    if (bool(texture) != error.empty()) fail("the texture factory and the reader disagree");
    if (texture) {
        texture->ref();
        const int bytes = image.channels == 2 || image.channels == 4 ? 4 : 3;
        if (texture->getWidth() != image.width || texture->getHeight() != image.height ||
            texture->getBytesPerTexel() != bytes ||
            tbAllocRef::getSize(texture->getImageLevel(0)) !=
                std::size_t(image.width) * std::size_t(image.height) * std::size_t(bytes))
            fail("the texture does not match the image");
        texture->unref();
    }
    return 0;
}
