// The viewer as an image generator on a DIS exercise, end to end: a peer we
// did not write (the open-dis package under Node.js, tests/dis/sendPdus.js)
// sends Entity State PDUs over the loopback while lobeview renders
// examples/dis_drive.xml. The pictures show the car where the PDUs put it,
// its beams only while its head-lights bit is set; one process per channel
// draws what one process draws of both; bad datagrams are counted and
// dropped; the options say clearly what is wrong with them.
//
// The peer broadcasts on the loopback (127.255.255.255), so that every
// lobeview bound there hears every PDU, as the machines of a cluster hear
// the simulation network. The test holds the port with a socket of its own
// (the port is shared), and starts lobeview only once that socket has heard
// the peer: the entities are on the air from lobeview's first frame.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "apps/lobeviewRun.h"
#include "host/app/taCoordConverter.h"
#include "host/render/tdImage.h"

using namespace lobeviewtest;

namespace {

const std::string kPeerScript = std::string(TALIGHTLOBE_TEST_SOURCE_DIR) + "/tests/dis/sendPdus.js";
const std::string kPeerPackage =
    std::string(TALIGHTLOBE_TEST_SOURCE_DIR) + "/tests/dis/node_modules/open-dis/package.json";
const char* const kBroadcast = "127.255.255.255";
// Generous: a loaded machine may take long to start Node.js or a frame.
constexpr int kPeerReadySeconds = 60;
constexpr int kRunSeconds = 300;

// The top channel of dis_drive.xml: 150 m above the origin, 50 degrees wide.
constexpr double kTopHeight = 150.0;
constexpr double kTopFieldOfView = 50.0;

bool peerInstalled() {
    struct stat info;
    return ::stat(kPeerPackage.c_str(), &info) == 0;
}

#define REQUIRE_PEER()                                                                                     \
    do {                                                                                                   \
        if (!peerInstalled())                                                                              \
            GTEST_SKIP() << "the open-dis package is not installed (tests/dis/node_modules): run 'npm ci " \
                            "--ignore-scripts' in tests/dis (./setup.sh --test does)";                     \
        ASSERT_EQ(::access(TALIGHTLOBE_TEST_NODE, X_OK), 0)                                                \
            << "Node.js was not found when the build was configured; ./setup.sh --test installs it";       \
    } while (0)

// A child process with its output in files; killed if still running when
// the holder goes.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool start(const std::vector<std::string>& args, const std::string& folder, const std::string& name) {
        m_out = folder + "/" + name + ".out.txt";
        m_err = folder + "/" + name + ".err.txt";
        std::vector<std::string> copies(args);
        std::vector<char*> argv;
        for (std::string& a : copies) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) _exit(127);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        return m_pid > 0;
    }
    // Waits for the exit; the status, or -1 (killed) after timeoutSeconds.
    int wait(int timeoutSeconds) {
        if (m_pid <= 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                m_pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void signal(int number) {
        if (m_pid > 0) ::kill(m_pid, number);
    }
    std::string out() const { return readText(m_out); }
    std::string err() const { return readText(m_err); }

private:
    pid_t m_pid = -1;
    std::string m_out, m_err;
};

// A UDP socket on the loopback's broadcast address that shares its port:
// it picks the port for the test and hears the peer as lobeview will.
class Listener {
public:
    Listener() {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in where = {};
        where.sin_family = AF_INET;
        ::inet_pton(AF_INET, kBroadcast, &where.sin_addr);
        if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0) return;
        socklen_t size = sizeof(where);
        if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&where), &size) == 0) m_port = ntohs(where.sin_port);
    }
    ~Listener() { ::close(m_socket); }
    int getPort() const { return m_port; }
    // True once a datagram has arrived (within the seconds given).
    bool heard(int seconds) {
        pollfd p = {m_socket, POLLIN, 0};
        if (::poll(&p, 1, seconds * 1000) != 1) return false;
        char buffer[16];
        return ::recv(m_socket, buffer, sizeof(buffer), 0) >= 0;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

// An entity as the test places it, in the scene's frame of dis_drive.xml
// (origin latitude 0, longitude 0, height 0).
struct Car {
    int entity;
    tbVec3<double> position;
    double heading;  // degrees, counter-clockwise from north
    bool lights;
};

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof(text), "%.17g", v);
    return text;
}
std::string vec(const tbVec3<double>& v) { return "[" + number(v[0]) + "," + number(v[1]) + "," + number(v[2]) + "]"; }

// The PDU of a land platform (kind 1, domain 1), static, as the peer's plan
// wants it.
std::string carJson(const Car& car, int exercise) {
    tbRefPtr<taCoordConverter> local = new taCoordConverter;
    const tbVec3<double> location = local->databaseToGeocentric(car.position);
    const tbVec3<double> orientation = local->databaseOrientationToGeocentric({car.heading, 0.0, 0.0});
    return "{\"type\":\"entityState\",\"exercise\":" + std::to_string(exercise) + ",\"id\":[1,2," +
           std::to_string(car.entity) +
           "],\"force\":1,\"entityType\":[1,1,225,1,1,0,0],\"alternativeType\":[0,0,0,0,0,0,0],"
           "\"velocity\":[0,0,0],\"location\":" +
           vec(location) + ",\"orientation\":" + vec(orientation) +
           ",\"appearance\":" + std::to_string(car.lights ? 1 << 12 : 0) +
           ",\"deadReckoning\":1,\"acceleration\":[0,0,0],\"angularVelocity\":[0,0,0],\"marking\":\"CAR " +
           std::to_string(car.entity) + "\",\"capabilities\":0}";
}

// The peer, broadcasting the PDUs 20 times a second until it is stopped.
class Peer {
public:
    bool start(int port, int version, const std::vector<std::string>& pdus, const std::string& folder) {
        std::string plan = "{\"version\":" + std::to_string(version) + ",\"address\":\"" + kBroadcast +
                           "\",\"repeatHz\":20,\"seconds\":600,\"pdus\":[";
        for (std::size_t i = 0; i < pdus.size(); ++i) plan += (i ? "," : "") + pdus[i];
        plan += "]}";
        return m_process.start({TALIGHTLOBE_TEST_NODE, kPeerScript, std::to_string(port), plan}, folder, "peer");
    }
    ~Peer() {
        m_process.signal(SIGTERM);
        m_process.wait(30);
    }
    std::string err() const { return m_process.err(); }

private:
    Process m_process;
};

tdImage readImage(const std::string& file) {
    tdImage image;
    std::string error;
    EXPECT_TRUE(tdu::readPNG(file.c_str(), image, error)) << file << ": " << error;
    return image;
}

// A part of an image: columns [x0, x1), rows [y0, y1).
tdImage crop(const tdImage& image, int x0, int x1, int y0, int y1) {
    tdImage part;
    part.width = x1 - x0;
    part.height = y1 - y0;
    part.channels = image.channels;
    for (int y = y0; y < y1; ++y) {
        const unsigned char* row = image.row(y) + std::size_t(x0) * std::size_t(image.channels);
        part.pixels.insert(part.pixels.end(), row, row + std::size_t(part.width) * std::size_t(image.channels));
    }
    return part;
}

// Mean of r, g, b over the ground rectangle east in [e0, e1], north in
// [n0, n1] (metres) as the top channel (an image of its own) sees it.
double topBrightness(const tdImage& top, double e0, double e1, double n0, double n1) {
    const double metresPerPixel = 2.0 * kTopHeight * std::tan(kTopFieldOfView * 0.5 * M_PI / 180.0) / top.width;
    const int x0 = std::max(0, int(top.width / 2.0 + e0 / metresPerPixel));
    const int x1 = std::min(top.width, int(top.width / 2.0 + e1 / metresPerPixel));
    const int y0 = std::max(0, int(top.height / 2.0 - n1 / metresPerPixel));
    const int y1 = std::min(top.height, int(top.height / 2.0 - n0 / metresPerPixel));
    double sum = 0.0;
    long count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* px = top.row(y) + std::size_t(x) * std::size_t(top.channels);
            sum += (px[0] + px[1] + px[2]) / 3.0;
            ++count;
        }
    EXPECT_GT(count, 0) << "the rectangle is outside the image";
    return count ? sum / double(count) : 0.0;
}

// Pixels that glow red, as the self-lit tail lamps do.
long redPixels(const tdImage& image) {
    long n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* px = image.row(y) + std::size_t(x) * std::size_t(image.channels);
            if (px[0] > 120 && px[1] < 60 && px[2] < 60) ++n;
        }
    return n;
}

// The per-pixel comparison of two renderings of one channel.
struct Difference {
    double mean = 255.0;  // mean absolute difference over every channel value
    double far = 1.0;     // fraction of values more than 24 apart
};
Difference compare(const tdImage& a, const tdImage& b) {
    Difference d;
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return d;
    double sum = 0.0;
    long far = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const int diff = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        sum += diff;
        far += diff > 24;
    }
    d.mean = sum / double(a.pixels.size());
    d.far = double(far) / double(a.pixels.size());
    return d;
}

// The samples column of a row of the statistics table, or -1.
long statisticSamples(const std::string& table, const std::string& name) {
    const std::size_t at = table.find("  " + name + " ");
    if (at == std::string::npos) return -1;
    long samples = -1;
    if (std::sscanf(table.c_str() + at + 2 + name.size(), "%ld", &samples) != 1) return -1;
    return samples;
}

// lobeview on dis_drive.xml, listening where the peer broadcasts: 40 frames
// at 20 a second, so that each run lasts at least 2 s of real time, however
// fast the machine, with the peer's PDUs arriving 20 times a second.
std::vector<std::string> viewerArgs(int port, const std::string& output, std::vector<std::string> extra) {
    std::vector<std::string> args = {TALIGHTLOBE_TEST_LOBEVIEW,
                                     example("dis_drive.xml"),
                                     "--dis",
                                     std::to_string(port),
                                     "--dis-address",
                                     kBroadcast,
                                     "--frames",
                                     "40",
                                     "--frame-time",
                                     "0.05",
                                     "--output",
                                     output,
                                     "--progress",
                                     "none"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Runs lobeview once while the peer sends the PDUs; returns its image.
tdImage renderExercise(const std::vector<std::string>& pdus, const std::string& folder, const std::string& name,
                       std::vector<std::string> extra, std::string* table = nullptr) {
    Listener listener;
    EXPECT_GT(listener.getPort(), 0) << "no port on " << kBroadcast;
    Peer peer;
    EXPECT_TRUE(peer.start(listener.getPort(), 7, pdus, folder));
    EXPECT_TRUE(listener.heard(kPeerReadySeconds)) << "the peer sent nothing: " << peer.err();
    Process viewer;
    const std::string output = folder + "/" + name + ".png";
    EXPECT_TRUE(viewer.start(viewerArgs(listener.getPort(), output, extra), folder, name));
    EXPECT_EQ(viewer.wait(kRunSeconds), 0) << viewer.err();
    EXPECT_NE(viewer.err().find("listening for DIS on 127.255.255.255:" + std::to_string(listener.getPort())),
              std::string::npos)
        << viewer.err();
    if (table) *table = viewer.out();
    return readImage(output);
}

// Two cars: one 20 m west and 15 m south of the origin facing east (seen
// from above only), one 5 m north of the origin facing north (seen from the
// north eye too, 25 m ahead of it).
const Car kEastbound = {1, {-20.0, -15.0, 0.1}, -90.0, true};
const Car kNorthbound = {2, {0.0, 5.0, 0.1}, 0.0, true};

TEST(LobeviewDis, ThePictureShowsTheCarsWhereThePdusPutThemBeamsOnlyWithTheirHeadLights) {
    REQUIRE_PEER();
    const std::string folder = testFolder();
    Car east = kEastbound, north = kNorthbound;
    std::string table;
    const tdImage lit =
        renderExercise({carJson(east, 1), carJson(north, 1)}, folder, "lit", {"--size", "960x360"}, &table);
    ASSERT_EQ(lit.width, 960);
    EXPECT_EQ(statisticSamples(table, "entities entered"), 2) << table;
    east.lights = north.lights = false;
    const tdImage dark = renderExercise({carJson(east, 1), carJson(north, 1)}, folder, "dark", {"--size", "960x360"});
    ASSERT_EQ(dark.width, 960);

    const tdImage litTop = crop(lit, 0, 480, 0, 360), darkTop = crop(dark, 0, 480, 0, 360);
    const tdImage litNorth = crop(lit, 480, 960, 0, 360), darkNorth = crop(dark, 480, 960, 0, 360);
    // From above: the eastbound car's pool lies east of it and not west, the
    // northbound one's north of it; with the lights off the ground is dark.
    const double eastAhead = topBrightness(litTop, -12.0, 10.0, -17.0, -13.0);
    const double eastBehind = topBrightness(litTop, -45.0, -28.0, -17.0, -13.0);
    const double eastAheadDark = topBrightness(darkTop, -12.0, 10.0, -17.0, -13.0);
    const double northAhead = topBrightness(litTop, -2.0, 2.0, 14.0, 40.0);
    const double northAheadDark = topBrightness(darkTop, -2.0, 2.0, 14.0, 40.0);
    const double beside = topBrightness(litTop, 20.0, 40.0, 10.0, 40.0);
    // (The moonlit grass around is about 14: a pool is at least twice that and
    // 20 levels above it.)
    EXPECT_GT(eastAhead, std::max(2.0 * eastBehind, eastBehind + 20.0))
        << "ahead " << eastAhead << ", behind " << eastBehind;
    EXPECT_GT(northAhead, std::max(2.0 * beside, beside + 20.0)) << "ahead " << northAhead << ", beside " << beside;
    EXPECT_LT(eastAheadDark, eastBehind + 4.0) << "no beam without the head lights";
    EXPECT_LT(northAheadDark, beside + 4.0) << "no beam without the head lights";

    // From behind: the northbound car's tail lamps glow in both pictures (the
    // car is there), the ground around and beyond it is lit only with its lights on.
    EXPECT_GT(redPixels(litNorth), 4);
    EXPECT_GT(redPixels(darkNorth), 4);
    auto aroundTheCar = [](const tdImage& image) {
        // Around the car in the north view, 25 m ahead: the middle of the
        // picture, where its pool shows beside and beyond it.
        double sum = 0.0;
        long count = 0;
        for (int y = int(image.height * 0.46); y < int(image.height * 0.52); ++y)
            for (int x = int(image.width * 0.42); x < int(image.width * 0.58); ++x) {
                const unsigned char* px = image.row(y) + std::size_t(x) * std::size_t(image.channels);
                sum += (px[0] + px[1] + px[2]) / 3.0;
                ++count;
            }
        return sum / double(count);
    };
    EXPECT_GT(aroundTheCar(litNorth), aroundTheCar(darkNorth) + 15.0)
        << "lit " << aroundTheCar(litNorth) << ", dark " << aroundTheCar(darkNorth);

    // No light clips: the pools stay below white.
    long white = 0;
    for (unsigned char v : lit.pixels) white += v == 255;
    EXPECT_LT(double(white), 0.01 * double(lit.pixels.size()));
}

TEST(LobeviewDis, OneProcessPerChannelDrawsWhatOneProcessDrawsOfBoth) {
    REQUIRE_PEER();
    const std::string folder = testFolder();
    Listener listener;
    ASSERT_GT(listener.getPort(), 0);
    Peer peer;
    ASSERT_TRUE(peer.start(listener.getPort(), 6, {carJson(kEastbound, 4), carJson(kNorthbound, 4)}, folder));
    ASSERT_TRUE(listener.heard(kPeerReadySeconds)) << "the peer sent nothing: " << peer.err();

    // The cluster of two and the single process run at once, on one exercise.
    const std::vector<std::string> exercise = {"--dis-exercise", "4"};
    auto with = [&](std::vector<std::string> a) {
        a.insert(a.end(), exercise.begin(), exercise.end());
        return a;
    };
    // As configured: a window of 1280 x 480 and its two halves; --size with
    // --channel is the channel's own size.
    Process both, top, north;
    ASSERT_TRUE(both.start(viewerArgs(listener.getPort(), folder + "/both.png", with({})), folder, "both"));
    ASSERT_TRUE(
        top.start(viewerArgs(listener.getPort(), folder + "/top.png", with({"--channel", "top", "--size", "640x480"})),
                  folder, "top"));
    ASSERT_TRUE(north.start(viewerArgs(listener.getPort(), folder + "/north.png", with({"--channel", "north"})), folder,
                            "north"));
    ASSERT_EQ(both.wait(kRunSeconds), 0) << both.err();
    ASSERT_EQ(top.wait(kRunSeconds), 0) << top.err();
    ASSERT_EQ(north.wait(kRunSeconds), 0) << north.err();

    const tdImage whole = readImage(folder + "/both.png");
    const tdImage topImage = readImage(folder + "/top.png");
    const tdImage northImage = readImage(folder + "/north.png");
    ASSERT_EQ(whole.width, 1280);
    ASSERT_EQ(whole.height, 480);
    ASSERT_EQ(topImage.width, 640);
    ASSERT_EQ(topImage.height, 480);
    // Without --size the channel keeps the size it has in the window.
    ASSERT_EQ(northImage.width, 640);
    ASSERT_EQ(northImage.height, 480);

    const Difference dTop = compare(topImage, crop(whole, 0, 640, 0, 480));
    EXPECT_LT(dTop.mean, 1.0);
    EXPECT_LT(dTop.far, 0.002);
    const Difference dNorth = compare(northImage, crop(whole, 640, 1280, 0, 480));
    EXPECT_LT(dNorth.mean, 1.0);
    EXPECT_LT(dNorth.far, 0.002);
    // And there is something to compare: the beams of both cars.
    EXPECT_GT(topBrightness(topImage, -12.0, 10.0, -17.0, -13.0), 30.0);
    EXPECT_GT(redPixels(northImage), 4);
}

TEST(LobeviewDis, BadDatagramsAreCountedInTheTableAndDropped) {
    REQUIRE_PEER();
    const std::string folder = testFolder();
    // Between two good PDUs of each round: text, a PDU cut short, one of
    // protocol version 3 and one whose length field lies.
    const std::vector<std::string> bad = {
        R"({"type":"raw","hex":"68656c6c6f2c20776f726c64"})",
        R"({"type":"raw","hex":"070101010000000000900000000100020003"})",
        R"({"type":"raw","hex":"03010101000000000090000000010002000300000000000000000000"})",
        R"({"type":"raw","hex":"0701010100000000ffff0000"})"};
    std::vector<std::string> pdus = {carJson(kNorthbound, 1)};
    pdus.insert(pdus.end(), bad.begin(), bad.end());
    pdus.push_back(carJson(kEastbound, 1));
    std::string table;
    const tdImage image = renderExercise(pdus, folder, "bad", {"--size", "640x240"}, &table);
    const long datagrams = statisticSamples(table, "datagrams");
    const long badDatagrams = statisticSamples(table, "bad datagrams");
    const long applied = statisticSamples(table, "pdus applied");
    EXPECT_GE(badDatagrams, 4) << table;
    // Four bad ones for every two good ones (a round may be cut at either end).
    EXPECT_NEAR(double(badDatagrams), 2.0 * double(applied), 4.0) << table;
    EXPECT_EQ(datagrams, applied + badDatagrams) << table;
    EXPECT_GT(applied, 0) << table;
    EXPECT_EQ(statisticSamples(table, "entities entered"), 2) << table;
    // The good PDUs still place the cars.
    EXPECT_GT(topBrightness(crop(image, 0, 320, 0, 240), -12.0, 10.0, -17.0, -13.0), 30.0);
}

// ---- options -------------------------------------------------------------------

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const OptionCase& c) { return out << c.name; }

class LobeviewDisOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(LobeviewDisOptions, AFaultIsNamedAndTheRunStops) {
    const OptionCase& c = GetParam();
    const std::string folder = testFolder();
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
        if (a.size() > 4 && a.compare(a.size() - 4, 4, ".xml") == 0) a = example(a);
    const Result r = run(args, folder, kRunSeconds);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(exists(folder + "/out")) << "no image for a run that stopped";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LobeviewDisOptions,
    ::testing::Values(
        OptionCase{
            "PortOutOfRange", {"dis_drive.xml", "--dis", "65536"}, 2, "--dis 65536 is out of range (0 to 65535)"},
        OptionCase{"PortNotANumber", {"dis_drive.xml", "--dis", "http"}, 2, "--dis wants a UDP port from 0 to 65535"},
        OptionCase{"AddressNotIPv4",
                   {"dis_drive.xml", "--dis", "0", "--dis-address", "localhost"},
                   2,
                   "--dis-address wants an IPv4 address such as 127.0.0.1 or 0.0.0.0, not 'localhost'"},
        OptionCase{
            "AddressBadQuad", {"dis_drive.xml", "--dis", "0", "--dis-address", "127.0.0.300"}, 2, "not '127.0.0.300'"},
        OptionCase{"ExerciseOutOfRange",
                   {"dis_drive.xml", "--dis", "0", "--dis-exercise", "256"},
                   2,
                   "--dis-exercise 256 is out of range (1 to 255)"},
        OptionCase{
            "AddressWithoutDis", {"dis_drive.xml", "--dis-address", "127.0.0.1"}, 2, "--dis-address needs --dis PORT"},
        OptionCase{
            "ExerciseWithoutDis", {"dis_drive.xml", "--dis-exercise", "3"}, 2, "--dis-exercise needs --dis PORT"},
        OptionCase{"UnknownChannel",
                   {"dis_drive.xml", "--channel", "left"},
                   2,
                   "--channel 'left' is not a channel of the configuration; its channels: top, north"},
        OptionCase{"EmptyChannel", {"dis_drive.xml", "--channel="}, 2, "--channel wants the name of a channel"},
        OptionCase{"NoExerciseInTheConfiguration",
                   {"night_drive.xml", "--dis", "0"},
                   1,
                   "--dis needs a DisExercise in the configuration"},
        OptionCase{"AddressNotOfThisMachine",
                   {"dis_drive.xml", "--dis", "0", "--dis-address", "192.0.2.1"},
                   1,
                   "cannot listen for DIS on 192.0.2.1:0: the address is not one of this machine's"}),
    [](const ::testing::TestParamInfo<OptionCase>& i) { return std::string(i.param.name); });

TEST(LobeviewDis, APortThatIsTakenIsSaidClearly) {
    const std::string folder = testFolder();
    // A socket that does not share its port.
    const int taken = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in where = {};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&where), sizeof(where)), 0);
    socklen_t size = sizeof(where);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&where), &size), 0);
    const std::string port = std::to_string(ntohs(where.sin_port));
    const Result r = run({example("dis_drive.xml"), "--dis", port}, folder, kRunSeconds);
    ::close(taken);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot listen for DIS on 127.0.0.1:" + port +
                         ": the port is in use by a program that does not share it"),
              std::string::npos)
        << r.err;
}

TEST(LobeviewDis, PortZeroListensOnAFreePortAndSaysWhich) {
    const std::string folder = testFolder();
    const Result r = run({example("dis_drive.xml"), "--dis", "0", "--frames", "1", "--size", "320x180", "--output",
                          folder + "/one.png", "--progress", "none"},
                         folder, kRunSeconds);
    EXPECT_EQ(r.status, 0) << r.err;
    int port = 0;
    const std::size_t at = r.err.find("listening for DIS on 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(std::sscanf(r.err.c_str() + at + 31, "%d", &port), 1);
    EXPECT_GT(port, 0);
    EXPECT_NE(r.err.find(", every exercise"), std::string::npos) << r.err;
    EXPECT_TRUE(exists(folder + "/one.png"));
    // The exercise's rows in the table, with nothing heard.
    EXPECT_EQ(statisticSamples(r.out, "datagrams"), 0) << r.out;
    EXPECT_EQ(statisticSamples(r.out, "bad datagrams"), 0) << r.out;
}

TEST(LobeviewDis, AnInterruptEndsAnOpenEndedRunWithItsImages) {
    const std::string folder = testFolder();
    Process viewer;
    ASSERT_TRUE(viewer.start({TALIGHTLOBE_TEST_LOBEVIEW, example("dis_drive.xml"), "--dis", "0", "--size", "320x120",
                              "--output", folder + "/last.png", "--progress", "none"},
                             folder, "viewer"));
    // Runs until told: the line that says where it listens comes first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds);
    while (viewer.err().find("listening for DIS") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    viewer.signal(SIGINT);
    EXPECT_EQ(viewer.wait(kRunSeconds), 0) << viewer.err();
    EXPECT_TRUE(exists(folder + "/last.png")) << viewer.err();
    EXPECT_NE(viewer.out().find("frame time"), std::string::npos) << "the table is printed";
}

TEST(LobeviewDis, HelpNamesTheImageGeneratorsOptions) {
    const std::string folder = testFolder();
    const Result r = run({"--help"}, folder);
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--channel NAME", "--dis PORT", "--dis-address ADDR", "--dis-exercise N"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace
