#include "host/net/tnDisDecoder.h"

#include <cmath>
#include <cstring>

namespace {

// Big-endian readers over bytes the caller has already bounds-checked.
inline uint16_t readU16(const uint8_t* p) { return uint16_t((unsigned(p[0]) << 8) | p[1]); }
inline uint32_t readU32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t readU64(const uint8_t* p) { return (uint64_t(readU32(p)) << 32) | readU32(p + 4); }
inline float readF32(const uint8_t* p) {
    const uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
inline double readF64(const uint8_t* p) {
    const uint64_t bits = readU64(p);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
inline tbVec3<float> readVec3f(const uint8_t* p) { return {readF32(p), readF32(p + 4), readF32(p + 8)}; }
inline tbVec3<double> readVec3d(const uint8_t* p) { return {readF64(p), readF64(p + 8), readF64(p + 16)}; }

inline tnDisEntityId readEntityId(const uint8_t* p) {
    tnDisEntityId id;
    id.site = readU16(p);
    id.application = readU16(p + 2);
    id.entity = readU16(p + 4);
    return id;
}

inline tnDisEntityType readEntityType(const uint8_t* p) {
    tnDisEntityType t;
    t.kind = p[0];
    t.domain = p[1];
    t.country = readU16(p + 2);
    t.category = p[4];
    t.subcategory = p[5];
    t.specific = p[6];
    t.extra = p[7];
    return t;
}

template <class T>
inline bool isFinite(const tbVec3<T>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

double tnDisArticulation::getValueFloat64() const { return readF64(value); }
float tnDisArticulation::getValueFloat32() const { return readF32(value); }

tnDisDecoder::Kind tnDisDecoder::fail(Fault fault, size_t size, size_t* consumed) {
    ++m_faults[fault];
    m_lastFault = fault;
    if (consumed) *consumed = size;
    return KIND_BAD;
}

tnDisDecoder::Kind tnDisDecoder::decode(const uint8_t* data, size_t size, Pdu* pdu, size_t* consumed) {
    if (!data || size < HEADER_SIZE) return fail(FAULT_TRUNCATED, size, consumed);

    tnDisHeader& h = pdu->header;
    h.protocolVersion = data[0];
    if (h.protocolVersion != 6 && h.protocolVersion != 7) return fail(FAULT_VERSION, size, consumed);
    h.exerciseId = data[1];
    h.pduType = data[2];
    h.protocolFamily = data[3];
    h.timestamp = readU32(data + 4);
    h.length = readU16(data + 8);
    // Version 6 has two bytes of padding here; version 7 a status byte and one of padding.
    h.pduStatus = h.protocolVersion == 7 ? data[10] : 0;
    h.padding = data[11];
    if (h.length < HEADER_SIZE) return fail(FAULT_LENGTH, size, consumed);
    if (h.length > size) return fail(FAULT_TRUNCATED, size, consumed);
    pdu->articulationRecords = nullptr;

    if (h.pduType == TN_DIS_PDU_TYPE_ENTITY_STATE) {
        if (h.protocolFamily != TN_DIS_FAMILY_ENTITY_INFORMATION) return fail(FAULT_FAMILY, size, consumed);
        if (h.length < ENTITY_STATE_SIZE) return fail(FAULT_LENGTH, size, consumed);
        tnDisEntityState& s = pdu->entityState;
        s.header = h;
        s.entityId = readEntityId(data + 12);
        s.forceId = data[18];
        s.articulationCount = data[19];
        const size_t expected = ENTITY_STATE_SIZE + ARTICULATION_SIZE * s.articulationCount;
        if (expected > h.length) return fail(FAULT_ARTICULATION, size, consumed);
        if (expected != h.length) return fail(FAULT_LENGTH, size, consumed);
        s.entityType = readEntityType(data + 20);
        s.alternativeType = readEntityType(data + 28);
        s.linearVelocity = readVec3f(data + 36);
        s.location = readVec3d(data + 48);
        s.orientation = readVec3f(data + 72);
        s.appearance = readU32(data + 84);
        tnDisDeadReckoningParameters& dr = s.deadReckoning;
        dr.algorithm = data[88];
        std::memcpy(dr.otherParameters, data + 89, sizeof(dr.otherParameters));
        dr.linearAcceleration = readVec3f(data + 104);
        dr.angularVelocity = readVec3f(data + 116);
        s.marking.characterSet = data[128];
        std::memcpy(s.marking.characters, data + 129, sizeof(s.marking.characters));
        s.capabilities = readU32(data + 140);
        if (!isFinite(s.linearVelocity) || !isFinite(s.location) || !isFinite(s.orientation) ||
            !isFinite(dr.linearAcceleration) || !isFinite(dr.angularVelocity))
            return fail(FAULT_VALUE, size, consumed);
        for (int i = 0; i < 3; ++i)
            if (std::fabs(s.location[i]) > MAX_LOCATION) return fail(FAULT_VALUE, size, consumed);
        pdu->articulationRecords = s.articulationCount ? data + ENTITY_STATE_SIZE : nullptr;
        ++m_entityStates;
        if (consumed) *consumed = h.length;
        return KIND_ENTITY_STATE;
    }

    if (h.pduType == TN_DIS_PDU_TYPE_REMOVE_ENTITY) {
        if (h.protocolFamily != TN_DIS_FAMILY_SIMULATION_MANAGEMENT) return fail(FAULT_FAMILY, size, consumed);
        if (h.length != REMOVE_ENTITY_SIZE) return fail(FAULT_LENGTH, size, consumed);
        tnDisRemoveEntity& r = pdu->removeEntity;
        r.header = h;
        r.originatingId = readEntityId(data + 12);
        r.receivingId = readEntityId(data + 18);
        r.requestId = readU32(data + 24);
        ++m_removeEntities;
        if (consumed) *consumed = h.length;
        return KIND_REMOVE_ENTITY;
    }

    ++m_others;
    if (consumed) *consumed = h.length;
    return KIND_OTHER;
}

bool tnDisDecoder::readArticulation(const Pdu& pdu, int index, tnDisArticulation* a) {
    if (!pdu.articulationRecords || index < 0 || index >= pdu.entityState.articulationCount) return false;
    const uint8_t* p = pdu.articulationRecords + size_t(index) * ARTICULATION_SIZE;
    a->recordType = p[0];
    a->changeIndicator = p[1];
    a->partAttachedTo = readU16(p + 2);
    a->parameterType = readU32(p + 4);
    std::memcpy(a->value, p + 8, sizeof(a->value));
    return true;
}

long tnDisDecoder::getFaultTotal() const {
    long total = 0;
    for (long n : m_faults) total += n;
    return total;
}

long tnDisDecoder::getKindCount(Kind kind) const {
    switch (kind) {
        case KIND_BAD:
            return getFaultTotal();
        case KIND_ENTITY_STATE:
            return m_entityStates;
        case KIND_REMOVE_ENTITY:
            return m_removeEntities;
        case KIND_OTHER:
            return m_others;
    }
    return 0;
}

void tnDisDecoder::resetCounts() {
    for (long& n : m_faults) n = 0;
    m_entityStates = m_removeEntities = m_others = 0;
    m_lastFault = FAULT_COUNT;
}

const char* tnDisDecoder::getFaultName(Fault fault) {
    switch (fault) {
        case FAULT_TRUNCATED:
            return "truncated";
        case FAULT_VERSION:
            return "version";
        case FAULT_LENGTH:
            return "length";
        case FAULT_FAMILY:
            return "family";
        case FAULT_ARTICULATION:
            return "articulation";
        case FAULT_VALUE:
            return "value";
        case FAULT_COUNT:
            break;
    }
    return "";
}
