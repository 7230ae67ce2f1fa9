#include <gtest/gtest.h>

#include "host/base/tbMatrix.h"

namespace {

void expectNear(const tbVec3<double>& a, const tbVec3<double>& b, double eps = 1e-12) {
    EXPECT_NEAR(a[0], b[0], eps);
    EXPECT_NEAR(a[1], b[1], eps);
    EXPECT_NEAR(a[2], b[2], eps);
}

TEST(tbMatrix, RotationConventionsFollowTheRightHandRule) {
    tbMatrix<double> m;
    // Positive heading turns +y towards -x.
    m.makeRotate(90, 0, 0);
    expectNear(m.transformVector({0, 1, 0}), {-1, 0, 0});
    // Positive pitch lifts +y towards +z.
    m.makeRotate(0, 90, 0);
    expectNear(m.transformVector({0, 1, 0}), {0, 0, 1});
    // Positive roll turns +z towards +x (counter-clockwise seen from +y).
    m.makeRotate(0, 0, 90);
    expectNear(m.transformVector({0, 0, 1}), {1, 0, 0});
}

TEST(tbMatrix, RotationAppliesRollThenPitchThenHeading) {
    tbMatrix<double> combined;
    combined.makeRotate(30, 20, 10);
    tbMatrix<double> roll, pitch, heading;
    roll.makeRotate(0, 0, 10);
    pitch.makeRotate(0, 20, 0);
    heading.makeRotate(30, 0, 0);
    // Row vectors: p R = ((p Rroll) Rpitch) Rheading.
    tbMatrix<double> expected = roll * pitch * heading;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(combined[i], expected[i], 1e-12) << i;
}

TEST(tbMatrix, PreAndPostMultiplyOrder) {
    tbMatrix<double> t, r;
    t.makeTranslate(10, 0, 0);
    r.makeRotate(90, 0, 0);
    // post: rotate first, then translate.
    tbMatrix<double> a = r;
    a.postMultiply(t);
    expectNear(a.transformPoint({0, 1, 0}), {9, 0, 0});
    // pre: translate first, then rotate.
    tbMatrix<double> b = r;
    b.preMultiply(t);
    expectNear(b.transformPoint({0, 1, 0}), {-1, 10, 0});
    tbMatrix<double> c = r;
    c *= t;
    EXPECT_EQ(c, a);
}

TEST(tbMatrix, TranslationLivesInElements12To14AndSkipsVectors) {
    tbMatrix<float> m;
    m.makeTranslate(1, 2, 3);
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[13], 2.0f);
    EXPECT_EQ(m[14], 3.0f);
    auto v = m.transformVector({1, 1, 1});
    EXPECT_EQ(v, (tbVec3<float>(1, 1, 1)));
    auto p = m.transformPoint({1, 1, 1});
    EXPECT_EQ(p, (tbVec3<float>(2, 3, 4)));
}

TEST(tbMatrix, InverseUndoesATransformAndRefusesSingular) {
    tbMatrix<double> m, s, t;
    m.makeRotate(33, -12, 71);
    s.makeScale(2, 3, 0.5);
    t.makeTranslate(4, -5, 6);
    m.preMultiply(s);
    m.postMultiply(t);
    tbMatrix<double> inv;
    ASSERT_TRUE(inv.invert(m));
    tbMatrix<double> id = m * inv;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(id[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-12) << i;
    expectNear(inv.transformPoint(m.transformPoint({1, 2, 3})), {1, 2, 3}, 1e-12);

    tbMatrix<double> singular;
    singular.makeScale(1, 0, 1);
    tbMatrix<double> untouched;
    untouched.makeTranslate(7, 7, 7);
    EXPECT_FALSE(untouched.invert(singular));
    EXPECT_EQ(untouched[12], 7.0);
}

TEST(tbVec3, CrossDotAndNormalize) {
    tbVec3<double> x(1, 0, 0), y(0, 1, 0);
    EXPECT_EQ(x.cross(y), (tbVec3<double>(0, 0, 1)));
    EXPECT_EQ(x.dot(y), 0.0);
    tbVec3<double> v(3, 0, 4);
    EXPECT_EQ(v.normalize(), 5.0);
    EXPECT_NEAR(v.length(), 1.0, 1e-15);
    tbVec3<double> zero;
    zero.normalize();
    EXPECT_EQ(zero, (tbVec3<double>()));
}

}  // namespace
