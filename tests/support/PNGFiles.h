#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/render/tdImage.h"

// Image files for reader tests, made in a per-test folder under the test
// output folder.
namespace pngfiles {

// A width x height image of the given channels with a gradient that makes
// every pixel different.
tdImage gradient(int width, int height, int channels);
// The folder for this test's files (made when missing).
std::string testFolder();
// The bytes of a file ("" when unreadable).
std::vector<unsigned char> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// What a broken file looks like.
enum Fault { FAULT_MISSING, FAULT_EMPTY, FAULT_NOT_PNG, FAULT_SIGNATURE_ONLY, FAULT_TRUNCATED, FAULT_CORRUPT_DATA };
// Writes a file with that fault into folder (or none for FAULT_MISSING) and
// returns its path.
std::string makeBroken(const std::string& folder, Fault fault);

// Pieces of hand-made PNG files, for files no encoder would write. A file
// is the signature followed by chunks (see append).
std::vector<unsigned char> signature();
// A chunk: its length (claimedLength when given, else the data's), type,
// data and the CRC over type and data.
std::vector<unsigned char> chunk(const char* type, const std::vector<unsigned char>& data,
                                 long long claimedLength = -1);
// The IHDR chunk of an image.
std::vector<unsigned char> header(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                                  int interlace = 0);
// A zlib stream that holds data uncompressed (stored blocks).
std::vector<unsigned char> zlibStored(const std::vector<unsigned char>& data);
// Appends the pieces to bytes.
void append(std::vector<unsigned char>& bytes, const std::vector<unsigned char>& piece);

}  // namespace pngfiles
