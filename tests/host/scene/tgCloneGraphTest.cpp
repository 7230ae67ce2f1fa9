/*
 * Checks how a master scene graph is mirrored into clone graph 1 through tgCloneGraph. Setters
 * change the master at once and queue an update id in its thread buffer; process() is the sync
 * point that replays those entries on the clones, so the tests look at a clone before and after
 * that call. CountingNode supplies a value whose arrival can be counted. The fixture's tests share
 * the one tgCloneGraph instance, so each must leave it without its root; the last test drives a
 * tgThreadBuffer of its own.
 */
#include <gtest/gtest.h>

#include "host/app/taTransform.h"
#include "host/base/tbStatus.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgNode.h"
#include "host/scene/tgThreadBuffer.h"

namespace {

// A node with an update id of its own, as derived classes add them.
class CountingNode : public tgNode {
public:
    enum { UPDATE_VALUE = 13 };
    explicit CountingNode(tgThreadBuffer* buffer) : tgNode(buffer) {}
    void setValue(int v) {
        m_value = v;
        // The buffer is null until the node has joined the clone graph, so an earlier value is
        // stored without being queued. The final false turns coalescing off: two calls in one
        // frame queue two entries.
        if (getThreadBuffer()) getThreadBuffer()->appendUpdate(this, UPDATE_VALUE, nullptr, false);
    }
    int getValue() const { return m_value; }
    int syncs = 0;

protected:
    // Does not copy m_value: a clone starts at 0 and gets the master's value only through
    // syncWithMasterClone.
    CountingNode(tgNode** clones, int index, tgThreadBuffer* buffer) : tgNode(clones, index, buffer) {}
    tgNode* createClone(int index, tgThreadBuffer* buffer) const override {
        return new CountingNode(getClones(), index, buffer);
    }
    void syncWithMasterClone(int id, tgNode** nodes) override {
        if (id == UPDATE_VALUE) {
            // Slot 0 holds the master and is null once the master has died; the clone then keeps
            // its last value and syncs is not raised.
            if (!nodes[0]) return;
            m_value = static_cast<CountingNode*>(nodes[0])->m_value;
            ++syncs;
            return;
        }
        // Ids other than UPDATE_VALUE belong to the base class, whose updates would be lost for
        // this node type without this call.
        tgNode::syncWithMasterClone(id, nodes);
    }

private:
    int m_value = 0;
};

class tgCloneGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        graph = tgCloneGraph::instance();
        root = new tgNode(nullptr);
        root->setName("root");
    }
    void TearDown() override {
        // The removal must be followed by process() so that nothing stays queued for the next
        // test. root still holds its reference here, as members are destroyed after TearDown.
        if (graph->isRoot(root.get())) graph->removeRoot(root.get());
        graph->process();
    }
    tgCloneGraph* graph = nullptr;
    tbRefPtr<tgNode> root;
};

TEST_F(tgCloneGraphTest, RootJoinsAtTheSyncPointWithItsSubtree) {
    tbRefPtr<taTransform> xform = new taTransform(nullptr);
    tbRefPtr<CountingNode> leaf = new CountingNode(nullptr);
    // Set before the leaf has a buffer, so no entry is queued; the 7 expected below must come from
    // the syncing of the new clone.
    leaf->setValue(7);
    xform->addChild(leaf.get(), -1, ~0u);
    root->addChild(xform.get(), -1, ~0u);
    graph->addRoot(root.get());
    EXPECT_EQ(root->getClone(1), nullptr) << "clones are made at the sync point";
    graph->process();
    tgNode* rootClone = root->getClone(1);
    ASSERT_NE(rootClone, nullptr);
    EXPECT_TRUE(rootClone->isClone());
    EXPECT_EQ(rootClone->getClones()[0], root.get());
    ASSERT_EQ(rootClone->getNumChildren(), 1);
    EXPECT_EQ(rootClone->getChild(0), xform->getClone(1));
    ASSERT_EQ(rootClone->getChild(0)->getNumChildren(), 1);
    auto* leafClone = static_cast<CountingNode*>(rootClone->getChild(0)->getChild(0));
    EXPECT_EQ(leafClone, leaf->getClone(1));
    EXPECT_EQ(leafClone->getValue(), 7) << "a new clone is brought in step";
    EXPECT_STREQ(rootClone->getNameOrEmpty(), "root");
    EXPECT_EQ(leaf->getThreadBuffer(), graph->getApplicationBuffer()) << "a master gets the application buffer";
}

TEST_F(tgCloneGraphTest, ClonesFollowUpdateIdsOnlyAtTheSyncPoint) {
    tbRefPtr<CountingNode> leaf = new CountingNode(nullptr);
    tbRefPtr<taTransform> xform = new taTransform(nullptr);
    root->addChild(xform.get(), -1, ~0u);
    xform->addChild(leaf.get(), -1, ~0u);
    graph->addRoot(root.get());
    graph->process();
    auto* leafClone = static_cast<CountingNode*>(leaf->getClone(1));
    auto* xformClone = static_cast<tgTransform*>(xform->getClone(1));
    ASSERT_TRUE(leafClone && xformClone);
    // Joining may already have synced the clone, so the count is compared with this starting
    // value, not with zero.
    const int syncsBefore = leafClone->syncs;

    leaf->setValue(42);
    xform->setTranslate(1, 2, 3, false);
    xform->setCullMask(0x5, tgNode::BITOP_SET, false);
    EXPECT_EQ(leafClone->getValue(), 0);
    EXPECT_EQ(xformClone->getMatrixAffine().getTranslate(), tbVec3<double>(0, 0, 0));
    graph->process();
    EXPECT_EQ(leafClone->getValue(), 42);
    EXPECT_EQ(leafClone->syncs, syncsBefore + 1);
    EXPECT_EQ(xformClone->getMatrixAffine().getTranslate(), tbVec3<double>(1, 2, 3));
    EXPECT_EQ(xformClone->getCullMask(), 0x5u);
    EXPECT_EQ(graph->getApplicationBuffer()->size(), 0u);
}

TEST_F(tgCloneGraphTest, StructureChangesReachTheCloneGraph) {
    graph->addRoot(root.get());
    graph->process();
    tgNode* rootClone = root->getClone(1);
    ASSERT_NE(rootClone, nullptr);

    tbRefPtr<tgNode> a = new tgNode(nullptr);
    tbRefPtr<tgNode> hidden = new tgNode(nullptr);
    root->addChild(a.get(), -1, tgNode::CHILD_MASK_DEFAULT);
    // 0xFFFFFFFD is ~0u without the bit of value 2, which is 1 << 1 for clone graph 1.
    root->addChild(hidden.get(), -1, 0xFFFFFFFDu);  // not for clone graph 1 (bit value 2)
    EXPECT_EQ(rootClone->getNumChildren(), 0);
    graph->process();
    ASSERT_EQ(rootClone->getNumChildren(), 1);
    EXPECT_EQ(rootClone->getChild(0), a->getClone(1));
    EXPECT_EQ(hidden->getClone(1), nullptr);

    // Fetched before the removal because it is read again after the unlinking, while a still holds
    // the master.
    tgNode* aClone = a->getClone(1);
    root->removeChild(a.get(), tgNode::CHILD_MASK_DEFAULT);
    graph->process();
    EXPECT_EQ(rootClone->getNumChildren(), 0);
    EXPECT_EQ(aClone->getNumParents(), 0);
}

TEST_F(tgCloneGraphTest, MasterDyingBeforeTheSyncPointLeavesNoDanglingEntries) {
    graph->addRoot(root.get());
    // A bare pointer on purpose: root's child list holds the only reference, so removeChild
    // destroys the node.
    tgNode* child = new CountingNode(nullptr);
    root->addChild(child, -1, ~0u);
    graph->process();
    static_cast<CountingNode*>(child)->setValue(3);  // queued
    tgNode* clone = child->getClone(1);
    ASSERT_NE(clone, nullptr);
    root->removeChild(child, ~0u);  // last reference: the master dies now
    EXPECT_EQ(clone->getClones()[0], nullptr) << "the clone finds no master meanwhile";
    graph->process();  // must not touch the dead master; unlinks the clone
    EXPECT_EQ(root->getClone(1)->getNumChildren(), 0);
}

TEST(tgThreadBuffer, CoalescedAppendsQueueOnce) {
    tgThreadBuffer buffer;
    tbRefPtr<tgNode> node = new tgNode(&buffer);
    buffer.appendUpdate(node.get(), 3, nullptr, true);
    buffer.appendUpdate(node.get(), 3, nullptr, true);
    // Without coalescing this entry is queued even though id 3 is already waiting: the first and
    // third calls make 2, the second adds none.
    buffer.appendUpdate(node.get(), 3, nullptr, false);
    EXPECT_EQ(buffer.size(), 2u);
    EXPECT_EQ(buffer.process(), 2);
    buffer.appendUpdate(node.get(), 3, nullptr, true);
    EXPECT_EQ(buffer.size(), 1u) << "queued again after processing";
    buffer.process();
}

}  // namespace
