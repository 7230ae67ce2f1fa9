#include <gtest/gtest.h>

#include "host/app/taCoordConverter.h"
#include "host/app/taStrategyPath.h"
#include "host/app/taTransform.h"
#include "host/scene/tgTransform.h"

namespace {

TEST(taTransformMatrix, ComposesScaleRotateTranslate) {
    tbRefPtr<taTransform> t = new taTransform(nullptr);
    t->setScale(2, 1, 1, false);
    t->setRotate(90, 0, 0, false);
    t->setTranslate(10, 0, 0, false);
    const tbVec3<double> p = t->getMatrixAffine().transformPoint({1, 0, 0});
    // Scaled to (2, 0, 0), turned by heading 90 to (0, 2, 0), moved to (10, 2, 0).
    EXPECT_NEAR(p[0], 10.0, 1e-12);
    EXPECT_NEAR(p[1], 2.0, 1e-12);
    t->setTranslate(1, 1, 1, true);
    EXPECT_EQ(t->getMatrixAffine().getTranslate(), tbVec3<double>(11, 1, 1));
}

TEST(taTransformMatrix, GivenMatrixIsKeptAndDecomposed) {
    tbRefPtr<taTransform> t = new taTransform(nullptr);
    tbMatrix<double> m;
    m.makeRotate(30, 0, 0);
    m.setTranslate(1, 2, 3);
    t->setMatrixAffine(m);
    EXPECT_EQ(t->getMatrixAffine(), m);
    EXPECT_NEAR(t->getStateVector().orientation[0], 30.0, 1e-9);
    EXPECT_EQ(t->getStateVector().position, tbVec3<double>(1, 2, 3));
}

struct LevelCase {
    const char* name;
    void (*change)(taTransform*);
    bool equalWithBases;
    bool equalOwnLevelOnly;
};

class taTransformLevels : public ::testing::TestWithParam<LevelCase> {
protected:
    static tbRefPtr<taTransform> makeSource() {
        tbRefPtr<taTransform> t = new taTransform(nullptr);
        t->setName("lamp");
        t->setCullMask(0x3, tgNode::BITOP_SET, false);
        t->setScale(0.1, 0.1, 0.1, false);
        t->setRotate(12.5, -3, 1, false);
        t->setTranslate(-0.7, 2.1, 0.8, false);
        t->setExtrapolationTime(0.25);
        taPositionable::CaptureVector capture;
        capture.capture[5] = false;
        t->setCaptureVector(&capture);
        return t;
    }
};

TEST_P(taTransformLevels, CopyThenChangeThenCompare) {
    const LevelCase& c = GetParam();
    tbRefPtr<taTransform> source = makeSource();
    tbRefPtr<taCoordConverter> converter = new taCoordConverter;
    source->setCoordConverter(converter.get());
    tbRefPtr<taStrategyPath> strategy = new taStrategyPath;
    source->setStrategy(strategy.get());
    source->setStrategyEnable(false);

    tgu::Options options;
    tbRefPtr<tgNode> copyNode = source->makeCopy(options);
    ASSERT_TRUE(copyNode);
    auto* copy = static_cast<taTransform*>(copyNode.get());
    ASSERT_TRUE(source->compare(copy, options)) << "a fresh copy is equal";
    EXPECT_EQ(copy->getMatrixAffine(), source->getMatrixAffine()) << "bit for bit";
    EXPECT_EQ(copy->getStrategy(), strategy.get());
    EXPECT_EQ(copy->getCoordConverter(), converter.get());

    c.change(copy);
    EXPECT_EQ(source->compare(copy, options), c.equalWithBases);
    tgu::Options ownOnly;
    ownOnly[tbBase::getOptionIndex()] = tgu::BASE_OPTION_SKIP_BASE_CLASSES;
    EXPECT_EQ(source->compare(copy, ownOnly), c.equalOwnLevelOnly);
}

const LevelCase kLevelCases[] = {
    {"unchanged", [](taTransform*) {}, true, true},
    {"name", [](taTransform* t) { t->setName("other"); }, false, true},
    {"cullMask", [](taTransform* t) { t->setCullMask(1, tgNode::BITOP_SET, false); }, false, true},
    {"staticFlag", [](taTransform* t) { t->setStaticEnable(true); }, false, true},
    {"matrix", [](taTransform* t) { t->setTranslate(0, 0, 1e-9, true); }, false, true},
    {"velocity",
     [](taTransform* t) {
         taPositionable::StateVector s = t->getStateVector();
         s.velocity.set(0, 1, 0);
         t->setStateVector(s);
     },
     false, true},
    {"strategyEnable", [](taTransform* t) { t->setStrategyEnable(true); }, false, true},
    {"strategy", [](taTransform* t) { t->setStrategy(nullptr); }, false, true},
    {"extrapolation", [](taTransform* t) { t->setExtrapolationTime(1.0); }, false, true},
    {"captureValue",
     [](taTransform* t) {
         taPositionable::CaptureVector c;
         t->setCaptureVector(&c);
     },
     false, true},
    {"captureMissing", [](taTransform* t) { t->setCaptureVector(nullptr); }, false, true},
    {"converter", [](taTransform* t) { t->setCoordConverter(nullptr); }, false, false},
};
INSTANTIATE_TEST_SUITE_P(Levels, taTransformLevels, ::testing::ValuesIn(kLevelCases),
                         [](const ::testing::TestParamInfo<LevelCase>& i) { return std::string(i.param.name); });

TEST(taTransformCopy, OwnLevelOnlyKeepsADefaultTransform) {
    tbRefPtr<taTransform> source = new taTransform(nullptr);
    source->setName("s");
    source->setTranslate(1, 2, 3, false);
    tgu::Options options;
    options[tbBase::getOptionIndex()] = tgu::BASE_OPTION_SKIP_BASE_CLASSES;
    tbRefPtr<tgNode> copy = source->makeCopy(options);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getName(), nullptr);
    EXPECT_EQ(static_cast<taTransform*>(copy.get())->getMatrixAffine(), tbMatrix<double>());
}

TEST(taTransformCompare, PlainTransformIsAnotherClass) {
    tbRefPtr<taTransform> a = new taTransform(nullptr);
    tbRefPtr<tgTransform> b = new tgTransform(nullptr);
    EXPECT_FALSE(a->compare(b.get(), tgu::Options()));
}

}  // namespace
