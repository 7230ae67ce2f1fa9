#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/render/tdState.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgChannelProxy.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgCullRecordFactory.h"
#include "host/scene/tgDefaultProcessor.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgServiceMgr.h"
#include "host/scene/tgShapes.h"
#include "host/scene/tgThread.h"
#include "host/scene/tgTransform.h"

namespace {

const float kWhite[4] = {1, 1, 1, 1};

// A scene of boxes under transforms, seen by channels at the origin looking
// along +y (a 90-degree field of view, near 1, far 1000).
class tgChannelCull : public ::testing::Test {
protected:
    void SetUp() override {
        root = new tgNode(nullptr);
        for (int i = 0; i < 2; ++i) {
            channels[i] = new tgChannel;
            channels[i]->setFieldOfView(90, 90);
            channels[i]->setNearFar(1, 1000);
            channels[i]->setScene(root.get());
        }
    }
    void TearDown() override {
        for (auto& c : channels) {
            c->recycle();
            c->setScene(nullptr);
        }
        tgCloneGraph::instance()->process();
    }
    tgGeometry* addBox(const tbVec3<double>& at, tdState* state = nullptr) {
        tbRefPtr<tgTransform> xform = new tgTransform(nullptr);
        tbMatrix<double> m;
        m.makeTranslate(at[0], at[1], at[2]);
        xform->setMatrixAffine(m);
        tgGeometry* box = tgShapes::makeBox({0, 0, 0}, {1, 1, 1}, kWhite);
        box->setState(state);
        xform->addChild(box, -1, tgNode::CHILD_MASK_DEFAULT);
        root->addChild(xform.get(), -1, tgNode::CHILD_MASK_DEFAULT);
        return box;
    }
    void cullAll() {
        tgCloneGraph::instance()->process();
        for (auto& c : channels) c->cull();
    }
    tgChannelBin* bin(int channel, int id) { return channels[channel]->getChannelBinMgr()->getBin(id); }

    tbRefPtr<tgNode> root;
    tbRefPtr<tgChannel> channels[2];
};

TEST_F(tgChannelCull, OneRecordPerVisibleGeometryPerChannel) {
    addBox({0, 20, 0});
    addBox({0, -20, 0});   // behind the eye
    addBox({0, 2000, 0});  // beyond far
    addBox({-30, 20, 0});  // left of the 90-degree frustum
    cullAll();
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(bin(c, 0)->size(), 1u) << "channel " << c;
        EXPECT_EQ(bin(c, 1)->size(), 0u);
        // The model-view carries the box centre to OpenGL's eye frame: 20 m ahead is z = -20.
        const tbMatrix<float>& mv = bin(c, 0)->getRecords()[0]->getModelView().matrix;
        const tbVec3<float> p = mv.transformPoint({0, 0, 0});
        EXPECT_NEAR(p[0], 0.0f, 1e-5f);
        EXPECT_NEAR(p[1], 0.0f, 1e-5f);
        EXPECT_NEAR(p[2], -20.0f, 1e-5f);
    }
    EXPECT_GT(channels[0]->getTraversal().getNumPruned(), 2);
}

TEST_F(tgChannelCull, ScaledAndNestedTransformsCullAndPlaceTheirChildren) {
    // Under a transform the traversal works out the world matrix when it is
    // first needed and its scale once for all children: a scaled box that
    // reaches into the frustum only by its size is seen; of the two boxes of
    // the unscaled transform after it (the same depth, so the same traversal
    // frame) the one as far left is not; a box two transforms down is placed
    // by both.
    auto placed = [&](tgNode* parent, const tbMatrix<double>& m) {
        tbRefPtr<tgTransform> xform = new tgTransform(nullptr);
        xform->setMatrixAffine(m);
        parent->addChild(xform.get(), -1, tgNode::CHILD_MASK_DEFAULT);
        return xform.get();
    };
    auto box = [](const tbVec3<double>& centre) { return tgShapes::makeBox(centre, {1, 1, 1}, kWhite); };
    tbMatrix<double> big, move, small, across, ahead;
    big.makeScale(10.0, 10.0, 10.0);
    move.makeTranslate(-28.0, 20.0, 0.0);
    big.postMultiply(move);
    small.makeTranslate(0.0, 20.0, 0.0);
    across.makeTranslate(5.0, 0.0, 0.0);
    ahead.makeTranslate(0.0, 30.0, 0.0);
    placed(root.get(), big)->addChild(box({0, 0, 0}), -1, tgNode::CHILD_MASK_DEFAULT);
    tgTransform* unscaled = placed(root.get(), small);
    unscaled->addChild(box({0, 0, 0}), -1, tgNode::CHILD_MASK_DEFAULT);
    unscaled->addChild(box({-28, 0, 0}), -1, tgNode::CHILD_MASK_DEFAULT);
    placed(placed(root.get(), across), ahead)->addChild(box({0, 0, 0}), -1, tgNode::CHILD_MASK_DEFAULT);
    cullAll();
    auto& records = bin(0, 0)->getRecords();
    ASSERT_EQ(records.size(), 3u);
    const tbVec3<float> corner = records[0]->getModelView().matrix.transformPoint({0.5f, 0.5f, 0.5f});
    EXPECT_NEAR(corner[0], -23.0f, 1e-4f);           // the scaled box's corner: -28 + 5
    EXPECT_NEAR(corner[1], 5.0f, 1e-4f);             // 5 up
    EXPECT_NEAR(corner[2], -25.0f, 1e-4f);           // 20 + 5 ahead
    EXPECT_EQ(records[0]->getFlags() & 0x8u, 0x8u);  // its normals need renormalising
    const tbVec3<float> unmoved = records[1]->getModelView().matrix.transformPoint({0, 0, 0});
    EXPECT_NEAR(unmoved[0], 0.0f, 1e-4f);
    EXPECT_NEAR(unmoved[2], -20.0f, 1e-4f);
    const tbVec3<float> nested = records[2]->getModelView().matrix.transformPoint({0, 0, 0});
    EXPECT_NEAR(nested[0], 5.0f, 1e-4f);
    EXPECT_NEAR(nested[2], -30.0f, 1e-4f);
    for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(records[i]->getFlags() & 0x8u, 0u) << "record " << i;
}

TEST_F(tgChannelCull, CullMaskAndViewDecideWhatIsSeen) {
    tgGeometry* box = addBox({0, 20, 0});
    box->setCullMask(0x2, tgNode::BITOP_SET, false);
    channels[0]->setCullMask(0x1);
    channels[1]->setView({0, 40, 0}, {180, 0, 0});  // beyond the box, looking back
    cullAll();
    EXPECT_EQ(bin(0, 0)->size(), 0u);
    EXPECT_EQ(bin(1, 0)->size(), 1u);
}

TEST_F(tgChannelCull, MastersChangeTheCullOnlyAfterTheSyncPoint) {
    tgGeometry* box = addBox({0, 20, 0});
    cullAll();
    EXPECT_EQ(bin(0, 0)->size(), 1u);
    channels[0]->recycle();
    box->getParent(0)->setCullMask(0, tgNode::BITOP_SET, false);
    channels[0]->cull();  // no sync yet: the clone graph is unchanged
    EXPECT_EQ(bin(0, 0)->size(), 1u);
    channels[0]->recycle();
    cullAll();
    EXPECT_EQ(bin(0, 0)->size(), 0u);
}

TEST_F(tgChannelCull, ChangeFlagsOnlyOnTheFirstRecordOfAState) {
    tbRefPtr<tdState> shared = new tdState;
    addBox({0, 20, 0}, shared.get());
    addBox({0, 20, 0}, shared.get());  // same place: same model-view
    addBox({1, 20, 0}, shared.get());
    tbRefPtr<tdState> other = new tdState;
    addBox({1, 20, 0}, other.get());
    cullAll();
    auto& records = bin(0, 0)->getRecords();
    ASSERT_EQ(records.size(), 4u);
    const unsigned expected[4] = {0x1 | 0x2, 0x0, 0x1, 0x2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(records[std::size_t(i)]->getFlags() & 0x3u, expected[i]) << "record " << i;
}

TEST_F(tgChannelCull, SelfLitAndTransparentStates) {
    tbRefPtr<tdState> lamp = new tdState;
    lamp->setSelfLit(true);
    tbRefPtr<tdState> glass = new tdState;
    glass->setTransparent(true);
    addBox({0, 20, 0}, lamp.get());
    addBox({0, 30, 0});
    addBox({0, 10, 0}, glass.get());
    addBox({0, 50, 0}, glass.get());
    cullAll();
    auto& opaque = bin(0, 0)->getRecords();
    ASSERT_EQ(opaque.size(), 2u);
    EXPECT_EQ(opaque[0]->getFlags() & 0x40u, 0x40u);
    EXPECT_EQ(opaque[1]->getFlags() & 0x40u, 0u);
    auto& transparent = bin(0, 1)->getRecords();
    ASSERT_EQ(transparent.size(), 2u);
    const float far = transparent[0]->getModelView().matrix.transformPoint({0, 0, 0})[2];
    const float near = transparent[1]->getModelView().matrix.transformPoint({0, 0, 0})[2];
    EXPECT_LT(far, near) << "back to front";
}

// Records that count their recycling.
class CountedRecord : public tgCullRecord {
public:
    void recycle() override {
        ++recycled;
        tgCullRecord::recycle();
    }
    int recycled = 0;
};
using CountedFactory = tgCullRecordFactoryDerived<CountedRecord, tgCullRecordPool<CountedRecord>>;

// Files every bin-0 record also into another bin, as a light map does.
class CopyingProcessor : public tgDefaultProcessor {
public:
    explicit CopyingProcessor(int target) : m_target(target) {}
    using tgDefaultProcessor::process;
    int process(tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end, const tgChannel* channel) const override {
        tgDefaultProcessor::process(begin, end, channel);
        tgChannelBin* target = channel->getChannelBinMgr()->getBin(m_target);
        for (auto it = begin; it != end; ++it) target->insert(*it, 0.0);
        return 1;
    }

private:
    int m_target;
};

// The channel proxy is the process's one bin table, and a bin once reserved
// stays: each test gives bin 0 its own processors back and takes its
// processors out of the bins it reserved, so the next test finds the table
// working as the host alone makes it.
class tgChannelProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        proxy = tgThread::resolveServiceMgr()->getChannelProxy();
        const tgChannelProxyBinInfo* binZero = proxy->getBinInfo(0);
        hostCull = binZero->cullProcessor.get();
        hostDraw = binZero->drawProcessor.get();
    }
    void TearDown() override {
        proxy->setCullBinProcessor(0, hostCull.get());
        proxy->setDrawBinProcessor(0, hostDraw.get());
        for (int id : reserved) {
            proxy->setCullBinProcessor(id, nullptr);
            proxy->setDrawBinProcessor(id, nullptr);
        }
    }
    int reserve(const char* name, int order, tgChannelProxy::BinProcessor* cull = nullptr,
                tgChannelProxy::BinProcessor* draw = nullptr) {
        const int id = proxy->reserveBin(false, order, false, name, nullptr, nullptr, cull, draw, nullptr, nullptr, 49,
                                         -1, 49, -1);
        reserved.push_back(id);
        return id;
    }
    // The bin order with only the given bins in it.
    std::vector<int> orderOf(const std::vector<int>& ids) const {
        std::vector<int> order, all;
        proxy->getBinOrder(&all);
        for (int id : all)
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) order.push_back(id);
        return order;
    }

    tgChannelProxy* proxy = nullptr;
    tbRefPtr<tgChannelProxy::BinProcessor> hostCull, hostDraw;
    std::vector<int> reserved;
};

TEST_F(tgChannelProxyTest, RecordInTwoBinsIsRecycledOnce) {
    const int extra = reserve("copies", 100, new tgChannelProxy::CullProcessor);
    EXPECT_GE(extra, 2);
    proxy->setCullBinProcessor(0, new CopyingProcessor(extra));
    tbRefPtr<tgChannel> channel = new tgChannel;
    tbRefPtr<CountedFactory> factory = new CountedFactory;
    std::vector<CountedRecord*> made;
    for (int i = 0; i < 3; ++i) {
        auto* r = static_cast<CountedRecord*>(factory->createRecord(0));
        ASSERT_EQ(r->getOwnerFactory(), factory.get());
        made.push_back(r);
        channel->getChannelBinMgr()->getBin(0)->insert(r, 0.0);
    }
    channel->cull();
    EXPECT_EQ(channel->getChannelBinMgr()->getBin(extra)->size(), 3u);
    channel->recycle();
    for (CountedRecord* r : made) EXPECT_EQ(r->recycled, 1);
    EXPECT_EQ(factory->getPoolSize(), 3u);
    EXPECT_EQ(channel->getChannelBinMgr()->getBin(0)->size(), 0u);
    // Handed back last first to a pool that is last in, first out: the
    // first record filed comes out first again, with its old contents.
    made.front()->setDecalLevel(7);
    tgCullRecord* again = factory->createRecord(0);
    EXPECT_EQ(again, made[0]);
    EXPECT_EQ(again->getDecalLevel(), 7);
    factory->recycleRecord(again);
}

TEST_F(tgChannelProxyTest, DefaultsAndOrder) {
    EXPECT_EQ(proxy->getBinInfo(0)->order, 0);
    EXPECT_EQ(proxy->getBinInfo(1)->order, 10);
    EXPECT_TRUE(proxy->getBinInfo(1)->transparent);
    const int late = reserve("early", -1600);
    const int mid = reserve("middle", 5);
    EXPECT_EQ(orderOf({late, 0, mid, 1}), (std::vector<int>{late, 0, mid, 1}));
    EXPECT_STREQ(proxy->getBinInfo(late)->name.c_str(), "early");
    EXPECT_EQ(proxy->setCullBinProcessor(99999, nullptr), -32767);
    tbRefPtr<tgChannel> channel = new tgChannel;
    EXPECT_EQ(channel->getChannelBinMgr()->getBin(late)->getOrder(), -1600);
    EXPECT_EQ(channel->getChannelBinMgr()->getBin(99999), nullptr);
}

// A module shut down and started again reserves its bins again: it gets the
// same bins back, run by the new processors only.
TEST_F(tgChannelProxyTest, ANameReservedAgainGivesBackItsBinWithTheNewProcessors) {
    tbRefPtr<tgChannelProxy::BinProcessor> firstDraw = new tgChannelProxy::CullProcessor;
    tbRefPtr<tgChannelProxy::BinProcessor> secondDraw = new tgChannelProxy::CullProcessor;
    tbRefPtr<tgChannel> channel = new tgChannel;
    const int id = reserve("restarted", -1600, nullptr, firstDraw.get());
    const int bins = proxy->getNumBins();
    EXPECT_EQ(firstDraw->getRef(), 2);
    tgChannelBin* bin = channel->getChannelBinMgr()->getBin(id);
    ASSERT_NE(bin, nullptr);

    const unsigned int version = proxy->getVersion();
    EXPECT_EQ(reserve("restarted", 50, nullptr, secondDraw.get()), id);
    EXPECT_EQ(proxy->getNumBins(), bins) << "no second bin of the same name";
    EXPECT_EQ(proxy->getBinInfo(id)->drawProcessor.get(), secondDraw.get());
    EXPECT_EQ(proxy->getBinInfo(id)->cullProcessor.get(), nullptr);
    EXPECT_NE(proxy->getVersion(), version);
    // The channel's bin holds the processors it last took until its next
    // refresh (a frame in flight draws with them); then the old one is gone.
    EXPECT_EQ(firstDraw->getRef(), 2);
    channel->getChannelBinMgr()->refresh();
    EXPECT_EQ(firstDraw->getRef(), 1) << "the old processor left the proxy and the channel";
    EXPECT_EQ(bin->getInfo()->drawProcessor.get(), secondDraw.get());
    // The channel keeps its bin, now ordered after bin 1 (order 10).
    EXPECT_EQ(channel->getChannelBinMgr()->getBin(id), bin);
    EXPECT_EQ(orderOf({0, 1, id}), (std::vector<int>{0, 1, id}));

    // Without a name every reservation is a bin of its own.
    const int a = reserve(nullptr, 20);
    const int b = reserve("", 20);
    EXPECT_NE(a, b);
    EXPECT_EQ(proxy->getNumBins(), bins + 2);
    // The default bins are not given back by name.
    const int opaque = reserve("Default Opaque Bin", 30);
    EXPECT_GE(opaque, 2);
    EXPECT_EQ(proxy->getBinInfo(0)->order, 0);
}

TEST(tgChannelView, EyeAxesAndInverse) {
    const tbVec3<double> p = tgChannel::getEyeAxesMatrix().transformPoint({1, 2, 3});
    EXPECT_EQ(p, tbVec3<double>(1, 3, -2));
    tbRefPtr<tgChannel> channel = new tgChannel;
    channel->setView({10, 0, 5}, {90, 0, 0});
    const tbVec3<double> eye = channel->getViewMatrixInverse().transformPoint({0, 0, 5});
    EXPECT_NEAR(eye[0], 0.0, 1e-9);
    EXPECT_NEAR(eye[1], 10.0, 1e-9) << "a point at -x of an eye heading 90 lies ahead";
}

}  // namespace
