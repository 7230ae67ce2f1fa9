#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/net/tnDisEntityTable.h"
#include "support/DisPduWriter.h"

namespace {

// Records what the table tells its listener.
class RecordingListener : public tnDisEntityTable::Listener {
public:
    std::vector<std::string> events;
    void entityEntered(int, tnDisEntityTable::Entry& entry) override {
        events.push_back("enter " + std::to_string(entry.state.entityId.entity));
        entry.userData = this;
    }
    void entityUpdated(int, tnDisEntityTable::Entry& entry) override {
        events.push_back("update " + std::to_string(entry.state.entityId.entity));
        EXPECT_EQ(entry.userData, this) << "user data survives updates";
    }
    void entityLeft(int, tnDisEntityTable::Entry& entry, tnDisEntityTable::LeaveReason reason) override {
        static const char* const kReasons[] = {"timeout", "removed", "deactivated", "cleared"};
        events.push_back(std::string("leave ") + std::to_string(entry.state.entityId.entity) + " " + kReasons[reason]);
    }
};

TEST(tnDisEntityTable, EntitiesEnterUpdateAndLeaveForEachReason) {
    RecordingListener listener;
    {
        tnDisEntityTable table(16);
        table.setListener(&listener);
        tnDisEntityState s1 = dispdu::simpleState(1), s2 = dispdu::simpleState(2), s3 = dispdu::simpleState(3);
        const int slot1 = table.apply(s1, 0.0);
        ASSERT_GE(slot1, 0);
        table.apply(s2, 0.5);
        table.apply(s3, 1.0);
        s1.location[0] += 5.0;
        EXPECT_EQ(table.apply(s1, 2.0), slot1);
        EXPECT_EQ(table.getEntry(slot1)->state.location[0], s1.location[0]);
        EXPECT_EQ(table.getEntry(slot1)->updateTime, 2.0);
        EXPECT_EQ(table.getEntry(slot1)->enterTime, 0.0);
        EXPECT_EQ(table.getCount(), 3);

        EXPECT_TRUE(table.remove({1, 1, 2}));
        EXPECT_FALSE(table.remove({1, 1, 2}));
        s3.appearance |= TN_DIS_APPEARANCE_DEACTIVATED;
        EXPECT_EQ(table.apply(s3, 3.0), -1);
        EXPECT_EQ(table.find({1, 1, 3}), -1);
        // A deactivated entity that is not in the table does not enter it.
        tnDisEntityState s4 = dispdu::simpleState(4);
        s4.appearance |= TN_DIS_APPEARANCE_DEACTIVATED;
        EXPECT_EQ(table.apply(s4, 3.0), -1);
        EXPECT_EQ(table.getCount(), 1);
        table.apply(dispdu::simpleState(5), 3.5);
    }
    const std::vector<std::string> expected = {"enter 1",  "enter 2",         "enter 3",
                                               "update 1", "leave 2 removed", "leave 3 deactivated",
                                               "enter 5",  "leave 5 cleared", "leave 1 cleared"};
    // The destructor clears in an order of its own; compare the last two as a set.
    ASSERT_EQ(listener.events.size(), expected.size());
    for (size_t i = 0; i + 2 < expected.size(); ++i) EXPECT_EQ(listener.events[i], expected[i]);
    EXPECT_TRUE((listener.events[7] == expected[7] && listener.events[8] == expected[8]) ||
                (listener.events[7] == expected[8] && listener.events[8] == expected[7]));
}

TEST(tnDisEntityTable, AnEntitySilentForTwelveSecondsIsGone) {
    RecordingListener listener;
    tnDisEntityTable table(8);
    table.setListener(&listener);
    EXPECT_EQ(table.getTimeout(), 12.0);
    table.apply(dispdu::simpleState(1), 100.0);
    table.apply(dispdu::simpleState(2), 105.0);
    EXPECT_EQ(table.expire(111.999), 0);
    EXPECT_EQ(table.getCount(), 2);
    EXPECT_EQ(table.expire(112.0), 1);
    EXPECT_EQ(table.find({1, 1, 1}), -1);
    EXPECT_GE(table.find({1, 1, 2}), 0);
    // A PDU restarts the silence.
    table.apply(dispdu::simpleState(2), 116.0);
    EXPECT_EQ(table.expire(127.0), 0);
    EXPECT_EQ(table.expire(128.0), 1);
    EXPECT_EQ(listener.events.back(), "leave 2 timeout");
    table.setTimeout(-1.0);
    EXPECT_EQ(table.getTimeout(), 12.0);
}

TEST(tnDisEntityTable, AFullTableRefusesNewEntitiesButKeepsItsOwn) {
    tnDisEntityTable table(3);
    for (uint16_t i = 1; i <= 3; ++i) EXPECT_GE(table.apply(dispdu::simpleState(i), 0.0), 0);
    EXPECT_EQ(table.apply(dispdu::simpleState(4), 0.0), -1);
    EXPECT_EQ(table.apply(dispdu::simpleState(5), 0.0), -1);
    EXPECT_EQ(table.getRefusedCount(), 2);
    EXPECT_GE(table.apply(dispdu::simpleState(2), 1.0), 0) << "known entities are still updated";
    EXPECT_TRUE(table.remove({1, 1, 1}));
    EXPECT_GE(table.apply(dispdu::simpleState(4), 1.0), 0) << "a freed slot takes a new entity";
    EXPECT_EQ(table.getCount(), 3);
}

TEST(tnDisEntityTable, StaysConsistentWithAModelUnderRandomTraffic) {
    // Entering, updating, removing and expiring many entities of colliding
    // and scattered ids: the table agrees with a plain map after every step.
    tnDisEntityTable table(64);
    table.setTimeout(0.6);
    std::map<uint64_t, double> model;  // key -> update time
    std::mt19937 random(20);
    double now = 0.0;
    for (int step = 0; step < 20000; ++step) {
        now += 0.01;
        const uint16_t site = uint16_t(random() % 3), application = uint16_t(random() % 2);
        const uint16_t entity = uint16_t(random() % 60);
        tnDisEntityState s = dispdu::simpleState(entity);
        s.entityId = {site, application, entity};
        const uint64_t key = s.entityId.getKey();
        const unsigned action = random() % 10;
        if (action < 7) {
            const int slot = table.apply(s, now);
            if (model.count(key) || model.size() < 64) {
                ASSERT_GE(slot, 0);
                model[key] = now;
            } else {
                ASSERT_EQ(slot, -1);
            }
        } else if (action < 9) {
            ASSERT_EQ(table.remove(s.entityId), model.erase(key) == 1);
        } else {
            int expected = 0;
            for (auto it = model.begin(); it != model.end();)
                if (now - it->second >= 0.6) {
                    it = model.erase(it);
                    ++expected;
                } else {
                    ++it;
                }
            ASSERT_EQ(table.expire(now), expected);
        }
        ASSERT_EQ(table.getCount(), int(model.size()));
        if (step % 97 == 0) {
            for (const auto& [k, t] : model) {
                const tnDisEntityId id = {uint16_t(k >> 32), uint16_t(k >> 16), uint16_t(k)};
                const int slot = table.find(id);
                ASSERT_GE(slot, 0);
                ASSERT_EQ(table.getEntry(slot)->updateTime, t);
            }
            for (int i = 0; i < table.getCount(); ++i)
                ASSERT_EQ(model.count(table.getEntry(table.getSlot(i))->state.entityId.getKey()), 1u);
        }
    }
}

TEST(tnDisEntityTable, ExtrapolatesFromTheArrivalTime) {
    tnDisEntityTable table(4);
    tnDisEntityState s = dispdu::simpleState(1);
    s.linearVelocity = {0.0f, 20.0f, 0.0f};
    const int slot = table.apply(s, 50.0);
    tnDisDeadReckoning::State state;
    ASSERT_TRUE(table.extrapolate(slot, 50.25, &state));
    EXPECT_DOUBLE_EQ(state.location[1], 5.0);
    EXPECT_FALSE(table.extrapolate(slot + 1, 50.25, &state));
    EXPECT_FALSE(table.extrapolate(-1, 50.25, &state));
}

}  // namespace
