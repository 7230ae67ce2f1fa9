#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "control/taLightLobeControl.h"
#include "host/base/tguClassSession.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"
#include "module/taLightLobeModule.h"
#include "support/NotifyCapture.h"

// A link seam: while g_failSessionQuery is set, the host's session query
// answers "no session", which makes the lobe's class initialisation fail
// inside the module's initialize. Otherwise it forwards to the host.
namespace {
std::atomic<bool> g_failSessionQuery{false};
}
namespace tgu {
bool inInitializeClassSession() {
    using Query = bool (*)();
    static Query real = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "_ZN3tgu24inInitializeClassSessionEv"));
    if (g_failSessionQuery.load()) return false;
    return real ? real() : false;
}
}  // namespace tgu

namespace {

taModule* makeCoordinateSystemModule() { return new taModule("tacoordsys"); }

// The module, the loaded-module list (which holds the coordinate-system
// module the entry brings in), the built-in modules and the search path are
// the process's: each test leaves them as it found them.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { m_searchPath = taModule::getModuleSearchPath(); }
    void TearDown() override {
        g_failSessionQuery = false;
        while (tgu::inInitializeClassSession()) tgu::initializeClassSessionEnd();
        if (m_module) {
            m_module->shutdown();
            m_module.reset();
        }
        taModule::releaseAll();
        taModule::setModuleSearchPath(m_searchPath);
        if (m_removedCoordinateSystem) taModule::registerBuiltinModule("tacoordsys", &makeCoordinateSystemModule);
    }
    taLightLobeModule* load() {
        taLightLobeModule* module = talightlobeInitialize();
        m_module = module;
        return module;
    }
    tbRefPtr<taLightLobeModule> m_module;
    std::vector<std::string> m_searchPath;
    bool m_removedCoordinateSystem = false;
};

TEST_F(ModuleTest, SecondEntryCallReturnsTheFirstObjectAndDoesNothingElse) {
    NotifyCapture capture(0);
    taLightLobeModule* first = load();
    ASSERT_NE(first, nullptr);
    tbClassType* type = tbClassType::find("taLightLobeModule");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(taLightLobeModule::getStaticClassType(), type);
    EXPECT_EQ(type->getParent(), taModule::getStaticClassType());
    EXPECT_EQ(first->getRef(), 1);  // ours: the entry keeps no reference of its own
    EXPECT_STREQ(first->getName(), "talightlobe");
    EXPECT_EQ(taModule::find("talightlobe"), first);
    EXPECT_EQ(taLightLobeModule::size(), 1u);
    EXPECT_EQ(taLightLobeModule::find("talightlobe"), first);

    taLightLobeModule* second = talightlobeInitialize();
    EXPECT_EQ(second, first);
    EXPECT_EQ(tbClassType::find("taLightLobeModule"), type);

    // The creation report carries the whole address, once.
    char expected[96];
    std::snprintf(expected, sizeof expected, "talightlobeInitialize - taLightLobeModule instance: 0x%" PRIxPTR,
                  reinterpret_cast<std::uintptr_t>(first));
    EXPECT_EQ(capture.count(expected, 2), 1);
    EXPECT_EQ(capture.countContaining("taLightLobeModule instance"), 1);
}

TEST_F(ModuleTest, FailingCoordinateSystemModuleYieldsNullAndNoClassType) {
    NotifyCapture capture(0);
    taModule::unregisterBuiltinModule("tacoordsys");
    m_removedCoordinateSystem = true;
    taModule::setModuleSearchPath({});
    EXPECT_EQ(load(), nullptr);
    EXPECT_EQ(capture.count("talightlobeInitialize - initialization failed! Unable to initialize tacoordsys.", 5), 1);
    EXPECT_EQ(tbClassType::find("taLightLobeModule"), nullptr);
    EXPECT_EQ(taLightLobeModule::getStaticClassType(), nullptr);
    EXPECT_EQ(taModule::find("talightlobe"), nullptr);
}

TEST_F(ModuleTest, InitializeRegistersTheThreeClassesAndClosesItsSession) {
    taLightLobeModule* module = load();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->initialize(0, nullptr), 1);
    EXPECT_FALSE(tgu::inInitializeClassSession());
    EXPECT_NE(taLightMap::getStaticClassType(), nullptr);
    EXPECT_NE(taLightLobe::getStaticClassType(), nullptr);
    EXPECT_NE(taLightLobeControl::getStaticClassType(), nullptr);
    EXPECT_EQ(tbClassType::find("taLightLobe"), taLightLobe::getStaticClassType());
    EXPECT_NE(taLightLobe::getStaticNodeId(), 0);
    EXPECT_EQ(taLightMap::size(), 1u);
    EXPECT_EQ(taLightLobeControl::size(), 1u);
}

TEST_F(ModuleTest, InitializeReportsAClassSessionThatCannotOpen) {
    taLightLobeModule* module = load();
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(tgu::initializeClassSessionBegin("someone else's session"), 1);
    NotifyCapture capture(0);
    EXPECT_EQ(module->initialize(0, nullptr), -32767);
    EXPECT_EQ(capture.count("taLightLobeModule::initialize - class initialization session failed", 5), 1);
    EXPECT_EQ(taLightMap::getStaticClassType(), nullptr);
}

TEST_F(ModuleTest, FailingLobeClassStopsBeforeTheControlAndStillClosesTheSession) {
    taLightLobeModule* module = load();
    ASSERT_NE(module, nullptr);
    NotifyCapture capture(0);
    g_failSessionQuery = true;
    EXPECT_EQ(module->initialize(0, nullptr), -32767);
    g_failSessionQuery = false;
    EXPECT_EQ(capture.count("taLightLobeModule::init - unable to initialize", 6), 1);
    EXPECT_FALSE(tgu::inInitializeClassSession());
    EXPECT_NE(taLightMap::getStaticClassType(), nullptr);  // registered before the failure: stays
    EXPECT_EQ(taLightLobe::getStaticClassType(), nullptr);
    EXPECT_EQ(taLightLobeControl::getStaticClassType(), nullptr);  // never reached
}

TEST_F(ModuleTest, InitializeOnAConfiguredModuleReturnsAtOnce) {
    taLightLobeModule* module = load();
    ASSERT_EQ(module->initialize(0, nullptr), 1);
    module->configure();
    // With another session open, any attempt to open ours would fail.
    ASSERT_EQ(tgu::initializeClassSessionBegin("someone else's session"), 1);
    NotifyCapture capture(0);
    EXPECT_EQ(module->initialize(0, nullptr), 1);
    EXPECT_EQ(capture.countLevel(5) + capture.countLevel(6), 0);
}

TEST_F(ModuleTest, ConfigureAndUnconfigureAreIdempotent) {
    taLightLobeModule* module = load();
    ASSERT_EQ(module->initialize(0, nullptr), 1);
    EXPECT_FALSE(module->isConfigured());
    module->unconfigure();  // not configured: nothing happens
    EXPECT_FALSE(taLightMap::instance()->isConfigured());

    module->configure();
    EXPECT_TRUE(module->isConfigured());
    EXPECT_TRUE(taLightMap::instance()->isConfigured());
    // A second configure must not reach the light map again.
    taLightMap::instance()->unconfigure();
    module->configure();
    EXPECT_FALSE(taLightMap::instance()->isConfigured());
    EXPECT_TRUE(module->isConfigured());

    taLightMap::instance()->configure();
    module->unconfigure();
    EXPECT_FALSE(module->isConfigured());
    EXPECT_FALSE(taLightMap::instance()->isConfigured());
}

TEST_F(ModuleTest, PreConfigureWithoutLobesOnlyPreparesTheLightMap) {
    taLightLobeModule* module = load();
    ASSERT_EQ(module->initialize(0, nullptr), 1);
    NotifyCapture capture(0);
    module->preConfigure();
    EXPECT_EQ(taLightLobe::size(), 0u);
    EXPECT_EQ(capture.countLevel(5) + capture.countLevel(6), 0);
}

TEST_F(ModuleTest, ShutdownRemovesTheWorkingClassesAndInitializeMayRunAgain) {
    taLightLobeModule* module = load();
    ASSERT_EQ(module->initialize(0, nullptr), 1);
    module->shutdown();
    EXPECT_EQ(taLightMap::getStaticClassType(), nullptr);
    EXPECT_EQ(taLightLobe::getStaticClassType(), nullptr);
    EXPECT_EQ(taLightLobeControl::getStaticClassType(), nullptr);
    EXPECT_EQ(taLightLobe::size(), 0u);
    ASSERT_EQ(module->initialize(0, nullptr), 1);
    EXPECT_NE(taLightLobe::getStaticClassType(), nullptr);
    EXPECT_EQ(taLightMap::size(), 1u);
}

TEST_F(ModuleTest, DestroyingTheModuleRemovesItsClassTypeAndTheEntryMakesBothAgain) {
    ASSERT_NE(load(), nullptr);
    m_module.reset();
    EXPECT_EQ(tbClassType::find("taLightLobeModule"), nullptr);
    EXPECT_EQ(taModule::find("talightlobe"), nullptr);
    taLightLobeModule* again = load();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(tbClassType::find("taLightLobeModule"), nullptr);
}

TEST_F(ModuleTest, CreateNeverMakesAModule) {
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(taLightLobeModule::create(), nullptr);
    EXPECT_EQ(taLightLobeModule::getStaticClassType()->create(), nullptr);
    EXPECT_EQ(taLightLobeModule::size(), 1u);
}

TEST_F(ModuleTest, ModuleClassNeedsASession) {
    EXPECT_EQ(taLightLobeModule::initializeClass(), -32767);
    EXPECT_EQ(taLightLobeModule::getStaticClassType(), nullptr);
}

}  // namespace
