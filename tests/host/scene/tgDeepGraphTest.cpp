// Graphs far deeper than a thread's stack could recurse: a chain of 40,000
// nested transforms with a box at the bottom, built in code and read from a
// configuration file. Every walk of the scene graph must take it: the sync
// point (clones, bounds), the cull, intersection, masks, cycles, and the
// release of the whole chain; copy and compare, which recurse, refuse graphs
// deeper than their bound with a message.

#include <gtest/gtest.h>

#include <string>

#include "host/app/taIsectorLOS.h"
#include "host/app/taIsectorService.h"
#include "host/app/taScene.h"
#include "host/app/taTransform.h"
#include "host/base/tbOptions.h"
#include "host/base/tbStatus.h"
#include "host/config/tcConfigParser.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgCullRecord.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgShapes.h"
#include "host/scene/tgTransform.h"
#include "support/NotifyCapture.h"

namespace {

constexpr int kDepth = 40000;
const float kWhite[4] = {1, 1, 1, 1};

// A transform that counts its live instances, clones included.
class CountedTransform : public tgTransform {
public:
    CountedTransform() : tgTransform(nullptr) { ++s_live; }
    static int s_live;

protected:
    CountedTransform(tgNode** clones, int index, tgThreadBuffer* buffer) : tgTransform(clones, index, buffer) {
        ++s_live;
    }
    ~CountedTransform() override { --s_live; }
    tgNode* createClone(int index, tgThreadBuffer* buffer) const override {
        return new CountedTransform(getClones(), index, buffer);
    }
};
int CountedTransform::s_live = 0;

tbMatrix<double> translate(double x, double y, double z) {
    tbMatrix<double> m;
    m.makeTranslate(x, y, z);
    return m;
}

enum class Order { TOP_DOWN, BOTTOM_UP };

// depth nested transforms, the first 20 m ahead (+y), with a unit box at the
// bottom. Top down: each new transform goes under the deepest one (a leaf
// added below a deep chain). Bottom up: each new transform takes the chain
// made so far as its child (a deep chain added below a new node).
tbRefPtr<tgTransform> makeChain(int depth, Order order, tgGeometry** leafBox = nullptr) {
    tgGeometry* box = tgShapes::makeBox({0, 0, 0}, {1, 1, 1}, kWhite);
    if (leafBox) *leafBox = box;
    tbRefPtr<tgTransform> top;
    if (order == Order::TOP_DOWN) {
        top = new CountedTransform;
        tgTransform* bottom = top.get();
        for (int i = 1; i < depth; ++i) {
            tgTransform* next = new CountedTransform;
            EXPECT_EQ(bottom->addChild(next, -1, tgNode::CHILD_MASK_DEFAULT), TB_SUCCESS);
            bottom = next;
        }
        EXPECT_EQ(bottom->addChild(box, -1, tgNode::CHILD_MASK_DEFAULT), TB_SUCCESS);
    } else {
        tbRefPtr<tgNode> below = box;
        for (int i = 0; i < depth; ++i) {
            tbRefPtr<tgTransform> next = new CountedTransform;
            EXPECT_EQ(next->addChild(below.get(), -1, tgNode::CHILD_MASK_DEFAULT), TB_SUCCESS);
            below = next.get();
            top = next;
        }
    }
    top->setMatrixAffine(translate(0, 20, 0));
    return top;
}

// The deepest node of a chain (the box).
tgNode* bottomOf(tgNode* node) {
    while (node->getNumChildren() > 0) node = node->getChild(0);
    return node;
}

// A channel at the origin looking along +y, 90 degrees, near 1, far 1000.
tbRefPtr<tgChannel> makeChannel(tgNode* scene) {
    tbRefPtr<tgChannel> channel = new tgChannel;
    channel->setFieldOfView(90, 90);
    channel->setNearFar(1, 1000);
    channel->setScene(scene);
    return channel;
}

// Where a line of sight straight down from (0, 20, 10) meets the target; 1 on a hit.
int hitFromAbove(tgNode* target, tbVec3<double>* point) {
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> isector = new taIsectorLOS;
    isector->setTarget(target);
    isector->setPosition(0.0, 20.0, 10.0, nullptr);
    isector->setRotate(0.0, -90.0, 0.0, false);
    isector->setSegmentRangeExtent(0.0, 20.0);
    service->push_back_isector(isector.get(), taIsectorService::MODE_EVERY_FRAME);
    service->compute();
    const int hit = isector->getHitPoint(point);
    service->removeIsector(isector.get());
    return hit;
}

// The scene joins the clone graph, is culled, and the channel's records are
// checked: the one box, 20 m ahead, seen through every level of the chain.
void expectCulledBox(tgNode* scene, int nodesOnThePath) {
    tbRefPtr<tgChannel> channel = makeChannel(scene);
    tgCloneGraph::instance()->process();
    channel->cull();
    tgChannelBin* opaque = channel->getChannelBinMgr()->getBin(0);
    ASSERT_EQ(opaque->size(), 1u);
    const tbVec3<float> p = opaque->getRecords()[0]->getModelView().matrix.transformPoint({0, 0, 0});
    EXPECT_NEAR(p[2], -20.0f, 1e-4f);
    EXPECT_EQ(channel->getTraversal().getNumVisited(), nodesOnThePath);
    channel->recycle();
    channel->setScene(nullptr);
    tgCloneGraph::instance()->process();
}

class tgDeepGraph : public ::testing::TestWithParam<Order> {
protected:
    void SetUp() override { ASSERT_EQ(CountedTransform::s_live, 0); }
    void TearDown() override {
        tgCloneGraph::instance()->process();
        EXPECT_EQ(CountedTransform::s_live, 0) << "every transform and clone of the chain is released";
    }
};

TEST_P(tgDeepGraph, IsCulledWithItsLeafAndIntersected) {
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    tgGeometry* box = nullptr;
    root->addChild(makeChain(kDepth, GetParam(), &box).get(), -1, tgNode::CHILD_MASK_DEFAULT);
    // Bounds of the master, computed through every level.
    const tgBoundingSphere bounds = root->getBounds();
    EXPECT_NEAR(bounds.center[1], 20.0, 1e-9);
    EXPECT_NEAR(bounds.radius, std::sqrt(0.75), 1e-9);
    expectCulledBox(root.get(), kDepth + 2);
    tbVec3<double> hit;
    ASSERT_EQ(hitFromAbove(root.get(), &hit), 1);
    EXPECT_NEAR(hit[2], 0.5, 1e-6);
    EXPECT_EQ(box->getNumParents(), 1);
}

// The leaf moves after the chain has its clones: the sync point carries the
// change into the clone graph, and the cull sees it.
TEST_P(tgDeepGraph, ALeafThatMovesIsFollowedThroughTheChain) {
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    tbRefPtr<tgTransform> chain = makeChain(kDepth, GetParam());
    root->addChild(chain.get(), -1, tgNode::CHILD_MASK_DEFAULT);
    tbRefPtr<tgChannel> channel = makeChannel(root.get());
    tgCloneGraph::instance()->process();
    auto* last = static_cast<tgTransform*>(bottomOf(chain.get())->getParent(0));
    last->setMatrixAffine(translate(0, 0, 30));  // out of view, above
    tgCloneGraph::instance()->process();
    channel->cull();
    EXPECT_EQ(channel->getChannelBinMgr()->getBin(0)->size(), 0u);
    channel->recycle();
    last->setMatrixAffine(translate(0, 0, 0));
    tgCloneGraph::instance()->process();
    channel->cull();
    EXPECT_EQ(channel->getChannelBinMgr()->getBin(0)->size(), 1u);
    channel->recycle();
    channel->setScene(nullptr);
}

TEST_P(tgDeepGraph, MasksReachTheLeafAndCyclesAreRefusedAtAnyDepth) {
    tbRefPtr<tgTransform> chain = makeChain(kDepth, GetParam());
    tgNode* leaf = bottomOf(chain.get());
    chain->setCullMask(0x4, tgNode::BITOP_SET, true);
    chain->setIsectMask(0x2, tgNode::BITOP_OR, true);
    EXPECT_EQ(leaf->getCullMask(), 0x4u);
    EXPECT_EQ(leaf->getIsectMask(), 0xFFFFFFFFu);
    EXPECT_EQ(leaf->getParent(0)->getRenderMask(), 0xFFFFFFFFu);
    EXPECT_EQ(leaf->addChild(chain.get(), -1, ~0u), TB_FAILURE);
    EXPECT_EQ(leaf->getParent(0)->addChild(chain->getChild(0), -1, ~0u), TB_FAILURE);
    tbRefPtr<tgNode> extra = new tgNode(nullptr);
    EXPECT_EQ(leaf->addChild(extra.get(), -1, ~0u), TB_SUCCESS);
    EXPECT_EQ(extra->addChild(chain->getChild(0), -1, ~0u), TB_FAILURE);
}

// Released while its clones are culled, and after: no level recurses.
TEST_P(tgDeepGraph, IsReleasedWithItsClones) {
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    root->addChild(makeChain(kDepth, GetParam()).get(), -1, tgNode::CHILD_MASK_DEFAULT);
    EXPECT_EQ(CountedTransform::s_live, kDepth);
    tbRefPtr<tgChannel> channel = makeChannel(root.get());
    tgCloneGraph::instance()->process();
    EXPECT_EQ(CountedTransform::s_live, 2 * kDepth);
    // Taken out of the master graph: the next sync drops the clone chain.
    root->removeChild(root->getChild(0), ~0u);
    EXPECT_EQ(CountedTransform::s_live, kDepth);
    tgCloneGraph::instance()->process();
    EXPECT_EQ(CountedTransform::s_live, 0);
    channel->setScene(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Orders, tgDeepGraph, ::testing::Values(Order::TOP_DOWN, Order::BOTTOM_UP),
                         [](const auto& info) { return info.param == Order::TOP_DOWN ? "TopDown" : "BottomUp"; });

// --- copy and compare recurse, and stop at their bound ------------------------

struct CopyCase {
    const char* name;
    int levelsBelow;  // transforms below the top one, the box included
    bool copied;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class tgDeepGraphCopy : public ::testing::TestWithParam<CopyCase> {
protected:
    void TearDown() override { EXPECT_EQ(CountedTransform::s_live, 0); }
};

TEST_P(tgDeepGraphCopy, CopiesAndComparesUpToTheBoundAndRefusesDeeperWithAMessage) {
    const CopyCase& c = GetParam();
    // makeChain(n) has n transforms and the box: n levels below the top.
    tbRefPtr<tgTransform> chain = makeChain(c.levelsBelow, Order::TOP_DOWN);
    NotifyCapture capture(5);
    tgu::Options options;
    tbRefPtr<tgNode> copy = chain->makeCopy(options);
    EXPECT_EQ(options.depth, 0);
    if (c.copied) {
        ASSERT_NE(copy.get(), nullptr);
        EXPECT_TRUE(chain->compare(copy.get(), options));
        EXPECT_EQ(capture.messages().size(), 0u);
        tgNode* leafCopy = bottomOf(copy.get());
        EXPECT_EQ(leafCopy->getClassType(), tgGeometry::getStaticClassType());
    } else {
        EXPECT_EQ(copy.get(), nullptr);
        EXPECT_EQ(capture.countContaining("tgNode::makeCopy: the graph below '' goes more than 1000 levels deep; "
                                          "it is not copied",
                                          5),
                  1);
        // Two deep chains alike are reported unequal, with the reason.
        tbRefPtr<tgTransform> other = makeChain(c.levelsBelow, Order::BOTTOM_UP);
        EXPECT_FALSE(chain->compare(other.get(), options));
        EXPECT_EQ(capture.countContaining("tgNode::compare: the graph below '' goes more than 1000 levels deep", 5), 1);
    }
    EXPECT_EQ(options.depth, 0);
    // Nothing of a refused copy is left over.
    copy.reset();
    EXPECT_EQ(CountedTransform::s_live, c.levelsBelow);
}

const CopyCase kCopyCases[] = {
    {"AtTheBound", tgNode::MAX_COPY_DEPTH, true},
    {"OneLevelBeyond", tgNode::MAX_COPY_DEPTH + 1, false},
    {"FortyThousandLevels", kDepth, false},
};
INSTANTIATE_TEST_SUITE_P(Depths, tgDeepGraphCopy, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the same chain from a configuration file ----------------------------------

// A scene whose transforms t0 .. t39999 are nested by addChild, with a box at
// the bottom; bottomUp lists the entries from the deepest up, so that each
// addChild puts a deep chain under a new node.
std::string chainConfiguration(bool bottomUp) {
    std::string text = "<config>\n<Scene name=\"scene\"><addChild>t0</addChild></Scene>\n";
    auto entry = [](int i) {
        const std::string child = i + 1 < kDepth ? "t" + std::to_string(i + 1) : std::string("box");
        std::string e = "<Transform name=\"t" + std::to_string(i) + "\"><addChild>" + child + "</addChild>";
        if (i == 0) e += "<setTranslate x=\"0\" y=\"20\" z=\"0\"/>";
        return e + "</Transform>\n";
    };
    if (bottomUp)
        for (int i = kDepth - 1; i >= 0; --i) text += entry(i);
    else
        for (int i = 0; i < kDepth; ++i) text += entry(i);
    return text + "<Box name=\"box\"/>\n</config>\n";
}

class tgDeepGraphFile : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { tcConfigParser::getTheConfigParser()->clear(); }
};

TEST_P(tgDeepGraphFile, IsReadCulledIntersectedAndReleased) {
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    NotifyCapture capture(5);
    ASSERT_EQ(parser->readString(chainConfiguration(GetParam()).c_str(), "chain.xml"), TB_SUCCESS);
    EXPECT_EQ(parser->getErrorCount(), 0);
    EXPECT_EQ(capture.messages().size(), 0u);
    auto* scene = dynamic_cast<taScene*>(parser->find("scene"));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(bottomOf(scene), parser->find("box"));
    expectCulledBox(scene, kDepth + 2);
    tbVec3<double> hit;
    ASSERT_EQ(hitFromAbove(scene, &hit), 1);
    EXPECT_NEAR(hit[2], 0.5, 1e-6);
    // Every transform goes with the parser's references.
    parser->clear();
    EXPECT_EQ(taTransform::getStaticClassType()->size_instance(true), 0u);
}

INSTANTIATE_TEST_SUITE_P(Orders, tgDeepGraphFile, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BottomUp" : "TopDown"; });

}  // namespace
