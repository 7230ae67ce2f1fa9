// The "LightLobeControl" binding, driven through real configuration text
// read by the host's parser.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ModuleConfigFixture.h"
#include "control/taLightLobeControl.h"
#include "host/app/taChannel.h"
#include "host/base/tbMath.h"
#include "host/scene/tgWindow.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"

namespace {

class LightLobeControlConfig : public ModuleConfigTest {
protected:
    // Reads one "LightLobeControl" entry with the given properties.
    void readControl(const std::string& properties) {
        EXPECT_EQ(read("<LightLobeControl name=\"control\">\n" + properties + "\n</LightLobeControl>"), TB_SUCCESS);
    }
    // A channel made in code (windows are not configurable here), found by
    // the parser through the live instances of "taChannel".
    taChannel* makeChannel(const char* name, bool inWindow) {
        tbRefPtr<taChannel> channel = new taChannel;
        channel->setName(name);
        if (inWindow) {
            tbRefPtr<tgWindow> window = new tgWindow;
            window->addChannel(channel.get());
            m_windows.push_back(window);
        }
        m_channels.push_back(channel);
        return channel.get();
    }
    // Messages of level 4 and up that do not come from the parser.
    int otherWarnings() const {
        int n = 0;
        for (const auto& m : m_capture.messages())
            if (m.level >= 4 && m.className != "tcConfigParser") ++n;
        return n;
    }

    std::vector<tbRefPtr<tgWindow>> m_windows;
    std::vector<tbRefPtr<taChannel>> m_channels;
};

// --- one setting at a time -------------------------------------------------

struct SettingCase {
    const char* name;
    const char* properties;  // the children of <LightLobeControl name="control">
    void (*check)(const taLightMap* map);
    int errors;                           // parser reports of the read, callbacks' included
    std::vector<const char*> unreadable;  // arguments the callback reports, once each
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class LightLobeControlSetting : public LightLobeControlConfig, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(LightLobeControlSetting, ReachesTheLightMapAndReportsOnlyWhatCannotBeRead) {
    const SettingCase& c = GetParam();
    readControl(c.properties);
    // The entry configures the one control rather than making another.
    EXPECT_EQ(parser()->find("control"), taLightLobeControl::instance());
    EXPECT_EQ(taLightLobeControl::size(), 1u);
    c.check(taLightMap::instance());
    EXPECT_EQ(parser()->getErrorCount(), c.errors) << allReports();
    for (const char* argument : c.unreadable)
        EXPECT_EQ(stubReports("taLightLobeControl", argument), 1) << argument << "\n" << allReports();
    EXPECT_EQ(allStubReports(), int(c.unreadable.size())) << allReports();
}

const SettingCase kSettingCases[] = {
    {"EnableOff", "<setEnable>false</setEnable>", [](const taLightMap* m) { EXPECT_FALSE(m->getEnable()); }, 0, {}},
    {"EnableOnAgain",
     "<setEnable>false</setEnable>\n<setEnable>true</setEnable>",
     [](const taLightMap* m) { EXPECT_TRUE(m->getEnable()); },
     0,
     {}},
    // The switch starts on: an unreadable value turns every lobe off after the report.
    {"EnableUnreadableDisablesAllLobes",
     "<setEnable>perhaps</setEnable>",
     [](const taLightMap* m) { EXPECT_FALSE(m->getEnable()); },
     2,
     {"setEnable"}},
    {"EnableMissingDisablesAllLobes",
     "<setEnable/>",
     [](const taLightMap* m) { EXPECT_FALSE(m->getEnable()); },
     1,
     {"setEnable"}},

    {"EyepointFadeRange",
     "<setEyepointFadeRange>1000</setEyepointFadeRange>",
     [](const taLightMap* m) {
         EXPECT_EQ(m->getEyepointFadeRange(), 1000.0f);
         EXPECT_EQ(m->getEyepointFadeDensity(), 4.0f * tbMath<float>::LN2 / 1000.0f);
     },
     0,
     {}},
    {"EyepointFadeRangeUnreadableIsZero",
     "<setEyepointFadeRange>far</setEyepointFadeRange>",
     [](const taLightMap* m) {
         EXPECT_EQ(m->getEyepointFadeRange(), 0.0f);
         EXPECT_EQ(m->getEyepointFadeDensity(), tbMath<float>::BIG_NUMBER);
     },
     2,
     {"setEyepointFadeRange"}},

    {"QualityBest",
     "<setRenderQuality>RENDER_QUALITY_BEST</setRenderQuality>",
     [](const taLightMap* m) { EXPECT_EQ(m->getTextureSize(), 512u); },
     0,
     {}},
    {"QualityBetter",
     "<setRenderQuality>RENDER_QUALITY_BETTER</setRenderQuality>",
     [](const taLightMap* m) { EXPECT_EQ(m->getTextureSize(), 256u); },
     0,
     {}},
    {"QualityGood",
     "<setRenderQuality>RENDER_QUALITY_BEST</setRenderQuality>\n<setRenderQuality>RENDER_QUALITY_GOOD</"
     "setRenderQuality>",
     [](const taLightMap* m) { EXPECT_EQ(m->getTextureSize(), 128u); },
     0,
     {}},
    // Any other word is GOOD, without a fault (a warning names it, below).
    {"QualityUnknownWordIsGood",
     "<setRenderQuality>RENDER_QUALITY_BEST</setRenderQuality>\n<setRenderQuality>RENDER_QUALITY_ULTRA</"
     "setRenderQuality>",
     [](const taLightMap* m) { EXPECT_EQ(m->getTextureSize(), 128u); },
     0,
     {}},
    {"QualityAsNumberIsGood",
     "<setRenderQuality>RENDER_QUALITY_BEST</setRenderQuality>\n<setRenderQuality>3</setRenderQuality>",
     [](const taLightMap* m) { EXPECT_EQ(m->getTextureSize(), 128u); },
     0,
     {}},
    {"QualityMissingIsGoodAndReported",
     "<setRenderQuality>RENDER_QUALITY_BETTER</setRenderQuality>\n<setRenderQuality/>",
     [](const taLightMap* m) { EXPECT_EQ(m->getTextureSize(), 128u); },
     1,
     {"setRenderQuality"}},
};
INSTANTIATE_TEST_SUITE_P(Settings, LightLobeControlSetting, ::testing::ValuesIn(kSettingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LightLobeControlConfig, EveryPropertyOfTheClassIsBound) {
    EXPECT_EQ(parser()->getConfigurableClassType("LightLobeControl"), taLightLobeControl::getStaticClassType());
    for (const char* property :
         {"setEnable", "setEyepointFadeRange", "setRenderQuality", "addChannel", "removeChannel", "setAllLobesEnable"})
        EXPECT_TRUE(parser()->hasProp("LightLobeControl", property)) << property;
}

// A word outside the quality table gives GOOD, which is no fault, but a
// level-4 warning names it with its file and line; a missing word is
// reported as unread instead, with no warning.
TEST_F(LightLobeControlConfig, UnknownQualityWordIsNamedInAWarning) {
    readControl(
        "<setRenderQuality>RENDER_QUALITY_ULTRA</setRenderQuality>\n<setRenderQuality>3</setRenderQuality>\n"
        "<setRenderQuality/>");
    EXPECT_EQ(parser()->getErrorCount(), 1) << allReports();
    EXPECT_EQ(m_capture.count("test.xml:3: unknown keyword 'RENDER_QUALITY_ULTRA' for 'setRenderQuality'; using "
                              "RENDER_QUALITY_GOOD",
                              4),
              1)
        << allReports();
    EXPECT_EQ(m_capture.count("test.xml:4: unknown keyword '3' for 'setRenderQuality'; using RENDER_QUALITY_GOOD", 4),
              1)
        << allReports();
    EXPECT_EQ(m_capture.countLevel(4), 2) << allReports();
    EXPECT_EQ(taLightMap::instance()->getTextureSize(), 128u);
}

// The binding is registered on every class initialisation: a parser that
// lost it gets it back, and a module initialised again binds the new class type.
TEST_F(LightLobeControlConfig, EveryClassInitialisationRegistersTheBindingAgain) {
    ASSERT_EQ(parser()->removeConfigurableClass("LightLobeControl"), TB_SUCCESS);
    ASSERT_FALSE(parser()->isConfigurableClass("LightLobeControl"));
    EXPECT_EQ(taLightLobeControl::initializeClass(), TB_SUCCESS);
    EXPECT_TRUE(parser()->hasProp("LightLobeControl", "removeChannel"));

    m_module->shutdown();
    char* noArguments[] = {nullptr};
    ASSERT_EQ(m_module->initialize(0, noArguments), TB_SUCCESS);
    EXPECT_EQ(parser()->getConfigurableClassType("LightLobeControl"), taLightLobeControl::getStaticClassType());
    readControl("<setRenderQuality>RENDER_QUALITY_BETTER</setRenderQuality>");
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    EXPECT_EQ(taLightMap::instance()->getTextureSize(), 256u);
}

TEST_F(LightLobeControlConfig, TheSwitchTurnsOffTheLightMapNotTheLobes) {
    ASSERT_EQ(read("<LightLobe name=\"beam\"/>\n"
                   "<LightLobeControl name=\"control\"><setEnable>false</setEnable></LightLobeControl>"),
              TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    EXPECT_FALSE(taLightLobeControl::instance()->getEnable());
    ASSERT_NE(taLightLobe::find("beam"), nullptr);
    EXPECT_TRUE(taLightLobe::find("beam")->getEnable());
}

// The other switch: every lobe's own, which leaves the light map (and so
// the night) on. It reaches every lobe of the read, wherever it is declared.
TEST_F(LightLobeControlConfig, AllLobesEnableSwitchesEveryLobeAndLeavesTheLightMapOn) {
    ASSERT_EQ(
        read("<LightLobe name=\"first\"/>\n"
             "<LightLobeControl name=\"control\"><setAllLobesEnable>false</setAllLobesEnable></LightLobeControl>\n"
             "<LightLobe name=\"second\"/>"),
        TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    EXPECT_TRUE(taLightLobeControl::instance()->getEnable());
    ASSERT_EQ(taLightLobe::size(), 2u);
    EXPECT_FALSE(taLightLobe::find("first")->getEnable());
    EXPECT_FALSE(taLightLobe::find("second")->getEnable());

    taLightLobeControl::instance()->setAllLobesEnable(true);
    EXPECT_TRUE(taLightLobe::find("first")->getEnable());
    EXPECT_TRUE(taLightLobe::find("second")->getEnable());
}

// --- channels ------------------------------------------------------------

TEST_F(LightLobeControlConfig, AddChannelGivesAChannelInAWindowItsRecord) {
    taChannel* left = makeChannel("left", true);
    makeChannel("right", true);
    readControl("<addChannel>left</addChannel>");
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    taLightMap* map = taLightMap::instance();
    EXPECT_EQ(map->getNumChannels(), 1u);
    taLightMap::_channel_data* record = map->findChannelData(left);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->window, m_windows[0].get());
    EXPECT_NE(record->fog.get(), nullptr);
    // configure() now keeps to the channel the file named.
    map->configure();
    EXPECT_EQ(map->getNumChannels(), 1u);
}

TEST_F(LightLobeControlConfig, AddChannelForAChannelInNoWindowKeepsARecordAndSaysSo) {
    taChannel* loose = makeChannel("loose", false);
    readControl("<addChannel>loose</addChannel>");
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    EXPECT_EQ(m_capture.count("Could not find window for channel loose!", 5), 1) << allReports();
    taLightMap::_channel_data* record = taLightMap::instance()->findChannelData(loose);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->window, nullptr);
    EXPECT_EQ(record->fog.get(), nullptr);
}

TEST_F(LightLobeControlConfig, RemoveChannelTakesTheRecordAway) {
    taChannel* left = makeChannel("left", true);
    taChannel* right = makeChannel("right", true);
    readControl("<addChannel>left</addChannel>\n<addChannel>right</addChannel>\n<removeChannel>left</removeChannel>");
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    EXPECT_EQ(taLightMap::instance()->findChannelData(left), nullptr);
    EXPECT_NE(taLightMap::instance()->findChannelData(right), nullptr);
}

struct BadChannelCase {
    const char* name;
    const char* properties;
    const char* parserReport;  // part of the parser's own report
    const char* argument;      // the argument the callback reports
};

void PrintTo(const BadChannelCase& c, std::ostream* os) { *os << c.name; }

class LightLobeControlBadChannel : public LightLobeControlConfig,
                                   public ::testing::WithParamInterface<BadChannelCase> {};

// An unreadable channel reference reaches the control as null: the parser's
// reports are all there is, and the light map keeps its table.
TEST_P(LightLobeControlBadChannel, LeavesOnlyTheParsersReports) {
    const BadChannelCase& c = GetParam();
    taChannel* left = makeChannel("left", true);
    taLightMap::instance()->addChannel(left);
    ASSERT_EQ(read(std::string("<LightLobe name=\"beam\"/>\n<LightLobeControl name=\"control\">\n") + c.properties +
                   "\n</LightLobeControl>"),
              TB_SUCCESS);
    EXPECT_EQ(m_capture.countContaining(c.parserReport, 5), 1) << allReports();
    EXPECT_EQ(stubReports("taLightLobeControl", c.argument), 1) << allReports();
    EXPECT_EQ(parser()->getErrorCount(), 2) << allReports();
    EXPECT_EQ(otherWarnings(), 0) << allReports();
    EXPECT_EQ(taLightMap::instance()->getNumChannels(), 1u);
    EXPECT_NE(taLightMap::instance()->findChannelData(left), nullptr);
}

const BadChannelCase kBadChannelCases[] = {
    {"AddChannelThatDoesNotExist", "<addChannel>ghost</addChannel>",
     "'addChannel' refers to 'ghost', which does not exist", "addChannel"},
    {"AddChannelThatIsALobe", "<addChannel>beam</addChannel>", "which is not a taChannel", "addChannel"},
    {"RemoveChannelThatDoesNotExist", "<removeChannel>ghost</removeChannel>",
     "'removeChannel' refers to 'ghost', which does not exist", "removeChannel"},
};
INSTANTIATE_TEST_SUITE_P(Channels, LightLobeControlBadChannel, ::testing::ValuesIn(kBadChannelCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
