// DIS decoding and the receiver's frame: PDUs per second per core, and the
// cost of one 60 Hz frame of an exercise of 1,000 entities that each send 20
// Entity State PDUs a second (about 333 PDUs a frame), dead-reckoned and
// placed in the local frame every frame.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "host/app/taCoordConverter.h"
#include "host/net/tnDisReceiver.h"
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

}  // namespace
