// The viewer's picture of the world around the light, end to end: the
// default scene's ground through dusk, the dusk example, smoothed edges with
// several samples per pixel, and the animated WebP of a run, each checked by
// the pixels lobeview wrote.

#include <gtest/gtest.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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

tdImage render(const std::string& scene, const std::string& folder, const std::string& name,
               const std::vector<std::string>& extra) {
    std::vector<std::string> args = {example(scene), "--output", folder + "/" + name + ".png", "--progress", "none"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = run(args, folder);
    EXPECT_EQ(r.status, 0) << r.err;
    return readImage(folder + "/" + name + ".png");
}

// Mean of r, g, b over a rectangle given in fractions of the image.
double meanBrightness(const tdImage& image, double x0, double x1, double y0, double y1) {
    double sum = 0.0;
    long count = 0;
    for (int r = int(y0 * image.height); r < int(y1 * image.height); ++r)
        for (int c = int(x0 * image.width); c < int(x1 * image.width); ++c) {
            const unsigned char* px = image.row(r) + std::size_t(c) * 3;
            sum += (px[0] + px[1] + px[2]) / 3.0;
            ++count;
        }
    return count ? sum / double(count) : 0.0;
}

// The brightness (mean of r, g, b) of every pixel of the rows from y0 to y1
// (fractions of the height), sorted.
std::vector<double> sortedBrightness(const tdImage& image, double y0, double y1) {
    std::vector<double> values;
    for (int r = int(y0 * image.height); r < int(y1 * image.height); ++r)
        for (int c = 0; c < image.width; ++c) {
            const unsigned char* px = image.row(r) + std::size_t(c) * 3;
            values.push_back((px[0] + px[1] + px[2]) / 3.0);
        }
    std::sort(values.begin(), values.end());
    return values;
}

// --- dusk ---------------------------------------------------------------------

// Through dusk the default scene's unlit ground (the grass beside the road,
// lobes off) darkens smoothly: from 17.5 h to 20 h no half-hour step darkens
// it more than threefold, and no step brightens it.
TEST(LobeviewDusk, TheUnlitGroundFallsSmoothlyFromHalfPastFiveToEight) {
    const std::string folder = testFolder();
    std::vector<double> ground;
    std::string measured;
    for (const char* time : {"17.5", "18", "18.5", "19", "19.5", "20"}) {
        const tdImage image = render("night_drive.xml", folder, std::string("at") + time,
                                     {"--frames", "1", "--size", "320x180", "--lobes", "off", "--time", time});
        ASSERT_EQ(image.width, 320);
        ground.push_back((meanBrightness(image, 0.0, 0.25, 0.6, 1.0) + meanBrightness(image, 0.75, 1.0, 0.6, 1.0)) /
                         2.0);
        measured += std::string(" ") + time + " h: " + std::to_string(ground.back());
    }
    for (std::size_t i = 1; i < ground.size(); ++i) {
        EXPECT_LE(ground[i - 1], 3.0 * ground[i]) << "a half-hour step darkens more than threefold:" << measured;
        EXPECT_LE(ground[i], ground[i - 1] + 0.5) << "the ground brightens:" << measured;
    }
    // Daylight at the start; dim, not black, under the full moon at the end.
    EXPECT_GT(ground.front(), 60.0) << measured;
    EXPECT_GT(ground.back(), 5.0) << measured;
    EXPECT_LT(ground.back(), 0.4 * ground.front()) << measured;
}

// The dusk example shows its terrain (the lower two thirds of the picture
// are ground, plainly above black) and its searchlight (a spot far brighter
// than that ground, which is gone with the lobes off).
TEST(LobeviewDusk, TheSearchlightExampleShowsItsTerrainAndItsSpot) {
    const std::string folder = testFolder();
    const std::vector<std::string> common = {"--frames", "1", "--size", "320x180"};
    std::vector<std::string> on = common, off = common;
    on.insert(on.end(), {"--lobes", "on"});
    off.insert(off.end(), {"--lobes", "off"});
    const std::vector<double> lit = sortedBrightness(render("searchlight_dusk.xml", folder, "on", on), 1.0 / 3, 1.0);
    const std::vector<double> unlit =
        sortedBrightness(render("searchlight_dusk.xml", folder, "off", off), 1.0 / 3, 1.0);
    ASSERT_FALSE(lit.empty());
    ASSERT_EQ(lit.size(), unlit.size());
    const std::size_t tenth = lit.size() / 10, median = lit.size() / 2, top = lit.size() * 995 / 1000;
    EXPECT_GT(unlit[tenth], 20.0) << "the terrain is too dark to see";
    EXPECT_GT(lit[top], lit[median] + 25.0) << "no searchlight spot";
    EXPECT_GT(lit.back(), 90.0) << "the spot is faint";
    EXPECT_LT(unlit[top], unlit[median] + 10.0) << "a spot without lobes";
    EXPECT_LT(lit.back(), 250.0) << "the spot is burnt out";
}

// --- multisampling ---------------------------------------------------------------

// The default scene at noon (sky against hills, the car against the road)
// with one and with four samples per pixel. The two pictures differ only at
// edges; there the one-sample picture steps from one side's colour to the
// other's, while the four-sample picture holds an intermediate value: a mix,
// by a share of a quarter to three quarters, of the one-sample pixel and one
// of its neighbours across the edge.
TEST(LobeviewSamples, FourSamplesBlendTheEdgesWhereOneSampleStepsThem) {
    const std::string folder = testFolder();
    const std::vector<std::string> common = {"--frames", "1", "--size", "320x180", "--time", "12"};
    std::vector<std::string> one = common, four = common, again = common;
    one.insert(one.end(), {"--samples", "1"});
    four.insert(four.end(), {"--samples", "4"});
    const tdImage stepped = render("night_drive.xml", folder, "one", one);
    const tdImage smoothed = render("night_drive.xml", folder, "four", four);
    const tdImage repeated = render("night_drive.xml", folder, "default", again);
    ASSERT_EQ(stepped.width, 320);
    ASSERT_EQ(smoothed.pixels.size(), stepped.pixels.size());
    EXPECT_EQ(repeated.pixels, stepped.pixels) << "the configured window draws one sample";

    const auto at = [](const tdImage& image, int x, int y, int k) { return int(image.row(y)[x * 3 + k]); };
    int edges = 0, blended = 0;
    for (int y = 1; y + 1 < stepped.height; ++y)
        for (int x = 1; x + 1 < stepped.width; ++x) {
            int difference = 0;
            for (int k = 0; k < 3; ++k) difference += std::abs(at(stepped, x, y, k) - at(smoothed, x, y, k));
            if (difference <= 24) continue;
            ++edges;
            const int neighbours[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            bool mix = false;
            for (const auto& n : neighbours) {
                double across[3], along = 0.0, length = 0.0;
                for (int k = 0; k < 3; ++k) {
                    across[k] = at(stepped, x + n[0], y + n[1], k) - at(stepped, x, y, k);
                    length += across[k] * across[k];
                }
                if (length < 30.0 * 30.0) continue;
                for (int k = 0; k < 3; ++k) along += (at(smoothed, x, y, k) - at(stepped, x, y, k)) * across[k];
                const double share = along / length;
                double off = 0.0;
                for (int k = 0; k < 3; ++k)
                    off += std::fabs(at(smoothed, x, y, k) - (at(stepped, x, y, k) + share * across[k]));
                mix = mix || (share >= 0.15 && share <= 0.85 && off <= 24.0);
            }
            if (mix) ++blended;
        }
    // The silhouettes of the hills and the car cross every column at least
    // once; nearly every changed pixel is a mix across its edge.
    EXPECT_GT(edges, stepped.width);
    EXPECT_GT(blended, 0.9 * edges) << blended << " of " << edges;
}

// --- the animation -----------------------------------------------------------------

struct Decoded {
    int width = 0, height = 0, frames = 0, loops = -1;
    std::vector<int> endTimes;  // when each frame ends, milliseconds
    tdImage last;               // the last frame, RGB
};

Decoded decodeAnimation(const std::string& file) {
    Decoded d;
    const std::string bytes = readText(file);
    WebPData data = {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return d;
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return d;
    WebPAnimInfo info;
    if (WebPAnimDecoderGetInfo(decoder, &info)) {
        d.width = int(info.canvas_width);
        d.height = int(info.canvas_height);
        d.loops = int(info.loop_count);
        std::uint8_t* rgba = nullptr;
        int end = 0;
        while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &rgba, &end)) {
            ++d.frames;
            d.endTimes.push_back(end);
            d.last.width = d.width;
            d.last.height = d.height;
            d.last.channels = 3;
            d.last.pixels.resize(std::size_t(d.width) * std::size_t(d.height) * 3);
            for (std::size_t i = 0; i < std::size_t(d.width) * std::size_t(d.height); ++i)
                for (int k = 0; k < 3; ++k) d.last.pixels[i * 3 + std::size_t(k)] = rgba[i * 4 + std::size_t(k)];
        }
    }
    WebPAnimDecoderDelete(decoder);
    return d;
}

// --output drive.webp writes every frame the run counts into one looping
// animation at the window's size, each frame lasting the frame time; its
// last frame is the picture the same run writes as PNG (within the lossy
// encoding's error).
TEST(LobeviewAnimation, WritesEveryFrameIntoALoopingWebP) {
    const std::string folder = testFolder();
    const std::vector<std::string> common = {
        example("night_drive.xml"), "--frames", "6", "--frame-time", "0.05", "--size", "160x90", "--progress", "none"};
    std::vector<std::string> animation = common, still = common;
    animation.insert(animation.end(), {"--output", folder + "/drive.webp"});
    still.insert(still.end(), {"--output", folder + "/last.png"});
    const Result r = run(animation, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("wrote " + folder + "/drive.webp (160x90, 6 frames)"), std::string::npos) << r.err;
    ASSERT_EQ(run(still, folder).status, 0);

    const Decoded d = decodeAnimation(folder + "/drive.webp");
    EXPECT_EQ(d.width, 160);
    EXPECT_EQ(d.height, 90);
    EXPECT_EQ(d.frames, 6);
    EXPECT_EQ(d.loops, 0) << "the animation loops for ever";
    EXPECT_EQ(d.endTimes, (std::vector<int>{50, 100, 150, 200, 250, 300}));
    const tdImage png = readImage(folder + "/last.png");
    ASSERT_EQ(d.last.pixels.size(), png.pixels.size());
    double difference = 0.0;
    for (std::size_t i = 0; i < png.pixels.size(); ++i)
        difference += std::abs(int(png.pixels[i]) - int(d.last.pixels[i]));
    EXPECT_LT(difference / double(png.pixels.size()), 4.0);
    EXPECT_FALSE(exists(folder + "/drive.png"));
}

}  // namespace
