// lobeview --window end to end, on a virtual X server of each test's own:
// what the window shows is read back from the server, keys are pressed with
// xdotool, and the viewer's lines on standard output say when it is ready.
// A scene of known geometry (an eye straight above flat ground, four lamps
// pointing straight down) tells where each pool of light lies. Every wait
// has a generous limit, for a loaded machine and the sanitizer build.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/lobeviewRun.h"
#include "host/render/tdImage.h"
#include "support/XvfbServer.h"
// Xlib's headers last.
#include "support/XClient.h"

using namespace lobeviewtest;

namespace {

constexpr int SIZE = 240;                // the window, square
constexpr double READY_SECONDS = 240.0;  // until the window shows its first frame
constexpr double WAIT_SECONDS = 120.0;   // for anything after that
constexpr double EYE_HEIGHT = 100.0;
constexpr double HALF_FIELD = 30.0;  // degrees, both ways
constexpr double kDegrees = 3.14159265358979323846 / 180.0;

struct Lamp {
    double x, y;
};
const Lamp LAMPS[] = {{-25, -25}, {25, -25}, {25, 25}, {-25, 25}};

// Where a ground point appears in the window of an eye straight above
// (eyeX, eyeY) at height: world +x right, +y up.
void toImage(double x, double y, int* column, int* row, double eyeX = 0.0, double eyeY = 0.0,
             double height = EYE_HEIGHT) {
    const double half = height * std::tan(HALF_FIELD * kDegrees);
    *column = int((0.5 + (x - eyeX) / (2.0 * half)) * SIZE);
    *row = int((0.5 - (y - eyeY) / (2.0 * half)) * SIZE);
}

std::string scene() {
    std::string text =
        "<config>\n<Module name=\"talightlobe\"/>\n"
        "<Scene name=\"world\"><addChild>ground</addChild>";
    for (std::size_t i = 0; i < std::size(LAMPS); ++i) text += "<addChild>lamp_" + std::to_string(i) + "</addChild>";
    text +=
        "</Scene>\n<Terrain name=\"ground\"/>\n"
        "<Window name=\"main\"><setSize x=\"240\" y=\"240\"/><addChannel>down</addChannel></Window>\n"
        "<Channel name=\"down\"><setFieldOfView h=\"60\" v=\"60\"/><setNearFar near=\"1\" far=\"1000\"/>"
        "<setScene>world</setScene></Channel>\n"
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
                      "<LightLobe name=\"lamp_%d\"><setTranslate x=\"%g\" y=\"%g\" z=\"20\"/>"
                      "<setRotate h=\"0\" p=\"-90\" r=\"0\"/><setSpreadAngle>60</setSpreadAngle>"
                      "<setFadeRange>100</setFadeRange><setBrightness>0.6</setBrightness></LightLobe>\n",
                      i++, lamp.x, lamp.y);
        text += lobe;
    }
    return text + "</config>\n";
}

double brightness(const tdImage& image, int column, int row) {
    const unsigned char* p = image.row(row) + std::size_t(column) * 3;
    return (p[0] + p[1] + p[2]) / 3.0;
}

// The mean brightness of the pools' centres, and of the ground between them.
double poolBrightness(const tdImage& image) {
    double sum = 0.0;
    for (const Lamp& lamp : LAMPS) {
        int column = 0, row = 0;
        toImage(lamp.x, lamp.y, &column, &row);
        sum += brightness(image, column, row);
    }
    return sum / double(std::size(LAMPS));
}
double groundBrightness(const tdImage& image) { return brightness(image, SIZE / 2, SIZE / 2); }

double meanBrightness(const tdImage& image) {
    double sum = 0.0;
    for (unsigned char c : image.pixels) sum += c;
    return image.pixels.empty() ? 0.0 : sum / double(image.pixels.size());
}

// The share of pixels of two images of one size within tolerance on every channel.
double shareAlike(const tdImage& a, const tdImage& b, int tolerance) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() || a.pixels.empty())
        return 0.0;
    std::size_t alike = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 3) {
        bool near = true;
        for (int c = 0; c < 3; ++c) near = near && std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) <= tolerance;
        if (near) ++alike;
    }
    return double(alike) / double(a.pixels.size() / 3);
}

tdImage readPng(const std::string& file) {
    tdImage image;
    std::string error;
    EXPECT_TRUE(tdu::readPNG(file.c_str(), image, error)) << file << ": " << error;
    return image;
}

// What a live window's title says: "main - lobeview: F fps, T ms a frame,
// N lobes drawn", then ", paused" while paused.
struct TitleNumbers {
    double fps = -1.0;
    double ms = -1.0;
    int lobes = -1;
};
bool readTitle(const std::string& title, TitleNumbers* numbers) {
    int used = 0;
    if (std::sscanf(title.c_str(), "main - lobeview: %lf fps, %lf ms a frame, %d lobes drawn%n", &numbers->fps,
                    &numbers->ms, &numbers->lobes, &used) != 3)
        return false;
    const std::string rest = title.substr(std::size_t(used));
    return rest.empty() || rest == ", paused";
}

class LobeviewLive : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = testFolder();
        writeText(m_folder + "/scene.xml", scene());
        std::string error;
        ASSERT_TRUE(m_server.start(error)) << error;
        m_x.reset(new XClient(m_server.display()));
        ASSERT_TRUE(m_x->display()) << "the test cannot connect to " << m_server.display();
        ASSERT_TRUE(*TALIGHTLOBE_TEST_XDOTOOL)
            << "xdotool was not found when the build was configured (Debian's xdotool)";
    }
    void TearDown() override {
        m_x.reset();
        m_server.stop();
    }

    // Starts lobeview live on the scene and waits until its window shows a
    // frame; the X window's id, or 0 (with a failure).
    unsigned long startLive(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{m_folder + "/scene.xml", "--window"};
        args.insert(args.end(), more.begin(), more.end());
        EXPECT_TRUE(m_live.start(args, m_folder, {"DISPLAY=" + m_server.display()}));
        const std::string line = m_live.waitForLine("shown: X window 0x", READY_SECONDS);
        EXPECT_FALSE(line.empty()) << "the window was never shown:\n" << m_live.out() << m_live.err();
        if (line.empty()) return 0;
        EXPECT_NE(line.find("window 'main'"), std::string::npos) << line;
        EXPECT_NE(line.find("240x240, on " + m_server.display()), std::string::npos) << line;
        return std::strtoul(line.c_str() + line.find("0x"), nullptr, 16);
    }

    // Presses keys in the window with xdotool (names as xdotool knows them).
    // A key that ends the run may leave xdotool sending its release to a
    // window that is gone, which it reports as a failure.
    void press(unsigned long window, const std::vector<std::string>& keys, bool endsTheRun = false) {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", window);
        std::vector<std::string> args{TALIGHTLOBE_TEST_XDOTOOL, "key", "--window", id};
        args.insert(args.end(), keys.begin(), keys.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const std::string display = m_server.display();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::setenv("DISPLAY", display.c_str(), 1);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        std::string named;
        for (const std::string& key : keys) named += " " + key;
        if (!endsTheRun) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "xdotool failed on" << named;
        }
    }

    // Waits until what the window shows satisfies the test; the last image
    // read (the one that did, or the last one before the time ran out).
    template <typename Test>
    tdImage waitForImage(unsigned long window, Test test, bool* met) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(WAIT_SECONDS);
        tdImage image;
        *met = false;
        do {
            image = m_x->image(window);
            if (image.width == SIZE && image.height == SIZE && test(image)) {
                *met = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < end);
        return image;
    }

    // The title once it is one of the viewer's and ends with ending (empty
    // when it never does); its numbers in *numbers.
    std::string waitForTitle(unsigned long window, const std::string& ending, TitleNumbers* numbers = nullptr) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(WAIT_SECONDS);
        std::string title;
        do {
            title = m_x->title(window);
            TitleNumbers read;
            if (readTitle(title, &read) && title.size() >= ending.size() &&
                title.compare(title.size() - ending.size(), ending.size(), ending) == 0) {
                if (numbers) *numbers = read;
                return title;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < end);
        ADD_FAILURE() << "the title is still '" << title << "'";
        return std::string();
    }

    void save(const tdImage& image, const char* name) {
        std::string error;
        tdu::writePNG((m_folder + "/" + name + ".png").c_str(), image, error);
    }

    std::string m_folder;
    XvfbServer m_server;
    std::unique_ptr<XClient> m_x;
    Process m_live;
};

// The window shows the scene as a headless run renders it, pools lit; L
// switches every lobe off (the pools go as dark as the ground between them)
// and on again (the picture comes back); the title shows the frames per
// second, the time a frame takes and the lobes drawn; Escape ends the run
// with status 0 and the statistics table.
TEST_F(LobeviewLive, ShowsTheLitSceneAndLSwitchesTheBeamsOffAndOn) {
    const Result headless = run({m_folder + "/scene.xml", "--frames", "3", "-o", m_folder + "/headless.png"}, m_folder);
    ASSERT_EQ(headless.status, 0) << headless.err;
    const tdImage reference = readPng(m_folder + "/headless.png");
    ASSERT_GT(poolBrightness(reference), groundBrightness(reference) + 40.0) << "the scene's pools are not lit";

    const unsigned long window = startLive();
    ASSERT_NE(window, 0u);
    bool met = false;
    tdImage lit = waitForImage(
        window, [&](const tdImage& i) { return shareAlike(i, reference, 6) > 0.99; }, &met);
    EXPECT_TRUE(met) << "the window does not show what a headless run renders";
    if (!met) save(lit, "window-lit");
    TitleNumbers numbers;
    EXPECT_FALSE(waitForTitle(window, ", 4 lobes drawn", &numbers).empty());
    EXPECT_GT(numbers.fps, 0.0);
    EXPECT_GT(numbers.ms, 0.0);

    press(window, {"l"});
    EXPECT_FALSE(m_live.waitForLine("lobes off", WAIT_SECONDS).empty()) << m_live.out();
    const tdImage dark = waitForImage(
        window, [&](const tdImage& i) { return poolBrightness(i) < groundBrightness(i) + 6.0; }, &met);
    EXPECT_TRUE(met) << "the pools stay lit: " << poolBrightness(dark) << " over ground " << groundBrightness(dark);
    if (!met) save(dark, "window-off");
    EXPECT_NEAR(groundBrightness(dark), groundBrightness(reference), 6.0) << "the ground between the pools changed";
    EXPECT_FALSE(waitForTitle(window, ", 0 lobes drawn").empty());

    press(window, {"l"});
    EXPECT_FALSE(m_live.waitForLine("lobes on", WAIT_SECONDS).empty()) << m_live.out();
    lit = waitForImage(
        window, [&](const tdImage& i) { return shareAlike(i, reference, 6) > 0.99; }, &met);
    EXPECT_TRUE(met) << "the pools did not come back";
    if (!met) save(lit, "window-on-again");

    press(window, {"Escape"}, true);
    const Result r = m_live.wait(WAIT_SECONDS);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("lobeview: Escape: the run ends"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("STATISTIC_LOBES_DRAWN"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frame time"), std::string::npos) << r.out;
}

// The window manager's close button ends the run with status 0, like Escape.
TEST_F(LobeviewLive, ClosingTheWindowEndsTheRun) {
    const unsigned long window = startLive();
    ASSERT_NE(window, 0u);
    m_x->askToClose(window);
    const Result r = m_live.wait(WAIT_SECONDS);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("lobeview: window 'main' closed: the run ends"), std::string::npos) << r.out;
}

// --frames bounds a live run: it ends by itself after that many frames.
TEST_F(LobeviewLive, FramesBoundTheRun) {
    const unsigned long window = startLive({"--frames", "20"});
    ASSERT_NE(window, 0u);
    const Result r = m_live.wait(WAIT_SECONDS);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t row = r.out.find("  frame time ");
    ASSERT_NE(row, std::string::npos) << r.out;
    int frames = 0;
    EXPECT_EQ(std::sscanf(r.out.c_str() + row, "  frame time %d", &frames), 1);
    EXPECT_EQ(frames, 20) << r.out;
}

// M takes the light map away (no night darkening: the whole picture
// brightens) and gives it back; V shows the light map in the channel's
// lower-left corner on a white frame, then the footprints as lines of their
// colours; the arrows and Page Up move the free observer, which the picture
// follows; T and Shift-T step the time of day; P pauses.
TEST_F(LobeviewLive, KeysChangeTheLightMapTheViewsTheTimeAndTheFreeObserver) {
    const unsigned long window = startLive();
    ASSERT_NE(window, 0u);
    bool met = false;
    const tdImage night = waitForImage(
        window, [&](const tdImage& i) { return poolBrightness(i) > groundBrightness(i) + 40.0; }, &met);
    ASSERT_TRUE(met) << "the pools never lit";

    press(window, {"m"});
    EXPECT_FALSE(m_live.waitForLine("light map off", WAIT_SECONDS).empty()) << m_live.out();
    tdImage image = waitForImage(
        window, [&](const tdImage& i) { return meanBrightness(i) > meanBrightness(night) + 20.0; }, &met);
    EXPECT_TRUE(met) << "without the light map the picture stays dark: " << meanBrightness(image);
    press(window, {"m"});
    EXPECT_FALSE(m_live.waitForLine("light map on", WAIT_SECONDS).empty()) << m_live.out();

    // The map's frame: the pixel just outside the square's lower-left corner.
    press(window, {"v"});
    EXPECT_FALSE(m_live.waitForLine("view lightmap", WAIT_SECONDS).empty()) << m_live.out();
    image = waitForImage(
        window,
        [&](const tdImage& i) { return brightness(i, 3, SIZE - 4) == 255.0 && brightness(i, 2, SIZE - 3) < 255.0; },
        &met);
    EXPECT_TRUE(met) << "no light map in the lower-left corner";
    if (!met) save(image, "window-lightmap");

    // The footprints: the first lobe's lines are magenta, the second's cyan.
    press(window, {"v"});
    EXPECT_FALSE(m_live.waitForLine("view footprints", WAIT_SECONDS).empty()) << m_live.out();
    auto count = [](const tdImage& i, int r, int g, int b) {
        int n = 0;
        for (std::size_t p = 0; p < i.pixels.size(); p += 3)
            if (i.pixels[p] == r && i.pixels[p + 1] == g && i.pixels[p + 2] == b) ++n;
        return n;
    };
    image = waitForImage(
        window, [&](const tdImage& i) { return count(i, 255, 0, 255) > 40 && count(i, 0, 255, 255) > 40; }, &met);
    EXPECT_TRUE(met) << "no footprints drawn";
    if (!met) save(image, "window-footprints");
    EXPECT_FALSE(brightness(image, 3, SIZE - 4) == 255.0 && brightness(image, 2, SIZE - 3) < 255.0)
        << "the light map is still shown";
    press(window, {"v", "v"});
    EXPECT_FALSE(m_live.waitForLine("view none", WAIT_SECONDS).empty()) << m_live.out();

    // Heading 0 looks along +y: Up moves the eye 2 m north; Shift ten times.
    press(window, {"Up"});
    EXPECT_FALSE(m_live.waitForLine("observer 'eye' at (0.0, 2.0, 100.0), heading 0", WAIT_SECONDS).empty())
        << m_live.out();
    press(window, {"shift+Up", "Page_Up"});
    EXPECT_FALSE(m_live.waitForLine("observer 'eye' at (0.0, 22.0, 101.0), heading 0", WAIT_SECONDS).empty())
        << m_live.out();
    // 22 m north the southern pools sit lower in the picture, the northern
    // ones out of it at the top.
    image = waitForImage(
        window,
        [&](const tdImage& i) {
            int column = 0, row = 0;
            toImage(LAMPS[0].x, LAMPS[0].y, &column, &row, 0.0, 22.0, 101.0);
            return brightness(i, column, row) > groundBrightness(night) + 40.0;
        },
        &met);
    EXPECT_TRUE(met) << "the picture did not follow the observer";
    if (!met) save(image, "window-moved");
    press(window, {"Left", "Page_Down", "Down"});
    EXPECT_FALSE(m_live.waitForLine("observer 'eye' at (0.0, 22.0, 101.0), heading 5", WAIT_SECONDS).empty())
        << m_live.out();
    EXPECT_FALSE(m_live.waitForLine("observer 'eye' at (0.0, 22.0, 100.0), heading 5", WAIT_SECONDS).empty())
        << m_live.out();
    EXPECT_FALSE(m_live.waitForLine("observer 'eye' at (0.2, 20.0, 100.0), heading 5", WAIT_SECONDS).empty())
        << m_live.out();

    press(window, {"t", "t", "shift+t", "q", "p"});
    EXPECT_FALSE(m_live.waitForLine("time of day 23:30", WAIT_SECONDS).empty()) << m_live.out();
    EXPECT_FALSE(m_live.waitForLine("time of day 00:00", WAIT_SECONDS).empty()) << m_live.out();
    EXPECT_FALSE(m_live.waitForLine("time of day 23:30", WAIT_SECONDS).empty()) << m_live.out();
    EXPECT_FALSE(m_live.waitForLine("quality good", WAIT_SECONDS).empty()) << m_live.out();
    EXPECT_FALSE(m_live.waitForLine("paused", WAIT_SECONDS).empty()) << m_live.out();
    EXPECT_FALSE(waitForTitle(window, ", paused").empty());

    press(window, {"Escape"}, true);
    EXPECT_EQ(m_live.wait(WAIT_SECONDS).status, 0);
}

// Without an X display a live run ends at once with status 1 and says what
// --window needs and which variable names the display; nothing is shown.
TEST(LobeviewLiveWithoutDisplay, SaysWhatWindowNeedsAndEndsWithStatusOne) {
    struct Case {
        const char* name;
        const char* environment;  // for the run: "DISPLAY" unsets it
        const char* reason;
    };
    const Case cases[] = {
        {"unset", "DISPLAY", "DISPLAY is not set"},
        // No server listens there: the display's socket does not exist.
        {"no server", "DISPLAY=:31999", "cannot open the X display ':31999' that DISPLAY names"},
    };
    ASSERT_FALSE(exists("/tmp/.X11-unix/X31999")) << "an X server runs on :31999";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = testFolder();
        writeText(folder + "/scene.xml", scene());
        Process live;
        ASSERT_TRUE(live.start({folder + "/scene.xml", "--window"}, folder, {c.environment}));
        const Result r = live.wait(WAIT_SECONDS);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("lobeview: --window needs an X display"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("set DISPLAY to a running X server"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
