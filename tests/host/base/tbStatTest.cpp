#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/base/tbBase.h"
#include "host/base/tbClassType.h"
#include "host/base/tbStat.h"
#include "host/base/tbStatus.h"

namespace {

// A class type and an owner of that type, made for each test.
class StatOwner : public tbBase {
public:
    explicit StatOwner(tbClassType* type) : m_type(type) {}
    tbClassType* getClassType() const override { return m_type; }

protected:
    ~StatOwner() override = default;

private:
    tbClassType* m_type;
};

class tbStatTest : public ::testing::Test {
protected:
    void SetUp() override {
        parentType = new tbClassType("tbStatTestParent", tbBase::getStaticClassType(), {}, false, false);
        childType = new tbClassType("tbStatTestChild", parentType, {}, false, false);
        owner = new StatOwner(childType);
        otherOwner = new StatOwner(childType);
    }
    void TearDown() override {
        tbStat::erase(owner.get());
        tbStat::erase(otherOwner.get());
        tbStat::erase_class(parentType);
        tbStat::erase_class(childType);
        owner.reset();
        otherOwner.reset();
        delete childType;
        delete parentType;
    }

    static std::vector<tbStat::Row> rowsOf(const tbBase* o) {
        std::vector<tbStat::Row> rows;
        tbStat::getStatistics(o, rows);
        return rows;
    }

    tbClassType* parentType = nullptr;
    tbClassType* childType = nullptr;
    tbRefPtr<StatOwner> owner;
    tbRefPtr<StatOwner> otherOwner;
};

TEST(tbStatContainer, RecordsCountLastMeanMinimumAndMaximum) {
    tbStat::Container container(tbStat::TYPE_DURATION);
    EXPECT_EQ(container.getCount(), 0u);
    EXPECT_EQ(container.getMean(), 0.0);
    for (double sample : {0.003, -0.001, 0.004}) container.record(sample);
    EXPECT_EQ(container.getCount(), 3u);
    EXPECT_DOUBLE_EQ(container.getLast(), 0.004);
    EXPECT_DOUBLE_EQ(container.getMean(), 0.002);
    EXPECT_DOUBLE_EQ(container.getMinimum(), -0.001);
    EXPECT_DOUBLE_EQ(container.getMaximum(), 0.004);
    container.reset();
    container.record(7.0);
    EXPECT_EQ(container.getCount(), 1u);
    EXPECT_EQ(container.getMinimum(), 7.0);
    EXPECT_EQ(container.getMean(), 7.0);
}

TEST_F(tbStatTest, DefinitionsAreFoundOnTheClassAndItsDescendants) {
    EXPECT_EQ(tbStat::push_back_def(parentType, "TIME", tbStat::TYPE_DURATION), TB_SUCCESS);
    EXPECT_EQ(tbStat::push_back_def(childType, "VALUE", tbStat::TYPE_VALUE), TB_SUCCESS);
    tbStat::Type type = tbStat::TYPE_VALUE;
    EXPECT_TRUE(tbStat::findDef(childType, "TIME", &type));
    EXPECT_EQ(type, tbStat::TYPE_DURATION);
    EXPECT_FALSE(tbStat::findDef(parentType, "VALUE", nullptr));

    std::vector<tbStat::Definition> defs;
    tbStat::getDefs(childType, defs);
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0].name, "VALUE");

    EXPECT_EQ(tbStat::erase_class(parentType), TB_SUCCESS);
    EXPECT_FALSE(tbStat::findDef(childType, "TIME", nullptr));
    EXPECT_TRUE(tbStat::findDef(childType, "VALUE", nullptr));
}

TEST_F(tbStatTest, BadOrConflictingDefinitionsFail) {
    EXPECT_EQ(tbStat::push_back_def(nullptr, "TIME", tbStat::TYPE_DURATION), TB_FAILURE);
    EXPECT_EQ(tbStat::push_back_def(parentType, nullptr, tbStat::TYPE_DURATION), TB_FAILURE);
    EXPECT_EQ(tbStat::push_back_def(parentType, "", tbStat::TYPE_DURATION), TB_FAILURE);
    EXPECT_EQ(tbStat::push_back_def(parentType, "TIME", static_cast<tbStat::Type>(9)), TB_FAILURE);
    EXPECT_EQ(tbStat::push_back_def(parentType, "TIME", tbStat::TYPE_DURATION), TB_SUCCESS);
    EXPECT_EQ(tbStat::push_back_def(parentType, "TIME", tbStat::TYPE_DURATION), TB_SUCCESS);
    EXPECT_EQ(tbStat::push_back_def(parentType, "TIME", tbStat::TYPE_VALUE), TB_FAILURE);
    std::vector<tbStat::Definition> defs;
    tbStat::getDefs(parentType, defs);
    EXPECT_EQ(defs.size(), 1u);
    EXPECT_EQ(tbStat::erase_class(nullptr), TB_FAILURE);
}

TEST_F(tbStatTest, RegisteringFillsTheSlotAndRecordedSamplesShowInTheOwnersTable) {
    ASSERT_EQ(tbStat::push_back_def(parentType, "TIME", tbStat::TYPE_DURATION), TB_SUCCESS);
    tbStat::Handle handle(1, nullptr);
    ASSERT_EQ(tbStat::push_back(owner.get(), "TIME", &handle[0], &handle), TB_SUCCESS);
    ASSERT_NE(tbStat::loadSlot(&handle[0]), nullptr);
    EXPECT_EQ(handle[0]->getType(), tbStat::TYPE_DURATION);

    handle.lock();
    handle[0]->record(0.25);
    handle[0]->record(0.75);
    handle.unlock();

    auto rows = rowsOf(owner.get());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "TIME");
    EXPECT_EQ(rows[0].summary.count, 2u);
    EXPECT_DOUBLE_EQ(rows[0].summary.mean, 0.5);
    EXPECT_TRUE(rowsOf(otherOwner.get()).empty());

    std::vector<const tbBase*> owners;
    tbStat::getOwners(owners);
    EXPECT_EQ(owners, std::vector<const tbBase*>{owner.get()});
    tbStat::eraseHandle(&handle);  // before the handle goes
}

TEST_F(tbStatTest, RegisteringWithoutDefinitionFailsAndLeavesTheSlotEmpty) {
    tbStat::Handle handle(1, nullptr);
    EXPECT_EQ(tbStat::push_back(owner.get(), "TIME", &handle[0], &handle), TB_FAILURE);
    EXPECT_EQ(handle[0], nullptr);
    ASSERT_EQ(tbStat::push_back_def(parentType, "TIME", tbStat::TYPE_DURATION), TB_SUCCESS);
    EXPECT_EQ(tbStat::push_back(nullptr, "TIME", &handle[0], &handle), TB_FAILURE);
    EXPECT_EQ(tbStat::push_back(owner.get(), "TIME", nullptr, &handle), TB_FAILURE);
    EXPECT_EQ(handle[0], nullptr);
    EXPECT_TRUE(rowsOf(owner.get()).empty());
}

TEST_F(tbStatTest, EraseClearsEverySlotOfTheOwnerOnly) {
    ASSERT_EQ(tbStat::push_back_def(parentType, "TIME", tbStat::TYPE_DURATION), TB_SUCCESS);
    ASSERT_EQ(tbStat::push_back_def(childType, "VALUE", tbStat::TYPE_VALUE), TB_SUCCESS);
    tbStat::Handle handle(2, nullptr);
    tbStat::Handle otherHandle(1, nullptr);
    ASSERT_EQ(tbStat::push_back(owner.get(), "TIME", &handle[0], &handle), TB_SUCCESS);
    ASSERT_EQ(tbStat::push_back(owner.get(), "VALUE", &handle[1], &handle), TB_SUCCESS);
    ASSERT_EQ(tbStat::push_back(otherOwner.get(), "TIME", &otherHandle[0], &otherHandle), TB_SUCCESS);

    EXPECT_EQ(tbStat::erase(owner.get()), TB_SUCCESS);
    EXPECT_EQ(handle[0], nullptr);
    EXPECT_EQ(handle[1], nullptr);
    EXPECT_TRUE(rowsOf(owner.get()).empty());
    EXPECT_NE(otherHandle[0], nullptr);
    EXPECT_EQ(rowsOf(otherOwner.get()).size(), 1u);
    EXPECT_EQ(tbStat::erase(owner.get()), TB_SUCCESS);  // nothing left: still fine
    tbStat::erase(otherOwner.get());                    // before the handles go
}

TEST_F(tbStatTest, RegisteringAgainMovesTheStatisticToTheNewHandle) {
    ASSERT_EQ(tbStat::push_back_def(parentType, "TIME", tbStat::TYPE_DURATION), TB_SUCCESS);
    tbStat::Handle first(1, nullptr);
    ASSERT_EQ(tbStat::push_back(owner.get(), "TIME", &first[0], &first), TB_SUCCESS);
    first[0]->record(1.0);

    tbStat::Handle second(1, nullptr);
    ASSERT_EQ(tbStat::push_back(owner.get(), "TIME", &second[0], &second), TB_SUCCESS);
    EXPECT_EQ(first[0], nullptr);
    ASSERT_NE(second[0], nullptr);
    second[0]->record(3.0);

    auto rows = rowsOf(owner.get());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].summary.count, 2u);
    EXPECT_DOUBLE_EQ(rows[0].summary.mean, 2.0);

    // The first handle is no longer known: erasing it changes nothing.
    EXPECT_EQ(tbStat::eraseHandle(&first), TB_SUCCESS);
    EXPECT_NE(second[0], nullptr);
    EXPECT_EQ(tbStat::eraseHandle(&second), TB_SUCCESS);
    EXPECT_EQ(second[0], nullptr);
    EXPECT_TRUE(rowsOf(owner.get()).empty());
}

// A measurer records under the handle's lock while another thread erases the
// owner's statistics: the measurer sees either the container or null, never a
// freed container (the sanitizer build checks the latter).
TEST_F(tbStatTest, RecordingWhileErasingNeverTouchesAFreedContainer) {
    ASSERT_EQ(tbStat::push_back_def(parentType, "TIME", tbStat::TYPE_DURATION), TB_SUCCESS);
    tbStat::Handle handle(1, nullptr);
    std::atomic<bool> stop{false};
    std::thread measurer([&] {
        while (!stop.load()) {
            if (!tbStat::loadSlot(&handle[0])) continue;
            handle.lock();
            if (tbStat::Container* container = handle[0]) container->record(0.001);
            handle.unlock();
        }
    });
    for (int round = 0; round < 2000; ++round) {
        ASSERT_EQ(tbStat::push_back(owner.get(), "TIME", &handle[0], &handle), TB_SUCCESS);
        ASSERT_EQ(tbStat::erase(owner.get()), TB_SUCCESS);
        ASSERT_EQ(tbStat::loadSlot(&handle[0]), nullptr);
    }
    stop.store(true);
    measurer.join();
}

}  // namespace
