// The DisExercise binding: a configuration sets the origin, the scene, the
// mappings from entity types to models, the timeout and the light class;
// every fault is reported with its file and line and counted.

#include <gtest/gtest.h>

#include <string>

#include "host/app/taDisExercise.h"
#include "host/app/taScene.h"
#include "host/config/tcConfigParser.h"
#include "support/NotifyCapture.h"

namespace {

const char* const kWorld = R"(
  <Scene name="world"><addChild>car</addChild></Scene>
  <Transform name="car"/>
  <Transform name="plane"/>
)";

class tcBindDis : public ::testing::Test {
protected:
    void TearDown() override { tcConfigParser::getTheConfigParser()->clear(); }

    // Reads a configuration of the world and an exercise with these properties.
    taDisExercise* read(const std::string& properties) {
        const std::string text = std::string("<config>") + kWorld + "<DisExercise name=\"exercise\">\n" + properties +
                                 "</DisExercise></config>";
        tcConfigParser* parser = tcConfigParser::getTheConfigParser();
        EXPECT_EQ(parser->readString(text.c_str(), "dis.xml"), 1);
        return dynamic_cast<taDisExercise*>(parser->find("exercise"));
    }
};

TEST_F(tcBindDis, AConfigurationSetsTheWholeExercise) {
    NotifyCapture capture(5);
    taDisExercise* exercise = read(R"(
      <setOrigin latitude="47.5" longitude="-122.25" height="12"/>
      <setScene>world</setScene>
      <addEntityModel kind="1" domain="2" model="plane"/>
      <addEntityModel kind="1" domain="1" country="225" category="1" model="car"/>
      <setTimeout>5</setTimeout>
      <setLightClass>tgBox</setLightClass>
    )");
    ASSERT_NE(exercise, nullptr);
    EXPECT_EQ(tcConfigParser::getTheConfigParser()->getErrorCount(), 0);
    EXPECT_TRUE(capture.messages().empty());
    EXPECT_EQ(exercise->getOrigin(), tbVec3<double>(47.5, -122.25, 12.0));
    EXPECT_EQ(exercise->getScene(), tcConfigParser::getTheConfigParser()->find("world"));
    ASSERT_EQ(exercise->getNumEntityModels(), 2);
    EXPECT_EQ(exercise->getEntityModel(0), tcConfigParser::getTheConfigParser()->find("plane"));
    const taDisExercise::EntityTypePattern* plane = exercise->getEntityTypePattern(0);
    EXPECT_EQ(plane->kind, 1);
    EXPECT_EQ(plane->domain, 2);
    EXPECT_EQ(plane->country, 0) << "a field left out matches any value";
    EXPECT_EQ(plane->category, 0);
    const taDisExercise::EntityTypePattern* car = exercise->getEntityTypePattern(1);
    EXPECT_EQ(car->country, 225);
    EXPECT_EQ(car->category, 1);
    EXPECT_EQ(exercise->getTimeout(), 5.0);
    EXPECT_STREQ(exercise->getLightClass(), "tgBox");
}

TEST_F(tcBindDis, ADefaultExerciseListensForEveryLandOrAirPlatformsLobes) {
    taDisExercise* exercise = read("");
    ASSERT_NE(exercise, nullptr);
    EXPECT_EQ(exercise->getOrigin(), tbVec3<double>(0.0, 0.0, 0.0));
    EXPECT_EQ(exercise->getScene(), nullptr) << "the first scene, found when it starts";
    EXPECT_EQ(exercise->getTimeout(), 12.0);
    EXPECT_STREQ(exercise->getLightClass(), "taLightLobe");
}

struct FaultCase {
    const char* name;
    const char* property;
    const char* message;  // a part of the report
};

class tcBindDisFaults : public tcBindDis, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(tcBindDisFaults, AFaultIsReportedWithItsLineAndChangesNothing) {
    const FaultCase& c = GetParam();
    NotifyCapture capture(5);
    taDisExercise* exercise = read(c.property);
    ASSERT_NE(exercise, nullptr);
    EXPECT_GE(tcConfigParser::getTheConfigParser()->getErrorCount(), 1);
    EXPECT_GE(capture.countContaining(c.message), 1) << "wanted a report containing: " << c.message;
    EXPECT_GE(capture.countContaining("dis.xml:6:"), 1) << "the report names the file and line";
    EXPECT_EQ(exercise->getNumEntityModels(), 0);
    EXPECT_EQ(exercise->getOrigin(), tbVec3<double>(0.0, 0.0, 0.0));
    EXPECT_EQ(exercise->getTimeout(), 12.0);
}

INSTANTIATE_TEST_SUITE_P(
    Properties, tcBindDisFaults,
    ::testing::Values(
        FaultCase{"UnknownModel", R"(<addEntityModel kind="1" model="truck"/>)", "model 'truck' is not a node"},
        FaultCase{"ModelNotANode", R"(<addEntityModel kind="1" model="exercise"/>)", "model 'exercise' is not a node"},
        FaultCase{"NoModel", R"(<addEntityModel kind="1"/>)", "cannot read the argument 'model'"},
        FaultCase{"KindOutOfRange", R"(<addEntityModel kind="256" model="car"/>)", "'kind' is out of range (0 to 255)"},
        FaultCase{"CountryOutOfRange", R"(<addEntityModel country="70000" model="car"/>)",
                  "'country' is out of range (0 to 65535)"},
        FaultCase{"DomainNotANumber", R"(<addEntityModel domain="land" model="car"/>)",
                  "cannot read the argument 'domain'"},
        FaultCase{"LatitudeOutOfRange", R"(<setOrigin latitude="91" longitude="0" height="0"/>)",
                  "'latitude' is out of range (-90 to 90)"},
        FaultCase{"LongitudeOutOfRange", R"(<setOrigin latitude="0" longitude="-181" height="0"/>)",
                  "'longitude' is out of range (-180 to 180)"},
        FaultCase{"HeightMissing", R"(<setOrigin latitude="1" longitude="2"/>)", "cannot read the argument 'height'"},
        FaultCase{"TimeoutNotPositive", R"(<setTimeout>0</setTimeout>)", "'setTimeout' is out of range"},
        FaultCase{"SceneUnknown", R"(<setScene>nowhere</setScene>)", "'nowhere', which does not exist"}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

}  // namespace
