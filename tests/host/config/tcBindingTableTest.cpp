#include "host/config/tcBindingTable.h"

#include <gtest/gtest.h>

#include <string>

#include "host/base/tbClassType.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "support/NotifyCapture.h"

using namespace tcu::binding;

namespace {

tbClassType* tableThingType() {
    static tbClassType* type =
        new tbClassType("tcTableThing", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}

Status accept(tbBase*, tcArgValues*) { return OK; }

const char* const kClassName = "TableThing";

class tcBindingTableTest : public ::testing::Test {
protected:
    void TearDown() override { parser()->removeConfigurableClass(kClassName); }
    static tcConfigParser* parser() { return tcConfigParser::getTheConfigParser(); }
};

TEST_F(tcBindingTableTest, AWholeTableRegistersSilently) {
    const Property properties[] = {
        {"setCount", nullptr, {I}, {nullptr}, &accept},
        {"setPosition", nullptr, {D, D, D}, {"x", "y", "z"}, &accept},
        {"setTarget", "tbBase", {R}, {nullptr}, &accept},
    };
    NotifyCapture notes;
    EXPECT_EQ(addClass(parser(), kClassName, tableThingType(), properties), TB_SUCCESS);
    EXPECT_TRUE(notes.messages().empty());
    for (const Property& property : properties) EXPECT_TRUE(parser()->hasProp(kClassName, property.name));
}

// A property the parser refuses is named with its class in a warning; the
// properties around it are still registered and the table reports failure.
TEST_F(tcBindingTableTest, ARefusedPropertyIsReportedAndTheOthersAreKept) {
    const Property properties[] = {
        {"setCount", nullptr, {I}, {nullptr}, &accept},
        // A reference argument on a plain property.
        {"setMisdeclared", nullptr, {R}, {nullptr}, &accept},
        {"setNoCallback", nullptr, {I}, {nullptr}, nullptr},
        {"setEnable", nullptr, {B}, {nullptr}, &accept},
    };
    NotifyCapture notes;
    EXPECT_EQ(addClass(parser(), kClassName, tableThingType(), properties), TB_FAILURE);
    EXPECT_EQ(notes.countContaining("the property 'setMisdeclared' of 'TableThing' was refused",
                                    tbNotify::LEVEL_WARNING),
              1);
    EXPECT_EQ(notes.countContaining("the property 'setNoCallback' of 'TableThing' was refused",
                                    tbNotify::LEVEL_WARNING),
              1);
    EXPECT_TRUE(parser()->hasProp(kClassName, "setCount"));
    EXPECT_TRUE(parser()->hasProp(kClassName, "setEnable"));
    EXPECT_FALSE(parser()->hasProp(kClassName, "setMisdeclared"));
    EXPECT_FALSE(parser()->hasProp(kClassName, "setNoCallback"));
}

// A class the parser refuses gets none of its properties, and the warning
// says how many files cannot set.
TEST_F(tcBindingTableTest, ARefusedClassIsReportedOnceWithoutItsProperties) {
    const Property properties[] = {
        {"setCount", nullptr, {I}, {nullptr}, &accept},
        {"setEnable", nullptr, {B}, {nullptr}, &accept},
    };
    struct Case {
        const char* className;
        tbClassType* classType;
    };
    // A word of the file format, and a class without a class type.
    const Case cases[] = {{"Include", tableThingType()}, {kClassName, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        NotifyCapture notes;
        EXPECT_EQ(addClass(parser(), c.className, c.classType, properties), TB_FAILURE);
        EXPECT_EQ(notes.countContaining(std::string("the class '") + c.className + "'", tbNotify::LEVEL_WARNING), 1);
        EXPECT_EQ(notes.countContaining("with its 2 properties"), 1);
        EXPECT_FALSE(parser()->hasProp(c.className, "setCount"));
        EXPECT_FALSE(parser()->isConfigurableClass(c.className));
    }
}

// Properties added to a class that was never registered are each refused
// and reported, rather than lost without a word.
TEST_F(tcBindingTableTest, PropertiesOfAnUnknownClassAreEachReported) {
    const Property properties[] = {
        {"setCount", nullptr, {I}, {nullptr}, &accept},
        {"setEnable", nullptr, {B}, {nullptr}, &accept},
    };
    NotifyCapture notes;
    EXPECT_EQ(addProperties(parser(), kClassName, properties), TB_FAILURE);
    EXPECT_EQ(notes.countContaining("of 'TableThing' was refused", tbNotify::LEVEL_WARNING), 2);
}

}  // namespace
