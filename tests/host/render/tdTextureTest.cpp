#include <gtest/gtest.h>

#include "host/base/tbAlloc.h"
#include "host/render/tdTexture.h"
#include "support/NotifyCapture.h"

// The texture references the block it takes over and releases the one it
// drops; the same block set twice keeps a single reference.
TEST(tdTextureTest, ImageLevelReferencesNewBlockAndReleasesOld) {
    void* first = tbAllocRef::malloc(12);
    void* second = tbAllocRef::malloc(12);
    tbRef(first);  // the test's own reference, to watch the count
    tbRef(second);
    {
        tbRefPtr<tdTexture> texture = new tdTexture;
        texture->setImageLevel(0, first);
        EXPECT_EQ(tbAllocRef::getRef(first), 2);
        texture->setImageLevel(0, first);
        EXPECT_EQ(tbAllocRef::getRef(first), 2);
        texture->setImageLevel(0, second);
        EXPECT_EQ(tbAllocRef::getRef(first), 1);
        EXPECT_EQ(tbAllocRef::getRef(second), 2);
        EXPECT_EQ(texture->getImageLevel(0), second);
        EXPECT_EQ(texture->getImageLevel(1), nullptr);
    }
    EXPECT_EQ(tbAllocRef::getRef(second), 1);
    tbUnref(first);
    tbUnref(second);
}

// A fresh block (count 0) that a texture takes over is the texture's alone,
// and the texture gives its one reference back however it lets the block go,
// so the block is freed then. To see the count fall without reading a freed
// block, the test takes a reference of its own just before the texture lets
// go: the count goes from 2 to 1, and the test's release frees the block.
TEST(tdTextureTest, TakenOverBlockIsFreedWithTexture) {
    struct Case {
        const char* name;
        void (*letGo)(tbRefPtr<tdTexture>& texture);
    };
    const Case cases[] = {
        {"replaced by another block", [](tbRefPtr<tdTexture>& t) { t->setImageLevel(0, tbAllocRef::malloc(48)); }},
        {"cleared", [](tbRefPtr<tdTexture>& t) { t->setImageLevel(0, nullptr); }},
        {"released with the texture", [](tbRefPtr<tdTexture>& t) { t.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tbRefPtr<tdTexture> texture = new tdTexture;
        void* block = tbAllocRef::malloc(48);
        ASSERT_EQ(tbAllocRef::getRef(block), 0);
        texture->setImageLevel(0, block);
        EXPECT_EQ(tbAllocRef::getRef(block), 1) << "the texture holds the block's only reference";
        tbRef(block);
        c.letGo(texture);
        EXPECT_EQ(tbAllocRef::getRef(block), 1) << "the texture kept its reference";
        if (texture) {
            EXPECT_NE(texture->getImageLevel(0), block);
        }
        tbUnref(block);
    }
}

TEST(tdTextureTest, EveryChangeGivesANewRevision) {
    tbRefPtr<tdTexture> texture = new tdTexture;
    tbRefPtr<tdTexture> other = new tdTexture;
    EXPECT_NE(texture->getRevision(), other->getRevision());
    std::uint32_t last = texture->getRevision();
    auto changed = [&] {
        const std::uint32_t now = texture->getRevision();
        const bool result = now != last;
        last = now;
        return result;
    };
    texture->setWrap(1, 1, 0, 0);
    EXPECT_TRUE(changed());
    texture->setMinFilter(1, 0);
    EXPECT_TRUE(changed());
    texture->setMagFilter(1);
    EXPECT_TRUE(changed());
    texture->setFormat(tdTexture::FORMAT_RGBA, tdTexture::TYPE_UNSIGNED_BYTE);
    EXPECT_TRUE(changed());
    texture->setDimensions(4, 4, 0, 0);
    EXPECT_TRUE(changed());
    texture->setImageLevel(0, nullptr);
    EXPECT_TRUE(changed());
}

TEST(tdTextureTest, SettingsFollowHostCodes) {
    tbRefPtr<tdTexture> texture = new tdTexture;
    texture->setWrap(3, 3, 0, 0);
    texture->setWrap(0, 1, 0, 0);  // 0 leaves s alone
    int s = 0, t = 0;
    texture->getWrap(&s, &t);
    EXPECT_EQ(s, tdTexture::WRAP_CLAMP_TO_EDGE);
    EXPECT_EQ(t, tdTexture::WRAP_REPEAT);
    texture->setFormat(5, 2);
    EXPECT_EQ(texture->getBytesPerTexel(), 3);
    texture->setFormat(6, 2);
    EXPECT_EQ(texture->getBytesPerTexel(), 4);
    NotifyCapture capture;
    texture->setFormat(42, 2);
    EXPECT_EQ(texture->getFormat(), tdTexture::FORMAT_RGBA);
    EXPECT_EQ(capture.countLevel(tbNotify::LEVEL_WARNING), 1);
}

TEST(tdTextureTest, ElementsCompareUnitByUnit) {
    tbRefPtr<tdTexture> texture = new tdTexture;
    tdTexture::Element a, b;
    EXPECT_TRUE(a == b);
    a.on[7] = true;
    EXPECT_FALSE(a == b);
    b.on[7] = true;
    b.texture[7] = texture.get();
    EXPECT_FALSE(a == b);
    a.texture[7] = texture.get();
    EXPECT_TRUE(a == b);
}
