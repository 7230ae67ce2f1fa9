// The "LightLobe" binding, driven through real configuration text read by
// the host's parser.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "ModuleConfigFixture.h"
#include "host/app/taStrategyPath.h"
#include "host/app/taTransform.h"
#include "host/render/tdImage.h"
#include "lobe/taLightLobe.h"
#include "support/PNGFiles.h"

namespace {

// Test-only configurable classes: the host's own classes have no bindings of
// their own here, only their class types.
void registerHostTestClasses() {
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    parser->addConfigurableClass("TestTransform", taTransform::getStaticClassType());
    parser->addConfigurableClass("TestStrategyPath", taStrategyPath::getStaticClassType());
}

class LightLobeConfig : public ModuleConfigTest {
protected:
    void SetUp() override {
        ModuleConfigTest::SetUp();
        registerHostTestClasses();
    }
    // Reads one lobe "beam" with the given properties and returns it.
    taLightLobe* readLobe(const std::string& properties) {
        EXPECT_EQ(read("<LightLobe name=\"beam\">\n" + properties + "\n</LightLobe>"), TB_SUCCESS);
        taLightLobe* lobe = taLightLobe::find("beam");
        EXPECT_NE(lobe, nullptr);
        return lobe;
    }
};

// --- one property at a time ------------------------------------------------

struct PropertyCase {
    const char* name;
    const char* properties;  // the children of <LightLobe name="beam">
    void (*check)(const taLightLobe* lobe);
    int errors;                           // parser reports of the read, callbacks' included
    std::vector<const char*> unreadable;  // arguments the callback reports, once each
};

void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.name; }

class LightLobeProperty : public LightLobeConfig, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(LightLobeProperty, SetsTheLobeAndReportsOnlyWhatCannotBeRead) {
    const PropertyCase& c = GetParam();
    taLightLobe* lobe = readLobe(c.properties);
    ASSERT_NE(lobe, nullptr);
    c.check(lobe);
    EXPECT_EQ(parser()->getErrorCount(), c.errors) << allReports();
    for (const char* argument : c.unreadable)
        EXPECT_EQ(stubReports("taLightLobe", argument), 1) << argument << "\n" << allReports();
    EXPECT_EQ(allStubReports(), int(c.unreadable.size())) << allReports();
}

tbVec3<double> positionOf(const taLightLobe* lobe) {
    tbVec3<double> position;
    lobe->getPosition(&position, nullptr);
    return position;
}
tbVec3<double> orientationOf(const taLightLobe* lobe) {
    tbVec3<double> orientation;
    lobe->getPosition(nullptr, &orientation);
    return orientation;
}
void expectVec(const tbVec3<double>& actual, double x, double y, double z) {
    EXPECT_DOUBLE_EQ(actual[0], x);
    EXPECT_DOUBLE_EQ(actual[1], y);
    EXPECT_DOUBLE_EQ(actual[2], z);
}

const PropertyCase kPropertyCases[] = {
    {"Brightness",
     "<setBrightness>1.5</setBrightness>",
     [](const taLightLobe* l) { EXPECT_FLOAT_EQ(l->getBrightness(), 1.5f); },
     0,
     {}},
    {"BrightnessUnreadableIsZero",
     "<setBrightness>bright</setBrightness>",
     [](const taLightLobe* l) { EXPECT_EQ(l->getBrightness(), 0.0f); },
     2,
     {"setBrightness"}},
    {"SpreadAngle",
     "<setSpreadAngle>35</setSpreadAngle>",
     [](const taLightLobe* l) { EXPECT_FLOAT_EQ(l->getSpreadAngle(), 35.0f); },
     0,
     {}},
    {"FadeRange",
     "<setFadeRange>250.5</setFadeRange>",
     [](const taLightLobe* l) { EXPECT_FLOAT_EQ(l->getFadeRange(), 250.5f); },
     0,
     {}},
    {"FadeRangeMissingIsZero",
     "<setFadeRange/>",
     [](const taLightLobe* l) { EXPECT_EQ(l->getFadeRange(), 0.0f); },
     1,
     {"setFadeRange"}},

    {"Color",
     "<setColor r=\"1\" g=\"0.55\" b=\"0.2\"/>",
     [](const taLightLobe* l) {
         float r = 0, g = 0, b = 0;
         l->getColor(&r, &g, &b);
         EXPECT_FLOAT_EQ(r, 1.0f);
         EXPECT_FLOAT_EQ(g, 0.55f);
         EXPECT_FLOAT_EQ(b, 0.2f);
     },
     0,
     {}},
    // g is absent: reported once and set to 0, as every unread argument is.
    {"ColorWithoutGreen",
     "<setColor r=\"1\" b=\"0.5\"/>",
     [](const taLightLobe* l) {
         float r = 0, g = 1, b = 0;
         l->getColor(&r, &g, &b);
         EXPECT_FLOAT_EQ(r, 1.0f);
         EXPECT_EQ(g, 0.0f);
         EXPECT_FLOAT_EQ(b, 0.5f);
     },
     1,
     {"g"}},

    {"FalloffCubic",
     "<setFalloff>FALLOFF_CUBIC</setFalloff>",
     [](const taLightLobe* l) { EXPECT_EQ(l->getFalloff(), taLightLobe::FALLOFF_CUBIC); },
     0,
     {}},
    {"FalloffLinear",
     "<setFalloff>FALLOFF_LINEAR</setFalloff>",
     [](const taLightLobe* l) { EXPECT_EQ(l->getFalloff(), taLightLobe::FALLOFF_LINEAR); },
     0,
     {}},
    {"FalloffSquared",
     "<setFalloff>FALLOFF_CUBIC</setFalloff>\n<setFalloff>FALLOFF_SQUARED</setFalloff>",
     [](const taLightLobe* l) { EXPECT_EQ(l->getFalloff(), taLightLobe::FALLOFF_SQUARED); },
     0,
     {}},
    {"FalloffMissingIsSquaredAndReported",
     "<setFalloff>FALLOFF_CUBIC</setFalloff>\n<setFalloff/>",
     [](const taLightLobe* l) { EXPECT_EQ(l->getFalloff(), taLightLobe::FALLOFF_SQUARED); },
     1,
     {"setFalloff"}},

    {"TextureSize128",
     "<setTextureSize>256</setTextureSize>\n<setTextureSize>128</setTextureSize>",
     [](const taLightLobe* l) { EXPECT_EQ(l->getTextureSize(), 128u); },
     0,
     {}},
    {"TextureSize256",
     "<setTextureSize>256</setTextureSize>",
     [](const taLightLobe* l) { EXPECT_EQ(l->getTextureSize(), 256u); },
     0,
     {}},
    {"TextureSize64",
     "<setTextureSize>64</setTextureSize>",
     [](const taLightLobe* l) { EXPECT_EQ(l->getTextureSize(), 64u); },
     0,
     {}},
    {"TextureSizeMissingGives64",
     "<setTextureSize/>",
     [](const taLightLobe* l) { EXPECT_EQ(l->getTextureSize(), 64u); },
     1,
     {"setTextureSize"}},

    // The mask setters replace the whole mask (every bit starts set).
    {"CullMaskHex",
     "<setCullMask>0x00F0</setCullMask>",
     [](const taLightLobe* l) { EXPECT_EQ(l->getCullMask(), 0xF0u); },
     0,
     {}},
    {"RenderMaskDecimal",
     "<setRenderMask>12</setRenderMask>",
     [](const taLightLobe* l) { EXPECT_EQ(l->getRenderMask(), 12u); },
     0,
     {}},
    {"IsectMask",
     "<setIsectMask>0x3</setIsectMask>",
     [](const taLightLobe* l) { EXPECT_EQ(l->getIsectMask(), 3u); },
     0,
     {}},
    {"CullMaskUnreadableIsZero",
     "<setCullMask>lots</setCullMask>",
     [](const taLightLobe* l) { EXPECT_EQ(l->getCullMask(), 0u); },
     2,
     {"setCullMask"}},

    {"StrategyEnableOff",
     "<setStrategyEnable>false</setStrategyEnable>",
     [](const taLightLobe* l) { EXPECT_FALSE(l->getStrategyEnable()); },
     0,
     {}},
    {"StaticEnableOn",
     "<setStaticEnable>true</setStaticEnable>",
     [](const taLightLobe* l) { EXPECT_TRUE(l->getStaticEnable()); },
     0,
     {}},
    {"EnableOff", "<setEnable>false</setEnable>", [](const taLightLobe* l) { EXPECT_FALSE(l->getEnable()); }, 0, {}},
    {"EnableOnAgain",
     "<setEnable>false</setEnable>\n<setEnable>true</setEnable>",
     [](const taLightLobe* l) { EXPECT_TRUE(l->getEnable()); },
     0,
     {}},
    // A lobe starts enabled: an unreadable value switches it off after the report.
    {"EnableUnreadableDisables",
     "<setEnable>maybe</setEnable>",
     [](const taLightLobe* l) { EXPECT_FALSE(l->getEnable()); },
     2,
     {"setEnable"}},

    {"Translate",
     "<setTranslate x=\"1\" y=\"-2.5\" z=\"3\"/>",
     [](const taLightLobe* l) { expectVec(positionOf(l), 1.0, -2.5, 3.0); },
     0,
     {}},
    {"Rotate",
     "<setRotate h=\"45\" p=\"-10\" r=\"5\"/>",
     [](const taLightLobe* l) { expectVec(orientationOf(l), 45.0, -10.0, 5.0); },
     0,
     {}},
    // p and r are absent: each is reported once and set to 0, not kept.
    {"RotateWithOnlyHeading",
     "<setRotate h=\"10\" p=\"20\" r=\"30\"/>\n<setRotate h=\"45\"/>",
     [](const taLightLobe* l) { expectVec(orientationOf(l), 45.0, 0.0, 0.0); },
     2,
     {"p", "r"}},
    {"Scale",
     "<setScale x=\"2\" y=\"3\" z=\"4\"/>",
     [](const taLightLobe* l) {
         EXPECT_DOUBLE_EQ(l->getScale()[0], 2.0);
         EXPECT_DOUBLE_EQ(l->getScale()[1], 3.0);
         EXPECT_DOUBLE_EQ(l->getScale()[2], 4.0);
     },
     0,
     {}},
    {"ScaleWithUnreadableY",
     "<setScale x=\"2\" y=\"wide\" z=\"4\"/>",
     [](const taLightLobe* l) {
         EXPECT_DOUBLE_EQ(l->getScale()[0], 2.0);
         EXPECT_EQ(l->getScale()[1], 0.0);
         EXPECT_DOUBLE_EQ(l->getScale()[2], 4.0);
     },
     2,
     {"y"}},
};
INSTANTIATE_TEST_SUITE_P(Properties, LightLobeProperty, ::testing::ValuesIn(kPropertyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- what takes more than one line --------------------------------------

TEST_F(LightLobeConfig, EveryPropertyOfTheClassIsBound) {
    const char* const properties[] = {"addChild",       "removeChild",    "setCullMask",       "setRenderMask",
                                      "setIsectMask",   "setStrategy",    "setStrategyEnable", "setTranslate",
                                      "setRotate",      "setScale",       "setStaticEnable",   "setEnable",
                                      "setBrightness",  "setSpreadAngle", "setFadeRange",      "setFalloff",
                                      "setTextureFile", "setTextureSize", "setColor"};
    EXPECT_EQ(parser()->getConfigurableClassType("LightLobe"), taLightLobe::getStaticClassType());
    for (const char* property : properties) EXPECT_TRUE(parser()->hasProp("LightLobe", property)) << property;
}

TEST_F(LightLobeConfig, AModuleInitialisedAgainBindsTheNewClassType) {
    m_module->shutdown();
    EXPECT_EQ(taLightLobe::getStaticClassType(), nullptr);
    char* noArguments[] = {nullptr};
    ASSERT_EQ(m_module->initialize(0, noArguments), TB_SUCCESS);
    ASSERT_NE(taLightLobe::getStaticClassType(), nullptr);
    EXPECT_EQ(parser()->getConfigurableClassType("LightLobe"), taLightLobe::getStaticClassType());
    taLightLobe* lobe = readLobe("<setBrightness>2</setBrightness>");
    ASSERT_NE(lobe, nullptr);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    EXPECT_FLOAT_EQ(lobe->getBrightness(), 2.0f);
}

TEST_F(LightLobeConfig, EachEntryMakesANewLobe) {
    ASSERT_EQ(read("<LightLobe name=\"left\"/>\n<LightLobe name=\"right\"/>"), TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    EXPECT_EQ(taLightLobe::size(), 2u);
    ASSERT_NE(taLightLobe::find("left"), nullptr);
    EXPECT_NE(taLightLobe::find("left"), taLightLobe::find("right"));
    EXPECT_EQ(parser()->find("left"), taLightLobe::find("left"));
}

TEST_F(LightLobeConfig, ChildrenAreFoundAlsoWhenDeclaredLater) {
    ASSERT_EQ(read("<LightLobe name=\"beam\">\n"
                   "  <addChild>lamp</addChild>\n"
                   "  <addChild>bracket</addChild>\n"
                   "  <removeChild>bracket</removeChild>\n"
                   "</LightLobe>\n"
                   "<TestTransform name=\"lamp\"/>\n"
                   "<TestTransform name=\"bracket\"/>"),
              TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    taLightLobe* lobe = taLightLobe::find("beam");
    ASSERT_NE(lobe, nullptr);
    ASSERT_EQ(lobe->getNumChildren(), 1);
    EXPECT_EQ(lobe->getChild(0), parser()->find("lamp"));
    // Every child mask bit except the one of value 4.
    EXPECT_EQ(lobe->getChildMask(0), 0xFFFFFFFBu);
    auto* bracket = static_cast<tgNode*>(parser()->find("bracket"));
    ASSERT_NE(bracket, nullptr);
    EXPECT_EQ(bracket->getNumParents(), 0);
}

struct BadReferenceCase {
    const char* name;
    const char* properties;
    const char* parserReport;  // part of the parser's own report
    const char* argument;      // the argument the callback reports
};

void PrintTo(const BadReferenceCase& c, std::ostream* os) { *os << c.name; }

class LightLobeBadReference : public LightLobeConfig, public ::testing::WithParamInterface<BadReferenceCase> {};

// The parser reports the reference, the callback reports the argument it
// could not read and passes null on, which changes nothing.
TEST_P(LightLobeBadReference, IsReportedTwiceAndChangesNothing) {
    const BadReferenceCase& c = GetParam();
    ASSERT_EQ(read(std::string("<TestStrategyPath name=\"route\"/>\n<LightLobe name=\"beam\">\n") + c.properties +
                   "\n</LightLobe>\n<LightLobe name=\"other\"/>"),
              TB_SUCCESS);
    EXPECT_EQ(m_capture.countContaining(c.parserReport, 5), 1) << allReports();
    EXPECT_EQ(stubReports("taLightLobe", c.argument), 1) << allReports();
    EXPECT_EQ(parser()->getErrorCount(), 2) << allReports();
    taLightLobe* lobe = taLightLobe::find("beam");
    ASSERT_NE(lobe, nullptr);
    EXPECT_EQ(lobe->getNumChildren(), 0);
    EXPECT_EQ(lobe->getStrategy(), nullptr);
}

const BadReferenceCase kBadReferenceCases[] = {
    {"ChildThatDoesNotExist", "<addChild>nowhere</addChild>", "'addChild' refers to 'nowhere', which does not exist",
     "addChild"},
    {"ChildThatIsNoNode", "<addChild>route</addChild>", "which is not a tgNode", "addChild"},
    {"RemoveChildThatDoesNotExist", "<removeChild>nowhere</removeChild>", "which does not exist", "removeChild"},
    {"StrategyThatIsNoStrategy", "<setStrategy>other</setStrategy>", "which is not a taPositionable::Strategy",
     "setStrategy"},
};
INSTANTIATE_TEST_SUITE_P(References, LightLobeBadReference, ::testing::ValuesIn(kBadReferenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LightLobeConfig, StrategyIsKeptByTheLobe) {
    ASSERT_EQ(read("<LightLobe name=\"beam\">\n"
                   "  <setStrategy>route</setStrategy>\n"
                   "  <setStrategyEnable>false</setStrategyEnable>\n"
                   "</LightLobe>\n"
                   "<TestStrategyPath name=\"route\"/>"),
              TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    taLightLobe* lobe = taLightLobe::find("beam");
    ASSERT_NE(lobe, nullptr);
    auto* route = static_cast<taPositionable::Strategy*>(parser()->find("route"));
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(lobe->getStrategy(), route);
    EXPECT_FALSE(lobe->getStrategyEnable());
    // The lobe and the parser each hold one reference.
    EXPECT_EQ(route->getRef(), 2);
}

TEST_F(LightLobeConfig, TextureFileIsReadFromTheFile) {
    const std::string path = pngfiles::testFolder() + "/beam.png";
    std::string error;
    ASSERT_TRUE(tdu::writePNG(path.c_str(), pngfiles::gradient(16, 16, 3), error)) << error;
    taLightLobe* lobe = readLobe("<setTextureFile>" + path + "</setTextureFile>");
    ASSERT_NE(lobe, nullptr);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    EXPECT_EQ(std::string(lobe->getTextureFile()), path);
    ASSERT_NE(lobe->getTexture(), nullptr);
}

TEST_F(LightLobeConfig, TextureFileThatCannotBeReadIsAFaultAndLeavesNoFileName) {
    const std::string path = pngfiles::makeBroken(pngfiles::testFolder(), pngfiles::FAULT_TRUNCATED);
    taLightLobe* lobe = readLobe("<setTextureFile>" + path + "</setTextureFile>");
    ASSERT_NE(lobe, nullptr);
    EXPECT_EQ(parser()->getErrorCount(), 1) << allReports();
    EXPECT_EQ(m_capture.countContaining("test.xml:3: 'setTextureFile' of 'beam' failed", 5), 1) << allReports();
    EXPECT_EQ(allStubReports(), 0) << allReports();
    EXPECT_EQ(std::string(lobe->getTextureFile()), "");
}

TEST_F(LightLobeConfig, TextureFileMissingValueIsReportedAndChangesNothing) {
    taLightLobe* lobe = readLobe("<setTextureFile/>");
    ASSERT_NE(lobe, nullptr);
    EXPECT_EQ(stubReports("taLightLobe", "setTextureFile"), 1) << allReports();
    EXPECT_EQ(std::string(lobe->getTextureFile()), "");
}

// A relative texture name is found beside the configuration file that names
// it, wherever the program runs; an absolute one is taken as it stands.
TEST_F(LightLobeConfig, RelativeTextureFileIsFoundBesideTheConfiguration) {
    const std::string folder = pngfiles::testFolder();
    ASSERT_EQ(::mkdir((folder + "/textures").c_str(), 0755) == 0 || errno == EEXIST, true);
    std::string error;
    ASSERT_TRUE(tdu::writePNG((folder + "/textures/beam.png").c_str(), pngfiles::gradient(8, 8, 3), error)) << error;
    const std::string config = folder + "/scene.xml";
    std::ofstream(config) << "<config>\n<LightLobe name=\"beam\">\n"
                             "<setTextureFile>textures/beam.png</setTextureFile>\n</LightLobe>\n</config>\n";
    ASSERT_EQ(parser()->readFile(config.c_str()), TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    taLightLobe* lobe = taLightLobe::find("beam");
    ASSERT_NE(lobe, nullptr);
    EXPECT_EQ(std::string(lobe->getTextureFile()), folder + "/textures/beam.png");
    EXPECT_NE(lobe->getTexture(), nullptr);
}

// --- faults of the input that the setters find --------------------------------

struct FaultCase {
    const char* name;
    const char* entries;  // the whole configuration body: first entry line is 2
    const char* report;   // the one report, with its file and line
    void (*check)(const taLightLobe* beam);
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class LightLobeFault : public LightLobeConfig, public ::testing::WithParamInterface<FaultCase> {};

// Each is one counted fault with file and line, so that a viewer that
// refuses faulty files refuses it; the rest of the entry still applies.
TEST_P(LightLobeFault, IsCountedAndReportedWithFileAndLine) {
    const FaultCase& c = GetParam();
    ASSERT_EQ(read(c.entries), TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 1) << allReports();
    EXPECT_EQ(m_capture.countContaining(c.report, 5), 1) << allReports();
    taLightLobe* beam = taLightLobe::find("beam");
    ASSERT_NE(beam, nullptr);
    c.check(beam);
    EXPECT_FLOAT_EQ(beam->getBrightness(), 3.0f);
}

const FaultCase kFaultCases[] = {
    {"ChildAddedTwice",
     "<TestTransform name=\"lamp\"/>\n<LightLobe name=\"beam\">\n<addChild>lamp</addChild>\n"
     "<addChild>lamp</addChild>\n<setBrightness>3</setBrightness>\n</LightLobe>",
     "test.xml:5: 'addChild' of 'beam' failed", [](const taLightLobe* beam) { EXPECT_EQ(beam->getNumChildren(), 1); }},
    {"ChildThatWouldMakeACycle",
     "<LightLobe name=\"outer\">\n<addChild>beam</addChild>\n</LightLobe>\n<LightLobe name=\"beam\">\n"
     "<addChild>outer</addChild>\n<setBrightness>3</setBrightness>\n</LightLobe>",
     "test.xml:6: 'addChild' of 'beam' failed", [](const taLightLobe* beam) { EXPECT_EQ(beam->getNumChildren(), 0); }},
    {"ItselfAsChild",
     "<LightLobe name=\"beam\">\n<addChild>beam</addChild>\n<setBrightness>3</setBrightness>\n</LightLobe>",
     "test.xml:3: 'addChild' of 'beam' failed", [](const taLightLobe* beam) { EXPECT_EQ(beam->getNumChildren(), 0); }},
    {"RemovedChildThatIsNoChild",
     "<TestTransform name=\"lamp\"/>\n<LightLobe name=\"beam\">\n<removeChild>lamp</removeChild>\n"
     "<setBrightness>3</setBrightness>\n</LightLobe>",
     "test.xml:4: 'removeChild' of 'beam' failed",
     [](const taLightLobe* beam) { EXPECT_EQ(beam->getNumChildren(), 0); }},
    {"MissingTextureFile",
     "<LightLobe name=\"beam\">\n<setTextureFile>/nonexistent/beam.png</setTextureFile>\n"
     "<setBrightness>3</setBrightness>\n</LightLobe>",
     "test.xml:3: 'setTextureFile' of 'beam' failed",
     [](const taLightLobe* beam) { EXPECT_STREQ(beam->getTextureFile(), ""); }},
    // A mask wider than 32 bits counts as not read: the setter gets 0, not
    // the value cut down to its low bits.
    {"CullMaskWiderThan32Bits",
     "<LightLobe name=\"beam\">\n<setCullMask>0x1000000F0</setCullMask>\n<setBrightness>3</setBrightness>\n"
     "</LightLobe>",
     "test.xml:3: taLightLobe: the argument 'setCullMask' is out of range (at most 32 bits)",
     [](const taLightLobe* beam) { EXPECT_EQ(beam->getCullMask(), 0u); }},
    {"RenderMaskWiderThan32Bits",
     "<LightLobe name=\"beam\">\n<setRenderMask>18446744073709551615</setRenderMask>\n"
     "<setBrightness>3</setBrightness>\n</LightLobe>",
     "test.xml:3: taLightLobe: the argument 'setRenderMask' is out of range (at most 32 bits)",
     [](const taLightLobe* beam) { EXPECT_EQ(beam->getRenderMask(), 0u); }},
    {"IsectMaskWiderThan32Bits",
     "<LightLobe name=\"beam\">\n<setIsectMask>0x100000000</setIsectMask>\n<setBrightness>3</setBrightness>\n"
     "</LightLobe>",
     "test.xml:3: taLightLobe: the argument 'setIsectMask' is out of range (at most 32 bits)",
     [](const taLightLobe* beam) { EXPECT_EQ(beam->getIsectMask(), 0u); }},
};
INSTANTIATE_TEST_SUITE_P(Faults, LightLobeFault, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The widest mask that fits is taken whole.
TEST_F(LightLobeConfig, MaskOfExactly32BitsIsTaken) {
    taLightLobe* lobe = readLobe("<setCullMask>0xFFFFFFFF</setCullMask>\n<setIsectMask>0x80000001</setIsectMask>");
    ASSERT_NE(lobe, nullptr);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    EXPECT_EQ(lobe->getCullMask(), 0xFFFFFFFFu);
    EXPECT_EQ(lobe->getIsectMask(), 0x80000001u);
}

// --- keywords outside the tables ---------------------------------------------

struct KeywordCase {
    const char* name;
    const char* properties;  // the last line (line 4) holds the unknown word
    const char* warning;     // the level-4 warning, file and line first
    void (*check)(const taLightLobe* lobe);
};

void PrintTo(const KeywordCase& c, std::ostream* os) { *os << c.name; }

class LightLobeUnknownKeyword : public LightLobeConfig, public ::testing::WithParamInterface<KeywordCase> {};

// The table's last value is used, as before, and a warning (not a fault)
// names the word.
TEST_P(LightLobeUnknownKeyword, FallsBackWithAWarningThatNamesTheWord) {
    const KeywordCase& c = GetParam();
    taLightLobe* lobe = readLobe(c.properties);
    ASSERT_NE(lobe, nullptr);
    c.check(lobe);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    EXPECT_EQ(m_capture.count(c.warning, 4), 1) << allReports();
    EXPECT_EQ(m_capture.countLevel(4), 1) << allReports();
}

const KeywordCase kKeywordCases[] = {
    {"FalloffWordNotInTheTable", "<setFalloff>FALLOFF_CUBIC</setFalloff>\n<setFalloff>FALLOFF_QUARTIC</setFalloff>",
     "test.xml:4: unknown keyword 'FALLOFF_QUARTIC' for 'setFalloff'; using FALLOFF_SQUARED",
     [](const taLightLobe* l) { EXPECT_EQ(l->getFalloff(), taLightLobe::FALLOFF_SQUARED); }},
    {"FalloffKeywordsAreCaseSensitive",
     "<setFalloff>FALLOFF_CUBIC</setFalloff>\n<setFalloff>falloff_linear</setFalloff>",
     "test.xml:4: unknown keyword 'falloff_linear' for 'setFalloff'; using FALLOFF_SQUARED",
     [](const taLightLobe* l) { EXPECT_EQ(l->getFalloff(), taLightLobe::FALLOFF_SQUARED); }},
    {"TextureSize512IsNotInTheTableAndGives64",
     "<setTextureSize>128</setTextureSize>\n<setTextureSize>512</setTextureSize>",
     "test.xml:4: unknown keyword '512' for 'setTextureSize'; using 64",
     [](const taLightLobe* l) { EXPECT_EQ(l->getTextureSize(), 64u); }},
};
INSTANTIATE_TEST_SUITE_P(Keywords, LightLobeUnknownKeyword, ::testing::ValuesIn(kKeywordCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
