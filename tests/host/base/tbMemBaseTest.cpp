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

// A reference handed from a holder to a plain link and back is neither lost
// nor counted twice, and a new object handed out keeps no reference.
TEST(tbRef, ReleaseAndAdoptHandOneReferenceOnAndReleaseNewLeavesNone) {
    int destroyed = 0;
    tbRefPtr<Counted> holder = new Counted(&destroyed);
    Counted* link = holder.release();
    EXPECT_FALSE(holder);
    EXPECT_EQ(link->getRef(), 1) << "the link owns the reference now";
    tbRefPtr<Counted> back = tbRefPtr<Counted>::adopt(link);
    EXPECT_EQ(link->getRef(), 1);
    Counted* handed = back.releaseNew();
    EXPECT_EQ(handed->getRef(), 0);
    EXPECT_EQ(destroyed, 0) << "releaseNew does not destroy";
    back = handed;
    back.reset();
    EXPECT_EQ(destroyed, 1);
}

struct MakeNewCase {
    const char* name;
    int fillResult;
    bool made;
};

class tbMakeNewTest : public ::testing::TestWithParam<MakeNewCase> {};

// fill sees the object held; a failing fill destroys it, a succeeding one
// hands it out with no reference.
TEST_P(tbMakeNewTest, FillDecidesBetweenANewObjectAndNothing) {
    const MakeNewCase& c = GetParam();
    int destroyed = 0;
    int refDuringFill = -1;
    Counted* made = tbMakeNew(new Counted(&destroyed), [&](Counted* fresh) {
        refDuringFill = fresh->getRef();
        return c.fillResult;
    });
    EXPECT_EQ(refDuringFill, 1);
    EXPECT_EQ(made != nullptr, c.made);
    EXPECT_EQ(destroyed, c.made ? 0 : 1);
    if (made) {
        EXPECT_EQ(made->getRef(), 0);
        tbRefPtr<Counted> keep = made;
    }
    EXPECT_EQ(destroyed, 1);
}

const MakeNewCase kMakeNewCases[] = {
    {"FillSucceeds", TB_SUCCESS, true},
    {"FillFails", TB_FAILURE, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, tbMakeNewTest, ::testing::ValuesIn(kMakeNewCases),
                         [](const ::testing::TestParamInfo<MakeNewCase>& info) { return info.param.name; });

TEST(tbMakeNew, ANullObjectIsNotFilled) {
    bool filled = false;
    Counted* made = tbMakeNew(static_cast<Counted*>(nullptr), [&](Counted*) {
        filled = true;
        return TB_SUCCESS;
    });
    EXPECT_EQ(made, nullptr);
    EXPECT_FALSE(filled);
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
