#pragma once

// Writes DIS PDUs as big-endian bytes, field by field from the layout, for
// tests and benchmarks of the decoder (the host itself only reads them).

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/net/tnDisPdu.h"

namespace dispdu {

class Writer {
public:
    std::vector<uint8_t> bytes;

    void u8(unsigned v) { bytes.push_back(uint8_t(v)); }
    void u16(unsigned v) {
        u8(v >> 8);
        u8(v);
    }
    void u32(uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void u64(uint64_t v) {
        u32(uint32_t(v >> 32));
        u32(uint32_t(v));
    }
    void f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    void f64(double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        u64(v);
    }
    void id(const tnDisEntityId& e) {
        u16(e.site);
        u16(e.application);
        u16(e.entity);
    }
    void type(const tnDisEntityType& t) {
        u8(t.kind);
        u8(t.domain);
        u16(t.country);
        u8(t.category);
        u8(t.subcategory);
        u8(t.specific);
        u8(t.extra);
    }
    void header(const tnDisHeader& h) {
        u8(h.protocolVersion);
        u8(h.exerciseId);
        u8(h.pduType);
        u8(h.protocolFamily);
        u32(h.timestamp);
        u16(h.length);
        u8(h.pduStatus);
        u8(h.padding);
    }
    void putU16At(size_t offset, unsigned v) {
        bytes[offset] = uint8_t(v >> 8);
        bytes[offset + 1] = uint8_t(v);
    }
};

// A 16-byte articulation record.
struct Articulation {
    uint8_t recordType = 0;
    uint8_t changeIndicator = 0;
    uint16_t partAttachedTo = 0;
    uint32_t parameterType = 0;
    double value = 0.0;
};

// An Entity State PDU: the header's length is written to match the layout
// (144 bytes and 16 per articulation) unless lengthOverride is not negative.
inline std::vector<uint8_t> entityState(const tnDisEntityState& s, const std::vector<Articulation>& articulations = {},
                                        int lengthOverride = -1) {
    Writer w;
    tnDisHeader h = s.header;
    h.pduType = TN_DIS_PDU_TYPE_ENTITY_STATE;
    h.length = uint16_t(lengthOverride >= 0 ? lengthOverride : int(144 + 16 * articulations.size()));
    w.header(h);
    w.id(s.entityId);
    w.u8(s.forceId);
    w.u8(s.articulationCount ? s.articulationCount : uint8_t(articulations.size()));
    w.type(s.entityType);
    w.type(s.alternativeType);
    for (int i = 0; i < 3; ++i) w.f32(s.linearVelocity[i]);
    for (int i = 0; i < 3; ++i) w.f64(s.location[i]);
    for (int i = 0; i < 3; ++i) w.f32(s.orientation[i]);
    w.u32(s.appearance);
    w.u8(s.deadReckoning.algorithm);
    for (uint8_t b : s.deadReckoning.otherParameters) w.u8(b);
    for (int i = 0; i < 3; ++i) w.f32(s.deadReckoning.linearAcceleration[i]);
    for (int i = 0; i < 3; ++i) w.f32(s.deadReckoning.angularVelocity[i]);
    w.u8(s.marking.characterSet);
    for (char c : s.marking.characters) w.u8(uint8_t(c));
    w.u32(s.capabilities);
    for (const Articulation& a : articulations) {
        w.u8(a.recordType);
        w.u8(a.changeIndicator);
        w.u16(a.partAttachedTo);
        w.u32(a.parameterType);
        w.f64(a.value);
    }
    return w.bytes;
}

// A Remove Entity PDU (28 bytes).
inline std::vector<uint8_t> removeEntity(const tnDisRemoveEntity& r) {
    Writer w;
    tnDisHeader h = r.header;
    h.pduType = TN_DIS_PDU_TYPE_REMOVE_ENTITY;
    if (h.protocolFamily == 0) h.protocolFamily = TN_DIS_FAMILY_SIMULATION_MANAGEMENT;
    if (h.length == 0) h.length = 28;
    w.header(h);
    w.id(r.originatingId);
    w.id(r.receivingId);
    w.u32(r.requestId);
    return w.bytes;
}

// A plain Entity State of version 6, exercise 1, for entity (1, 1, number).
inline tnDisEntityState simpleState(uint16_t number) {
    tnDisEntityState s;
    s.header.protocolVersion = 6;
    s.header.exerciseId = 1;
    s.header.pduType = TN_DIS_PDU_TYPE_ENTITY_STATE;
    s.header.protocolFamily = TN_DIS_FAMILY_ENTITY_INFORMATION;
    s.entityId = {1, 1, number};
    s.entityType = {1, 1, 225, 1, 2, 3, 0};
    s.location = {6378137.0, 0.0, 0.0};
    s.deadReckoning.algorithm = TN_DIS_DR_FPW;
    return s;
}

}  // namespace dispdu
