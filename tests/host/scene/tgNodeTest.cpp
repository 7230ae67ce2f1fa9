/*
 * Checks scene graph nodes through their public calls: child links and reference counts, masks,
 * bounds, and copying and comparing. Most tests build a small graph with makeNode and hold it in
 * tbRefPtr, so a node lives as long as the test or a parent refers to it. Copy and compare are
 * steered by a tgu::Options with one word at tbBase's index and one at tgNode's; equality is
 * relative to these words, so a copy is compared under the options that made it. Masks, copies and
 * compares run from tables of cases.
 */
#include <gtest/gtest.h>

#include "host/base/tbStatus.h"
#include "host/scene/tgNode.h"
#include "host/scene/tgThreadBuffer.h"
#include "host/scene/tgTransform.h"
#include "support/NotifyCapture.h"

namespace {

// The null constructor argument is the thread buffer, so copying such a node raises no warning
// about differing buffers.
tbRefPtr<tgNode> makeNode(const char* name) {
    tbRefPtr<tgNode> n = new tgNode(nullptr);
    n->setName(name);
    return n;
}

TEST(tgNodeChildren, KeepsReferencesAndParents) {
    tbRefPtr<tgNode> parent = makeNode("parent");
    tbRefPtr<tgNode> child = new tgNode(nullptr);
    EXPECT_EQ(parent->addChild(child, -1, tgNode::CHILD_MASK_DEFAULT), TB_SUCCESS);
    // One reference is the local tbRefPtr, the other the parent's; removeChild gives the second
    // one back.
    EXPECT_EQ(child->getRef(), 2);
    EXPECT_EQ(child->getParent(0), parent.get());
    // The default child mask has every bit set but bit 2: 0xFFFFFFFF - 4 = 0xFFFFFFFB.
    EXPECT_EQ(parent->getChildMask(0), 0xFFFFFFFBu);
    EXPECT_EQ(parent->addChild(child, -1, ~0u), TB_FAILURE) << "a child is added once";
    EXPECT_EQ(parent->removeChild(child, tgNode::CHILD_MASK_DEFAULT), TB_SUCCESS);
    EXPECT_EQ(child->getNumParents(), 0);
    EXPECT_EQ(child->getRef(), 1);
    EXPECT_EQ(parent->removeChild(child, ~0u), TB_FAILURE);
}

TEST(tgNodeChildren, RefusesNullSelfAndCycles) {
    tbRefPtr<tgNode> a = makeNode("a"), b = makeNode("b"), c = makeNode("c");
    EXPECT_EQ(a->addChild(nullptr, -1, ~0u), TB_FAILURE);
    EXPECT_EQ(a->addChild(a.get(), -1, ~0u), TB_FAILURE);
    ASSERT_EQ(a->addChild(b.get(), -1, ~0u), TB_SUCCESS);
    ASSERT_EQ(b->addChild(c.get(), -1, ~0u), TB_SUCCESS);
    // a is the grandparent of c, so the check has to look beyond c's direct parent to find the
    // cycle a, b, c, a.
    EXPECT_EQ(c->addChild(a.get(), -1, ~0u), TB_FAILURE);
    // A refused add must leave no half-made link behind: neither a itself nor c may show up as a
    // parent.
    EXPECT_EQ(a->getNumParents(), 0);
}

TEST(tgNodeChildren, InsertsAtPosition) {
    tbRefPtr<tgNode> p = makeNode("p"), a = makeNode("a"), b = makeNode("b"), c = makeNode("c");
    p->addChild(a.get(), -1, ~0u);
    p->addChild(b.get(), -1, ~0u);
    // Position -1 appends and 1 inserts before the child now at index 1, so a, b becomes a, c, b.
    p->addChild(c.get(), 1, ~0u);
    EXPECT_EQ(p->getChild(0), a.get());
    EXPECT_EQ(p->getChild(1), c.get());
    EXPECT_EQ(p->getChild(2), b.get());
    EXPECT_EQ(p->getChild(3), nullptr);
}

// The cull mask is first set to start, then combined with mask by op, which must give expected.
struct MaskCase {
    const char* name;
    int op;
    unsigned int start, mask, expected;
};
class tgNodeMask : public ::testing::TestWithParam<MaskCase> {};
TEST_P(tgNodeMask, CombinesWithBitOp) {
    const MaskCase& c = GetParam();
    tbRefPtr<tgNode> parent = makeNode("p"), child = makeNode("c");
    parent->addChild(child.get(), -1, ~0u);
    // Setting with propagation brings parent and child to the same start value, so both can be
    // checked against one result.
    parent->setCullMask(c.start, tgNode::BITOP_SET, true);
    parent->setCullMask(c.mask, c.op, true);
    EXPECT_EQ(parent->getCullMask(), c.expected);
    EXPECT_EQ(child->getCullMask(), c.expected) << "propagated to the child";
    // Without propagation the child keeps the all-ones render mask it was created with.
    parent->setRenderMask(c.mask, c.op, false);
    EXPECT_EQ(child->getRenderMask(), 0xFFFFFFFFu) << "not propagated";
}
// BITOP_CLEAR removes the bits given in the mask: 0xF0F0 & ~0x00F0 = 0xF000. BITOP_SET ignores the
// old value.
const MaskCase kMaskCases[] = {
    {"and", tgNode::BITOP_AND, 0xF0F0u, 0xFF00u, 0xF000u},
    {"or", tgNode::BITOP_OR, 0xF0F0u, 0x000Fu, 0xF0FFu},
    {"set", tgNode::BITOP_SET, 0xF0F0u, 0x1234u, 0x1234u},
    {"clear", tgNode::BITOP_CLEAR, 0xF0F0u, 0x00F0u, 0xF000u},
};
// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Ops, tgNodeMask, ::testing::ValuesIn(kMaskCases),
                         [](const ::testing::TestParamInfo<MaskCase>& i) { return std::string(i.param.name); });

TEST(tgNodeBounds, FollowChildrenAndTransformsUnlessStatic) {
    tbRefPtr<tgNode> root = makeNode("root");
    tbRefPtr<tgTransform> xform = new tgTransform(nullptr);
    tbRefPtr<tgNode> leaf = makeNode("leaf");
    // The leaf has no children to take a size from; static bounds make it keep the sphere set on
    // the next line.
    leaf->setStaticBoundsEnable(true, true);
    leaf->setBounds(tgBoundingSphere({0, 0, 0}, 1.0), true);
    xform->addChild(leaf.get(), -1, ~0u);
    root->addChild(xform.get(), -1, ~0u);
    EXPECT_EQ(root->getBounds(), tgBoundingSphere({0, 0, 0}, 1.0));
    tbMatrix<double> m;
    m.makeScale(2, 2, 2);
    // The expected sphere holds both the scale and the translation, so setting the translation
    // must leave the scale in place.
    m.setTranslate(10, 0, 0);
    xform->setMatrixAffine(m);
    EXPECT_EQ(root->getBounds(), tgBoundingSphere({10, 0, 0}, 2.0)) << "moved and scaled with the transform";
    // The centre goes through the matrix: y = 1 * 2 = 2 and x = 0 * 2 + 10 = 10, with radius 1 * 2
    // = 2. The cached bounds above the leaf must be refreshed for root to show it.
    leaf->setBounds(tgBoundingSphere({0, 1, 0}, 1.0), true);
    EXPECT_EQ(root->getBounds(), tgBoundingSphere({10, 2, 0}, 2.0)) << "static bounds set with propagate";
}

// ---- copy and compare at the tgNode level, over the option bits ---------------

struct CopyCase {
    const char* name;
    // Both words are 0 for the default behaviour: name and user data copied, children copied
    // deeply.
    unsigned int baseWord;
    unsigned int nodeWord;
    bool nameCopied;
    bool userDataCopied;
    // 0 children kept, 1 shared, 2 deep copies
    int children;
};

// Builds a source whose masks, bounds, user data and children can each be recognised in the copy.
class tgNodeCopy : public ::testing::TestWithParam<CopyCase> {
protected:
    void SetUp() override {
        source = makeNode("source");
        // Three different values, so that a copy which mixed up two masks would be noticed.
        source->setCullMask(0x11, tgNode::BITOP_SET, false);
        source->setRenderMask(0x22, tgNode::BITOP_SET, false);
        source->setIsectMask(0x44, tgNode::BITOP_SET, false);
        // Static bounds keep the sphere below from being replaced by one computed from the
        // children added later.
        source->setStaticBoundsEnable(true, false);
        source->setBounds(tgBoundingSphere({1, 2, 3}, 4), false);
        source->getUserDataList()->set("key", new tgNode(nullptr));
        childA = makeNode("a");
        childB = makeNode("b");
        source->addChild(childA.get(), -1, ~0u);
        // The second link uses another mask than the first, so the test can tell that masks are
        // copied per child.
        source->addChild(childB.get(), -1, tgNode::CHILD_MASK_DEFAULT);
    }
    tbRefPtr<tgNode> source, childA, childB;
};

TEST_P(tgNodeCopy, CopiesByTheOptionWords) {
    const CopyCase& c = GetParam();
    tgu::Options options;
    options[tbBase::getOptionIndex()] = c.baseWord;
    options[tgNode::getOptionIndex()] = c.nodeWord;
    tbRefPtr<tgNode> copy = source->makeCopy(options);
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->getNameOrEmpty(), c.nameCopied ? "source" : "");
    // A missing list and an empty list both count as user data not copied.
    EXPECT_EQ(copy->hasUserDataList() && copy->getUserDataList()->size() == 1, c.userDataCopied);
    EXPECT_EQ(copy->getCullMask(), 0x11u);
    EXPECT_EQ(copy->getRenderMask(), 0x22u);
    EXPECT_EQ(copy->getIsectMask(), 0x44u);
    EXPECT_TRUE(copy->getStaticBoundsEnable());
    EXPECT_EQ(copy->getBounds(), tgBoundingSphere({1, 2, 3}, 4));
    // Keeping children means the destination's own, and a new copy has none, so the child checks
    // below do not apply.
    if (c.children == 0) {
        EXPECT_EQ(copy->getNumChildren(), 0);
        return;
    }
    ASSERT_EQ(copy->getNumChildren(), 2);
    EXPECT_EQ(copy->getChildMask(1), 0xFFFFFFFBu) << "the child's clone-graph mask is copied";
    if (c.children == 1) {
        EXPECT_EQ(copy->getChild(0), childA.get());
    } else {
        EXPECT_NE(copy->getChild(0), childA.get());
        // The base word also reaches deep-copied children: skipping names leaves them nameless
        // too.
        EXPECT_STREQ(copy->getChild(0)->getNameOrEmpty(), c.nameCopied ? "a" : "");
    }
    // The same options are needed here: with names skipped the copy has none, which a default
    // compare would call unequal.
    EXPECT_TRUE(source->compare(copy.get(), options)) << "a copy compares equal under its options";
}

// Each row sets at most one option, so the other properties must stay at their default behaviour.
const CopyCase kCopyCases[] = {
    {"defaults", 0, 0, true, true, 2},
    {"skipName", tgu::BASE_OPTION_SKIP_NAME, 0, false, true, 2},
    {"skipUserData", tgu::BASE_OPTION_SKIP_USER_DATA, 0, true, false, 2},
    {"keepChildren", 0, tgu::NODE_OPTION_KEEP_CHILDREN, true, true, 0},
    {"shareChildren", 0, tgu::NODE_OPTION_SHARE_CHILDREN, true, true, 1},
};
INSTANTIATE_TEST_SUITE_P(Options, tgNodeCopy, ::testing::ValuesIn(kCopyCases),
                         [](const ::testing::TestParamInfo<CopyCase>& i) { return std::string(i.param.name); });

// The graph is a diamond: root has two children, and both of them hold the same node s.
TEST(tgNodeCopyShared, ChildWithTwoParentsCopiedOncePerOperation) {
    tbRefPtr<tgNode> root = makeNode("root"), left = makeNode("l"), right = makeNode("r"), shared = makeNode("s");
    root->addChild(left.get(), -1, ~0u);
    root->addChild(right.get(), -1, ~0u);
    left->addChild(shared.get(), -1, ~0u);
    right->addChild(shared.get(), -1, ~0u);
    tgu::Options once;
    tbRefPtr<tgNode> a = root->makeCopy(once);
    ASSERT_TRUE(a);
    // Within one makeCopy the shared node is copied once, so the diamond keeps its shape.
    EXPECT_EQ(a->getChild(0)->getChild(0), a->getChild(1)->getChild(0));
    EXPECT_TRUE(root->compare(a.get(), once));
    tgu::Options each;
    // With this option each path gets its own copy of s, and the diamond becomes a tree.
    each[tgNode::getOptionIndex()] = tgu::NODE_OPTION_COPY_SHARED_EACH_TIME;
    tbRefPtr<tgNode> b = root->makeCopy(each);
    ASSERT_TRUE(b);
    EXPECT_NE(b->getChild(0)->getChild(0), b->getChild(1)->getChild(0));
    // s has two parents in the source but each of its copies has one. The default compare counts
    // that as a difference; the option that caused it lets it pass.
    EXPECT_FALSE(root->compare(b.get(), tgu::Options())) << "parent counts differ";
    EXPECT_TRUE(root->compare(b.get(), each));
}

TEST(tgNodeCopyWarning, DifferentThreadBuffersWarnAtLevel4) {
    // Declared before the nodes, so it is destroyed after those that were given its address.
    tgThreadBuffer buffer;
    NotifyCapture capture(2);
    tbRefPtr<tgNode> plain = makeNode("plain");
    tbRefPtr<tgNode> first = plain->makeCopy(tgu::Options());
    EXPECT_EQ(capture.countLevel(4), 0) << "both without a buffer";
    tbRefPtr<tgNode> buffered = new tgNode(&buffer);
    tbRefPtr<tgNode> second = buffered->makeCopy(tgu::Options());
    EXPECT_EQ(capture.count("tgNode::copy: the source and destination node thread buffers\ndo not match. Watch for a "
                            "race condition between the paging thread\nthat does the copy and the thread that "
                            "maintains the source copy of the graph.",
                            4),
              1);
    ASSERT_FALSE(capture.messages().empty());
    EXPECT_EQ(capture.messages().back().className, "tgNode");
}

struct CompareCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It is applied
    // to only one of two otherwise matching graphs.
    void (*change)(tgNode*);
    unsigned int baseWord;
    unsigned int nodeWord;
    bool equal;
};
class tgNodeCompare : public ::testing::TestWithParam<CompareCase> {};
TEST_P(tgNodeCompare, ComparesByTheOptionWords) {
    const CompareCase& c = GetParam();
    tbRefPtr<tgNode> a = makeNode("n"), b = makeNode("n");
    tbRefPtr<tgNode> ca = makeNode("c"), cb = makeNode("c");
    a->addChild(ca.get(), -1, ~0u);
    b->addChild(cb.get(), -1, ~0u);
    c.change(b.get());
    tgu::Options options;
    options[tbBase::getOptionIndex()] = c.baseWord;
    options[tgNode::getOptionIndex()] = c.nodeWord;
    EXPECT_EQ(a->compare(b.get(), options), c.equal);
}
// Shared children are compared by pointer, so childPointers is unequal with no change made: the
// two graphs hold different nodes named c. Keeping children leaves them out of the comparison,
// which hides the renamed child in childSkipped.
const CompareCase kCompareCases[] = {
    {"same", [](tgNode*) {}, 0, 0, true},
    {"name", [](tgNode* n) { n->setName("other"); }, 0, 0, false},
    {"nameSkipped", [](tgNode* n) { n->setName("other"); }, tgu::BASE_OPTION_SKIP_NAME, 0, true},
    {"nullName", [](tgNode* n) { n->setName(nullptr); }, 0, 0, false},
    {"cullMask", [](tgNode* n) { n->setCullMask(1, tgNode::BITOP_SET, false); }, 0, 0, false},
    {"isectMask", [](tgNode* n) { n->setIsectMask(1, tgNode::BITOP_SET, false); }, 0, 0, false},
    {"staticBounds", [](tgNode* n) { n->setStaticBoundsEnable(true, false); }, 0, 0, false},
    {"childName", [](tgNode* n) { n->getChild(0)->setName("x"); }, 0, 0, false},
    {"childSkipped", [](tgNode* n) { n->getChild(0)->setName("x"); }, 0, tgu::NODE_OPTION_KEEP_CHILDREN, true},
    {"childPointers", [](tgNode*) {}, 0, tgu::NODE_OPTION_SHARE_CHILDREN, false},
    {"childCount", [](tgNode* n) { n->addChild(new tgNode(nullptr), -1, ~0u); }, 0, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Options, tgNodeCompare, ::testing::ValuesIn(kCompareCases),
                         [](const ::testing::TestParamInfo<CompareCase>& i) { return std::string(i.param.name); });

TEST(tgNodeCompareTypes, OtherClassTypeIsUnequal) {
    tbRefPtr<tgNode> node = makeNode("n");
    tbRefPtr<tgTransform> xform = new tgTransform(nullptr);
    // With equal names, the name cannot be what makes the two unequal.
    xform->setName("n");
    EXPECT_FALSE(node->compare(xform.get(), tgu::Options()));
    // Checked in both directions, because each object runs the comparison from its own class.
    EXPECT_FALSE(xform->compare(node.get(), tgu::Options()));
    EXPECT_FALSE(node->compare(nullptr, tgu::Options()));
}

}  // namespace
