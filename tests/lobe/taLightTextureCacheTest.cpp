// Lobes share their intensity textures: one texture object and one block of
// bits per falloff and size, and one per texture file, released with the last
// lobe that holds it.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/render/tdImage.h"
#include "host/render/tdPhotometricData.h"
#include "lobe/Implementation/taLightTextureCache.h"
#include "support/IesFiles.h"
#include "support/PNGFiles.h"
#include "support/TerrainFixture.h"
#include "tests/lobe/LobeTestSupport.h"

using lobetest::LobeTest;

namespace {

class taLightTextureCacheTest : public LobeTest {
protected:
    std::vector<tbRefPtr<taLightLobe>> makeLobes(int count) {
        std::vector<tbRefPtr<taLightLobe>> lobes;
        for (int i = 0; i < count; ++i) lobes.emplace_back(taLightLobe::create());
        return lobes;
    }
    std::string writeImage(const char* name, int size, int channels) {
        const std::string path = pngfiles::testFolder() + "/" + name;
        std::string error;
        EXPECT_TRUE(tdu::writePNG(path.c_str(), pngfiles::gradient(size, size, channels), error)) << error;
        return path;
    }
};

TEST_F(taLightTextureCacheTest, LobesOfOneFalloffAndSizeShareOneTextureUntilTheLastGoes) {
    ASSERT_EQ(taLightTextureCache::size(), 0u);
    std::vector<tbRefPtr<taLightLobe>> lobes = makeLobes(1000);
    // Half get their texture from the first update, half from a setter.
    terraintest::FlatTerrain terrain(100.0, 2, 0.0);
    for (std::size_t i = 0; i < lobes.size(); ++i) {
        if (i % 2)
            lobes[i]->update(terrain.root);
        else
            lobes[i]->setTextureSize(128);
    }
    const tdTexture* shared = lobes[0]->getTexture();
    ASSERT_NE(shared, nullptr);
    for (const auto& lobe : lobes) {
        EXPECT_EQ(lobe->getTexture(), shared);
        EXPECT_EQ(lobe->getTexture()->getImageLevel(0), shared->getImageLevel(0));
    }
    EXPECT_EQ(taLightTextureCache::size(), 1u);

    // One lobe with another law gets a texture of its own; the rest keep theirs.
    lobes[7]->setFalloff(taLightLobe::FALLOFF_LINEAR);
    EXPECT_EQ(lobes[7]->getFalloff(), taLightLobe::FALLOFF_LINEAR);
    ASSERT_NE(lobes[7]->getTexture(), nullptr);
    EXPECT_NE(lobes[7]->getTexture(), shared);
    EXPECT_NE(lobes[7]->getTexture()->getImageLevel(0), shared->getImageLevel(0));
    EXPECT_EQ(lobes[8]->getTexture(), shared);
    EXPECT_EQ(taLightTextureCache::size(), 2u);
    // Another size does not share either; back to the common law and size, it shares again.
    lobes[9]->setTextureSize(64);
    EXPECT_EQ(lobes[9]->getTexture()->getWidth(), 64);
    EXPECT_EQ(taLightTextureCache::size(), 3u);
    lobes[7]->setFalloff(taLightLobe::FALLOFF_SQUARED);
    lobes[9]->setTextureSize(128);
    EXPECT_EQ(lobes[7]->getTexture(), shared);
    EXPECT_EQ(lobes[9]->getTexture(), shared);
    EXPECT_EQ(taLightTextureCache::size(), 1u) << "the linear and the 64 texel textures went with their last lobe";

    // Copies share it too, and compare as before.
    const tgu::Options options;
    tbRefPtr<taLightLobe> copy = static_cast<taLightLobe*>(lobes[3]->makeCopy(options));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getTexture(), shared);
    EXPECT_TRUE(copy->compare(lobes[3], options));

    copy.reset();
    lobes.resize(1);
    EXPECT_EQ(taLightTextureCache::size(), 1u);
    lobes.clear();
    EXPECT_EQ(taLightTextureCache::size(), 0u);

    // A lobe made afterwards gets a texture made anew, with the law's texels.
    tbRefPtr<taLightLobe> later = taLightLobe::create();
    later->setTextureSize(16);
    ASSERT_NE(later->getTexture(), nullptr);
    std::vector<unsigned char> expected(16 * 16 * 3);
    taLightMap::instance()->creatLightTextureBits(16, taLightLobe::FALLOFF_SQUARED, expected.data());
    EXPECT_EQ(std::memcmp(later->getTexture()->getImageLevel(0), expected.data(), expected.size()), 0);
    later.reset();
    EXPECT_EQ(taLightTextureCache::size(), 0u);
}

TEST_F(taLightTextureCacheTest, LobesThatReadTheSameUnchangedFileShareItsTexture) {
    const std::string grey = writeImage("grey.png", 16, 1);
    const std::string colour = writeImage("colour.png", 8, 3);
    std::vector<tbRefPtr<taLightLobe>> lobes = makeLobes(4);
    ASSERT_EQ(lobes[0]->setTextureFile(grey.c_str()), TB_SUCCESS);
    ASSERT_EQ(lobes[1]->setTextureFile(grey.c_str()), TB_SUCCESS);
    // The same file under another name is the same file.
    const std::string roundabout = pngfiles::testFolder() + "/./grey.png";
    ASSERT_EQ(lobes[2]->setTextureFile(roundabout.c_str()), TB_SUCCESS);
    ASSERT_EQ(lobes[3]->setTextureFile(colour.c_str()), TB_SUCCESS);
    ASSERT_NE(lobes[0]->getTexture(), nullptr);
    EXPECT_EQ(lobes[1]->getTexture(), lobes[0]->getTexture());
    EXPECT_EQ(lobes[2]->getTexture(), lobes[0]->getTexture());
    EXPECT_STREQ(lobes[2]->getTextureFile(), roundabout.c_str());
    EXPECT_NE(lobes[3]->getTexture(), lobes[0]->getTexture());
    EXPECT_EQ(lobes[0]->getTexture()->getWidth(), 16);
    EXPECT_EQ(lobes[3]->getTexture()->getWidth(), 8);
    EXPECT_EQ(taLightTextureCache::size(), 2u);

    // A file written again is read again: a new lobe gets the new image, the
    // lobes that read the old one keep it.
    const tdTexture* old = lobes[0]->getTexture();
    writeImage("grey.png", 32, 1);
    tbRefPtr<taLightLobe> fresh = taLightLobe::create();
    ASSERT_EQ(fresh->setTextureFile(grey.c_str()), TB_SUCCESS);
    ASSERT_NE(fresh->getTexture(), nullptr);
    EXPECT_NE(fresh->getTexture(), old);
    EXPECT_EQ(fresh->getTexture()->getWidth(), 32);
    EXPECT_EQ(lobes[0]->getTexture(), old);
    EXPECT_EQ(old->getWidth(), 16);

    // A file that has gone fails as before, and a generated texture is not a file's.
    ASSERT_EQ(std::remove(colour.c_str()), 0);
    tbRefPtr<taLightLobe> missing = taLightLobe::create();
    EXPECT_EQ(missing->setTextureFile(colour.c_str()), TB_FAILURE);
    EXPECT_EQ(missing->getTexture(), nullptr);
    missing->setTextureSize(16);
    EXPECT_NE(missing->getTexture(), lobes[0]->getTexture());

    fresh.reset();
    missing.reset();
    lobes.clear();
    EXPECT_EQ(taLightTextureCache::size(), 0u);
}

TEST_F(taLightTextureCacheTest, LobesThatReadTheSamePhotometricFileShareItsDistributionAndTextures) {
    iesfiles::Distribution spot;
    spot.type = 2;
    spot.vertical = iesfiles::range(-90, 90, 5);
    spot.horizontal = iesfiles::range(-90, 90, 5);
    spot.candela = [](double h, double v) { return 800.0 * std::exp(-(h * h + v * v) / 300.0); };
    const std::string file = iesfiles::write("spot.ies", spot);
    std::vector<tbRefPtr<taLightLobe>> lobes = makeLobes(6);
    for (auto& lobe : lobes) {
        lobe->setSpreadAngle(40.0f);
        ASSERT_EQ(lobe->setIesFile(file.c_str()), TB_SUCCESS);
    }
    const tdPhotometricData* data = lobes[0]->getPhotometricData();
    const tdTexture* texture = lobes[0]->getTexture();
    ASSERT_NE(texture, nullptr);
    for (const auto& lobe : lobes) {
        EXPECT_EQ(lobe->getPhotometricData(), data);
        EXPECT_EQ(lobe->getTexture(), texture);
    }
    EXPECT_EQ(taLightTextureCache::photometricDataSize(), 1u);

    // Another spread angle or size is another texture, made from the same distribution.
    terraintest::FlatTerrain terrain(100.0, 2, 0.0);
    lobes[1]->setSpreadAngle(25.0f);
    lobes[1]->update(terrain.root);
    lobes[2]->setTextureSize(64);
    EXPECT_NE(lobes[1]->getTexture(), texture);
    EXPECT_NE(lobes[2]->getTexture(), texture);
    EXPECT_NE(lobes[1]->getTexture(), lobes[2]->getTexture());
    EXPECT_EQ(lobes[2]->getTexture()->getWidth(), 64);
    EXPECT_EQ(lobes[3]->getTexture(), texture);
    EXPECT_EQ(taLightTextureCache::size(), 3u);

    // The file written again with another distribution is read again.
    spot.candela = [](double h, double v) { return 1200.0 * std::exp(-(h * h + v * v) / 90.0); };
    spot.vertical = iesfiles::range(-90, 90, 3);
    iesfiles::write("spot.ies", spot);
    tbRefPtr<taLightLobe> fresh = taLightLobe::create();
    fresh->setSpreadAngle(40.0f);
    ASSERT_EQ(fresh->setIesFile(file.c_str()), TB_SUCCESS);
    EXPECT_NE(fresh->getPhotometricData(), data);
    EXPECT_NE(fresh->getTexture(), texture);

    fresh.reset();
    lobes.clear();
    EXPECT_EQ(taLightTextureCache::size(), 0u);
    EXPECT_EQ(taLightTextureCache::photometricDataSize(), 0u);
}

TEST_F(taLightTextureCacheTest, ThreadsThatTakeAndDropTexturesAtOnceAlwaysGetALiveOne) {
    // Look-ups race with the release of the last reference: a look-up must
    // never hand out a texture that is being destroyed.
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &faults] {
            for (int i = 0; i < 2000; ++i) {
                const unsigned int size = (i + t) % 2 ? 8u : 4u;
                tbRefPtr<tdTexture> texture = taLightTextureCache::acquireGenerated(taLightLobe::FALLOFF_CUBIC, size);
                if (!texture || texture->getWidth() != int(size) || texture->getRef() < 1) ++faults;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(taLightTextureCache::size(), 0u);
}

}  // namespace
