#include <gtest/gtest.h>

#include "host/base/tbAlloc.h"
#include "host/base/tbMemBase.h"

namespace {

class Counted : public tbMemBase {
public:
    explicit Counted(int* destroyed) : m_destroyed(destroyed) {}

protected:
    ~Counted() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

TEST(tbRef, HolderReleasesTheOldObjectAndIgnoresTheSamePointer) {
    int destroyedA = 0, destroyedB = 0;
    auto* a = new Counted(&destroyedA);
    auto* b = new Counted(&destroyedB);
    {
        tbRefPtr<Counted> holder;
        holder = a;
        EXPECT_EQ(a->getRef(), 1);
        holder = a;  // same pointer: nothing changes
        EXPECT_EQ(a->getRef(), 1);
        holder = b;  // another pointer: the old one is released
        EXPECT_EQ(destroyedA, 1);
        EXPECT_EQ(b->getRef(), 1);
        tbRefPtr<Counted> second(holder);
        EXPECT_EQ(b->getRef(), 2);
    }
    EXPECT_EQ(destroyedB, 1);
}

TEST(tbMemBase, LastUnrefDestroysAndSizeIsRecorded) {
    int destroyed = 0;
    auto* c = new Counted(&destroyed);
    EXPECT_EQ(c->getSizeRequested(), sizeof(Counted));
    c->ref();
    c->ref();
    EXPECT_EQ(c->unref(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(c->unref(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(tbAllocRef, BlocksAreFreedWithTheirLastReference) {
    void* block = tbAllocRef::malloc(300);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(tbAllocRef::getSize(block), 300u);
    EXPECT_EQ(tbAllocRef::getRef(block), 0);
    tbRef(block);
    tbRef(block);
    EXPECT_EQ(tbAllocRef::getRef(block), 2);
    static_cast<unsigned char*>(block)[299] = 7;  // the whole size is usable
    tbUnref(block);
    EXPECT_EQ(tbAllocRef::getRef(block), 1);
    tbUnref(block);  // freed here; the sanitizer build checks that nothing leaks
    tbUnref(nullptr);
    tbRef(nullptr);
}

TEST(tbAllocRaw, BlocksAreUsableAndFreed) {
    void* block = tbAllocRaw::mallocBlock(64);
    ASSERT_NE(block, nullptr);
    static_cast<unsigned char*>(block)[63] = 1;
    tbAllocRaw::freeBlock(block);
    tbAllocRaw::freeBlock(nullptr);
}

}  // namespace
