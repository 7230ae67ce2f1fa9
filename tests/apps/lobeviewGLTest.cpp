// The viewer end to end: every example renders, the beams light the ground
// at night, by day the lobes change (almost) nothing, and the outputs land
// where the options say. Each case runs the built program headless at a
// small size for a few frames and checks the written PNGs by their pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "apps/lobeviewRun.h"
#include "host/render/tdImage.h"

using namespace lobeviewtest;

namespace {

tdImage readImage(const std::string& file) {
    tdImage image;
    std::string error;
    EXPECT_TRUE(tdu::readPNG(file.c_str(), image, error)) << file << ": " << error;
    return image;
}

// Mean of r, g, b over a rectangle given in fractions of the image.
double meanBrightness(const tdImage& image, double x0, double x1, double y0, double y1) {
    const int c0 = int(x0 * image.width), c1 = int(x1 * image.width);
    const int r0 = int(y0 * image.height), r1 = int(y1 * image.height);
    double sum = 0.0;
    long count = 0;
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            const unsigned char* px = image.row(r) + std::size_t(c) * std::size_t(image.channels);
            sum += (px[0] + px[1] + px[2]) / 3.0;
            ++count;
        }
    return count ? sum / double(count) : 0.0;
}

double meanAbsoluteDifference(const tdImage& a, const tdImage& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 255.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / double(a.pixels.size());
}

// The share of pixels (0 to 1) whose channels differ by more than a
// threshold in sum between two images of one size.
double shareChanged(const tdImage& a, const tdImage& b, int threshold) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty() || a.channels != 3) return 1.0;
    std::size_t changed = 0;
    for (std::size_t i = 0; i + 2 < a.pixels.size(); i += 3) {
        int sum = 0;
        for (int k = 0; k < 3; ++k) sum += std::abs(int(a.pixels[i + k]) - int(b.pixels[i + k]));
        if (sum > threshold) ++changed;
    }
    return double(changed) / double(a.pixels.size() / 3);
}

// Renders an example into the folder and returns the image (the last frame).
tdImage render(const std::string& scene, const std::string& folder, const std::string& name,
               std::vector<std::string> extra) {
    std::vector<std::string> args = {example(scene), "--output", folder + "/" + name + ".png", "--progress", "none"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = run(args, folder);
    EXPECT_EQ(r.status, 0) << r.err;
    return readImage(folder + "/" + name + ".png");
}

// The samples column of a row of the statistics table, or -1.
long statisticSamples(const std::string& table, const std::string& name) {
    const std::size_t at = table.find("  " + name + " ");
    if (at == std::string::npos) return -1;
    long samples = -1;
    if (std::sscanf(table.c_str() + at + 2 + name.size(), "%ld", &samples) != 1) return -1;
    return samples;
}

struct ExampleCase {
    const char* name;
    const char* file;
};

std::ostream& operator<<(std::ostream& out, const ExampleCase& c) { return out << c.name; }

const ExampleCase EXAMPLE_CASES[] = {
    {"NightDrive", "night_drive.xml"},
    {"SearchlightDusk", "searchlight_dusk.xml"},
    {"LampStreet", "lamp_street.xml"},
    {"TwoChannels", "two_channels.xml"},
};

class LobeviewExample : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(LobeviewExample, RendersItsImageAndReportsTheStatistics) {
    const ExampleCase& c = GetParam();
    const std::string folder = testFolder();
    // The light map needs a window at least as tall as its texture (128 at good).
    const Result r = run({example(c.file), "--frames", "3", "--size", "256x144", "--quality", "good", "--output",
                          folder + "/images", "--progress", "lines"},
                         folder);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string stem = std::string(c.file).substr(0, std::string(c.file).size() - 4);
    const tdImage image = readImage(folder + "/images/" + stem + ".png");
    EXPECT_EQ(image.width, 256);
    EXPECT_EQ(image.height, 144);
    // Progress lines on a pipe, then the table with both statistics and the frame time.
    EXPECT_NE(r.err.find("lobeview: frame 3/3"), std::string::npos) << r.err;
    for (const char* row : {"STATISTIC_UPDATE_TIME", "STATISTIC_BUILD_MAP_TIME", "frame time"})
        EXPECT_NE(r.out.find(row), std::string::npos) << row << " missing from\n" << r.out;
    // The lobe control's statistics saw one sample a frame, the two warm-up
    // frames included (the light map updates once per frame; it builds once
    // per channel and frame); the viewer times the frames it counts.
    EXPECT_EQ(statisticSamples(r.out, "STATISTIC_UPDATE_TIME"), 3 + 2) << r.out;
    EXPECT_GE(statisticSamples(r.out, "STATISTIC_BUILD_MAP_TIME"), 3 + 2) << r.out;
    EXPECT_EQ(statisticSamples(r.out, "frame time"), 3) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Examples, LobeviewExample, ::testing::ValuesIn(EXAMPLE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Night: the ground ahead of the car, under both beams, is far brighter than
// the ground beside the road, and brighter than the same ground with the
// lobes switched off. The viewer's warm-up frames make this hold from the
// first frame it writes.
TEST(LobeviewNight, TheBeamsLightTheGroundAheadOfTheCarFromTheFirstFrame) {
    const std::string folder = testFolder();
    const std::vector<std::string> common = {"--frames", "1", "--size", "320x180", "--time", "23"};
    std::vector<std::string> on = common, off = common;
    on.insert(on.end(), {"--lobes", "on"});
    off.insert(off.end(), {"--lobes", "off"});
    const tdImage lit = render("night_drive.xml", folder, "on", on);
    const tdImage unlit = render("night_drive.xml", folder, "off", off);
    ASSERT_EQ(lit.width, 320);
    // In front of the car, between the beams' near edge and the horizon.
    const double ahead = meanBrightness(lit, 0.45, 0.55, 0.35, 0.5);
    const double left = meanBrightness(lit, 0.05, 0.2, 0.35, 0.5);
    const double right = meanBrightness(lit, 0.8, 0.95, 0.35, 0.5);
    EXPECT_GT(ahead, left + 30.0);
    EXPECT_GT(ahead, right + 30.0);
    EXPECT_GT(ahead, meanBrightness(unlit, 0.45, 0.55, 0.35, 0.5) + 30.0);
    // The pools light a good part of the night picture (about a twentieth
    // of it at this size), not just a few pixels.
    EXPECT_GT(shareChanged(lit, unlit, 60), 0.035);
    // Without its lobes the night stays dark: the full moon leaves the
    // ground dim (about 13 of 255 on average), not black.
    EXPECT_LT(meanBrightness(unlit, 0.0, 1.0, 0.0, 1.0), 20.0);
}

// --lobes off switches every lobe off and keeps the night: the picture is
// the one of the same scene whose lobes are all disabled in the file. The
// light map's own switch, --lightmap off, takes the night away as well.
TEST(LobeviewNight, LobesOffIsAsDarkAsEveryLobeDisabled) {
    const std::string folder = testFolder();
    ::mkdir((folder + "/parts").c_str(), 0755);
    std::string world = readText(example("parts/night_world.xml"));
    int lobes = 0;
    for (std::size_t at = world.find("<LightLobe "); at != std::string::npos; at = world.find("<LightLobe ", at)) {
        at = world.find('>', at) + 1;
        world.insert(at, "<setEnable>false</setEnable>");
        ++lobes;
    }
    ASSERT_GE(lobes, 2);
    writeText(folder + "/parts/night_world.xml", world);
    writeText(folder + "/dark.xml", readText(example("night_drive.xml")));
    // The world's lamps name their photometric files beside it.
    ::mkdir((folder + "/ies").c_str(), 0755);
    writeText(folder + "/ies/low_beam.ies", readText(example("ies/low_beam.ies")));

    const std::vector<std::string> common = {"--frames", "2", "--size", "320x180", "--progress", "none"};
    std::vector<std::string> disabled = {folder + "/dark.xml", "--output", folder + "/disabled.png"};
    disabled.insert(disabled.end(), common.begin(), common.end());
    const Result r = run(disabled, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    const tdImage everyLobeDisabled = readImage(folder + "/disabled.png");
    std::vector<std::string> off = common, noMap = common;
    off.insert(off.end(), {"--lobes", "off"});
    noMap.insert(noMap.end(), {"--lightmap", "off"});
    const tdImage lobesOff = render("night_drive.xml", folder, "lobes_off", off);
    const tdImage lightMapOff = render("night_drive.xml", folder, "lightmap_off", noMap);

    EXPECT_LT(meanAbsoluteDifference(lobesOff, everyLobeDisabled), 0.5);
    EXPECT_NEAR(meanBrightness(lobesOff, 0.0, 1.0, 0.0, 1.0), meanBrightness(everyLobeDisabled, 0.0, 1.0, 0.0, 1.0),
                0.5);
    // Without the map the host's own moonlit picture shows, which its
    // display curve keeps legible: well brighter than the map's night.
    EXPECT_GT(meanBrightness(lightMapOff, 0.0, 1.0, 0.3, 1.0), 1.4 * meanBrightness(lobesOff, 0.0, 1.0, 0.3, 1.0))
        << "--lightmap off should leave the scene undarkened";
}

// By day the lobes add little: the light map scales their light by
// (1.1 - ambient) x 2, 0.4 in full day against 2.2 at night, so the road
// ahead brightens faintly and the image with lobes on equals the image with
// lobes off within a small mean absolute difference (about 5 of 255 here,
// where the night test's images differ by about 55).
TEST(LobeviewDay, LobesOnEqualLobesOffWithinASmallDifference) {
    const std::string folder = testFolder();
    const std::vector<std::string> common = {"--frames", "8", "--size", "320x180", "--quality", "good", "--time", "12"};
    std::vector<std::string> on = common, off = common;
    on.insert(on.end(), {"--lobes", "on"});
    off.insert(off.end(), {"--lobes", "off"});
    const tdImage lit = render("night_drive.xml", folder, "on", on);
    const tdImage unlit = render("night_drive.xml", folder, "off", off);
    EXPECT_LT(meanAbsoluteDifference(lit, unlit), 8.0);
    // And it is day: the picture is not dark.
    EXPECT_GT(meanBrightness(unlit, 0.0, 1.0, 0.0, 1.0), 60.0);
}

// Two channels of one window share its image: the left half shows the chase
// view, the right half the roadside view, and they differ.
TEST(LobeviewTwoChannels, BothChannelsAppearSideBySideInTheWindowsImage) {
    const std::string folder = testFolder();
    const tdImage image =
        render("two_channels.xml", folder, "both", {"--frames", "8", "--size", "320x160", "--quality", "good"});
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 160);
    tdImage left, right;
    for (tdImage* half : {&left, &right}) {
        half->width = 160;
        half->height = 160;
        half->channels = 3;
        half->pixels.resize(160 * 160 * 3);
    }
    for (int r = 0; r < 160; ++r) {
        std::copy(image.row(r), image.row(r) + 160 * 3, left.row(r));
        std::copy(image.row(r) + 160 * 3, image.row(r) + 320 * 3, right.row(r));
    }
    EXPECT_GT(meanAbsoluteDifference(left, right), 3.0);
    // The chase view has its beams ahead of the car, in the middle of its
    // half (about 48 against the moonlit ground's 14).
    EXPECT_GT(meanBrightness(left, 0.4, 0.6, 0.35, 0.5), meanBrightness(left, 0.0, 0.15, 0.35, 0.5) + 25.0);
}

// Without a configuration the viewer renders its night scene into out/.
TEST(LobeviewDefault, RendersTheNightDriveIntoTheOutFolder) {
    const std::string folder = testFolder();
    const Result r = run({"--frames", "2", "--size", "96x54", "--progress", "none"}, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    const tdImage image = readImage(folder + "/out/night_drive.png");
    EXPECT_EQ(image.width, 96);
    EXPECT_EQ(image.height, 54);
}

// The default night picture is lit, not burnt out: the beams' pools stay
// below white (fewer than 1 % of the pixels have a channel at 255), while
// they still light a good part of the picture well above the night.
TEST(LobeviewDefault, TheNightPictureIsLitButNotClipped) {
    const std::string folder = testFolder();
    const Result r =
        run({"--frames", "1", "--size", "640x360", "--output", folder + "/night.png", "--progress", "none"}, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    const tdImage image = readImage(folder + "/night.png");
    ASSERT_EQ(image.width, 640);
    long clipped = 0, lit = 0;
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column) {
            const unsigned char* px = image.row(row) + std::size_t(column) * std::size_t(image.channels);
            if (px[0] == 255 || px[1] == 255 || px[2] == 255) ++clipped;
            if (px[0] + px[1] + px[2] > 3 * 60) ++lit;
        }
    const double pixels = double(image.width) * image.height;
    EXPECT_LT(clipped / pixels, 0.01);
    EXPECT_GT(lit / pixels, 0.012) << "the beams light too little to judge";
}

// Values attached with '=' and the short -o are the same options as the
// spelled-out forms.
TEST(LobeviewOptions, AttachedValuesAndTheShortOutputRender) {
    const std::string folder = testFolder();
    Result r = run({example("night_drive.xml"), "--frames=2", "--size=64x36", "--quality=good", "--time=23",
                    "--progress=none", "--output=" + folder + "/attached.png"},
                   folder);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readImage(folder + "/attached.png").width, 64);
    r = run({example("night_drive.xml"), "--frames", "1", "--size", "48x27", "--progress", "none", "-o",
             folder + "/short.png"},
            folder);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readImage(folder + "/short.png").width, 48);
}

// A scene 40,000 transforms deep, with a red box and a lobe at the bottom,
// renders like a flat one: no walk of the graph runs out of stack.
TEST(LobeviewDeepScene, RendersTheBoxAtTheBottomOfAFortyThousandLevelChain) {
    const std::string folder = testFolder();
    constexpr int depth = 40000;
    std::string text =
        "<config>\n<Window name=\"w\"><setSize x=\"256\" y=\"144\"/><addChannel>c</addChannel></Window>\n"
        "<Channel name=\"c\"><setScene>scene</setScene></Channel>\n"
        "<Observer name=\"eye\"><addChannel>c</addChannel></Observer>\n"
        "<Scene name=\"scene\"><addChild>t0</addChild></Scene>\n"
        "<Transform name=\"t0\"><setTranslate x=\"0\" y=\"20\" z=\"0\"/><addChild>t1</addChild></Transform>\n";
    for (int i = 1; i + 1 < depth; ++i)
        text += "<Transform name=\"t" + std::to_string(i) + "\"><addChild>t" + std::to_string(i + 1) +
                "</addChild></Transform>\n";
    text += "<Transform name=\"t" + std::to_string(depth - 1) +
            "\"><addChild>box</addChild><addChild>beam</addChild></Transform>\n"
            "<Box name=\"box\"><setColor r=\"1\" g=\"0\" b=\"0\" a=\"1\"/><setSelfLit>true</setSelfLit></Box>\n"
            "<LightLobe name=\"beam\"><setRotate h=\"0\" p=\"-30\" r=\"0\"/></LightLobe>\n</config>\n";
    writeText(folder + "/deep.xml", text);
    const Result r =
        run({folder + "/deep.xml", "--frames", "3", "--output", folder + "/deep.png", "--progress", "none"}, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    const tdImage image = readImage(folder + "/deep.png");
    ASSERT_EQ(image.width, 256);
    const unsigned char* centre = image.row(72) + 128 * std::size_t(image.channels);
    EXPECT_GT(centre[0], 150) << "the box is drawn";
    EXPECT_LT(centre[1], 60);
}

// A sequence writes one numbered image per frame, and nothing else.
TEST(LobeviewSequence, WritesOneNumberedImagePerFrame) {
    const std::string folder = testFolder();
    const Result r = run({example("night_drive.xml"), "--sequence", "--frames", "3", "--size", "64x36", "--output",
                          folder + "/seq", "--progress", "none"},
                         folder);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"night_drive_0001.png", "night_drive_0002.png", "night_drive_0003.png"})
        EXPECT_EQ(readImage(folder + "/seq/" + name).width, 64) << name;
    EXPECT_FALSE(exists(folder + "/seq/night_drive_0004.png"));
    EXPECT_FALSE(exists(folder + "/seq/night_drive.png"));
}

// A window's name from the file cannot lead its image out of the output folder.
TEST(LobeviewOutput, WindowNamesAreKeptInsideTheOutputFolder) {
    const std::string folder = testFolder();
    writeText(folder + "/scene.xml",
              "<config>\n"
              "  <Window name=\"../../escape\"><setSize x=\"32\" y=\"24\"/><addChannel>c1</addChannel></Window>\n"
              "  <Window name=\"second\"><setSize x=\"32\" y=\"24\"/><addChannel>c2</addChannel></Window>\n"
              "  <Channel name=\"c1\"/>\n  <Channel name=\"c2\"/>\n"
              "</config>\n");
    ::mkdir((folder + "/img").c_str(), 0755);
    const Result r = run(
        {folder + "/scene.xml", "--frames", "1", "--output", folder + "/img/shot.png", "--progress", "none"}, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists(folder + "/escape.png"));
    EXPECT_FALSE(exists(folder + "/../escape.png"));
    EXPECT_EQ(readImage(folder + "/img/shot-second.png").width, 32);
    EXPECT_EQ(readImage(folder + "/img/shot-_._.._escape.png").width, 32);
}

}  // namespace
