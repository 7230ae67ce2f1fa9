#pragma once

#include <cstdint>

#include "host/base/tbVec3.h"

// Values of the DIS protocol data units (IEEE 1278.1) that the host reads.
// They are plain, trivially copyable records, filled by tnDisDecoder from
// big-endian bytes; nothing in them points into a datagram.

// PDU types and protocol families the host decodes.
enum tnDisPduType : uint8_t { TN_DIS_PDU_TYPE_ENTITY_STATE = 1, TN_DIS_PDU_TYPE_REMOVE_ENTITY = 12 };
enum tnDisProtocolFamily : uint8_t { TN_DIS_FAMILY_ENTITY_INFORMATION = 1, TN_DIS_FAMILY_SIMULATION_MANAGEMENT = 5 };

// Dead-reckoning algorithms (world-coordinate forms 1-5, body forms 6-9).
enum tnDisDeadReckoningAlgorithm : uint8_t {
    TN_DIS_DR_OTHER = 0,
    TN_DIS_DR_STATIC = 1,
    TN_DIS_DR_FPW = 2,
    TN_DIS_DR_RPW = 3,
    TN_DIS_DR_RVW = 4,
    TN_DIS_DR_FVW = 5,
    TN_DIS_DR_FPB = 6,
    TN_DIS_DR_RPB = 7,
    TN_DIS_DR_RVB = 8,
    TN_DIS_DR_FVB = 9
};

// Bits of the appearance record the host reads. The state bit (23) is common
// to every entity kind; the lights bit (12) is that of platforms (land: head
// lights, air: landing lights).
enum tnDisAppearanceBit : uint32_t {
    TN_DIS_APPEARANCE_LAND_HEAD_LIGHTS = 1u << 12,
    TN_DIS_APPEARANCE_AIR_LANDING_LIGHTS = 1u << 12,
    TN_DIS_APPEARANCE_DEACTIVATED = 1u << 23
};

// The twelve bytes every PDU starts with.
struct tnDisHeader {
    uint8_t protocolVersion = 0;  // 6 (IEEE 1278.1a-1998) or 7 (IEEE 1278.1-2012)
    uint8_t exerciseId = 0;
    uint8_t pduType = 0;
    uint8_t protocolFamily = 0;
    uint32_t timestamp = 0;  // raw: bit 0 absolute, the rest units of 3600 s / 2^31 past the hour
    uint16_t length = 0;     // bytes of the whole PDU, header included
    uint8_t pduStatus = 0;   // version 7 only (byte 10); 0 for version 6
    uint8_t padding = 0;     // byte 11 (version 6: bytes 10 and 11 are both padding)
};

// Site, application, entity: unique on one exercise.
struct tnDisEntityId {
    uint16_t site = 0;
    uint16_t application = 0;
    uint16_t entity = 0;

    bool operator==(const tnDisEntityId& o) const {
        return site == o.site && application == o.application && entity == o.entity;
    }
    bool operator!=(const tnDisEntityId& o) const { return !(*this == o); }
    // The three numbers in one 48-bit key.
    uint64_t getKey() const { return (uint64_t(site) << 32) | (uint64_t(application) << 16) | entity; }
};

// Kind, domain, country, category, subcategory, specific, extra.
struct tnDisEntityType {
    uint8_t kind = 0;
    uint8_t domain = 0;
    uint16_t country = 0;
    uint8_t category = 0;
    uint8_t subcategory = 0;
    uint8_t specific = 0;
    uint8_t extra = 0;
};

// The dead-reckoning parameters record (40 bytes).
struct tnDisDeadReckoningParameters {
    uint8_t algorithm = 0;
    uint8_t otherParameters[15] = {};
    tbVec3<float> linearAcceleration;  // m/s^2, geocentric axes for the world forms
    tbVec3<float> angularVelocity;     // rad/s about the body axes (x forward, y right, z down)
};

// Entity marking: a character set and eleven characters (not terminated).
struct tnDisMarking {
    uint8_t characterSet = 0;
    char characters[11] = {};
};

// One articulation (version 6) or variable parameter (version 7) record of 16
// bytes, read through tnDisDecoder::readArticulation.
struct tnDisArticulation {
    uint8_t recordType = 0;  // version 6: parameter type designator (0 articulated, 1 attached part)
    uint8_t changeIndicator = 0;
    uint16_t partAttachedTo = 0;
    uint32_t parameterType = 0;
    uint8_t value[8] = {};  // raw, big-endian

    // The value read as a 64-bit float, or as the 32-bit float of its first four bytes.
    double getValueFloat64() const;
    float getValueFloat32() const;
};

// An Entity State PDU (type 1) without its articulation records, which the
// decoder leaves in the datagram (tnDisDecoder::readArticulation).
struct tnDisEntityState {
    tnDisHeader header;
    tnDisEntityId entityId;
    uint8_t forceId = 0;
    uint8_t articulationCount = 0;
    tnDisEntityType entityType;
    tnDisEntityType alternativeType;
    tbVec3<float> linearVelocity;  // m/s, geocentric axes
    tbVec3<double> location;       // m, geocentric
    tbVec3<float> orientation;     // psi, theta, phi (radians), geocentric to body
    uint32_t appearance = 0;
    tnDisDeadReckoningParameters deadReckoning;
    tnDisMarking marking;
    uint32_t capabilities = 0;
};

// A Remove Entity PDU (type 12, simulation management): a request from an
// originating simulation to the one that owns the receiving entity.
struct tnDisRemoveEntity {
    tnDisHeader header;
    tnDisEntityId originatingId;
    tnDisEntityId receivingId;
    uint32_t requestId = 0;
};
