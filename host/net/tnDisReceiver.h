#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/tbBase.h"
#include "host/net/tnDisDecoder.h"
#include "host/net/tnDisEntityTable.h"

// Receives DIS PDUs on a UDP port and keeps the entities of one exercise in
// its entity table. The socket is non-blocking: receive() is called once a
// frame on the application thread, takes what has arrived (at most
// getMaxDatagramsPerFrame() datagrams, so a flood cannot starve the frame;
// the rest waits in the socket for the next frame), decodes each datagram,
// applies Entity State and Remove Entity PDUs and lets silent entities time
// out. Bad datagrams are counted and dropped. Nothing allocates after open().
//
// DIS carries no authentication: anyone who can reach the port can place
// entities. The address to bind is the caller's choice; bind to the loopback
// or a private simulation network, not to a public one.
class tnDisReceiver : public tbBase {
public:
    // Counts kept besides the decoder's.
    enum Count {
        COUNT_DATAGRAMS,        // datagrams read from the socket
        COUNT_PDUS_APPLIED,     // Entity State and Remove Entity PDUs of the exercise applied
        COUNT_OTHER_EXERCISE,   // well-formed PDUs of another exercise, dropped
        COUNT_OTHER_TYPE,       // well-formed PDUs of types the host does not use
        COUNT_OVERSIZE,         // datagrams larger than a PDU can be, dropped
        COUNT_KERNEL_DROPS,     // datagrams the system dropped because the socket's buffer was full
        COUNT_FRAMES_AT_LIMIT,  // receive() calls that stopped at the per-frame limit
        COUNT_COUNT
    };
    static constexpr int DEFAULT_MAX_DATAGRAMS_PER_FRAME = 2048;
    // The socket's receive buffer asked for (the system may grant less).
    static constexpr int RECEIVE_BUFFER_BYTES = 4 << 20;

    // A receiver whose table holds up to capacity entities.
    explicit tnDisReceiver(int capacity = tnDisEntityTable::DEFAULT_CAPACITY);

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // Binds a UDP socket to an IPv4 address (dotted quad; "0.0.0.0" for every
    // interface) and port (0: one the system picks, see getPort). Several
    // receivers may share a port (SO_REUSEADDR), so that the processes of one
    // machine all hear broadcasts. Closes what was open first. 1 on success;
    // -32767 with a warning naming the address and port otherwise.
    int open(const char* address, int port);
    // Closes the socket; the table keeps its entities.
    void close();
    bool isOpen() const { return m_socket >= 0; }
    // The bound port, or 0 when closed.
    int getPort() const { return m_port; }

    // Only PDUs of this exercise are applied (1-255); 0 accepts every exercise.
    void setExercise(int exercise) { m_exercise = exercise >= 0 && exercise <= 255 ? exercise : m_exercise; }
    int getExercise() const { return m_exercise; }
    // At most this many datagrams per receive() (at least 1).
    void setMaxDatagramsPerFrame(int count) { m_maxPerFrame = count > 0 ? count : 1; }
    int getMaxDatagramsPerFrame() const { return m_maxPerFrame; }

    // Reads what has arrived (bounded), applies it with the arrival time now
    // (seconds on the caller's clock, the one the entity table's timeout and
    // dead reckoning use), then expires silent entities. Returns the number
    // of datagrams read.
    int receive(double now);
    // Decodes and applies one datagram as if it had arrived at now (the path
    // receive() takes for each datagram; for tests and tools).
    void applyDatagram(const uint8_t* data, size_t size, double now);

    // The entities.
    tnDisEntityTable& getEntityTable() { return m_table; }
    const tnDisEntityTable& getEntityTable() const { return m_table; }
    // The decoder, with its counts of PDUs and faults.
    const tnDisDecoder& getDecoder() const { return m_decoder; }
    // A count of the receiver's own.
    long getCount(Count count) const { return count >= 0 && count < COUNT_COUNT ? m_counts[count] : 0; }
    // A short lower-case name of a count ("datagrams", ...), "" when unknown.
    static const char* getCountName(Count count);
    // Sets the receiver's and the decoder's counts to 0.
    void resetCounts();

protected:
    ~tnDisReceiver() override;

private:
    int m_socket = -1;
    int m_port = 0;
    int m_exercise = 0;
    int m_maxPerFrame = DEFAULT_MAX_DATAGRAMS_PER_FRAME;
    uint32_t m_lastKernelDrops = 0;  // the socket's own running count, last seen
    tnDisDecoder m_decoder;
    tnDisEntityTable m_table;
    long m_counts[COUNT_COUNT] = {};
    // One byte more than the largest PDU, so a larger datagram shows as such.
    alignas(8) uint8_t m_buffer[tnDisDecoder::MAX_PDU_SIZE + 1];
};
