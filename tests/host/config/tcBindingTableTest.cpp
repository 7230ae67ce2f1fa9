/*
 * Checks how tables of property bindings reach the process-wide configuration parser through
 * addClass and addProperties, and what the parser's registry then says of them. Each test builds a
 * local array of Property rows, registers it and looks at the returned status, at the warnings
 * caught by a NotifyCapture, and at hasProp or describeClasses. The last test goes one step
 * further and applies values, so that a callback runs. The parser is shared between tests, so the
 * fixture takes the class out again after each one.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/base/tbClassType.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/config/tcBindingTable.h"
#include "support/NotifyCapture.h"

using namespace tcu::binding;

namespace {

// The class type is made on the first call and the same pointer is returned afterwards, so the
// registration and the objects made in a test agree on it. It has an empty creator and is marked
// as not creatable, which is why the registry test expects creatable to be false.
tbClassType* tableThingType() {
    static tbClassType* type =
        new tbClassType("tcTableThing", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}

Status accept(tbBase*, tcArgValues*) { return OK; }

const char* const kClassName = "TableThing";

class tcBindingTableTest : public ::testing::Test {
protected:
    // Also runs after tests that registered nothing under this name. A class left behind in the
    // shared parser would break PropertiesOfAnUnknownClassAreEachReported, which needs the name to
    // be unknown.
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
    // Two of the four rows are refused, and that is enough to make the result a failure. setEnable
    // comes after both, so finding it below shows that registration did not stop at the first
    // refusal.
    EXPECT_EQ(addClass(parser(), kClassName, tableThingType(), properties), TB_FAILURE);
    EXPECT_EQ(
        notes.countContaining("the property 'setMisdeclared' of 'TableThing' was refused", tbNotify::LEVEL_WARNING), 1);
    EXPECT_EQ(
        notes.countContaining("the property 'setNoCallback' of 'TableThing' was refused", tbNotify::LEVEL_WARNING), 1);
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
        // A fresh capture for each case keeps the counts apart: each pass expects one warning for
        // its own class and one mention of the 2 rows in the table.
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
    // No addClass call comes first, so both rows are refused and 2 rows give 2 warnings.
    EXPECT_EQ(addProperties(parser(), kClassName, properties), TB_FAILURE);
    EXPECT_EQ(notes.countContaining("of 'TableThing' was refused", tbNotify::LEVEL_WARNING), 2);
}

}  // namespace

namespace {

const Keyword kModes[] = {{"MODE_FAST", 1}, {"MODE_SLOW", 2}};
constexpr tcArgRange kCount = tcArgRange::between(1, 16);

// Returns a pointer into the vector it was given, or null if no class has that name, so the vector
// must outlive the result.
const tcConfigParser::ClassInfo* findClass(const std::vector<tcConfigParser::ClassInfo>& classes, const char* name) {
    for (const auto& c : classes)
        if (c.name == name) return &c;
    return nullptr;
}

// What the table says of its class, its properties and their arguments is
// what the registry gives the reference and the schema.
TEST_F(tcBindingTableTest, TheRegistryHoldsTheTablesDescriptionsRangesAndKeywords) {
    const Property properties[] = {
        {"setCount", nullptr, {I}, {nullptr}, &accept, "how many", {kCount}},
        {"setMode", nullptr, {K}, {nullptr}, &accept, "how fast", {kModes}},
        {"setPlace", nullptr, {D, D}, {"x", "y"}, &accept, nullptr, {tcArgRange::above(0), optionalArgument()}},
        {"setTarget", "tbBase", {R}, {nullptr}, &accept},
    };
    ASSERT_EQ(addClass(parser(), kClassName, tableThingType(), properties, "a thing of the tests"), TB_SUCCESS);
    const auto classes = parser()->describeClasses();
    const tcConfigParser::ClassInfo* c = findClass(classes, kClassName);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->description, "a thing of the tests");
    EXPECT_EQ(c->classTypeName, "tcTableThing");
    EXPECT_FALSE(c->creatable);
    ASSERT_EQ(c->properties.size(), 4u);
    // Table order, not name order.
    EXPECT_EQ(c->properties[0].name, "setCount");
    EXPECT_EQ(c->properties[3].name, "setTarget");

    const tcArgDefinitions& count = c->properties[0].arguments;
    EXPECT_EQ(c->properties[0].description, "how many");
    EXPECT_EQ(count.getRange(0).describe(), "1 to 16");
    EXPECT_FALSE(count.isOptional(0));

    const tcArgDefinitions& mode = c->properties[1].arguments;
    ASSERT_EQ(mode.getNumKeywords(0), 2u);
    EXPECT_STREQ(mode.getKeyword(0, 0), "MODE_FAST");
    EXPECT_STREQ(mode.getKeyword(0, 1), "MODE_SLOW");
    // The table has 2 keywords, at index 0 and 1; index 2, one past the end, gives an empty string
    // rather than null.
    EXPECT_STREQ(mode.getKeyword(0, 2), "");

    const tcArgDefinitions& place = c->properties[2].arguments;
    EXPECT_EQ(c->properties[2].description, "");
    EXPECT_EQ(place.getRange(0).describe(), "above 0");
    EXPECT_FALSE(place.isOptional(0));
    // The second argument was declared with optionalArgument(), which makes it optional without
    // giving it a range; the first has a range and stays required.
    EXPECT_FALSE(place.getRange(1).isSet());
    EXPECT_TRUE(place.isOptional(1));

    EXPECT_EQ(c->properties[3].referencedClass, "tbBase");
    for (const auto& p : c->properties) EXPECT_EQ(p.definedBy, kClassName);
}

// Checks the argument against the same kCount that the table shows, so the two cannot drift apart.
// The result follows a.ok(), which turns a failed check into FAILED and so into a failed
// applyProperty.
Status checkCount(tbBase* o, tcArgValues* v) {
    Args a(o, v, "tcTableThing");
    a.checkRange("setCount", a.getInt("setCount"), kCount);
    return a.ok() ? OK : FAILED;
}

// A callback checks a value against the range the table shows, and the
// report says the range in the same words.
TEST_F(tcBindingTableTest, CheckRangeReportsTheTablesRange) {
    const Property properties[] = {{"setCount", nullptr, {I}, {nullptr}, &checkCount, "how many", {kCount}}};
    ASSERT_EQ(addClass(parser(), kClassName, tableThingType(), properties), TB_SUCCESS);
    struct Thing : tbBase {
        tbClassType* getClassType() const override { return tableThingType(); }
    };
    tbRefPtr<tbBase> thing = new Thing;
    NotifyCapture notes;
    // 16 is the upper end of kCount and still passes; 17 is the first value above it and fails.
    // The single report expected below therefore comes from the second call.
    EXPECT_EQ(parser()->applyProperty(thing.get(), kClassName, "setCount", "16", "test"), TB_SUCCESS);
    EXPECT_EQ(parser()->applyProperty(thing.get(), kClassName, "setCount", "17", "test"), TB_FAILURE);
    EXPECT_EQ(notes.countContaining("test: tcTableThing: the argument 'setCount' is out of range (1 to 16)"), 1);
}

}  // namespace
