#include <gtest/gtest.h>

#include "host/base/tbBase.h"
#include "host/base/tbClassRegistry.h"
#include "host/base/tguClassSession.h"

namespace {

class Thing : public tbBase {
public:
    explicit Thing(tbClassType* type) : m_type(type) { registerInstance(m_type); }
    tbClassType* getClassType() const override { return m_type; }

protected:
    ~Thing() override { unregisterInstance(m_type); }

private:
    tbClassType* m_type;
};

TEST(tbClassType, RegistryFindsByNameUntilDestroyed) {
    auto* parent = new tbClassType("ParentType", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), true, false);
    auto* child = new tbClassType("ChildType", parent, tbFunctorR<tbBase*>(), true, false);
    EXPECT_EQ(tbClassType::find("ChildType"), child);
    EXPECT_EQ(tbClassType::find(nullptr), nullptr);
    EXPECT_TRUE(child->isOfClassType(parent));
    EXPECT_TRUE(child->isOfClassType(tbBase::getStaticClassType()));
    EXPECT_FALSE(parent->isOfClassType(child));
    EXPECT_FALSE(child->isOfClassType(nullptr));
    delete child;
    EXPECT_EQ(tbClassType::find("ChildType"), nullptr);
    delete parent;
}

TEST(tbClassType, InstancesJoinAndLeaveTheListAndAreFoundByName) {
    tbClassType type("ThingType", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), true, false);
    tbRefPtr<Thing> a = new Thing(&type);
    tbRefPtr<Thing> b = new Thing(&type);
    a->setName("a");
    EXPECT_EQ(type.size_instance(true), 2u);
    EXPECT_EQ(type.findInstance("a", true), a.get());
    EXPECT_EQ(type.findInstance(nullptr, true), b.get());  // the instance without a name
    EXPECT_EQ(b->getName(), nullptr);
    b.reset();
    EXPECT_EQ(type.size_instance(true), 1u);
    a.reset();
    EXPECT_TRUE(type.empty_instance(true));
}

TEST(tbClassType, CreationFunctorMakesInstances) {
    static tbClassType* s_type = nullptr;
    tbClassType type("MadeType", tbBase::getStaticClassType(),
                     tbFunctorR<tbBase*>([]() -> tbBase* { return new Thing(s_type); }), true, false);
    s_type = &type;
    tbRefPtr<tbBase> made = type.create();
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isExactClassType(&type));
    EXPECT_EQ(type.size_instance(true), 1u);
}

// The registry's look-ups by name, name and index, and position, over three
// instances named "x", "y", "x", and over a type not made (null).
TEST(tbClassRegistry, LooksUpByNameIndexAndPositionAndANullTypeHasNone) {
    using Registry = tbClassRegistry<Thing>;
    static tbClassType* s_type = nullptr;
    s_type = Registry::createClassType(
        "RegistryThing", tbBase::getStaticClassType(), []() -> Thing* { return new Thing(s_type); }, true, false);
    tbRefPtr<Thing> things[3];
    const char* names[3] = {"x", "y", "x"};
    for (int i = 0; i < 3; ++i) {
        things[i] = static_cast<Thing*>(s_type->create());
        things[i]->setName(names[i]);
    }
    EXPECT_EQ(Registry::size(s_type), 3u);
    EXPECT_EQ(Registry::find(s_type, "x"), things[0].get());
    EXPECT_EQ(Registry::find(s_type, "x", 1), things[2].get());
    EXPECT_EQ(Registry::find(s_type, "x", 2), nullptr);
    EXPECT_EQ(Registry::find(s_type, "x", -1), nullptr);
    EXPECT_EQ(Registry::find(s_type, "z"), nullptr);
    EXPECT_EQ(Registry::get(s_type, 1), things[1].get());
    EXPECT_EQ(Registry::get(s_type, -1), things[0].get()) << "get: a negative position gives the first";
    EXPECT_EQ(Registry::get(s_type, 3), nullptr);
    EXPECT_EQ(Registry::at(s_type, -1), nullptr) << "at: a negative position gives nothing";
    EXPECT_EQ(Registry::at(s_type, 2), things[2].get());
    int walked = 0;
    for (auto it = Registry::begin(s_type); it != Registry::end(s_type); ++it) EXPECT_EQ(*it, things[walked++].get());
    EXPECT_EQ(walked, 3);
    for (auto& thing : things) thing.reset();
    EXPECT_TRUE(Registry::empty(s_type));
    Registry::destroyClassType(s_type);
    EXPECT_EQ(s_type, nullptr);

    EXPECT_EQ(Registry::size(nullptr), 0u);
    EXPECT_TRUE(Registry::empty(nullptr));
    EXPECT_EQ(Registry::find(nullptr, "x"), nullptr);
    EXPECT_EQ(Registry::find(nullptr, "x", 0), nullptr);
    EXPECT_EQ(Registry::get(nullptr, 0), nullptr);
    EXPECT_TRUE(Registry::begin(nullptr) == Registry::end(nullptr));
}

TEST(tguClassSession, OneNameAtATimeAndNesting) {
    EXPECT_FALSE(tgu::inInitializeClassSession());
    EXPECT_EQ(tgu::initializeClassSessionEnd(), -32767);
    EXPECT_EQ(tgu::initializeClassSessionBegin(nullptr), -32767);
    EXPECT_EQ(tgu::initializeClassSessionBegin("one"), 1);
    EXPECT_EQ(tgu::initializeClassSessionBegin("one"), 1);  // nests
    EXPECT_EQ(tgu::initializeClassSessionBegin("two"), -32767);
    EXPECT_EQ(tgu::initializeClassSessionEnd(), 1);
    EXPECT_TRUE(tgu::inInitializeClassSession());
    EXPECT_EQ(tgu::initializeClassSessionEnd(), 1);
    EXPECT_FALSE(tgu::inInitializeClassSession());
    EXPECT_EQ(tgu::initializeClassSessionBegin("two"), 1);
    EXPECT_EQ(tgu::initializeClassSessionEnd(), 1);
}

}  // namespace
