// Once its entities are in the scene, an exercise's frame allocates nothing:
// reading their PDUs from the socket, switching their lights, placing every
// copy, and the sync point and cull that follow. This program replaces the
// allocator, so it holds only this subject.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "host/app/taCoordConverter.h"
#include "host/app/taDisExercise.h"
#include "host/app/taScene.h"
#include "host/app/taTransform.h"
#include "host/net/tnDisReceiver.h"
#include "host/scene/tgBox.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgCloneGraph.h"
#include "support/AllocationCounter.h"
#include "support/DisPduWriter.h"

namespace {

TEST(taDisExerciseAllocation, AFrameOfKnownEntitiesAllocatesNothing) {
    constexpr int kEntities = 100;
    tbRefPtr<taScene> scene = new taScene;
    tbRefPtr<taTransform> car = taTransform::create();
    car->addChild(tgBox::create(), -1, 0xFFFFFFFBu);
    tgBox* lamp = tgBox::create();
    lamp->setCenter({0.0, 2.0, 0.5});
    car->addChild(lamp, -1, 0xFFFFFFFBu);
    tbRefPtr<tgChannel> channel = new tgChannel;
    channel->setFieldOfView(90, 90);
    channel->setNearFar(1, 5000);
    channel->setView({0.0, 0.0, 300.0}, {0.0, -90.0, 0.0});
    channel->setScene(scene.get());

    tbRefPtr<taDisExercise> exercise = new taDisExercise(256);
    exercise->setScene(scene.get());
    exercise->setLightClass("tgBox");
    ASSERT_EQ(exercise->addEntityModel({1, 1, 0, 0}, car.get()), 1);
    ASSERT_EQ(exercise->open("127.0.0.1", 0), 1);

    tbRefPtr<taCoordConverter> local = new taCoordConverter;
    // Two rounds of PDUs, the second with every other entity's lights on.
    std::vector<std::vector<uint8_t>> rounds[2];
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kEntities; ++i) {
            tnDisEntityState s = dispdu::simpleState(uint16_t(i + 1));
            s.location = local->databaseToGeocentric({10.0 * (i % 10), 10.0 * (i / 10), 0.0});
            const tbVec3<double> o = local->databaseOrientationToGeocentric({-90.0, 0.0, 0.0});
            s.orientation = tbVec3<float>(float(o[0]), float(o[1]), float(o[2]));
            const tbVec3<double> v = local->databaseVectorToGeocentric({5.0, 0.0, 0.0});
            s.linearVelocity = tbVec3<float>(float(v[0]), float(v[1]), float(v[2]));
            s.deadReckoning.algorithm = uint8_t(i % 2 ? TN_DIS_DR_RVW : TN_DIS_DR_FPW);
            s.appearance = round == 1 && i % 2 ? uint32_t(TN_DIS_APPEARANCE_LAND_HEAD_LIGHTS) : 0u;
            rounds[round].push_back(dispdu::entityState(s));
        }

    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(exercise->getPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    double now = 0.0;
    // Sends a round and runs frames until all of it is read.
    auto frames = [&](const std::vector<std::vector<uint8_t>>& round) {
        const long before = exercise->getReceiver()->getCount(tnDisReceiver::COUNT_DATAGRAMS);
        for (const auto& d : round)
            ::sendto(sender, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int count = 0;
        do {
            exercise->update(now += 1.0 / 60.0);
            tgCloneGraph::instance()->process();
            channel->cull();
            channel->recycle();
            ++count;
        } while (exercise->getReceiver()->getCount(tnDisReceiver::COUNT_DATAGRAMS) - before < long(round.size()) &&
                 std::chrono::steady_clock::now() < deadline);
        return count;
    };
    // Warm: every entity enters, lights go on and off once, the stacks grow.
    for (int i = 0; i < 3; ++i) {
        frames(rounds[0]);
        frames(rounds[1]);
    }
    ASSERT_EQ(exercise->getNumEntities(), kEntities);

    allocationcount::start();
    int counted = 0;
    for (int i = 0; i < 3; ++i) {
        counted += frames(rounds[0]);
        counted += frames(rounds[1]);
    }
    const long allocations = allocationcount::stop();
    EXPECT_EQ(allocations, 0) << "over " << counted << " frames";
    EXPECT_EQ(exercise->getNumEntities(), kEntities);
    EXPECT_GT(channel->getTraversal().getNumVisited(), kEntities);

    ::close(sender);
    exercise.reset();
    channel->setScene(nullptr);
    tgCloneGraph::instance()->process();
}

}  // namespace
