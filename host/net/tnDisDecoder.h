#pragma once

#include <cstddef>
#include <cstdint>

#include "host/net/tnDisPdu.h"

// Reads DIS PDUs (protocol versions 6 and 7) from the big-endian bytes of a
// datagram. Every field is checked against the datagram before it is read:
// a PDU that is cut short, of another version, whose length field disagrees
// with its layout or with the bytes that arrived, whose articulation count
// runs past its end, or whose numbers are not finite is counted by the kind
// of fault and yields nothing. The decoder allocates nothing; one decoder
// belongs to one thread.
class tnDisDecoder {
public:
    // Kinds of fault, each counted.
    enum Fault {
        FAULT_TRUNCATED,     // fewer bytes than a header, or than the length field claims
        FAULT_VERSION,       // protocol version other than 6 or 7
        FAULT_LENGTH,        // length field shorter than a header, or not the PDU's layout
        FAULT_FAMILY,        // protocol family that does not belong to the PDU type
        FAULT_ARTICULATION,  // articulation count that needs more bytes than the PDU has
        FAULT_VALUE,         // a number no sender means: not finite, or a location beyond 1e10 m
        FAULT_COUNT
    };
    // What one decode found.
    enum Kind {
        KIND_BAD = 0,            // a fault (counted); nothing else is valid
        KIND_ENTITY_STATE = 1,   // pdu.entityState is valid
        KIND_REMOVE_ENTITY = 2,  // pdu.removeEntity is valid
        KIND_OTHER = 3           // a well-formed header of a PDU type the host does not use (pdu.header)
    };
    // The result of one decode; articulationRecords points into the decoded
    // bytes (entityState.articulationCount records of 16 bytes) and is valid
    // as long as they are.
    struct Pdu {
        tnDisHeader header;
        tnDisEntityState entityState;
        tnDisRemoveEntity removeEntity;
        const uint8_t* articulationRecords = nullptr;
    };

    // Bytes of an Entity State PDU without articulations, of one articulation
    // record, of a Remove Entity PDU, of a header; and the largest PDU read.
    static constexpr size_t ENTITY_STATE_SIZE = 144;
    static constexpr size_t ARTICULATION_SIZE = 16;
    static constexpr size_t REMOVE_ENTITY_SIZE = 28;
    static constexpr size_t HEADER_SIZE = 12;
    static constexpr size_t MAX_PDU_SIZE = 8192;
    // Locations farther than this from the earth's centre (m) are refused.
    static constexpr double MAX_LOCATION = 1e10;

    tnDisDecoder() = default;
    tnDisDecoder(const tnDisDecoder&) = delete;
    tnDisDecoder& operator=(const tnDisDecoder&) = delete;

    // Decodes the PDU at the start of data (size bytes available). consumed
    // receives the bytes the PDU takes (its length field) when it is not
    // KIND_BAD, else size: after a fault nothing further in the datagram is
    // trusted. A datagram may hold several PDUs one after another.
    Kind decode(const uint8_t* data, size_t size, Pdu* pdu, size_t* consumed);

    // Reads articulation record index of a decoded Entity State PDU; false
    // when index is out of range.
    static bool readArticulation(const Pdu& pdu, int index, tnDisArticulation* articulation);

    // How many PDUs showed this fault since the last reset.
    long getFaultCount(Fault fault) const { return fault >= 0 && fault < FAULT_COUNT ? m_faults[fault] : 0; }
    // The fault of the last decode that found one (FAULT_COUNT before any).
    Fault getLastFault() const { return m_lastFault; }
    // Sum of all fault counts.
    long getFaultTotal() const;
    // How many PDUs decoded as this kind (KIND_BAD: the fault total).
    long getKindCount(Kind kind) const;
    // Sets every count to 0.
    void resetCounts();
    // A short lower-case name of a fault ("truncated", "version", ...), "" when unknown.
    static const char* getFaultName(Fault fault);

private:
    Kind fail(Fault fault, size_t size, size_t* consumed);

    long m_faults[FAULT_COUNT] = {};
    long m_entityStates = 0;
    long m_removeEntities = 0;
    long m_others = 0;
    Fault m_lastFault = FAULT_COUNT;
};
