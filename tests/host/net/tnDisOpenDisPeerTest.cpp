// The receiver against a DIS implementation we did not write: the open-dis
// package (pinned in tests/dis/package.json, installed by setup.sh) encodes
// PDUs under Node.js and sends them over the loopback.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/net/tnDisReceiver.h"
#include "testPaths.h"

extern char** environ;

namespace {

const std::string kScript = std::string(TALIGHTLOBE_TEST_SOURCE_DIR) + "/tests/dis/sendPdus.js";
const std::string kPackage = std::string(TALIGHTLOBE_TEST_SOURCE_DIR) + "/tests/dis/node_modules/open-dis/package.json";

// What the peer is asked to send: an Entity State with its articulations.
struct Sent {
    tnDisEntityState state;
    std::vector<std::vector<double>> articulations;  // designator, change, attached to, type, value
};

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof(text), "%.17g", v);
    return text;
}

template <class T>
std::string vec(const tbVec3<T>& v) {
    return "[" + number(double(v[0])) + "," + number(double(v[1])) + "," + number(double(v[2])) + "]";
}

std::string type(const tnDisEntityType& t) {
    return "[" + std::to_string(t.kind) + "," + std::to_string(t.domain) + "," + std::to_string(t.country) + "," +
           std::to_string(t.category) + "," + std::to_string(t.subcategory) + "," + std::to_string(t.specific) + "," +
           std::to_string(t.extra) + "]";
}

std::string id(const tnDisEntityId& i) {
    return "[" + std::to_string(i.site) + "," + std::to_string(i.application) + "," + std::to_string(i.entity) + "]";
}

std::string entityStateJson(const Sent& s) {
    const tnDisEntityState& e = s.state;
    std::string other = "[";
    for (int i = 0; i < 15; ++i) other += (i ? "," : "") + std::to_string(e.deadReckoning.otherParameters[i]);
    other += "]";
    std::string parts = "[";
    for (size_t i = 0; i < s.articulations.size(); ++i) {
        parts += i ? ",[" : "[";
        for (size_t j = 0; j < s.articulations[i].size(); ++j) parts += (j ? "," : "") + number(s.articulations[i][j]);
        parts += "]";
    }
    parts += "]";
    return std::string("{\"type\":\"entityState\",\"exercise\":") + std::to_string(e.header.exerciseId) +
           ",\"id\":" + id(e.entityId) + ",\"force\":" + std::to_string(e.forceId) +
           ",\"entityType\":" + type(e.entityType) + ",\"alternativeType\":" + type(e.alternativeType) +
           ",\"velocity\":" + vec(e.linearVelocity) + ",\"location\":" + vec(e.location) +
           ",\"orientation\":" + vec(e.orientation) + ",\"appearance\":" + std::to_string(e.appearance) +
           ",\"deadReckoning\":" + std::to_string(e.deadReckoning.algorithm) + ",\"otherParameters\":" + other +
           ",\"acceleration\":" + vec(e.deadReckoning.linearAcceleration) +
           ",\"angularVelocity\":" + vec(e.deadReckoning.angularVelocity) + ",\"marking\":\"" +
           std::string(e.marking.characters, strnlen(e.marking.characters, 11)) +
           "\",\"capabilities\":" + std::to_string(e.capabilities) + ",\"articulations\":" + parts + "}";
}

std::string removeEntityJson(int exercise, const tnDisEntityId& originating, const tnDisEntityId& receiving) {
    return "{\"type\":\"removeEntity\",\"exercise\":" + std::to_string(exercise) +
           ",\"originating\":" + id(originating) + ",\"receiving\":" + id(receiving) + ",\"request\":77}";
}

// Runs the peer; calls poll until it has exited and poll says it is done, or
// ten seconds have passed. Returns the peer's exit status (-1: no exit).
template <class Poll>
int runPeer(int port, int version, const std::vector<std::string>& pdus, Poll poll) {
    std::string plan = "{\"version\":" + std::to_string(version) + ",\"pdus\":[";
    for (size_t i = 0; i < pdus.size(); ++i) plan += (i ? "," : "") + pdus[i];
    plan += "]}";
    const std::string portText = std::to_string(port);
    std::vector<char*> argv = {const_cast<char*>(TALIGHTLOBE_TEST_NODE), const_cast<char*>(kScript.c_str()),
                               const_cast<char*>(portText.c_str()), const_cast<char*>(plan.c_str()), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, TALIGHTLOBE_TEST_NODE, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = -1;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!exited && waitpid(child, &status, WNOHANG) == child) exited = true;
        const bool done = poll();
        if (exited && done) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!exited) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The peer is there, or the test says how to get it.
void requirePeer() {
    struct stat info;
    ASSERT_EQ(::access(TALIGHTLOBE_TEST_NODE, X_OK), 0) << "Node.js was not found when the build was configured ("
                                                        << TALIGHTLOBE_TEST_NODE << "); ./setup.sh --test installs it";
    ASSERT_EQ(::stat(kPackage.c_str(), &info), 0)
        << "the open-dis package is not installed: run 'npm ci' in tests/dis (./setup.sh --test does)";
}

Sent vehicle(uint8_t version, uint16_t number) {
    Sent s;
    tnDisEntityState& e = s.state;
    e.header.protocolVersion = version;
    e.header.exerciseId = 3;
    e.entityId = {42, 7, number};
    e.forceId = 1;
    e.entityType = {1, 1, 225, 1, 2, uint8_t(number), 9};
    e.alternativeType = {1, 1, 222, 3, 4, 5, 6};
    // A point near latitude 0.001, longitude 0.002, moving north-east.
    e.location = {6378136.9955, 222.63898, 110.5743};
    e.linearVelocity = {-0.25f, 11.5f, 13.75f};
    e.orientation = {0.785398f, -0.6154797f, -0.3f};
    e.appearance = 0x00801000u & ~TN_DIS_APPEARANCE_DEACTIVATED;  // head lights on
    e.appearance |= uint32_t(number) << 24;
    e.deadReckoning.algorithm = uint8_t(1 + number % 5);
    for (int i = 0; i < 15; ++i) e.deadReckoning.otherParameters[i] = uint8_t(i * 3 + number);
    e.deadReckoning.linearAcceleration = {0.5f, -1.25f, 2.0f};
    e.deadReckoning.angularVelocity = {0.01f, -0.02f, 0.125f};
    std::snprintf(e.marking.characters, sizeof(e.marking.characters), "CAR %u", number);
    e.capabilities = 0x5u + number;
    return s;
}

void expectDecodedAsSent(const tnDisEntityState& got, const tnDisEntityState& sent) {
    EXPECT_EQ(got.header.protocolVersion, sent.header.protocolVersion);
    EXPECT_EQ(got.header.exerciseId, sent.header.exerciseId);
    EXPECT_EQ(got.entityId, sent.entityId);
    EXPECT_EQ(got.forceId, sent.forceId);
    EXPECT_EQ(0, std::memcmp(&got.entityType, &sent.entityType, sizeof(got.entityType)));
    EXPECT_EQ(0, std::memcmp(&got.alternativeType, &sent.alternativeType, sizeof(got.alternativeType)));
    EXPECT_EQ(got.location, sent.location);
    EXPECT_EQ(got.linearVelocity, sent.linearVelocity);
    EXPECT_EQ(got.orientation, sent.orientation);
    EXPECT_EQ(got.appearance, sent.appearance);
    EXPECT_EQ(got.deadReckoning.algorithm, sent.deadReckoning.algorithm);
    EXPECT_EQ(0, std::memcmp(got.deadReckoning.otherParameters, sent.deadReckoning.otherParameters, 15));
    EXPECT_EQ(got.deadReckoning.linearAcceleration, sent.deadReckoning.linearAcceleration);
    EXPECT_EQ(got.deadReckoning.angularVelocity, sent.deadReckoning.angularVelocity);
    EXPECT_EQ(std::string(got.marking.characters, 11), std::string(sent.marking.characters, 11));
    EXPECT_EQ(got.capabilities, sent.capabilities);
}

class tnDisOpenDisPeer : public ::testing::TestWithParam<int> {};

TEST_P(tnDisOpenDisPeer, TheReceiverHoldsWhatThePeerSent) {
    requirePeer();
    const uint8_t version = uint8_t(GetParam());
    tbRefPtr<tnDisReceiver> receiver = new tnDisReceiver(64);
    ASSERT_EQ(receiver->open("127.0.0.1", 0), 1);
    receiver->setExercise(3);

    std::vector<Sent> sent;
    std::vector<std::string> pdus;
    for (uint16_t n = 1; n <= 5; ++n) {
        sent.push_back(vehicle(version, n));
        pdus.push_back(entityStateJson(sent.back()));
    }
    // Another exercise's entity, then a request to remove vehicle 2.
    Sent stranger = vehicle(version, 9);
    stranger.state.header.exerciseId = 4;
    pdus.push_back(entityStateJson(stranger));
    pdus.push_back(removeEntityJson(3, {1, 1, 1}, {42, 7, 2}));

    const int status = runPeer(receiver->getPort(), version, pdus, [&] {
        receiver->receive(0.0);
        return receiver->getCount(tnDisReceiver::COUNT_DATAGRAMS) >= long(pdus.size());
    });
    ASSERT_EQ(status, 0) << "the peer failed";
    ASSERT_EQ(receiver->getCount(tnDisReceiver::COUNT_DATAGRAMS), long(pdus.size()));
    EXPECT_EQ(receiver->getDecoder().getFaultTotal(), 0);
    EXPECT_EQ(receiver->getCount(tnDisReceiver::COUNT_OTHER_EXERCISE), 1);

    const tnDisEntityTable& table = receiver->getEntityTable();
    EXPECT_EQ(table.getCount(), 4);
    EXPECT_EQ(table.find({42, 7, 2}), -1) << "removed by the Remove Entity PDU";
    for (const Sent& s : sent) {
        if (s.state.entityId.entity == 2) continue;
        SCOPED_TRACE("vehicle " + std::to_string(s.state.entityId.entity));
        const int slot = table.find(s.state.entityId);
        ASSERT_GE(slot, 0);
        expectDecodedAsSent(table.getEntry(slot)->state, s.state);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, tnDisOpenDisPeer, ::testing::Values(6, 7),
                         [](const ::testing::TestParamInfo<int>& i) { return "version" + std::to_string(i.param); });

TEST(tnDisOpenDisPeerArticulations, TheDecoderReadsThePeersArticulationRecords) {
    requirePeer();
    // A plain socket, so the test sees each datagram the peer sent.
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in where = {};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&where), sizeof(where)), 0);
    socklen_t size = sizeof(where);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&where), &size), 0);

    Sent tank = vehicle(6, 12);
    tank.articulations = {{0, 1, 0, 4107, 1.5}, {0, 2, 0, 4108, -0.75}, {1, 0, 1, 0x123, 2048.0}};
    std::vector<uint8_t> datagram(9000);
    ssize_t got = -1;
    const int status = runPeer(ntohs(where.sin_port), 6, {entityStateJson(tank)}, [&] {
        if (got < 0) got = ::recv(s, datagram.data(), datagram.size(), 0);
        return got >= 0;
    });
    ::close(s);
    ASSERT_EQ(status, 0) << "the peer failed";
    ASSERT_EQ(got, 144 + 3 * 16);

    tnDisDecoder decoder;
    tnDisDecoder::Pdu pdu;
    size_t consumed = 0;
    ASSERT_EQ(decoder.decode(datagram.data(), size_t(got), &pdu, &consumed), tnDisDecoder::KIND_ENTITY_STATE);
    EXPECT_EQ(consumed, size_t(got));
    expectDecodedAsSent(pdu.entityState, tank.state);
    ASSERT_EQ(pdu.entityState.articulationCount, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("articulation " + std::to_string(i));
        tnDisArticulation a;
        ASSERT_TRUE(tnDisDecoder::readArticulation(pdu, i, &a));
        EXPECT_EQ(a.recordType, tank.articulations[i][0]);
        EXPECT_EQ(a.changeIndicator, tank.articulations[i][1]);
        EXPECT_EQ(a.partAttachedTo, tank.articulations[i][2]);
        EXPECT_EQ(a.parameterType, tank.articulations[i][3]);
        EXPECT_EQ(a.getValueFloat64(), tank.articulations[i][4]);
    }
}

}  // namespace
