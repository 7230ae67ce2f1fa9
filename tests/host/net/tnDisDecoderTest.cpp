#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "host/net/tnDisDecoder.h"
#include "support/DisPduWriter.h"

namespace {

// An Entity State whose every field differs from its neighbours, so a field
// read from the wrong offset shows.
tnDisEntityState fullState(uint8_t version) {
    tnDisEntityState s;
    s.header.protocolVersion = version;
    s.header.exerciseId = 7;
    s.header.protocolFamily = TN_DIS_FAMILY_ENTITY_INFORMATION;
    s.header.timestamp = 0x89ABCDEFu;
    s.header.pduStatus = version == 7 ? 0x21 : 0;
    s.header.padding = 0;
    s.entityId = {0x0102, 0x0304, 0x0506};
    s.forceId = 2;
    s.entityType = {1, 2, 0x00E1, 4, 5, 6, 7};
    s.alternativeType = {11, 12, 0x0D0E, 15, 16, 17, 18};
    s.linearVelocity = {1.5f, -2.25f, 3.125f};
    s.location = {-2694044.411, -4266368.805, 3888310.602};
    s.orientation = {0.5f, -0.25f, 1.75f};
    s.appearance = 0x00011234u;
    s.deadReckoning.algorithm = TN_DIS_DR_RVW;
    for (int i = 0; i < 15; ++i) s.deadReckoning.otherParameters[i] = uint8_t(0xA0 + i);
    s.deadReckoning.linearAcceleration = {0.5f, 0.75f, -9.75f};
    s.deadReckoning.angularVelocity = {0.125f, -0.0625f, 0.03125f};
    s.marking.characterSet = 1;
    std::memcpy(s.marking.characters, "LEAD CAR 01", 11);
    s.capabilities = 0xCAFEF00Du;
    return s;
}

void expectSameState(const tnDisEntityState& a, const tnDisEntityState& b) {
    EXPECT_EQ(a.header.protocolVersion, b.header.protocolVersion);
    EXPECT_EQ(a.header.exerciseId, b.header.exerciseId);
    EXPECT_EQ(a.header.pduType, TN_DIS_PDU_TYPE_ENTITY_STATE);
    EXPECT_EQ(a.header.protocolFamily, b.header.protocolFamily);
    EXPECT_EQ(a.header.timestamp, b.header.timestamp);
    EXPECT_EQ(a.header.pduStatus, b.header.pduStatus);
    EXPECT_EQ(a.entityId, b.entityId);
    EXPECT_EQ(a.forceId, b.forceId);
    EXPECT_EQ(0, std::memcmp(&a.entityType, &b.entityType, sizeof(a.entityType)));
    EXPECT_EQ(0, std::memcmp(&a.alternativeType, &b.alternativeType, sizeof(a.alternativeType)));
    EXPECT_EQ(a.linearVelocity, b.linearVelocity);
    EXPECT_EQ(a.location, b.location);
    EXPECT_EQ(a.orientation, b.orientation);
    EXPECT_EQ(a.appearance, b.appearance);
    EXPECT_EQ(a.deadReckoning.algorithm, b.deadReckoning.algorithm);
    EXPECT_EQ(0, std::memcmp(a.deadReckoning.otherParameters, b.deadReckoning.otherParameters, 15));
    EXPECT_EQ(a.deadReckoning.linearAcceleration, b.deadReckoning.linearAcceleration);
    EXPECT_EQ(a.deadReckoning.angularVelocity, b.deadReckoning.angularVelocity);
    EXPECT_EQ(a.marking.characterSet, b.marking.characterSet);
    EXPECT_EQ(std::string(a.marking.characters, 11), std::string(b.marking.characters, 11));
    EXPECT_EQ(a.capabilities, b.capabilities);
}

class tnDisDecoderVersions : public ::testing::TestWithParam<int> {};

TEST_P(tnDisDecoderVersions, ReadsEveryFieldOfAnEntityState) {
    const tnDisEntityState sent = fullState(uint8_t(GetParam()));
    const std::vector<dispdu::Articulation> parts = {{0, 1, 0, 4106, 0.5}, {1, 2, 3, 0x12345678u, -1.0e300}};
    const std::vector<uint8_t> bytes = dispdu::entityState(sent, parts);
    ASSERT_EQ(bytes.size(), 144u + 32u);

    tnDisDecoder decoder;
    tnDisDecoder::Pdu pdu;
    size_t consumed = 0;
    ASSERT_EQ(decoder.decode(bytes.data(), bytes.size(), &pdu, &consumed), tnDisDecoder::KIND_ENTITY_STATE);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(pdu.header.length, bytes.size());
    expectSameState(pdu.entityState, sent);
    EXPECT_EQ(pdu.entityState.articulationCount, 2);

    tnDisArticulation a;
    ASSERT_TRUE(tnDisDecoder::readArticulation(pdu, 0, &a));
    EXPECT_EQ(a.recordType, 0);
    EXPECT_EQ(a.changeIndicator, 1);
    EXPECT_EQ(a.parameterType, 4106u);
    EXPECT_EQ(a.getValueFloat64(), 0.5);
    ASSERT_TRUE(tnDisDecoder::readArticulation(pdu, 1, &a));
    EXPECT_EQ(a.recordType, 1);
    EXPECT_EQ(a.partAttachedTo, 3);
    EXPECT_EQ(a.parameterType, 0x12345678u);
    EXPECT_EQ(a.getValueFloat64(), -1.0e300);
    EXPECT_FALSE(tnDisDecoder::readArticulation(pdu, 2, &a));
    EXPECT_FALSE(tnDisDecoder::readArticulation(pdu, -1, &a));
    EXPECT_EQ(decoder.getKindCount(tnDisDecoder::KIND_ENTITY_STATE), 1);
    EXPECT_EQ(decoder.getFaultTotal(), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, tnDisDecoderVersions, ::testing::Values(6, 7),
                         [](const ::testing::TestParamInfo<int>& i) { return "version" + std::to_string(i.param); });

TEST(tnDisDecoder, ReadsRemoveEntityAndPassesOverOtherTypes) {
    tnDisRemoveEntity r;
    r.header.protocolVersion = 7;
    r.header.exerciseId = 3;
    r.originatingId = {9, 8, 7};
    r.receivingId = {1, 2, 3};
    r.requestId = 0xDEADBEEFu;
    const std::vector<uint8_t> remove = dispdu::removeEntity(r);

    // A Fire PDU (type 2, warfare family 2) of 96 bytes: well formed, not ours.
    dispdu::Writer fire;
    fire.header({6, 3, 2, 2, 0, 96, 0, 0});
    fire.bytes.resize(96, 0x55);

    tnDisDecoder decoder;
    tnDisDecoder::Pdu pdu;
    size_t consumed = 0;
    ASSERT_EQ(decoder.decode(remove.data(), remove.size(), &pdu, &consumed), tnDisDecoder::KIND_REMOVE_ENTITY);
    EXPECT_EQ(consumed, 28u);
    EXPECT_EQ(pdu.removeEntity.originatingId, (tnDisEntityId{9, 8, 7}));
    EXPECT_EQ(pdu.removeEntity.receivingId, (tnDisEntityId{1, 2, 3}));
    EXPECT_EQ(pdu.removeEntity.requestId, 0xDEADBEEFu);
    EXPECT_EQ(pdu.header.exerciseId, 3);

    ASSERT_EQ(decoder.decode(fire.bytes.data(), fire.bytes.size(), &pdu, &consumed), tnDisDecoder::KIND_OTHER);
    EXPECT_EQ(consumed, 96u);
    EXPECT_EQ(pdu.header.pduType, 2);
    EXPECT_EQ(decoder.getKindCount(tnDisDecoder::KIND_REMOVE_ENTITY), 1);
    EXPECT_EQ(decoder.getKindCount(tnDisDecoder::KIND_OTHER), 1);
    EXPECT_EQ(decoder.getFaultTotal(), 0);
}

TEST(tnDisDecoder, ConsumesOnePduOfABundle) {
    std::vector<uint8_t> bundle = dispdu::entityState(dispdu::simpleState(1));
    const std::vector<uint8_t> second = dispdu::entityState(dispdu::simpleState(2));
    bundle.insert(bundle.end(), second.begin(), second.end());

    tnDisDecoder decoder;
    tnDisDecoder::Pdu pdu;
    size_t consumed = 0;
    ASSERT_EQ(decoder.decode(bundle.data(), bundle.size(), &pdu, &consumed), tnDisDecoder::KIND_ENTITY_STATE);
    EXPECT_EQ(consumed, 144u);
    EXPECT_EQ(pdu.entityState.entityId.entity, 1);
    ASSERT_EQ(decoder.decode(bundle.data() + consumed, bundle.size() - consumed, &pdu, &consumed),
              tnDisDecoder::KIND_ENTITY_STATE);
    EXPECT_EQ(pdu.entityState.entityId.entity, 2);
}

// A datagram that must be refused, and the one fault it must count.
struct FaultCase {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    tnDisDecoder::Fault fault;
};

std::vector<uint8_t> validState() { return dispdu::entityState(dispdu::simpleState(5)); }
std::vector<uint8_t> stateWith(const std::function<void(tnDisEntityState&)>& change) {
    tnDisEntityState s = dispdu::simpleState(5);
    change(s);
    return dispdu::entityState(s);
}
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}
std::vector<uint8_t> withByte(std::vector<uint8_t> bytes, size_t offset, uint8_t value) {
    bytes[offset] = value;
    return bytes;
}
std::vector<uint8_t> withLength(std::vector<uint8_t> bytes, unsigned length) {
    bytes[8] = uint8_t(length >> 8);
    bytes[9] = uint8_t(length);
    return bytes;
}
std::vector<uint8_t> grown(std::vector<uint8_t> bytes, size_t extra) {
    bytes.resize(bytes.size() + extra, 0);
    return bytes;
}
std::vector<uint8_t> validRemove() {
    tnDisRemoveEntity r;
    r.header.protocolVersion = 6;
    return dispdu::removeEntity(r);
}
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

const FaultCase kFaultCases[] = {
    {"empty", [] { return std::vector<uint8_t>(); }, tnDisDecoder::FAULT_TRUNCATED},
    {"shorterThanAHeader", [] { return cut(validState(), 11); }, tnDisDecoder::FAULT_TRUNCATED},
    {"cutInsideTheBody", [] { return cut(validState(), 100); }, tnDisDecoder::FAULT_TRUNCATED},
    {"lengthBeyondTheDatagram", [] { return withLength(validState(), 160); }, tnDisDecoder::FAULT_TRUNCATED},
    {"version5", [] { return withByte(validState(), 0, 5); }, tnDisDecoder::FAULT_VERSION},
    {"version8", [] { return withByte(validState(), 0, 8); }, tnDisDecoder::FAULT_VERSION},
    {"textGarbage",
     [] {
         const char text[] = "GET / HTTP/1.1\r\nHost: example\r\n\r\n";
         return std::vector<uint8_t>(text, text + sizeof(text) - 1);
     },
     tnDisDecoder::FAULT_VERSION},
    {"lengthShorterThanAHeader", [] { return withLength(validState(), 11); }, tnDisDecoder::FAULT_LENGTH},
    {"lengthShorterThanAnEntityState", [] { return withLength(cut(validState(), 143), 143); },
     tnDisDecoder::FAULT_LENGTH},
    {"lengthLongerThanTheLayout", [] { return withLength(grown(validState(), 8), 152); }, tnDisDecoder::FAULT_LENGTH},
    {"articulationCountPastTheEnd", [] { return withByte(validState(), 19, 1); }, tnDisDecoder::FAULT_ARTICULATION},
    {"articulationCountFarPastTheEnd", [] { return withLength(withByte(grown(validState(), 16), 19, 255), 160); },
     tnDisDecoder::FAULT_ARTICULATION},
    {"entityStateInTheWrongFamily", [] { return withByte(validState(), 3, 5); }, tnDisDecoder::FAULT_FAMILY},
    {"removeEntityInTheWrongFamily", [] { return withByte(validRemove(), 3, 1); }, tnDisDecoder::FAULT_FAMILY},
    {"removeEntityTooShort", [] { return withLength(cut(validRemove(), 27), 27); }, tnDisDecoder::FAULT_LENGTH},
    {"removeEntityTooLong", [] { return withLength(grown(validRemove(), 1), 29); }, tnDisDecoder::FAULT_LENGTH},
    {"locationNotANumber", [] { return stateWith([](tnDisEntityState& s) { s.location[1] = std::nan(""); }); },
     tnDisDecoder::FAULT_VALUE},
    {"locationFarBeyondTheEarth", [] { return stateWith([](tnDisEntityState& s) { s.location[2] = 1e15; }); },
     tnDisDecoder::FAULT_VALUE},
    {"velocityInfinite", [] { return stateWith([](tnDisEntityState& s) { s.linearVelocity[0] = kInf; }); },
     tnDisDecoder::FAULT_VALUE},
    {"orientationNotANumber", [] { return stateWith([](tnDisEntityState& s) { s.orientation[2] = kNaN; }); },
     tnDisDecoder::FAULT_VALUE},
    {"accelerationInfinite",
     [] { return stateWith([](tnDisEntityState& s) { s.deadReckoning.linearAcceleration[1] = -kInf; }); },
     tnDisDecoder::FAULT_VALUE},
    {"angularVelocityNotANumber",
     [] { return stateWith([](tnDisEntityState& s) { s.deadReckoning.angularVelocity[0] = kNaN; }); },
     tnDisDecoder::FAULT_VALUE},
};

class tnDisDecoderFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(tnDisDecoderFaults, CountsTheFaultAndYieldsNothing) {
    const FaultCase& c = GetParam();
    const std::vector<uint8_t> bytes = c.make();
    tnDisDecoder decoder;
    tnDisDecoder::Pdu pdu;
    size_t consumed = 12345;
    EXPECT_EQ(decoder.decode(bytes.data(), bytes.size(), &pdu, &consumed), tnDisDecoder::KIND_BAD);
    EXPECT_EQ(consumed, bytes.size()) << "nothing after a fault is trusted";
    EXPECT_EQ(decoder.getLastFault(), c.fault);
    for (int f = 0; f < tnDisDecoder::FAULT_COUNT; ++f)
        EXPECT_EQ(decoder.getFaultCount(tnDisDecoder::Fault(f)), f == c.fault ? 1 : 0)
            << tnDisDecoder::getFaultName(tnDisDecoder::Fault(f));
    EXPECT_EQ(decoder.getKindCount(tnDisDecoder::KIND_ENTITY_STATE), 0);
    EXPECT_EQ(decoder.getKindCount(tnDisDecoder::KIND_REMOVE_ENTITY), 0);
    decoder.resetCounts();
    EXPECT_EQ(decoder.getFaultTotal(), 0);
}

INSTANTIATE_TEST_SUITE_P(Datagrams, tnDisDecoderFaults, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

}  // namespace
