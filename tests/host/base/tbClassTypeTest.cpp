#include <gtest/gtest.h>

#include "host/base/tbBase.h"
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
