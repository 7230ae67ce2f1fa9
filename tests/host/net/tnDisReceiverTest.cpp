#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "host/net/tnDisReceiver.h"
#include "support/DisPduWriter.h"
#include "support/NotifyCapture.h"

namespace {

// A UDP socket that sends datagrams to a port of the loopback.
class LoopbackSender {
public:
    explicit LoopbackSender(int port) : m_socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(uint16_t(port));
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~LoopbackSender() { ::close(m_socket); }
    void send(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(
            ::sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof(m_to)),
            ssize_t(bytes.size()));
    }

private:
    int m_socket;
    sockaddr_in m_to = {};
};

// Receives until count datagrams have been read or a second has passed
// (the loopback delivers at once; the wait only covers a loaded machine).
int receiveAll(tnDisReceiver* receiver, int count, double now) {
    int got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got < count && std::chrono::steady_clock::now() < deadline) {
        got += receiver->receive(now);
        if (got < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

class tnDisReceiverLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        m_receiver = new tnDisReceiver(64);
        ASSERT_EQ(m_receiver->open("127.0.0.1", 0), 1);
        ASSERT_GT(m_receiver->getPort(), 0);
        m_sender.reset(new LoopbackSender(m_receiver->getPort()));
    }
    tbRefPtr<tnDisReceiver> m_receiver;
    std::unique_ptr<LoopbackSender> m_sender;
};

TEST_F(tnDisReceiverLoopback, AppliesTheExerciseAndCountsTheRest) {
    m_receiver->setExercise(1);
    tnDisEntityState mine = dispdu::simpleState(1);
    tnDisEntityState theirs = dispdu::simpleState(2);
    theirs.header.exerciseId = 2;
    m_sender->send(dispdu::entityState(mine));
    m_sender->send(dispdu::entityState(theirs));
    m_sender->send({6, 1, 1, 1, 0, 0});                // truncated
    m_sender->send(std::vector<uint8_t>(9000, 0x06));  // larger than any PDU
    // A bundle: two PDUs of the exercise in one datagram, then garbage.
    std::vector<uint8_t> bundle = dispdu::entityState(dispdu::simpleState(3));
    const std::vector<uint8_t> fourth = dispdu::entityState(dispdu::simpleState(4));
    bundle.insert(bundle.end(), fourth.begin(), fourth.end());
    bundle.insert(bundle.end(), {0xFF, 0xFF, 0xFF});
    m_sender->send(bundle);
    ASSERT_EQ(receiveAll(m_receiver.get(), 5, 10.0), 5);

    const tnDisEntityTable& table = m_receiver->getEntityTable();
    EXPECT_EQ(table.getCount(), 3);
    EXPECT_GE(table.find({1, 1, 1}), 0);
    EXPECT_EQ(table.find({1, 1, 2}), -1);
    EXPECT_GE(table.find({1, 1, 3}), 0);
    EXPECT_GE(table.find({1, 1, 4}), 0);
    EXPECT_EQ(table.getEntry(table.find({1, 1, 1}))->updateTime, 10.0);
    EXPECT_EQ(m_receiver->getCount(tnDisReceiver::COUNT_DATAGRAMS), 5);
    EXPECT_EQ(m_receiver->getCount(tnDisReceiver::COUNT_PDUS_APPLIED), 3);
    EXPECT_EQ(m_receiver->getCount(tnDisReceiver::COUNT_OTHER_EXERCISE), 1);
    EXPECT_EQ(m_receiver->getCount(tnDisReceiver::COUNT_OVERSIZE), 1);
    EXPECT_EQ(m_receiver->getDecoder().getFaultCount(tnDisDecoder::FAULT_TRUNCATED), 2);
    EXPECT_EQ(m_receiver->getDecoder().getFaultTotal(), 2);
}

TEST(tnDisReceiver, TracesEachDroppedDatagramAtLevelTwoOnly) {
    tbRefPtr<tnDisReceiver> receiver = new tnDisReceiver(4);
    std::vector<uint8_t> bad = dispdu::entityState(dispdu::simpleState(1));
    bad[0] = 9;
    {
        NotifyCapture capture(3);
        receiver->applyDatagram(bad.data(), bad.size(), 0.0);
        EXPECT_TRUE(capture.messages().empty());
    }
    NotifyCapture capture(2);
    receiver->applyDatagram(bad.data(), bad.size(), 0.0);
    EXPECT_EQ(capture.count("dropped the last 144 bytes of a datagram of 144: version", 2), 1);
    EXPECT_EQ(receiver->getDecoder().getFaultCount(tnDisDecoder::FAULT_VERSION), 2);
}

TEST_F(tnDisReceiverLoopback, RemoveEntityAndSilenceTakeEntitiesAway) {
    m_sender->send(dispdu::entityState(dispdu::simpleState(1)));
    m_sender->send(dispdu::entityState(dispdu::simpleState(2)));
    ASSERT_EQ(receiveAll(m_receiver.get(), 2, 0.0), 2);
    tnDisRemoveEntity remove;
    remove.header.protocolVersion = 7;
    remove.header.exerciseId = 1;
    remove.receivingId = {1, 1, 1};
    m_sender->send(dispdu::removeEntity(remove));
    ASSERT_EQ(receiveAll(m_receiver.get(), 1, 1.0), 1);
    const tnDisEntityTable& table = m_receiver->getEntityTable();
    EXPECT_EQ(table.find({1, 1, 1}), -1);
    EXPECT_GE(table.find({1, 1, 2}), 0);
    m_receiver->receive(11.9);
    EXPECT_EQ(table.getCount(), 1);
    m_receiver->receive(12.0);  // entity 2 arrived at 0: silent for 12 s
    EXPECT_EQ(table.getCount(), 0);
}

TEST_F(tnDisReceiverLoopback, AFloodIsReadAFrameAtATime) {
    m_receiver->setMaxDatagramsPerFrame(4);
    for (uint16_t i = 1; i <= 10; ++i) m_sender->send(dispdu::entityState(dispdu::simpleState(i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(m_receiver->receive(0.0), 4);
    EXPECT_EQ(m_receiver->receive(0.0), 4);
    EXPECT_EQ(receiveAll(m_receiver.get(), 2, 0.0), 2);
    EXPECT_EQ(m_receiver->getEntityTable().getCount(), 10);
    EXPECT_EQ(m_receiver->getCount(tnDisReceiver::COUNT_FRAMES_AT_LIMIT), 2);
    EXPECT_EQ(m_receiver->receive(0.0), 0);
}

TEST(tnDisReceiver, RefusesBadAddressesWithAMessage) {
    NotifyCapture capture;
    tbRefPtr<tnDisReceiver> receiver = new tnDisReceiver(4);
    EXPECT_EQ(receiver->open("localhost:3000", 3000), -32767);
    EXPECT_EQ(capture.count("'localhost:3000' is not an IPv4 address", 5), 1);
    EXPECT_EQ(receiver->open("127.0.0.1", 70000), -32767);
    EXPECT_EQ(capture.count("port 70000 is not in 0..65535", 5), 1);
    EXPECT_EQ(receiver->open(nullptr, 3000), -32767);
    EXPECT_EQ(capture.count("'' is not an IPv4 address", 5), 1);
    // An address of no interface of this machine.
    EXPECT_EQ(receiver->open("192.0.2.1", 0), -32767);
    EXPECT_EQ(capture.countContaining("cannot listen on 192.0.2.1:0", 5), 1);
    EXPECT_FALSE(receiver->isOpen());
    EXPECT_EQ(receiver->getPort(), 0);
    EXPECT_EQ(receiver->receive(0.0), 0) << "a closed receiver reads nothing";
}

TEST(tnDisReceiver, ExerciseZeroAcceptsEveryExercise) {
    tbRefPtr<tnDisReceiver> receiver = new tnDisReceiver(8);
    EXPECT_EQ(receiver->getExercise(), 0);
    for (uint8_t exercise : {1, 7, 255}) {
        tnDisEntityState s = dispdu::simpleState(exercise);
        s.header.exerciseId = exercise;
        const std::vector<uint8_t> bytes = dispdu::entityState(s);
        receiver->applyDatagram(bytes.data(), bytes.size(), 0.0);
    }
    EXPECT_EQ(receiver->getEntityTable().getCount(), 3);
    receiver->setExercise(300);  // not an exercise: ignored
    EXPECT_EQ(receiver->getExercise(), 0);
}

}  // namespace
