// The viewer given files that ask for more than a machine has or that are
// not files at all: each run ends on its own (no abort, no hang) with the
// file and line of the fault, leaves no image behind when it fails, and
// stays under 1.5 GB at its peak. Before, these ended in an uncaught
// bad_alloc (status 134), took gigabytes, or waited for ever.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "apps/lobeviewRun.h"
#include "host/render/tdImage.h"
#include "support/PNGFiles.h"

using namespace lobeviewtest;

namespace {

using Bytes = std::vector<unsigned char>;

// Peak memory every run must stay under.
constexpr long MAX_RSS_KB = 1536L * 1024;
// A hang is a failure, not a stuck test.
constexpr unsigned int TIMEOUT_SECONDS = 180;

// The pieces of the scene a case changes, each on a line of its own so
// that reports can be checked by line: the window's size (line 4), the
// terrain's properties (line 8; the entry itself is line 7) and the lobe's
// (line 11).
struct Scene {
    std::string windowSize = "<setSize x=\"160\" y=\"120\"/>";
    std::string terrain = "<setResolution>16</setResolution>";
    std::string lobe = "<setBrightness>1</setBrightness>";
};

std::string sceneText(const Scene& s) {
    return "<config>\n"
           "<Module name=\"talightlobe\"/>\n"
           "<Window name=\"main\">\n" +
           s.windowSize +
           "\n"
           "<addChannel>view</addChannel></Window>\n"
           "<Channel name=\"view\"><setNearFar near=\"0.5\" far=\"3000\"/><setScene>world</setScene></Channel>\n"
           "<Terrain name=\"ground\">\n" +
           s.terrain +
           "\n"
           "</Terrain>\n"
           "<LightLobe name=\"beam\">\n" +
           s.lobe +
           "\n"
           "<setRotate h=\"0\" p=\"-10\" r=\"0\"/></LightLobe>\n"
           "<Transform name=\"car\"><setTranslate x=\"0\" y=\"0\" z=\"2\"/><addChild>beam</addChild></Transform>\n"
           "<Scene name=\"world\"><addChild>ground</addChild><addChild>car</addChild></Scene>\n"
           "<Observer name=\"eye\"><addChannel>view</addChannel><addAttachment>night</addAttachment>"
           "<setPosition x=\"0\" y=\"-20\" z=\"5\"/></Observer>\n"
           "<Environment name=\"night\"><setTimeOfDay>23</setTimeOfDay><addEffect>moon</addEffect></Environment>\n"
           "<Moon name=\"moon\"/>\n"
           "</config>\n";
}

// 141 bytes: a 2 x 2 image whose text chunk claims 1.9 GB.
std::string writeTextChunkFile(const std::string& folder) {
    Bytes file = pngfiles::signature();
    pngfiles::append(file, pngfiles::header(2, 2, 8, 0));
    const std::string text = std::string("Comment") + '\0' + "a text chunk that claims far more than it holds";
    pngfiles::append(file, pngfiles::chunk("tEXt", Bytes(text.begin(), text.end()), 1900000000));
    pngfiles::append(file, pngfiles::chunk("IDAT", pngfiles::zlibStored(Bytes(6, 0))));
    pngfiles::append(file, pngfiles::chunk("IEND", {}));
    const std::string path = folder + "/text-chunk.png";
    pngfiles::writeBytes(path, file);
    return path;
}

// 69 bytes: a header that claims 16384 x 16384 RGBA (1 GiB) and one byte of data.
std::string writeHeaderOnlyFile(const std::string& folder) {
    Bytes file = pngfiles::signature();
    pngfiles::append(file, pngfiles::header(16384, 16384, 8, 6));
    pngfiles::append(file, pngfiles::chunk("IDAT", pngfiles::zlibStored(Bytes(1, 0))));
    pngfiles::append(file, pngfiles::chunk("IEND", {}));
    const std::string path = folder + "/header-only.png";
    pngfiles::writeBytes(path, file);
    return path;
}

// About 16 KB: a flat 4096 x 4096 grey image, a terrain of 16.8 million vertices.
std::string writeLargeHeightMap(const std::string& folder) {
    tdImage image;
    image.width = image.height = 4096;
    image.channels = 1;
    image.pixels.assign(std::size_t(4096) * 4096, 0);
    const std::string path = folder + "/flat4096.png";
    std::string error;
    EXPECT_TRUE(tdu::writePNG(path.c_str(), image, error)) << error;
    return path;
}

std::string makeFifo(const std::string& folder) {
    const std::string path = folder + "/fifo.png";
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
    return path;
}

std::string heightMap(const std::string& path) {
    return "<setSize x=\"500\" y=\"500\"/><setHeightMap file=\"" + path + "\" heightScale=\"10\"/>";
}
std::string texture(const std::string& path) { return "<setTextureFile>" + path + "</setTextureFile>"; }

struct HostileCase {
    const char* name;
    // Makes the case's files in the folder and the scene that uses them.
    Scene (*make)(const std::string& folder);
    // Two parts one report must hold (a file:line and what it says), and
    // a second report's part ("" for none).
    const char* where;
    const char* what;
    const char* also;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class LobeviewHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(LobeviewHostile, EndsCleanlyWithTheFaultAndNoHalfWrittenImage) {
    const HostileCase& c = GetParam();
    const std::string folder = testFolder();
    const std::string scene = folder + "/scene.xml";
    writeText(scene, sceneText(c.make(folder)));
    const std::string image = folder + "/image.png";
    const Result r = run({scene, "--frames", "2", "--output", image, "--progress", "none"}, folder, TIMEOUT_SECONDS);

    ASSERT_EQ(r.signal, 0) << (r.signal == SIGALRM ? "lobeview did not end" : "lobeview was killed") << "\n" << r.err;
    // Every case is a fault of the file: the run fails.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_LT(r.maxRssKB, MAX_RSS_KB);

    bool found = false;
    std::size_t line = 0;
    while (line < r.err.size() && !found) {
        const std::size_t end = r.err.find('\n', line);
        const std::string text = r.err.substr(line, end == std::string::npos ? std::string::npos : end - line);
        found = text.find(c.where) != std::string::npos && text.find(c.what) != std::string::npos;
        line = end == std::string::npos ? r.err.size() : end + 1;
    }
    EXPECT_TRUE(found) << "no report with '" << c.where << "' and '" << c.what << "' in:\n" << r.err;
    if (*c.also) {
        EXPECT_NE(r.err.find(c.also), std::string::npos) << r.err;
    }

    // No temporary of a write left behind, and an image only when the run succeeded.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            EXPECT_EQ(std::string(entry->d_name).find("image.png."), std::string::npos) << entry->d_name;
        ::closedir(dir);
    }
    EXPECT_FALSE(exists(image));
}

const HostileCase HOSTILE_CASES[] = {
    {"TerrainResolution4096",
     [](const std::string&) {
         Scene s;
         s.terrain = "<setResolution>4096</setResolution>";
         return s;
     },
     "scene.xml:8:", "tgTerrain: the argument 'setResolution' is out of range (1 to 1024)", ""},
    {"WindowSize100000",
     [](const std::string&) {
         Scene s;
         s.windowSize = "<setSize x=\"100000\" y=\"100000\"/>";
         return s;
     },
     "scene.xml:4:", "tgWindow: the argument 'x' is out of range (1 to 8192)", ""},
    {"HeightMap4096SquareOf16KB",
     [](const std::string& folder) {
         Scene s;
         s.terrain = heightMap(writeLargeHeightMap(folder));
         return s;
     },
     "scene.xml:7:", "<Terrain> 'ground' could not be completed", "image too large: 4096 x 4096 pixels"},
    {"HeightMapWithATextChunkOf1900MB",
     [](const std::string& folder) {
         Scene s;
         s.terrain = heightMap(writeTextChunkFile(folder));
         return s;
     },
     "scene.xml:7:", "<Terrain> 'ground' could not be completed", "broken PNG image"},
    {"HeightMapHeaderOf16384Square",
     [](const std::string& folder) {
         Scene s;
         s.terrain = heightMap(writeHeaderOnlyFile(folder));
         return s;
     },
     "scene.xml:7:", "<Terrain> 'ground' could not be completed", "image too large: 16384 x 16384 pixels"},
    {"HeightMapFifo",
     [](const std::string& folder) {
         Scene s;
         s.terrain = heightMap(makeFifo(folder));
         return s;
     },
     "scene.xml:7:", "<Terrain> 'ground' could not be completed", "fifo.png\": not a regular file"},
    {"TextureWithATextChunkOf1900MB",
     [](const std::string& folder) {
         Scene s;
         s.lobe = texture(writeTextChunkFile(folder));
         return s;
     },
     "Cannot read texture file", "broken PNG image", ""},
    {"TextureHeaderOf16384Square",
     [](const std::string& folder) {
         Scene s;
         s.lobe = texture(writeHeaderOnlyFile(folder));
         return s;
     },
     "Cannot read texture file", "image too large: 16384 x 16384 pixels", ""},
    {"TextureFifo",
     [](const std::string& folder) {
         Scene s;
         s.lobe = texture(makeFifo(folder));
         return s;
     },
     "Cannot read texture file", "not a regular file", ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, LobeviewHostile, ::testing::ValuesIn(HOSTILE_CASES),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// The largest terrain and window a file may ask for render, within the
// same peak.
TEST(LobeviewHostileLimits, TheLargestTerrainAndWindowRenderUnder1Point5GB) {
    const std::string folder = testFolder();
    Scene s;
    s.windowSize = "<setSize x=\"8192\" y=\"8192\"/>";
    s.terrain = "<setResolution>1024</setResolution>";
    const std::string scene = folder + "/scene.xml";
    writeText(scene, sceneText(s));
    const std::string image = folder + "/image.png";
    const Result r = run({scene, "--frames", "2", "--output", image, "--progress", "none"}, folder, TIMEOUT_SECONDS);
    ASSERT_EQ(r.status, 0) << r.err;
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer every allocation carries shadow memory and a
    // quarantine, so the peak says nothing about the program's own.
    EXPECT_LT(r.maxRssKB, MAX_RSS_KB);
#endif
    tdImage written;
    std::string error;
    ASSERT_TRUE(tdu::readPNG(image.c_str(), written, error)) << error;
    EXPECT_EQ(written.width, 8192);
    EXPECT_EQ(written.height, 8192);
}

}  // namespace
