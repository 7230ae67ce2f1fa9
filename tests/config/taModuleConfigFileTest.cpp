// A configuration file alone (it loads the module itself) gives the same
// lobes, transforms and control settings as building them in code.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/taLightLobeControl.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/app/taModule.h"
#include "host/app/taTransform.h"
#include "host/base/tbOptions.h"
#include "host/base/tbStatus.h"
#include "host/config/tcConfigParser.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"
#include "support/NotifyCapture.h"
#include "testPaths.h"

namespace {

using Status = tcConfigParser::ParseStatus;

// A tiny test binding for the host's taTransform, which has none of its own
// here: placement and children, enough to hang lobes on.
taTransform* transform(tbBase* object) { return static_cast<taTransform*>(object); }
double number(tcArgValues* values, const char* name) {
    double value = 0.0;
    if (values->getDouble(name, &value) != 1) tcConfigParser::stubsParseError("taTransform", name);
    return value;
}
Status transformTranslate(tbBase* o, tcArgValues* v) {
    transform(o)->setTranslate(number(v, "x"), number(v, "y"), number(v, "z"), false);
    return tcConfigParser::PARSE_STATUS_OK;
}
Status transformRotate(tbBase* o, tcArgValues* v) {
    transform(o)->setRotate(number(v, "h"), number(v, "p"), number(v, "r"), false);
    return tcConfigParser::PARSE_STATUS_OK;
}
Status transformAddChild(tbBase* o, tcArgValues* v) {
    tbBase* child = nullptr;
    if (v->getBase("addChild", &child) != 1) tcConfigParser::stubsParseError("taTransform", "addChild");
    transform(o)->addChild(static_cast<tgNode*>(child), -1, 0xFFFFFFFFu);
    return tcConfigParser::PARSE_STATUS_OK;
}

void registerTestTransform() {
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    parser->addConfigurableClass("TestTransform", taTransform::getStaticClassType());
    tcArgDefinitions xyz;
    xyz.add(tcVariant::TYPE_DOUBLE, "x");
    xyz.add(tcVariant::TYPE_DOUBLE, "y");
    xyz.add(tcVariant::TYPE_DOUBLE, "z");
    parser->addConfigurableProp("TestTransform", "setTranslate", tcConfigParser::PropertyFunctor(&transformTranslate),
                                xyz);
    tcArgDefinitions hpr;
    hpr.add(tcVariant::TYPE_DOUBLE, "h");
    hpr.add(tcVariant::TYPE_DOUBLE, "p");
    hpr.add(tcVariant::TYPE_DOUBLE, "r");
    parser->addConfigurableProp("TestTransform", "setRotate", tcConfigParser::PropertyFunctor(&transformRotate), hpr);
    tcArgDefinitions child;
    child.add(tcVariant::TYPE_REFERENCE, "addChild");
    parser->addReferenceProp("TestTransform", "addChild", tcConfigParser::PropertyFunctor(&transformAddChild), child,
                             "tgNode");
}

// What the control shows of the light map.
struct ControlSettings {
    bool enable;
    int quality;
    unsigned int textureSize;
    float fadeRange;
    float fadeDensity;

    static ControlSettings read() {
        taLightLobeControl* control = taLightLobeControl::instance();
        taLightMap* map = taLightMap::instance();
        return {control->getEnable(), int(control->getRenderQuality()), map->getTextureSize(),
                control->getEyepointFadeRange(), map->getEyepointFadeDensity()};
    }
    bool operator==(const ControlSettings& o) const {
        return enable == o.enable && quality == o.quality && textureSize == o.textureSize && fadeRange == o.fadeRange &&
               fadeDensity == o.fadeDensity;
    }
};

class ModuleConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        taModule::setModuleSearchPath({TALIGHTLOBE_TEST_MODULE_DIR});
        registerTestTransform();
    }
    void TearDown() override {
        tcConfigParser::getTheConfigParser()->clear();
        m_code.clear();
        taModule::unconfigureAll();
        taModule::shutdownAll();
        taModule::releaseAll();
        taIsectorServiceAsynchronous::shutdownDefault();
    }
    static std::string dataFile(const char* name) {
        return std::string(TALIGHTLOBE_TEST_SOURCE_DIR) + "/tests/config/data/" + name;
    }
    template <typename T>
    T* keep(T* object) {
        m_code.push_back(object);
        return object;
    }

    // Objects built in code, released before the module goes.
    std::vector<tbRefPtr<tbBase>> m_code;
};

// The same scene as headlights.xml, through the classes' own setters.
taTransform* buildInCode(const std::function<void(tbBase*)>& keep) {
    taTransform* car = taTransform::create();
    keep(car);
    car->setTranslate(120, -40, 2.5, false);
    car->setRotate(90, 1.5, 0, false);

    taLightLobe* left = taLightLobe::create();
    taLightLobe* right = taLightLobe::create();
    taLightLobe* searchlight = taLightLobe::create();
    for (taLightLobe* lobe : {left, right, searchlight}) {
        keep(lobe);
        car->addChild(lobe, -1, 0xFFFFFFFFu);
    }
    taTransform* leftLamp = taTransform::create();
    taTransform* rightLamp = taTransform::create();
    keep(leftLamp);
    keep(rightLamp);

    left->addChild(leftLamp, -1, tgNode::CHILD_MASK_DEFAULT);
    left->setTranslate(-0.7, 2.1, 0.8, false);
    left->setRotate(2, -3, 0, false);
    left->setBrightness(1.5f);
    left->setSpreadAngle(30.0f);
    left->setFadeRange(120.0f);
    left->setFalloff(taLightLobe::FALLOFF_CUBIC);
    left->setTextureSize(256);
    left->setIsectMask(0x2);

    right->addChild(rightLamp, -1, tgNode::CHILD_MASK_DEFAULT);
    right->setTranslate(0.7, 2.1, 0.8, false);
    right->setRotate(-2, -3, 0, false);
    right->setBrightness(1.5f);
    right->setSpreadAngle(30.0f);
    right->setFadeRange(120.0f);
    right->setFalloff(taLightLobe::FALLOFF_LINEAR);
    right->setTextureSize(64);
    right->setEnable(false);

    searchlight->setTranslate(0, 0, 1.9, false);
    searchlight->setRotate(30, -10, 0, false);
    searchlight->setScale(1, 2, 1, false);
    searchlight->setSpreadAngle(8.0f);
    searchlight->setFadeRange(600.0f);
    searchlight->setCullMask(0xF, tgNode::BITOP_SET, false);
    searchlight->setRenderMask(0x3, tgNode::BITOP_SET, false);
    searchlight->setStrategyEnable(false);
    searchlight->setStaticEnable(true);
    return car;
}

TEST_F(ModuleConfigFile, LobesAndTransformsAreTheSameAsBuiltInCode) {
    NotifyCapture capture(5);
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    ASSERT_EQ(parser->readFile(dataFile("headlights.xml").c_str()), TB_SUCCESS);
    ASSERT_EQ(parser->getErrorCount(), 0);
    EXPECT_TRUE(capture.messages().empty());
    ASSERT_NE(taModule::find("talightlobe"), nullptr);

    auto* car = static_cast<taTransform*>(parser->find("car"));
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->getNumChildren(), 3);
    EXPECT_EQ(car->getChild(0), taLightLobe::find("left_beam"));
    EXPECT_EQ(car->getChild(1), taLightLobe::find("right_beam"));
    EXPECT_EQ(car->getChild(2), taLightLobe::find("searchlight"));
    EXPECT_EQ(taLightLobe::size(), 3u);

    taTransform* code = buildInCode([this](tbBase* object) { keep(object); });
    EXPECT_EQ(taLightLobe::size(), 6u);
    // Names aside, the two graphs compare equal all the way down.
    tgu::Options options;
    options[tbBase::getOptionIndex()] |= tgu::BASE_OPTION_SKIP_NAME;
    EXPECT_TRUE(car->compare(code, options));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(car->getChild(i)->compare(code->getChild(i), options));
        EXPECT_EQ(car->getChild(i)->getNumChildren(), code->getChild(i)->getNumChildren());
        if (car->getChild(i)->getNumChildren() == 1) {
            EXPECT_EQ(car->getChild(i)->getChildMask(0), code->getChild(i)->getChildMask(0));
        }
    }
    // The world placement of each lobe, where the light starts from.
    for (int i = 0; i < 3; ++i) {
        tbVec3<double> filePosition, codePosition, fileOrientation, codeOrientation;
        static_cast<taLightLobe*>(car->getChild(i))
            ->getAbsolutePosition(&filePosition, &fileOrientation, nullptr, nullptr);
        static_cast<taLightLobe*>(code->getChild(i))
            ->getAbsolutePosition(&codePosition, &codeOrientation, nullptr, nullptr);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(filePosition[a], codePosition[a], 1e-9);
            EXPECT_NEAR(fileOrientation[a], codeOrientation[a], 1e-9);
        }
    }

    // The comparison sees a difference in a single lobe setting.
    static_cast<taLightLobe*>(code->getChild(1))->setBrightness(1.25f);
    EXPECT_FALSE(car->compare(code, options));
}

TEST_F(ModuleConfigFile, ControlSettingsAreTheSameAsSetInCode) {
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    ASSERT_EQ(parser->readFile(dataFile("headlights.xml").c_str()), TB_SUCCESS);
    ASSERT_EQ(parser->getErrorCount(), 0);
    EXPECT_EQ(parser->find("lobes"), taLightLobeControl::instance());
    const ControlSettings fromFile = ControlSettings::read();

    // A fresh module: the light map starts from its defaults again.
    parser->clear();
    taModule* module = taModule::find("talightlobe");
    ASSERT_NE(module, nullptr);
    module->shutdown();
    char* noArguments[] = {nullptr};
    ASSERT_EQ(module->initialize(0, noArguments), TB_SUCCESS);
    const ControlSettings defaults = ControlSettings::read();
    EXPECT_FALSE(defaults == fromFile);

    taLightLobeControl* control = taLightLobeControl::instance();
    control->setEnable(true);
    control->setRenderQuality(taLightLobeControl::RENDER_QUALITY_BEST);
    control->setEyepointFadeRange(800.0f);
    EXPECT_TRUE(ControlSettings::read() == fromFile);
    EXPECT_EQ(fromFile.textureSize, 512u);
}

}  // namespace
