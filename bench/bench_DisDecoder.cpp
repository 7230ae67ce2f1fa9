// DIS decoding and the receiver's frame: PDUs per second per core, and the
// cost of one 60 Hz frame of an exercise of 1,000 entities that each send 20
// Entity State PDUs a second (about 333 PDUs a frame), dead-reckoned and
// placed in the local frame every frame; then the same frame through the
// scene: every entity a copy of a car model under a culled scene, moved and
// its lights switched, up to the frame's sync point.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "host/app/taCoordConverter.h"
#include "host/app/taDisExercise.h"
#include "host/app/taScene.h"
#include "host/app/taTransform.h"
#include "host/base/tbNotify.h"
#include "host/net/tnDisReceiver.h"
#include "host/scene/tgBox.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgCloneGraph.h"
#include "tests/support/DisPduWriter.h"

namespace {

constexpr int kEntities = 1000;
constexpr int kPdusPerFrame = kEntities * 20 / 60 + 1;
constexpr double kFrame = 1.0 / 60.0;

// One Entity State per entity, versions and algorithms mixed, every fourth
// with two articulations.
std::vector<std::vector<uint8_t>> makeDatagrams() {
    std::vector<std::vector<uint8_t>> datagrams;
    for (int i = 0; i < kEntities; ++i) {
        tnDisEntityState s = dispdu::simpleState(uint16_t(i + 1));
        s.header.protocolVersion = i % 2 ? 7 : 6;
        s.entityId.site = uint16_t(1 + i % 7);
        s.location = {6378137.0 - i * 0.01, 10.0 * i, -3.0 * i};
        s.linearVelocity = {0.0f, 12.0f, float(i % 9)};
        s.orientation = {0.1f * (i % 60), -0.4f, 0.05f};
        s.deadReckoning.algorithm = uint8_t(1 + i % 5);
        s.deadReckoning.angularVelocity = {0.0f, 0.0f, 0.2f};
        std::vector<dispdu::Articulation> parts;
        if (i % 4 == 0) parts = {{0, 1, 0, 4106, 0.5}, {0, 2, 0, 4107, 0.25}};
        datagrams.push_back(dispdu::entityState(s, parts));
    }
    return datagrams;
}

void BM_DecodeEntityState(benchmark::State& state) {
    const std::vector<std::vector<uint8_t>> datagrams = makeDatagrams();
    tnDisDecoder decoder;
    tnDisDecoder::Pdu pdu;
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& d = datagrams[next];
        next = next + 1 == datagrams.size() ? 0 : next + 1;
        size_t consumed;
        benchmark::DoNotOptimize(decoder.decode(d.data(), d.size(), &pdu, &consumed));
        benchmark::DoNotOptimize(pdu.entityState.location);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pdus_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeEntityState);

// Decode and apply to a table of 1,000 known entities (no socket).
void BM_ApplyEntityState(benchmark::State& state) {
    const std::vector<std::vector<uint8_t>> datagrams = makeDatagrams();
    tbRefPtr<tnDisReceiver> receiver = new tnDisReceiver(4096);
    for (const auto& d : datagrams) receiver->applyDatagram(d.data(), d.size(), 0.0);
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& d = datagrams[next];
        next = next + 1 == datagrams.size() ? 0 : next + 1;
        receiver->applyDatagram(d.data(), d.size(), 1.0);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pdus_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApplyEntityState);

// Dead-reckon every entity of the table and place it in the local frame:
// the part of a frame that does not depend on the traffic.
void BM_PlaceEntities(benchmark::State& state) {
    const std::vector<std::vector<uint8_t>> datagrams = makeDatagrams();
    tbRefPtr<tnDisReceiver> receiver = new tnDisReceiver(4096);
    for (const auto& d : datagrams) receiver->applyDatagram(d.data(), d.size(), 0.0);
    tbRefPtr<taCoordConverter> converter = new taCoordConverter;
    const tnDisEntityTable& table = receiver->getEntityTable();
    double now = 0.0, sink = 0.0;
    for (auto _ : state) {
        now += kFrame;
        for (int i = 0; i < table.getCount(); ++i) {
            tnDisDeadReckoning::State dr;
            table.extrapolate(table.getSlot(i), now, &dr);
            const tbVec3<double> position = converter->geocentricToDatabase(dr.location);
            const tbVec3<double> hpr = converter->geocentricOrientationToDatabase(dr.orientation);
            sink += position[0] + hpr[0];
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * table.getCount());
}
BENCHMARK(BM_PlaceEntities)->Unit(benchmark::kMicrosecond);

// One frame of the exercise through the real socket: the frame's PDUs are
// sent on the loopback outside the timing, then receive() reads, decodes and
// applies them, and every entity is dead-reckoned and converted to the local
// frame (position and heading, pitch, roll), as an image generator does.
void BM_FrameOf1000Entities(benchmark::State& state) {
    const std::vector<std::vector<uint8_t>> datagrams = makeDatagrams();
    tbRefPtr<tnDisReceiver> receiver = new tnDisReceiver(4096);
    if (receiver->open("127.0.0.1", 0) != 1) {
        state.SkipWithError("cannot open the receiver");
        return;
    }
    tbRefPtr<taCoordConverter> converter = new taCoordConverter;
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(receiver->getPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const auto& d : datagrams) receiver->applyDatagram(d.data(), d.size(), 0.0);

    size_t next = 0;
    double now = 0.0;
    double sink = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kPdusPerFrame; ++i) {
            const std::vector<uint8_t>& d = datagrams[next];
            next = next + 1 == datagrams.size() ? 0 : next + 1;
            ::sendto(sender, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        }
        now += kFrame;
        state.ResumeTiming();

        receiver->receive(now);
        const tnDisEntityTable& table = receiver->getEntityTable();
        for (int i = 0; i < table.getCount(); ++i) {
            tnDisDeadReckoning::State dr;
            table.extrapolate(table.getSlot(i), now, &dr);
            const tbVec3<double> position = converter->geocentricToDatabase(dr.location);
            const tbVec3<double> hpr = converter->geocentricOrientationToDatabase(dr.orientation);
            sink += position[0] + hpr[0];
        }
    }
    benchmark::DoNotOptimize(sink);
    ::close(sender);
    state.counters["entities"] = double(receiver->getEntityTable().getCount());
    state.counters["pdus_per_frame"] = kPdusPerFrame;
    state.SetItemsProcessed(state.iterations() * kPdusPerFrame);
}
BENCHMARK(BM_FrameOf1000Entities)->Unit(benchmark::kMicrosecond);

// The night drive's car as host nodes: a transform with body, cabin and
// tail-lamp boxes and two lamps (boxes standing for the lobes, the lights
// the appearance switches). Lobes of the module would add their own
// per-frame work in the light map, which its benchmarks measure.
tgNode* makeCar() {
    taTransform* car = taTransform::create();
    auto box = [car](tgNode* parent, double x, double y, double z, double sx, double sy, double sz) {
        tgBox* b = tgBox::create();
        b->setCenter({x, y, z});
        b->setSize({sx, sy, sz});
        parent->addChild(b, -1, tgNode::CHILD_MASK_DEFAULT);
        return b;
    };
    box(car, 0.0, 0.0, 0.6, 1.8, 4.4, 0.9);
    box(car, 0.0, -0.3, 1.35, 1.6, 2.2, 0.6);
    box(car, -0.7, -2.21, 0.85, 0.3, 0.04, 0.14);
    box(car, 0.7, -2.21, 0.85, 0.3, 0.04, 0.14);
    for (double x : {-0.65, 0.65}) {
        taTransform* lamp = taTransform::create();
        lamp->setTranslate(x, 2.2, 0.7, false);
        car->addChild(lamp, -1, tgNode::CHILD_MASK_DEFAULT);
        box(lamp, 0.0, 0.0, 0.0, 0.35, 0.05, 0.18)->setName("lamp");
    }
    return car;
}

// 1,000 cars on a 10 m grid about the origin, driving east; versions and
// algorithms mixed; every third one switches its head lights each PDU.
std::vector<std::vector<uint8_t>> makeCarDatagrams(int round) {
    tbRefPtr<taCoordConverter> local = new taCoordConverter;
    std::vector<std::vector<uint8_t>> datagrams;
    for (int i = 0; i < kEntities; ++i) {
        tnDisEntityState s = dispdu::simpleState(uint16_t(i + 1));
        s.header.protocolVersion = i % 2 ? 7 : 6;
        s.location = local->databaseToGeocentric({10.0 * (i % 32) - 160.0, 10.0 * (i / 32) - 160.0, 0.1});
        const tbVec3<double> o = local->databaseOrientationToGeocentric({-90.0, 0.0, 0.0});
        s.orientation = tbVec3<float>(float(o[0]), float(o[1]), float(o[2]));
        const tbVec3<double> v = local->databaseVectorToGeocentric({12.0, 0.0, 0.0});
        s.linearVelocity = tbVec3<float>(float(v[0]), float(v[1]), float(v[2]));
        s.deadReckoning.algorithm = uint8_t(i % 3 == 0 ? TN_DIS_DR_RVW : i % 3 == 1 ? TN_DIS_DR_FPW : TN_DIS_DR_STATIC);
        s.deadReckoning.angularVelocity = {0.0f, 0.0f, 0.05f};
        const bool lights = i % 3 == 0 ? round % 2 == 0 : true;
        s.appearance = lights ? uint32_t(TN_DIS_APPEARANCE_LAND_HEAD_LIGHTS) : 0u;
        datagrams.push_back(dispdu::entityState(s));
    }
    return datagrams;
}

// The scene side of an image generator: a scene in a channel's view, so
// that the copies are cloned for the cull stage as in a running viewer.
struct ExerciseSetup {
    ExerciseSetup() {
        tbNotify::setThreshold(5);
        scene = new taScene;
        car = makeCar();
        channel = new tgChannel;
        channel->setFieldOfView(90, 90);
        channel->setNearFar(1, 5000);
        channel->setView({0.0, 0.0, 400.0}, {0.0, -90.0, 0.0});
        channel->setScene(scene.get());
        exercise = new taDisExercise(4096);
        exercise->setScene(scene.get());
        exercise->setLightClass("tgBox");
        exercise->addEntityModel({1, 1, 0, 0}, car.get());
        exercise->start();
        tgCloneGraph::instance()->process();
    }
    ~ExerciseSetup() {
        exercise.reset();
        channel->setScene(nullptr);
        tgCloneGraph::instance()->process();
    }
    tbRefPtr<taScene> scene;
    tbRefPtr<tgNode> car;
    tbRefPtr<tgChannel> channel;
    tbRefPtr<taDisExercise> exercise;
};

// A 60 Hz frame of 1,000 known cars through the real socket: the frame's 334
// PDUs are sent outside the timing; then the exercise reads, decodes and
// applies them, dead-reckons and places every copy, and the sync point
// brings the clones in step. max_ms is the slowest frame.
void BM_ExerciseFrameOf1000Cars(benchmark::State& state) {
    ExerciseSetup setup;
    taDisExercise* exercise = setup.exercise.get();
    if (exercise->open("127.0.0.1", 0) != 1) {
        state.SkipWithError("cannot open the exercise");
        return;
    }
    const std::vector<std::vector<uint8_t>> rounds[2] = {makeCarDatagrams(0), makeCarDatagrams(1)};
    for (const auto& d : rounds[0]) exercise->applyDatagram(d.data(), d.size(), 0.0);
    tgCloneGraph::instance()->process();
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(exercise->getPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    size_t next = 0;
    int round = 1;
    double now = 0.0, slowest = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kPdusPerFrame; ++i) {
            const std::vector<uint8_t>& d = rounds[round][next];
            if (++next == rounds[round].size()) next = 0, round ^= 1;
            ::sendto(sender, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        }
        now += kFrame;
        const auto start = std::chrono::steady_clock::now();
        exercise->update(now);
        tgCloneGraph::instance()->process();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
    }
    ::close(sender);
    state.counters["entities"] = double(exercise->getNumEntities());
    state.counters["pdus_per_frame"] = kPdusPerFrame;
    state.counters["max_ms"] = slowest * 1000.0;
    state.SetItemsProcessed(state.iterations() * kPdusPerFrame);
}
BENCHMARK(BM_ExerciseFrameOf1000Cars)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 1,000 cars that arrive at once (an exercise that starts while the viewer
// runs): their PDUs are read in one frame, and the copies of the model are
// made, placed, added under the scene and cloned at the sync point, at most
// getMaxCopiesPerFrame() a frame. One iteration is every frame until all are
// in; max_ms is the slowest frame, frames how many it took. The cars leave
// outside the timing.
void BM_ExerciseEnter1000Cars(benchmark::State& state) {
    ExerciseSetup setup;
    taDisExercise* exercise = setup.exercise.get();
    if (exercise->open("127.0.0.1", 0) != 1) {
        state.SkipWithError("cannot open the exercise");
        return;
    }
    const std::vector<std::vector<uint8_t>> datagrams = makeCarDatagrams(0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(exercise->getPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    double now = 0.0, slowest = 0.0;
    long frames = 0;
    for (auto _ : state) {
        for (const auto& d : datagrams)
            ::sendto(sender, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        double total = 0.0;
        do {
            now += kFrame;
            const auto start = std::chrono::steady_clock::now();
            exercise->update(now);
            tgCloneGraph::instance()->process();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            total += seconds;
            slowest = std::max(slowest, seconds);
            ++frames;
        } while (exercise->getNumEntities() < kEntities || exercise->getNumPendingCopies() > 0);
        state.SetIterationTime(total);
        now += 60.0;
        exercise->update(now);  // every car times out
        tgCloneGraph::instance()->process();
    }
    ::close(sender);
    state.counters["entities"] = double(kEntities);
    state.counters["max_ms"] = slowest * 1000.0;
    state.counters["frames"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_ExerciseEnter1000Cars)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
