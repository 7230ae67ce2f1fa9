#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/app/taModule.h"
#include "support/NotifyCapture.h"

namespace {

std::vector<std::string> g_calls;

class RecordingModule : public taModule {
public:
    RecordingModule(const char* name, bool failInitialize) : taModule(name), m_fail(failInitialize) {}
    int initialize(int, char**) override {
        g_calls.push_back(std::string(getName()) + ".initialize");
        return m_fail ? -32767 : 1;
    }
    void preConfigure() override { g_calls.push_back(std::string(getName()) + ".preConfigure"); }
    void configure() override { g_calls.push_back(std::string(getName()) + ".configure"); }
    void onFirstFrame() override { g_calls.push_back(std::string(getName()) + ".onFirstFrame"); }
    void onLastFrame() override { g_calls.push_back(std::string(getName()) + ".onLastFrame"); }
    void unconfigure() override { g_calls.push_back(std::string(getName()) + ".unconfigure"); }
    void shutdown() override { g_calls.push_back(std::string(getName()) + ".shutdown"); }

private:
    bool m_fail;
};

// The loaded-module list and the call log are the process's: each test
// starts with both empty and leaves them so.
class taModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        taModule::releaseAll();
        g_calls.clear();
    }
    void TearDown() override {
        taModule::releaseAll();
        g_calls.clear();
    }
};

TEST_F(taModuleTest, BuiltInCoordinateSystemModuleIsMadeOnce) {
    EXPECT_EQ(taModule::find("tacoordsys"), nullptr);
    EXPECT_EQ(taModule::initializeModule("tacoordsys"), 1);
    taModule* coordsys = taModule::find("tacoordsys");
    ASSERT_NE(coordsys, nullptr);
    EXPECT_EQ(taModule::initializeModule("tacoordsys"), 1);
    EXPECT_EQ(taModule::getNumModules(), 1u);
    EXPECT_EQ(taModule::getModule(0), coordsys);
    taModule::releaseAll();
    EXPECT_EQ(taModule::find("tacoordsys"), nullptr);
}

TEST_F(taModuleTest, HooksRunOverLoadedModulesInLoadOrder) {
    taModule::addModule(new RecordingModule("first", false));
    taModule::addModule(new RecordingModule("second", false));
    ASSERT_EQ(taModule::initializeAll(0, nullptr), 1);
    taModule::preConfigureAll();
    taModule::configureAll();
    taModule::onFirstFrameAll();
    taModule::onLastFrameAll();
    taModule::unconfigureAll();
    taModule::shutdownAll();
    std::vector<std::string> expected;
    for (const char* hook :
         {"initialize", "preConfigure", "configure", "onFirstFrame", "onLastFrame", "unconfigure", "shutdown"}) {
        expected.push_back(std::string("first.") + hook);
        expected.push_back(std::string("second.") + hook);
    }
    EXPECT_EQ(g_calls, expected);
    taModule::releaseAll();
}

TEST_F(taModuleTest, InitializeAllStopsAtTheFirstFailure) {
    NotifyCapture capture(0);
    taModule::addModule(new RecordingModule("broken", true));
    taModule::addModule(new RecordingModule("after", false));
    EXPECT_EQ(taModule::initializeAll(0, nullptr), -32767);
    EXPECT_EQ(g_calls, std::vector<std::string>{"broken.initialize"});
    EXPECT_EQ(capture.countContaining("broken failed to initialize", 5), 1);
    taModule::releaseAll();
}

TEST_F(taModuleTest, AddingTwiceKeepsOneEntryAndRemoveReleases) {
    tbRefPtr<taModule> keep = new RecordingModule("m", false);
    EXPECT_EQ(taModule::addModule(keep.get()), 1);
    EXPECT_EQ(taModule::addModule(keep.get()), 1);
    EXPECT_EQ(taModule::getNumModules(), 1u);
    EXPECT_EQ(keep->getRef(), 2);
    EXPECT_EQ(taModule::removeModule(keep.get()), 1);
    EXPECT_EQ(keep->getRef(), 1);
    EXPECT_EQ(taModule::removeModule(keep.get()), -32767);
    EXPECT_EQ(taModule::addModule(nullptr), -32767);
}

TEST_F(taModuleTest, EmptyNameAndUnloadableLibraryAreReported) {
    NotifyCapture capture(0);
    EXPECT_EQ(taModule::initializeModule(nullptr), -32767);
    EXPECT_EQ(taModule::initializeModule(""), -32767);
    EXPECT_EQ(capture.countLevel(5), 2);
}

}  // namespace
