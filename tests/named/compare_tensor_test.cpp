// Tensor equality under a tolerance, with and without promotion, and the
// "CompareTensor" relation chains over lists of tensors.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/named/named_internal.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor.h"
#include "tests/support/harness.hpp"

namespace talvex::named {
namespace {

using namespace talvex::testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Calls the handler as generated code does: relation code, tolerance, then
// one tensor variable per tensor.
mint compare(mint relation, mreal t, std::vector<MTensor> tensors, mint *out) {
  Args args;
  args.integer(relation).real(t);
  // Null tensors are passed on as they are, which the rejection test relies on.
  for (MTensor x : tensors) args.tensor(x);
  return call("CompareTensor", args, out);
}

mint answer(mint relation, mreal t, std::vector<MTensor> tensors) {
  // The handler answers 0 or 1, so -7 exposes a call that succeeded without writing its answer.
  mint out = -7;
  EXPECT_EQ(compare(relation, t, tensors, &out), 0);
  return out;
}

// Tensors built through the member stay alive for the whole test, so the same one can appear in
// several calls.
class CompareTensor : public ::testing::Test {
 protected:
  Tensors make;
};

TEST_F(CompareTensor, PromotionDecidesAcrossTypes) {
  MTensor i12 = make.ints({1, 2}), r12 = make.reals({1.0, 2.0});
  // The -0.0 counts as a zero imaginary part, so c12 equals the real vector; 1e-300 does not,
  // however small it is.
  MTensor c12 = make.complexes({{1, 0}, {2, -0.0}}), c12i = make.complexes({{1, 0}, {2, 1e-300}});
  // Codes 1 and 2 ask for equal and unequal with types taken as they are; 5 and 8 ask the same
  // after promotion to a common type.
  EXPECT_EQ(answer(5, 0, {i12, r12}), 1);
  EXPECT_EQ(answer(1, 0, {i12, r12}), 0);  // types differ
  EXPECT_EQ(answer(5, 0, {r12, i12, c12}), 1);
  EXPECT_EQ(answer(5, 0, {c12i, r12}), 0);  // an imaginary part must be exactly 0
  // A tolerance does not help here: the imaginary part is measured against an exact 0.
  EXPECT_EQ(answer(5, 7, {c12i, i12}), 0);
  EXPECT_EQ(answer(8, 0, {i12, r12}), 0);
  EXPECT_EQ(answer(2, 0, {i12, r12}), 1);  // unequal without promotion
}

TEST_F(CompareTensor, AllUnequalExaminesEveryPair) {
  MTensor a = make.ints({1}), b = make.ints({2}), c = make.ints({2}), d = make.ints({3});
  // "Unequal" must hold for all pairs: a differs from b, but b and c are both 2, so the chain
  // fails.
  EXPECT_EQ(answer(2, 0, {a, b, c}), 0);
  EXPECT_EQ(answer(2, 0, {a, b, d}), 1);
  // The values are 2, 1, 3, 2. All neighbours differ and only the first and last agree, so
  // comparing neighbours alone would wrongly answer 1.
  EXPECT_EQ(answer(8, 0, {b, a, d, c}), 0);  // the last pair is the equal one
}

TEST_F(CompareTensor, ShapesMustAgree) {
  MTensor v3 = make.ints({1, 2, 3}), v2 = make.ints({1, 2});
  MTensor m23 = make.ints({1, 2, 3, 4, 5, 6}, {2, 3}), m32 = make.ints({1, 2, 3, 4, 5, 6}, {3, 2});
  MTensor v6 = make.ints({1, 2, 3, 4, 5, 6});
  // Different shapes are no error: they make "unequal" true and "equal" false.
  EXPECT_EQ(answer(8, 0, {v3, v2}), 1);
  EXPECT_EQ(answer(5, 0, {v3, v2}), 0);
  EXPECT_EQ(answer(5, 0, {m23, m32}), 0);  // same elements, other extents
  EXPECT_EQ(answer(5, 0, {m23, v6}), 0);   // other rank
  EXPECT_EQ(answer(1, 0, {m23, m23}), 1);
  EXPECT_EQ(answer(5, 0, {make.scalar<mreal>(2.0), make.ints({2}, {})}), 0);  // rank 0 vs rank 1
  EXPECT_EQ(answer(5, 0, {make.scalar<mreal>(2.0), make.scalar<mreal>(2.0)}), 1);
}

TEST_F(CompareTensor, ToleranceAppliesToRealAndImaginaryParts) {
  // The next double above 1, the smallest difference an exact comparison can see there.
  const double near = 1 + 0x1p-52;
  MTensor r1 = make.reals({1.0, -3.0}), r2 = make.reals({near, -3.0});
  EXPECT_EQ(answer(1, 0, {r1, r2}), 0);
  EXPECT_EQ(answer(1, 7, {r1, r2}), 1);
  EXPECT_EQ(answer(2, 7, {r1, r2}), 0);
  // c2 and c3 differ from c1 in the imaginary part alone, which shows that the tolerance reaches
  // that part and still has a limit.
  MTensor c1 = make.complexes({{1, 5}}), c2 = make.complexes({{1, 5 * near}}),
          c3 = make.complexes({{1, 5.01}});
  EXPECT_EQ(answer(1, 0, {c1, c2}), 0);
  EXPECT_EQ(answer(1, 7, {c1, c2}), 1);
  EXPECT_EQ(answer(1, 7, {c1, c3}), 0);
  // Zeros compare exactly, so a tiny imaginary part against 0 stays unequal.
  EXPECT_EQ(answer(1, 40, {make.complexes({{1, 0}}), make.complexes({{1, 1e-300}})}), 0);
  EXPECT_EQ(answer(1, 0, {make.reals({0.0}), make.reals({-0.0})}), 1);
  // NaN equals nothing, itself included, so "equal" answers 0 and "unequal" answers 1 for the same
  // two vectors.
  EXPECT_EQ(answer(1, 0, {make.reals({kNaN}), make.reals({kNaN})}), 0);
  EXPECT_EQ(answer(2, 0, {make.reals({kNaN}), make.reals({kNaN})}), 1);
}

// Within a tolerance equality is not transitive: a ~ b and b ~ c while a and
// c differ. Every pair must then be checked.
TEST_F(CompareTensor, NonTransitiveToleranceChecksEveryPair) {
  const double unit = 0x1p-43;  // tolerance 10 allows |x - y| < 2^-43 |x|
  MTensor a = make.reals({1.0}), b = make.reals({1 + 0.8 * unit}), c = make.reals({1 + 1.6 * unit});
  // These three checks establish the premise with the scalar comparison: steps of 0.8 units pass,
  // 1.6 units do not. Without them the tensor answers below would prove nothing.
  ASSERT_EQ(CompareMRealMReal(10, 1.0, 1 + 0.8 * unit), 0);
  ASSERT_EQ(CompareMRealMReal(10, 1 + 0.8 * unit, 1 + 1.6 * unit), 0);
  ASSERT_NE(CompareMRealMReal(10, 1.0, 1 + 1.6 * unit), 0);
  EXPECT_EQ(answer(1, 10, {a, b}), 1);
  // Comparing each tensor with the first one only would answer 1 here.
  EXPECT_EQ(answer(1, 10, {b, a, c}), 0);  // b matches both; a against c decides
  EXPECT_EQ(answer(5, 10, {b, c, a}), 0);
}

TEST_F(CompareTensor, ArgumentCountsAndOtherRelations) {
  MTensor a = make.ints({1});
  // Fewer than two tensors form no pair, so every relation holds, "unequal" as well.
  for (mint rel : {1, 2, 5, 8}) {
    EXPECT_EQ(answer(rel, 0, {}), 1) << rel;
    EXPECT_EQ(answer(rel, 0, {a}), 1) << rel;
  }
  // Codes without a relation are not an error: the call succeeds and answers 0, even for a tensor
  // against itself.
  for (mint rel : {0, 3, 4, 6, 7, 9, -1}) EXPECT_EQ(answer(rel, 0, {a, a}), 0) << rel;
  mint relation = 1, out = -7;
  void *one[] = {&relation};
  // The relation code and the tolerance are both required; with a count of 0 the null argument
  // array must not be read.
  EXPECT_EQ(namedFunction("CompareTensor")(nullptr, 1, one, &out), 12);
  EXPECT_EQ(namedFunction("CompareTensor")(nullptr, 0, nullptr, &out), 12);
  EXPECT_EQ(out, -7);
}

TEST_F(CompareTensor, MissingOrUntypedTensorsAreRejected) {
  MTensor a = make.ints({1});
  MTensor fresh = MTensor_new();
  mint out = -7;
  // The bad tensor stands second in one call and first in the other, so both sides of a pair are
  // checked.
  EXPECT_EQ(compare(5, 0, {a, nullptr}, &out), 1);
  EXPECT_EQ(compare(5, 0, {fresh, a}, &out), 1);
  EXPECT_EQ(out, -7);
  // Made directly and not through the fixture's member, so the test has to delete it.
  MTensor_delete(fresh);
}

TEST_F(CompareTensor, EqualityIsSymmetricWithPromotion) {
  const std::vector<MTensor> all = {
      make.ints({1, 2}),      make.reals({1, 2}),         make.complexes({{1, 0}, {2, 0}}),
      make.reals({1, 2.5}),   make.complexes({{1, 0}, {2, 1}}), make.reals({1, 2 + 0x1p-50}),
      make.ints({1, 2, 3}),   make.reals({kNaN, 2})};
  for (mint promote : {0, 1})
    for (mreal t : {0.0, 7.0, 53.0})
      for (MTensor x : all)
        for (MTensor y : all) {
          // The loops visit every ordered pair, so each mix of types is compared in both argument
          // orders.
          EXPECT_EQ(tensorsEqual(t, promote, x, y), tensorsEqual(t, promote, y, x));
          // The last tensor holds a NaN and so does not equal itself; all the others must.
          if (x == y && x != all.back()) {
            EXPECT_EQ(tensorsEqual(t, promote, x, y), 1);
          }
        }
  // 2 against 2 + 2^-50 differs exactly and agrees under tolerance 7. Without promotion the types
  // already differ, and the tolerance no longer matters.
  EXPECT_EQ(tensorsEqual(0, 1, all[0], all[5]), 0);
  EXPECT_EQ(tensorsEqual(7, 1, all[0], all[5]), 1);
  EXPECT_EQ(tensorsEqual(7, 0, all[0], all[5]), 0);
}

// Long vectors with one changed element anywhere, against a naive
// per-element reference; complex vectors compare their parts the same way.
TEST_F(CompareTensor, OneChangedElementAnywhereInALongVector) {
  struct Change {
    double from, to;
  };
  // The changes cover equal zeros of different sign, NaN against NaN, a relative step of 2^-50
  // that only a tolerance can accept, a large step, a sign flip, and a pair left unchanged.
  const Change changes[] = {{0.0, -0.0}, {kNaN, kNaN}, {3.0, 3.0 * (1 + 0x1p-50)}, {3.0, 3.5},
                            {-2.0, 2.0}, {1e-300, 1e-300}};
  // Lengths just below, at and above 256, with the change at the first, middle or last element,
  // catch a comparison that skips elements at the head or tail of a group.
  for (mint n : {1, 255, 256, 257, 1000}) {
    for (mint p : {0, n / 2, n - 1}) {
      for (const Change &c : changes) {
        std::vector<double> a(static_cast<std::size_t>(n)), b;
        // Both vectors share these values, so the verdict depends on element p alone.
        for (mint i = 0; i < n; ++i) a[static_cast<std::size_t>(i)] = 1.0 + i * 0.25;
        a[static_cast<std::size_t>(p)] = c.from;
        b = a;
        b[static_cast<std::size_t>(p)] = c.to;
        MTensor ta = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &n, a.data());
        MTensor tb = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &n, b.data());
        // The same doubles are read again as half as many complex numbers. An even p then falls on
        // a real part and an odd one, such as 255 of 256, on an imaginary part.
        const mint half = n / 2;
        const bool even = n % 2 == 0;
        MTensor ca = even ? MTensor_newCopyFromDataArray(TALVEX_TYPE_COMPLEX, 1, &half, a.data())
                          : nullptr;
        MTensor cb = even ? MTensor_newCopyFromDataArray(TALVEX_TYPE_COMPLEX, 1, &half, b.data())
                          : nullptr;
        for (mreal t : {0.0, 7.0}) {
          // The reference uses plain == at tolerance 0, which already gives the wanted answers for
          // signed zeros and NaN.
          bool expected = true;
          for (std::size_t i = 0; i < a.size(); ++i)
            expected = expected && (t == 0 ? a[i] == b[i] : CompareMRealMReal(t, a[i], b[i]) == 0);
          ASSERT_EQ(tensorsEqual(t, 0, ta, tb), expected ? 1 : 0)
              << n << " " << p << " " << c.from << " " << c.to << " t=" << t;
          if (even) {
            ASSERT_EQ(tensorsEqual(t, 0, ca, cb), expected ? 1 : 0) << n << " " << p;
          }
        }
        MTensor_delete(ta);
        MTensor_delete(tb);
        MTensor_delete(ca);
        MTensor_delete(cb);
      }
    }
  }
}

TEST_F(CompareTensor, EmptyTensorsOfOneShapeAreEqual) {
  MTensor e1 = make.ints({}, {0}), e2 = make.reals({}, {0});
  // With no elements to differ, shape and type decide: promotion removes the type difference, and
  // without it the vectors are unequal.
  EXPECT_EQ(answer(5, 0, {e1, e2}), 1);
  EXPECT_EQ(answer(1, 0, {e1, e2}), 0);
}

}  // namespace
}  // namespace talvex::named
