#include <gtest/gtest.h>

#include "host/base/tbStatus.h"
#include "host/config/tcArgDefinitions.h"
#include "host/config/tcArgValues.h"

namespace {

// Callbacks rely on an accessor that fails leaving their initial value in
// place; every failing form is checked for that.
TEST(tcArgValuesTest, FailedReadLeavesTheOutputUntouched) {
    tcArgValues values;
    values.addUnread("absent", tcVariant::TYPE_FLOAT);
    values.addUnread("number", tcVariant::TYPE_DOUBLE);
    tcVariant d;
    d.setDouble(2.5);
    ASSERT_EQ(values.setValue("number", d), TB_SUCCESS);

    float f = 7.0f;
    EXPECT_EQ(values.getFloat("absent", &f), TB_FAILURE);   // defined, not read
    EXPECT_EQ(values.getFloat("number", &f), TB_FAILURE);   // read, but a double
    EXPECT_EQ(values.getFloat("nothing", &f), TB_FAILURE);  // not defined
    EXPECT_EQ(values.getFloat(nullptr, &f), TB_FAILURE);
    EXPECT_EQ(f, 7.0f);
    int i = 3;
    EXPECT_EQ(values.getInt("number", &i), TB_FAILURE);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(values.getDouble("number", nullptr), TB_FAILURE);

    double out = 0.0;
    EXPECT_EQ(values.getDouble("number", &out), TB_SUCCESS);
    EXPECT_EQ(out, 2.5);
    EXPECT_TRUE(values.isRead("number"));
    EXPECT_FALSE(values.isRead("absent"));
}

TEST(tcArgValuesTest, GetStringServesStringsAndKeywords) {
    tcArgValues values;
    values.addUnread("file", tcVariant::TYPE_STRING);
    values.addUnread("mode", tcVariant::TYPE_KEYWORD);
    tcVariant v;
    v.setString("a.png");
    values.setValue("file", v);
    v.setKeyword("FALLOFF_CUBIC");
    values.setValue("mode", v);
    const char* text = nullptr;
    ASSERT_EQ(values.getString("file", &text), TB_SUCCESS);
    EXPECT_STREQ(text, "a.png");
    ASSERT_EQ(values.getString("mode", &text), TB_SUCCESS);
    EXPECT_STREQ(text, "FALLOFF_CUBIC");
    EXPECT_EQ(values.setValue("other", v), TB_FAILURE);
}

TEST(tcArgDefinitionsTest, RefusesBadArguments) {
    tcArgDefinitions defs;
    EXPECT_EQ(defs.add(4, "x"), TB_SUCCESS);
    EXPECT_EQ(defs.add(4, "x"), TB_FAILURE);  // twice the same name
    EXPECT_EQ(defs.add(5, "y"), TB_FAILURE);  // 5 is no type
    EXPECT_EQ(defs.add(0, "y"), TB_FAILURE);
    EXPECT_EQ(defs.add(4, ""), TB_FAILURE);
    EXPECT_EQ(defs.add(4, nullptr), TB_FAILURE);
    ASSERT_EQ(defs.getNum(), 1u);
    EXPECT_EQ(defs.getType(0), tcVariant::TYPE_DOUBLE);
    EXPECT_STREQ(defs.getName(1), "");
    defs.reset();
    EXPECT_TRUE(defs.empty());
}

}  // namespace
