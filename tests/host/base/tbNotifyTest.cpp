#include <gtest/gtest.h>

#include "host/base/tbClassType.h"
#include "host/base/tbNotify.h"
#include "support/NotifyCapture.h"

namespace {

TEST(tbNotify, ThresholdHidesLowerLevelsBeforeFormatting) {
    NotifyCapture capture(5);
    // An argument that would crash if %s were ever formatted: a hidden
    // message must never look at its arguments.
    const char* poison = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(1));
    tbNotify::print(2, nullptr, "hidden %s", poison);
    tbNotify::print(4, nullptr, "hidden %s", poison);
    tbNotify::print(5, nullptr, "shown %d", 42);
    tbNotify::print(6, nullptr, "fatal");
    auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "shown 42");
    EXPECT_EQ(messages[0].level, 5);
    EXPECT_EQ(messages[1].level, 6);
    EXPECT_FALSE(tbNotify::isShown(4));
    EXPECT_TRUE(tbNotify::isShown(5));
}

TEST(tbNotify, SinkReceivesClassNameAndTextWithoutTrailingNewline) {
    NotifyCapture capture(0);
    tbClassType type("tbNotifyTestClass", nullptr, tbFunctorR<tbBase*>(), false, false);
    tbNotify::print(3, &type, "creation failed!\n");
    tbNotify::print(3, nullptr, "no class");
    auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].className, "tbNotifyTestClass");
    EXPECT_EQ(messages[0].text, "creation failed!");
    EXPECT_EQ(messages[1].className, "");
}

TEST(tbNotify, LongMessagesAreCutNotOverrun) {
    NotifyCapture capture(0);
    std::string longText(10000, 'x');
    tbNotify::print(5, nullptr, "%s", longText.c_str());
    auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_GT(messages[0].text.size(), 1000u);
    EXPECT_LT(messages[0].text.size(), longText.size());
}

}  // namespace
