#include <gtest/gtest.h>

#include <functional>

#include "control/taLightLobeControl.h"
#include "host/base/tguClassSession.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"
#include "module/taLightLobeModule.h"

namespace {

TEST(ClassRegistry, LookupsBeforeAnyClassInitialisationFindNothing) {
    EXPECT_EQ(taLightLobe::size(), 0u);
    EXPECT_EQ(taLightLobe::getNum(), 0);
    EXPECT_TRUE(taLightLobe::empty());
    EXPECT_EQ(taLightLobe::find("x"), nullptr);
    EXPECT_EQ(taLightLobe::find("x", 0), nullptr);
    EXPECT_EQ(taLightLobe::get(0), nullptr);
    EXPECT_TRUE(taLightLobe::begin() == taLightLobe::end());
    EXPECT_TRUE(taLightMap::begin() == taLightMap::end());
    EXPECT_TRUE(taLightLobeControl::begin() == taLightLobeControl::end());
    EXPECT_EQ(taLightLobeControl::get(0), nullptr);
    EXPECT_TRUE(taLightLobeModule::empty());
}

// Lobes named "a", "b", "a" and one without a name, in that order.
class LobeRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tgu::initializeClassSessionBegin(taLightLobeModule::getClassSessionName()), 1);
        ASSERT_EQ(taLightLobe::initializeClass(), 1);
        tgu::initializeClassSessionEnd();
        const char* names[] = {"a", "b", "a", nullptr};
        for (const char* name : names) {
            taLightLobe* lobe = taLightLobe::create();
            lobe->setName(name);
            m_lobes.emplace_back(lobe);
        }
    }
    void TearDown() override {
        m_lobes.clear();
        taLightLobe::shutdownClass();
    }
    std::vector<tbRefPtr<taLightLobe>> m_lobes;
};

struct LookupCase {
    const char* label;
    std::function<taLightLobe*()> lookup;
    int expected;  // index into the fixture's lobes, -1 for null
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.label; }

class LobeLookup : public LobeRegistry, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LobeLookup, FindsTheExpectedInstance) {
    const LookupCase& c = GetParam();
    taLightLobe* expected = c.expected < 0 ? nullptr : m_lobes[std::size_t(c.expected)].get();
    EXPECT_EQ(c.lookup(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    ABA, LobeLookup,
    ::testing::Values(LookupCase{"findFirstA", [] { return taLightLobe::find("a", 0); }, 0},
                      LookupCase{"findSecondA", [] { return taLightLobe::find("a", 1); }, 2},
                      LookupCase{"findThirdA", [] { return taLightLobe::find("a", 2); }, -1},
                      LookupCase{"findNegativeIndex", [] { return taLightLobe::find("a", -1); }, -1},
                      LookupCase{"findB", [] { return taLightLobe::find("b", 0); }, 1},
                      LookupCase{"findMissing", [] { return taLightLobe::find("c", 0); }, -1},
                      LookupCase{"findUnnamed", [] { return taLightLobe::find(nullptr, 0); }, 3},
                      LookupCase{"findByHostRule", [] { return taLightLobe::find("a"); }, 0},
                      LookupCase{"findCaseSensitive", [] { return taLightLobe::find("A", 0); }, -1},
                      LookupCase{"getFirst", [] { return taLightLobe::get(0); }, 0},
                      LookupCase{"getSecond", [] { return taLightLobe::get(1); }, 1},
                      LookupCase{"getNegative", [] { return taLightLobe::get(-3); }, 0},
                      LookupCase{"getLast", [] { return taLightLobe::get(3); }, 3},
                      LookupCase{"getPastEnd", [] { return taLightLobe::get(4); }, -1}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.label; });

TEST_F(LobeRegistry, SizeIterationAndClassTests) {
    EXPECT_EQ(taLightLobe::size(), 4u);
    EXPECT_EQ(taLightLobe::getNum(), 4);
    EXPECT_FALSE(taLightLobe::empty());
    int n = 0;
    for (auto it = taLightLobe::begin(), last = taLightLobe::end(); it != last; ++it)
        EXPECT_EQ(*it, m_lobes[std::size_t(n++)].get());
    EXPECT_EQ(n, 4);

    taLightLobe* lobe = m_lobes[0].get();
    EXPECT_TRUE(lobe->isExactClassType(taLightLobe::getStaticClassType()));
    EXPECT_FALSE(lobe->isExactClassType(taTransform::getStaticClassType()));
    EXPECT_TRUE(lobe->isOfClassType(taTransform::getStaticClassType()));
    EXPECT_TRUE(lobe->isOfClassType(tgNode::getStaticClassType()));
    EXPECT_EQ(lobe->getClassType(), taLightLobe::getStaticClassType());
    EXPECT_EQ(lobe->getNodeId(), taLightLobe::getStaticNodeId());

    // The class type's creation functor makes a new registered lobe.
    tbRefPtr<tbBase> made = taLightLobe::getStaticClassType()->create();
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isExactClassType(taLightLobe::getStaticClassType()));
    EXPECT_EQ(taLightLobe::size(), 5u);
}

TEST_F(LobeRegistry, ShutdownEmptiesTheRegistryButLeavesLobesAlive) {
    int nodeId = taLightLobe::getStaticNodeId();
    ASSERT_EQ(taLightLobe::shutdownClass(), 1);
    EXPECT_EQ(taLightLobe::getStaticClassType(), nullptr);
    EXPECT_EQ(taLightLobe::size(), 0u);
    EXPECT_EQ(taLightLobe::get(0), nullptr);
    EXPECT_TRUE(taLightLobe::begin() == taLightLobe::end());
    EXPECT_EQ(taLightLobe::getStaticNodeId(), nodeId);
    EXPECT_STREQ(m_lobes[1]->getName(), "b");  // still alive
    m_lobes.clear();                           // their destructors find no class type to leave
}

TEST(ClassRegistry, LobeClassNeedsASessionAndRegistersItsNodeTypeOnce) {
    EXPECT_EQ(taLightLobe::initializeClass(), -32767);
    EXPECT_EQ(taLightLobe::getStaticClassType(), nullptr);
    ASSERT_EQ(tgu::initializeClassSessionBegin(taLightLobeModule::getClassSessionName()), 1);
    EXPECT_EQ(taLightLobe::initializeClass(), 1);
    tbClassType* type = taLightLobe::getStaticClassType();
    int id = taLightLobe::getStaticNodeId();
    EXPECT_TRUE(tgNode::isRegisteredNode(type));
    EXPECT_EQ(taLightLobe::initializeClass(), 1);
    EXPECT_EQ(taLightLobe::getStaticClassType(), type);
    EXPECT_EQ(taLightLobe::getStaticNodeId(), id);
    tgu::initializeClassSessionEnd();
    // Outside a session it fails even though the class type exists.
    EXPECT_EQ(taLightLobe::initializeClass(), -32767);
    taLightLobe::shutdownClass();
    EXPECT_FALSE(tgNode::isRegisteredNode(type));
}

TEST(ClassRegistry, SingletonsComeBackFromCreateAndEndWithTheirClass) {
    ASSERT_EQ(taLightMap::initializeClass(), 1);
    ASSERT_EQ(taLightLobeControl::initializeClass(), 1);
    EXPECT_EQ(taLightMap::create(), taLightMap::instance());
    EXPECT_EQ(taLightMap::create(), taLightMap::instance());
    EXPECT_EQ(taLightLobeControl::create(), taLightLobeControl::instance());
    EXPECT_EQ(taLightLobeControl::getStaticClassType()->create(), taLightLobeControl::instance());
    EXPECT_EQ(taLightLobeControl::size(), 1u);
    EXPECT_EQ(taLightLobeControl::get(0), taLightLobeControl::instance());
    EXPECT_EQ(taLightMap::size(), 1u);
    EXPECT_TRUE(taLightMap::instance()->isExactClassType(taLightMap::getStaticClassType()));
    EXPECT_TRUE(taLightMap::instance()->isOfClassType(tbBase::getStaticClassType()));
    taLightLobeControl::shutdownClass();
    taLightMap::shutdownClass();
    EXPECT_EQ(taLightMap::size(), 0u);
    EXPECT_EQ(taLightLobeControl::size(), 0u);
}

}  // namespace
