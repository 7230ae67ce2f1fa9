// Receiving, decoding and applying PDUs, entities entering, leaving and timing
// out allocate nothing once the receiver is open.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "host/net/tnDisReceiver.h"
#include "support/AllocationCounter.h"
#include "support/DisPduWriter.h"

namespace {

TEST(tnDisReceiverAllocation, TheFramePathAllocatesNothing) {
    tbRefPtr<tnDisReceiver> receiver = new tnDisReceiver(32);
    ASSERT_EQ(receiver->open("127.0.0.1", 0), 1);
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(receiver->getPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // Every kind of datagram: new entities, updates, removals, deactivation,
    // faults, another type, and a bundle; all made before counting.
    std::vector<std::vector<uint8_t>> datagrams;
    for (uint16_t i = 1; i <= 20; ++i) datagrams.push_back(dispdu::entityState(dispdu::simpleState(i)));
    for (uint16_t i = 1; i <= 20; ++i) {
        tnDisEntityState s = dispdu::simpleState(i);
        if (i % 5 == 0) s.appearance |= TN_DIS_APPEARANCE_DEACTIVATED;
        datagrams.push_back(dispdu::entityState(s, {{0, 1, 0, 4106, 0.5}}));
    }
    tnDisRemoveEntity remove;
    remove.header.protocolVersion = 6;
    remove.header.exerciseId = 1;
    remove.receivingId = {1, 1, 3};
    datagrams.push_back(dispdu::removeEntity(remove));
    datagrams.push_back({6, 1, 1, 1, 0, 0, 0, 0, 0, 200, 0, 0});
    datagrams.push_back(std::vector<uint8_t>(50, 0xAB));
    std::vector<uint8_t> bundle = datagrams[0];
    bundle.insert(bundle.end(), datagrams[1].begin(), datagrams[1].end());
    datagrams.push_back(bundle);
    std::vector<uint8_t> other(96, 0);
    other[0] = 7;
    other[2] = 2;
    other[3] = 2;
    other[9] = 96;
    datagrams.push_back(other);

    auto sendAll = [&] {
        for (const auto& d : datagrams)
            ::sendto(sender, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    };
    auto drain = [&](double now) {
        int got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (got < int(datagrams.size()) && std::chrono::steady_clock::now() < deadline)
            got += receiver->receive(now);
        return got;
    };
    // Warm: the first round runs every path once.
    sendAll();
    ASSERT_EQ(drain(0.0), int(datagrams.size()));
    receiver->receive(100.0);  // everyone times out
    ASSERT_EQ(receiver->getEntityTable().getCount(), 0);

    sendAll();
    allocationcount::start();
    const int got = drain(200.0);
    receiver->receive(300.0);
    const long allocations = allocationcount::stop();
    EXPECT_EQ(got, int(datagrams.size()));
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(receiver->getCount(tnDisReceiver::COUNT_PDUS_APPLIED), 0);
    EXPECT_GT(receiver->getDecoder().getFaultTotal(), 0);
    ::close(sender);
}

}  // namespace
