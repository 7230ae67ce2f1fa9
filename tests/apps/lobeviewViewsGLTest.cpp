// The viewer's views of the light map at work, end to end: --view lightmap
// writes each channel's light-map texture beside its image, and --view
// footprints draws every lobe's footprint grid over the image. A scene of
// known geometry (an eye straight above flat ground, lamps pointing straight
// down in a ring) tells where each pool and each grid must appear.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "apps/lobeviewRun.h"
#include "host/render/tdImage.h"

using namespace lobeviewtest;

namespace {

constexpr int SIZE = 320;             // the window, square
constexpr double EYE_HEIGHT = 100.0;  // above the ground, looking straight down
constexpr double HALF_FIELD = 30.0;   // half the field of view, degrees, both ways
constexpr double LAMP_HEIGHT = 20.0;
constexpr double SPREAD = 60.0;  // the lamps' spread angle, degrees
constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// Eight lamps, more than the six colours of the lines: a ring around the
// centre of the view, far enough apart that their footprints do not touch.
struct Lamp {
    double x, y;
};
const Lamp LAMPS[] = {{-35, -35}, {0, -35}, {35, -35}, {35, 0}, {35, 35}, {0, 35}, {-35, 35}, {-35, 0}};

// Half the edge of a lamp's footprint on the ground.
double footprintHalf() { return LAMP_HEIGHT * std::tan(SPREAD / 2.0 * kDegrees); }

// Where a ground point appears in the image: world +x to the right, +y up.
void toImage(double x, double y, double* column, double* row) {
    const double half = EYE_HEIGHT * std::tan(HALF_FIELD * kDegrees);
    *column = (0.5 + x / (2.0 * half)) * SIZE;
    *row = (0.5 - y / (2.0 * half)) * SIZE;
}

std::string lampChildren() {
    std::string children;
    for (std::size_t i = 0; i < sizeof(LAMPS) / sizeof(LAMPS[0]); ++i)
        children += "<addChild>lamp_" + std::to_string(i) + "</addChild>";
    return children;
}

// The scene with its channels and window; the lamp of index dark, if any, is
// switched off.
std::string scene(const std::string& channels, const std::string& window, int dark = -1) {
    std::string text =
        "<config>\n<Module name=\"talightlobe\"/>\n"
        "<Scene name=\"world\"><addChild>ground</addChild>" +
        lampChildren() +
        "</Scene>\n"
        "<Terrain name=\"ground\"/>\n" +
        window + channels +
        "<Observer name=\"eye\"><addChannel>down</addChannel><addAttachment>night</addAttachment>\n"
        "  <setPosition x=\"0\" y=\"0\" z=\"100\"/><setOrientation h=\"0\" p=\"-90\" r=\"0\"/></Observer>\n"
        "<Environment name=\"night\"><setTimeOfDay>23</setTimeOfDay><addEffect>moon</addEffect></Environment>\n"
        "<Moon name=\"moon\"/>\n"
        "<LightLobeControl name=\"control\"><setRenderQuality>RENDER_QUALITY_GOOD</setRenderQuality>"
        "</LightLobeControl>\n";
    int i = 0;
    for (const Lamp& lamp : LAMPS) {
        char lobe[512];
        std::snprintf(lobe, sizeof lobe,
                      "<LightLobe name=\"lamp_%d\"><setTranslate x=\"%g\" y=\"%g\" z=\"%g\"/>"
                      "<setRotate h=\"0\" p=\"-90\" r=\"0\"/><setSpreadAngle>%g</setSpreadAngle>"
                      "<setFadeRange>100</setFadeRange><setBrightness>0.6</setBrightness>"
                      "<setEnable>%s</setEnable></LightLobe>\n",
                      i, lamp.x, lamp.y, LAMP_HEIGHT, SPREAD, i == dark ? "false" : "true");
        ++i;
        text += lobe;
    }
    return text + "</config>\n";
}

// One window of one square channel, "down".
std::string oneChannelScene(int dark = -1) {
    return scene(
        "<Channel name=\"down\"><setFieldOfView h=\"60\" v=\"60\"/><setNearFar near=\"1\" far=\"1000\"/>"
        "<setScene>world</setScene></Channel>\n",
        "<Window name=\"main\"><setSize x=\"320\" y=\"320\"/><addChannel>down</addChannel></Window>\n", dark);
}

tdImage readImage(const std::string& file) {
    tdImage image;
    std::string error;
    EXPECT_TRUE(tdu::readPNG(file.c_str(), image, error)) << file << ": " << error;
    return image;
}

const unsigned char* pixel(const tdImage& image, int column, int row) {
    return image.row(row) + std::size_t(column) * std::size_t(image.channels);
}

double brightness(const tdImage& image, int column, int row) {
    const unsigned char* p = pixel(image, column, row);
    return (p[0] + p[1] + p[2]) / 3.0;
}

// The six colours of the lines, as the help text promises them: saturated
// colours a night scene does not have.
const unsigned char PALETTE[6][3] = {{255, 0, 255}, {0, 255, 255}, {255, 255, 0},
                                     {255, 128, 0}, {0, 255, 0},   {128, 128, 255}};

int paletteIndex(const tdImage& image, int column, int row) {
    const unsigned char* p = pixel(image, column, row);
    for (int i = 0; i < 6; ++i)
        if (p[0] == PALETTE[i][0] && p[1] == PALETTE[i][1] && p[2] == PALETTE[i][2]) return i;
    return -1;
}

// The line colours found within 2 pixels of a ground point.
std::set<int> coloursNear(const tdImage& image, double x, double y) {
    double column = 0, row = 0;
    toImage(x, y, &column, &row);
    std::set<int> found;
    for (int dr = -2; dr <= 2; ++dr)
        for (int dc = -2; dc <= 2; ++dc) {
            const int c = int(column) + dc, r = int(row) + dr;
            if (c < 0 || r < 0 || c >= image.width || r >= image.height) continue;
            const int index = paletteIndex(image, c, r);
            if (index >= 0) found.insert(index);
        }
    return found;
}

Result runScene(const std::string& folder, const std::string& text, std::vector<std::string> extra) {
    writeText(folder + "/scene.xml", text);
    std::vector<std::string> args = {folder + "/scene.xml", "--frames", "2", "--progress", "none"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args, folder);
}

// Every lamp's grid is drawn where its footprint lies, all of it in one
// colour, neighbours in different colours; inside a cell of the grid, and
// away from every footprint, the image is the scene's own. Apart from the
// lines, the image is the one rendered without the view.
TEST(LobeviewViews, FootprintsMarkEveryLobesGridWhereItsFootprintLies) {
    const std::string folder = testFolder();
    const Result plain = runScene(folder, oneChannelScene(), {"--output", folder + "/plain.png"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Result r = runScene(folder, oneChannelScene(), {"--output", folder + "/lines.png", "--view", "footprints"});
    ASSERT_EQ(r.status, 0) << r.err;
    const tdImage without = readImage(folder + "/plain.png");
    const tdImage with = readImage(folder + "/lines.png");
    ASSERT_EQ(with.width, SIZE);
    ASSERT_EQ(without.width, SIZE);

    // The scene alone has none of the lines' colours.
    for (int row = 0; row < SIZE; ++row)
        for (int column = 0; column < SIZE; ++column)
            ASSERT_EQ(paletteIndex(without, column, row), -1) << column << ", " << row;

    const double a = footprintHalf();
    int previous = -1;
    for (const Lamp& lamp : LAMPS) {
        // Corners, the middles of the outer edges, the inner lines' crossings.
        std::set<int> colours;
        int marked = 0, points = 0;
        for (double u : {-a, -a / 3.0, a / 3.0, a})
            for (double v : {-a, -a / 3.0, a / 3.0, a}) {
                const std::set<int> found = coloursNear(with, lamp.x + u, lamp.y + v);
                colours.insert(found.begin(), found.end());
                marked += found.empty() ? 0 : 1;
                ++points;
            }
        EXPECT_EQ(marked, points) << "lamp at " << lamp.x << ", " << lamp.y;
        ASSERT_EQ(colours.size(), 1u) << "lamp at " << lamp.x << ", " << lamp.y;
        EXPECT_NE(*colours.begin(), previous) << "lamp at " << lamp.x << ", " << lamp.y;
        previous = *colours.begin();
        // Inside the middle cell no line runs.
        EXPECT_TRUE(coloursNear(with, lamp.x, lamp.y).empty()) << "lamp at " << lamp.x << ", " << lamp.y;
    }
    // The centre of the view lies in no footprint.
    EXPECT_TRUE(coloursNear(with, 0, 0).empty());

    // Every pixel the view changed is a line's.
    int changed = 0;
    for (int row = 0; row < SIZE; ++row)
        for (int column = 0; column < SIZE; ++column) {
            const unsigned char* p = pixel(with, column, row);
            const unsigned char* q = pixel(without, column, row);
            if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) continue;
            ++changed;
            EXPECT_GE(paletteIndex(with, column, row), 0) << column << ", " << row;
        }
    EXPECT_GT(changed, 8 * 8 * 20);  // eight grids of eight lines, each some 20 pixels or more
}

// The light map as the creation pass left it, one PNG beside the image named
// after it and the channel: the map's edge is the channel's (128 at good
// quality), and its pools lie where the pools lie in the image, the map
// being the channel's view: bright at each lamp, dark between the lamps and
// at the one lamp that is off (top left, so that a map turned upside down or
// mirrored shows).
TEST(LobeviewViews, LightMapIsWrittenBesideTheImageWithItsPoolsWhereTheImageHasThem) {
    const std::string folder = testFolder();
    constexpr int OFF = 6;  // the lamp at -35, 35
    const Result r = runScene(folder, oneChannelScene(OFF), {"--output", folder + "/night.png", "--view", "lightmap"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = folder + "/night-lightmap-down.png";
    ASSERT_TRUE(exists(file)) << r.err;
    EXPECT_NE(r.err.find("lobeview: wrote " + file + " (128x128)"), std::string::npos) << r.err;
    const tdImage map = readImage(file);
    const tdImage image = readImage(folder + "/night.png");
    ASSERT_EQ(map.width, 128);
    ASSERT_EQ(map.height, 128);

    auto mapAt = [&](double x, double y) {
        double column = 0, row = 0;
        toImage(x, y, &column, &row);
        return brightness(map, int(column * 128 / SIZE), int(row * 128 / SIZE));
    };
    auto imageAt = [&](double x, double y) {
        double column = 0, row = 0;
        toImage(x, y, &column, &row);
        return brightness(image, int(column), int(row));
    };
    const double dark = mapAt(0, 0);
    EXPECT_LT(mapAt(LAMPS[OFF].x, LAMPS[OFF].y), dark + 8.0);
    EXPECT_LT(imageAt(LAMPS[OFF].x, LAMPS[OFF].y), imageAt(0, 0) + 3.0);
    for (const Lamp& lamp : LAMPS) {
        if (&lamp == &LAMPS[OFF]) continue;
        EXPECT_GT(mapAt(lamp.x, lamp.y), dark + 40.0) << "lamp at " << lamp.x << ", " << lamp.y;
        EXPECT_GT(imageAt(lamp.x, lamp.y), imageAt(0, 0) + 10.0) << "lamp at " << lamp.x << ", " << lamp.y;
    }
    // Between two lamps of the ring, outside both footprints, the map is as dark as at the centre.
    EXPECT_LT(mapAt(-17.5, -35), dark + 8.0);
    EXPECT_LT(mapAt(35, 17.5), dark + 8.0);
}

// One extra PNG per channel, each channel's own map; with a sequence, one per
// channel and frame, named after each frame's image.
TEST(LobeviewViews, LightMapWritesOnePngPerChannelAndFrame) {
    const std::string folder = testFolder();
    const std::string halves =
        "<Channel name=\"down\"><setDrawArea left=\"0\" right=\"0.5\" bottom=\"0\" top=\"1\"/>"
        "<setFieldOfView h=\"60\" v=\"0\"/><setNearFar near=\"1\" far=\"1000\"/><setScene>world</setScene></Channel>\n"
        "<Channel name=\"side view\"><setDrawArea left=\"0.5\" right=\"1\" bottom=\"0\" top=\"1\"/>"
        "<setFieldOfView h=\"60\" v=\"0\"/><setNearFar near=\"1\" far=\"1000\"/><setScene>world</setScene></Channel>\n"
        "<Observer name=\"side\"><addChannel>side view</addChannel><addAttachment>night</addAttachment>"
        "<setPosition x=\"0\" y=\"-120\" z=\"40\"/><setOrientation h=\"0\" p=\"-20\" r=\"0\"/></Observer>\n";
    const std::string window =
        "<Window name=\"main\"><setSize x=\"640\" y=\"320\"/><addChannel>down</addChannel>"
        "<addChannel>side view</addChannel></Window>\n";
    const Result r = runScene(folder, scene(halves, window),
                              {"--output", folder + "/shots", "--sequence", "--view", "lightmap", "--frames", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* frame : {"0001", "0002"}) {
        ASSERT_TRUE(exists(folder + "/shots/scene_" + std::string(frame) + ".png")) << r.err;
        // A channel's name is made safe for a file name.
        const tdImage down = readImage(folder + "/shots/scene_" + std::string(frame) + "-lightmap-down.png");
        const tdImage side = readImage(folder + "/shots/scene_" + std::string(frame) + "-lightmap-side_view.png");
        EXPECT_EQ(down.width, 128);
        EXPECT_EQ(side.width, 128);
        // Two views of the ground, two different maps.
        EXPECT_NE(down.pixels, side.pixels);
    }
}

// A map that was not built is not written: with the light map off there is
// none; the run still writes its image and says why the map is missing.
TEST(LobeviewViews, NoLightMapImageWhenTheLightMapIsOff) {
    const std::string folder = testFolder();
    const Result r = runScene(folder, oneChannelScene(),
                              {"--output", folder + "/off.png", "--view", "lightmap", "--lightmap", "off"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(folder + "/off.png"));
    EXPECT_FALSE(exists(folder + "/off-lightmap-down.png"));
    EXPECT_NE(r.err.find("channel 'down' of window 'main' has no light map to show"), std::string::npos) << r.err;
}

}  // namespace
