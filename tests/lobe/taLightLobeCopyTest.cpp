// Copy and compare of lobes, as the scene graph's generic operations use them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/base/tbOptions.h"
#include "host/render/tdImage.h"
#include "support/PNGFiles.h"
#include "tests/lobe/LobeTestSupport.h"

using lobetest::LobeTest;

namespace {

// Gives each test a source lobe with its settings filled in and a synchronous service whose
// members can be looked up. A new lobe attribute that takes part in copy or compare should be set
// here, checked in CopyEqualsItsSource and given a row in the difference table.
class taLightLobeCopyTest : public LobeTest {
protected:
    void SetUp() override {
        LobeTest::SetUp();
        service = useSynchronousService();
        source = taLightLobe::create();
        source->setName("source");
        source->setTranslate(4.0, 5.0, 6.0, false);
        source->setRotate(10.0, -20.0, 3.0, false);
        source->setBrightness(2.5f);
        source->setSpreadAngle(33.0f);
        source->setFadeRange(700.0f);
        source->setColor(1.0f, 0.55f, 0.2f);
        source->setFalloff(taLightLobe::FALLOFF_CUBIC);
        source->setTextureSize(64);
        source->setIsectMask(0x3u);
        source->preConfigure();
    }
    // The source must go before the base class shuts the lobe class down; left to the member's
    // destructor, it would be released only afterwards.
    void TearDown() override {
        source.reset();
        LobeTest::TearDown();
    }
    // The copy, held by the test (makeCopy hands it over with no reference).
    tbRefPtr<taLightLobe> copyOf(const taLightLobe* lobe, const tgu::Options& options) {
        // The copy arrives with a count of 0, and the returned pointer takes the first reference.
        // The exact type is checked because the cast at the end relies on it.
        tgNode* copy = lobe->makeCopy(options);
        EXPECT_NE(copy, nullptr);
        // The fatal gtest assertions work only in functions that return void, so a missing copy is
        // recorded as a failure above and handed on as null.
        if (!copy) return nullptr;
        EXPECT_EQ(copy->getRef(), 0);
        EXPECT_EQ(copy->getClassType(), taLightLobe::getStaticClassType());
        return static_cast<taLightLobe*>(copy);
    }

    // Not owned here; the light map was given the service in SetUp, so the pointer is good only
    // until the light map is shut down.
    taIsectorService* service = nullptr;
    tbRefPtr<taLightLobe> source;
};

// Compares in both directions, then checks the attributes one by one, because compare alone would
// not notice an attribute that both it and the copy leave out.
TEST_F(taLightLobeCopyTest, CopyEqualsItsSource) {
    const tgu::Options options;
    tbRefPtr<taLightLobe> copy = copyOf(source, options);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(source->compare(copy, options));
    EXPECT_TRUE(copy->compare(source, options));
    EXPECT_STREQ(copy->getName(), "source");
    EXPECT_EQ(copy->getMatrixAffine(), source->getMatrixAffine());
    EXPECT_EQ(copy->getBrightness(), 2.5f);
    EXPECT_EQ(copy->getSpreadAngle(), 33.0f);
    EXPECT_EQ(copy->getFadeRange(), 700.0f);
    float r = 0, g = 0, b = 0;
    copy->getColor(&r, &g, &b);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 0.55f);
    EXPECT_EQ(b, 0.2f);
    EXPECT_EQ(copy->getFalloff(), taLightLobe::FALLOFF_CUBIC);
    EXPECT_EQ(copy->getTextureSize(), 64u);
    EXPECT_EQ(copy->getIsectMask(), 0x3u);
    EXPECT_TRUE(copy->getIsectEnable());
    // The source's generated texture, shared (same falloff and size); no file was read.
    ASSERT_NE(copy->getTexture(), nullptr);
    EXPECT_EQ(copy->getTexture(), source->getTexture());
    EXPECT_EQ(copy->getTexture()->getWidth(), 64);
    EXPECT_STREQ(copy->getTextureFile(), "");
    // The copy's intersectors joined the service too.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(service->contains(copy->getIsector(i)));
    // The source and its copy, and no stray lobe left over from copying.
    EXPECT_EQ(taLightLobe::size(), 2u);
}

TEST_F(taLightLobeCopyTest, CopyOfADisabledLobeIsDisabled) {
    source->setEnable(false);
    const tgu::Options options;
    tbRefPtr<taLightLobe> copy = copyOf(source, options);
    EXPECT_FALSE(copy->getEnable());
    EXPECT_TRUE(copy->compare(source, options));
}

// The transform has the source's name, so the name is not what makes them differ. The transform's
// own compare must refuse a lobe too, or the answer would depend on which side is asked.
TEST_F(taLightLobeCopyTest, PlainTransformIsNeverEqual) {
    tbRefPtr<taTransform> transform = taTransform::create();
    transform->setName("source");
    const tgu::Options options;
    EXPECT_FALSE(source->compare(transform, options));
    EXPECT_FALSE(transform->compare(source, options));
    EXPECT_FALSE(source->compare(nullptr, options));
    EXPECT_TRUE(source->compare(source, options));
}

struct DifferenceCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(taLightLobe* lobe);
};

void PrintTo(const DifferenceCase& c, std::ostream* os) { *os << c.name; }

// The rows with a single float step show that compare allows no tolerance: the spread angle goes
// from 33 to about 32.999996 and must already count as different.
const DifferenceCase kDifferenceCases[] = {
    {"BrightnessByOneFloatStep", [](taLightLobe* l) { l->setBrightness(std::nextafter(l->getBrightness(), 10.0f)); }},
    {"SpreadByOneFloatStep", [](taLightLobe* l) { l->setSpreadAngle(std::nextafter(l->getSpreadAngle(), 0.0f)); }},
    {"FadeRange", [](taLightLobe* l) { l->setFadeRange(701.0f); }},
    {"ColorRed", [](taLightLobe* l) { l->setColor(0.9f, 0.55f, 0.2f); }},
    {"ColorGreen", [](taLightLobe* l) { l->setColor(1.0f, 0.56f, 0.2f); }},
    {"ColorBlueByOneFloatStep", [](taLightLobe* l) { l->setColor(1.0f, 0.55f, std::nextafter(0.2f, 1.0f)); }},
    {"Enable", [](taLightLobe* l) { l->setEnable(false); }},
    {"Falloff", [](taLightLobe* l) { l->setFalloff(taLightLobe::FALLOFF_LINEAR); }},
    {"TextureSize", [](taLightLobe* l) { l->setTextureSize(32); }},
    {"IsectMask", [](taLightLobe* l) { l->setIsectMask(0x7u); }},
    {"IsectEnable",
     [](taLightLobe* l) {
         // Leaves the service at the next valid hit.
         l->setIsectEnable(false);
         // Gives the hits (0,0), (1,1) and (2,4), which do not lie on one line and so span a
         // plane. Three points on a line would not make a valid hit, and the intersectors would
         // stay enabled.
         for (int i = 0; i < 3; ++i)
             l->getIsector(i)->setHitResult(true, {double(i), double(i * i), 0.0}, {0.0f, 0.0f, 1.0f}, 0.5);
         // The hits are only looked at in an update, so without this call the change would not
         // have taken effect when the lobes are compared.
         l->update(nullptr);
     }},
    {"Name", [](taLightLobe* l) { l->setName("other"); }},
    {"Translation", [](taLightLobe* l) { l->setTranslate(4.0, 5.0, 6.5, false); }},
};

class LobeDifferenceTest : public taLightLobeCopyTest, public ::testing::WithParamInterface<DifferenceCase> {};

// The lobes are first shown to be equal, so that the one change is the only possible reason for
// the difference. Asking both ways catches a compare that looks at one side only.
TEST_P(LobeDifferenceTest, OneDifferenceMakesTheLobesUnequal) {
    const tgu::Options options;
    tbRefPtr<taLightLobe> copy = copyOf(source, options);
    ASSERT_TRUE(copy->compare(source, options));
    GetParam().change(copy);
    EXPECT_FALSE(copy->compare(source, options));
    EXPECT_FALSE(source->compare(copy, options));
}

INSTANTIATE_TEST_SUITE_P(Attributes, LobeDifferenceTest, ::testing::ValuesIn(kDifferenceCases),
                         [](const ::testing::TestParamInfo<DifferenceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(taLightLobeCopyTest, SkippingBaseClassesCopiesAndComparesOnlyTheLobesOwnState) {
    tgu::Options lobeOnly;
    // Options are kept in a slot per class; the flag goes into the slot of tbBase and is added
    // with "or", so other bits there survive.
    lobeOnly[tbBase::getOptionIndex()] |= tgu::BASE_OPTION_SKIP_BASE_CLASSES;
    tbRefPtr<taLightLobe> copy = copyOf(source, lobeOnly);
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->getNameOrEmpty(), "");
    EXPECT_EQ(copy->getMatrixAffine(), tbMatrix<double>());  // the default transform
    EXPECT_EQ(copy->getBrightness(), 2.5f);
    EXPECT_EQ(copy->getIsectMask(), 0x3u);
    EXPECT_TRUE(copy->compare(source, lobeOnly));
    // The same pair is unequal under default options, since the base classes' state was not
    // copied: the name is empty here and "source" there.
    EXPECT_FALSE(copy->compare(source, tgu::Options()));  // names and transforms differ
    copy->setBrightness(1.0f);
    EXPECT_FALSE(copy->compare(source, lobeOnly));
}

TEST_F(taLightLobeCopyTest, CopyOfALobeWithATextureFileSharesTheTextureOfTheUnchangedFile) {
    const std::string path = pngfiles::testFolder() + "/lobe.png";
    std::string error;
    ASSERT_TRUE(tdu::writePNG(path.c_str(), pngfiles::gradient(16, 16, 3), error)) << error;
    ASSERT_EQ(source->setTextureFile(path.c_str()), TB_SUCCESS);
    const tgu::Options options;
    tbRefPtr<taLightLobe> copy = copyOf(source, options);
    EXPECT_EQ(std::string(copy->getTextureFile()), path);
    // The file is unchanged: the copy shares the texture its source read.
    ASSERT_NE(copy->getTexture(), nullptr);
    EXPECT_EQ(copy->getTexture(), source->getTexture());
    // The width is the file's 16 and not the 64 set in SetUp, which shows that the texture was
    // read and not generated.
    EXPECT_EQ(copy->getTexture()->getWidth(), 16);
    EXPECT_TRUE(copy->compare(source, options));

    // A file that has gone since does not fail the copy; the copy just has
    // no file (and no texture until its first update).
    ASSERT_EQ(std::remove(path.c_str()), 0);
    tbRefPtr<taLightLobe> second = copyOf(source, options);
    ASSERT_TRUE(second);
    EXPECT_STREQ(second->getTextureFile(), "");
    // The source still names the file and the copy does not, so a copy made after the file has
    // gone is not equal to its source.
    EXPECT_FALSE(second->compare(source, options));
}

TEST_F(taLightLobeCopyTest, StaticSourceGivesAStaticCopyThatCannotEnableItsIntersectors) {
    source->setStaticEnable(true);
    const tgu::Options options;
    tbRefPtr<taLightLobe> copy = copyOf(source, options);
    EXPECT_TRUE(copy->getStaticEnable());
    // The copy asked to enable its intersectors while static: they stay out.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(service->contains(copy->getIsector(i)));
    // Equality goes by the lobes' settings, so the copy still matches although its intersectors
    // are not in the service.
    EXPECT_TRUE(copy->compare(source, options));
}

}  // namespace
