#include <dlfcn.h>
#include <gtest/gtest.h>

#include "module/taLightLobeModule.h"
#include "support/NotifyCapture.h"
#include "testPaths.h"

namespace {

// The host loads the freshly built module by name through dlopen; this test
// program also links the module directly, and both reach one library and one
// module object.
TEST(ModuleLoad, HostLoadsTheBuiltModuleByNameAndLinkingReachesTheSameObject) {
    taModule::setModuleSearchPath({TALIGHTLOBE_TEST_MODULE_DIR});
    ASSERT_EQ(taModule::initializeModule("talightlobe"), 1);
    taModule* loaded = taModule::find("talightlobe");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded, talightlobeInitialize());
    EXPECT_NE(taModule::find("tacoordsys"), nullptr);
    EXPECT_EQ(taModule::initializeModule("talightlobe"), 1);  // already there
    EXPECT_EQ(taModule::getModule(1), loaded);                // after tacoordsys, which the entry asked for

    // The entry is exported under its plain name.
    void* handle = dlopen(TALIGHTLOBE_TEST_MODULE_FILE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    void* entry = dlsym(handle, "talightlobeInitialize");
    EXPECT_NE(entry, nullptr);
    dlclose(handle);

    // The host runs the hooks of every loaded module.
    EXPECT_EQ(taModule::initializeAll(0, nullptr), 1);
    taModule::configureAll();
    EXPECT_TRUE(loaded->isConfigured());
    taModule::unconfigureAll();
    EXPECT_FALSE(loaded->isConfigured());
    taModule::shutdownAll();
    taModule::releaseAll();
    EXPECT_EQ(taModule::find("talightlobe"), nullptr);
}

TEST(ModuleLoad, MissingModuleIsReportedWithWhereItWasLooked) {
    NotifyCapture capture(0);
    taModule::setModuleSearchPath({"/nonexistent/folder"});
    EXPECT_EQ(taModule::initializeModule("nosuchmodule"), -32767);
    EXPECT_EQ(capture.countContaining("module nosuchmodule not found", 5), 1);
    EXPECT_EQ(capture.countContaining("/nonexistent/folder"), 1);
}

}  // namespace
