#include "host/net/tnDisReceiver.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"

tnDisReceiver::tnDisReceiver(int capacity) : m_table(capacity) {}

tnDisReceiver::~tnDisReceiver() {
    close();
    // The listener hears the entities leave while the receiver still exists.
    m_table.clear();
}

tbClassType* tnDisReceiver::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("tnDisReceiver", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}

tbClassType* tnDisReceiver::getClassType() const { return getStaticClassType(); }

int tnDisReceiver::open(const char* address, int port) {
    close();
    const char* shown = address ? address : "";
    sockaddr_in where;
    std::memset(&where, 0, sizeof(where));
    where.sin_family = AF_INET;
    if (!address || inet_pton(AF_INET, address, &where.sin_addr) != 1) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "'%s' is not an IPv4 address", shown);
        return TB_FAILURE;
    }
    if (port < 0 || port > 65535) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "port %d is not in 0..65535", port);
        return TB_FAILURE;
    }
    where.sin_port = htons(uint16_t(port));

    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "cannot make a UDP socket: %s",
                        std::strerror(errno));
        return TB_FAILURE;
    }
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // Ask the system to report the datagrams it drops for want of buffer.
    setsockopt(s, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof(on));
    const int bufferBytes = RECEIVE_BUFFER_BYTES;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes));
    if (::bind(s, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "cannot listen on %s:%d: %s", shown, port,
                        std::strerror(errno));
        ::close(s);
        return TB_FAILURE;
    }
    sockaddr_in bound;
    socklen_t boundSize = sizeof(bound);
    if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &boundSize) != 0) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "cannot read the port of %s:%d: %s", shown, port,
                        std::strerror(errno));
        ::close(s);
        return TB_FAILURE;
    }
    m_socket = s;
    m_port = ntohs(bound.sin_port);
    m_lastKernelDrops = 0;
    return TB_SUCCESS;
}

void tnDisReceiver::close() {
    if (m_socket >= 0) ::close(m_socket);
    m_socket = -1;
    m_port = 0;
}

void tnDisReceiver::applyDatagram(const uint8_t* data, size_t size, double now) {
    tnDisDecoder::Pdu pdu;
    size_t offset = 0;
    // A datagram may carry several PDUs back to back; after a fault the rest
    // of it is not read.
    while (offset < size) {
        size_t consumed = 0;
        const tnDisDecoder::Kind kind = m_decoder.decode(data + offset, size - offset, &pdu, &consumed);
        offset += consumed;
        if (kind == tnDisDecoder::KIND_BAD) {
            if (tbNotify::isShown(tbNotify::LEVEL_TRACE))
                tbNotify::print(tbNotify::LEVEL_TRACE, getStaticClassType(),
                                "dropped the last %zu bytes of a datagram of %zu: %s", consumed, size,
                                tnDisDecoder::getFaultName(m_decoder.getLastFault()));
            return;
        }
        if (kind == tnDisDecoder::KIND_OTHER) {
            ++m_counts[COUNT_OTHER_TYPE];
            continue;
        }
        if (m_exercise != 0 && pdu.header.exerciseId != m_exercise) {
            ++m_counts[COUNT_OTHER_EXERCISE];
            continue;
        }
        ++m_counts[COUNT_PDUS_APPLIED];
        if (kind == tnDisDecoder::KIND_ENTITY_STATE)
            m_table.apply(pdu.entityState, now);
        else
            m_table.remove(pdu.removeEntity.receivingId);
    }
}

int tnDisReceiver::receive(double now) {
    int read = 0;
    if (m_socket >= 0) {
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
        for (; read < m_maxPerFrame; ++read) {
            iovec io = {m_buffer, sizeof(m_buffer)};
            msghdr message;
            std::memset(&message, 0, sizeof(message));
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            const ssize_t got = ::recvmsg(m_socket, &message, MSG_DONTWAIT);
            if (got < 0) {
                if (errno == EINTR) continue;
                // EAGAIN: nothing more has arrived. Errors of earlier sends
                // (ECONNREFUSED and the like) do not stop a receiver either.
                break;
            }
            ++m_counts[COUNT_DATAGRAMS];
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                    uint32_t drops;
                    std::memcpy(&drops, CMSG_DATA(c), sizeof(drops));
                    // The socket counts from its opening and may wrap.
                    m_counts[COUNT_KERNEL_DROPS] += long(uint32_t(drops - m_lastKernelDrops));
                    m_lastKernelDrops = drops;
                }
            }
            if ((message.msg_flags & MSG_TRUNC) || size_t(got) > tnDisDecoder::MAX_PDU_SIZE) {
                ++m_counts[COUNT_OVERSIZE];
                continue;
            }
            applyDatagram(m_buffer, size_t(got), now);
        }
        if (read == m_maxPerFrame) ++m_counts[COUNT_FRAMES_AT_LIMIT];
    }
    m_table.expire(now);
    return read;
}

const char* tnDisReceiver::getCountName(Count count) {
    switch (count) {
        case COUNT_DATAGRAMS:
            return "datagrams";
        case COUNT_PDUS_APPLIED:
            return "pdus applied";
        case COUNT_OTHER_EXERCISE:
            return "other exercise";
        case COUNT_OTHER_TYPE:
            return "other type";
        case COUNT_OVERSIZE:
            return "oversize";
        case COUNT_KERNEL_DROPS:
            return "kernel drops";
        case COUNT_FRAMES_AT_LIMIT:
            return "frames at limit";
        case COUNT_COUNT:
            break;
    }
    return "";
}

void tnDisReceiver::resetCounts() {
    for (long& n : m_counts) n = 0;
    m_decoder.resetCounts();
}
