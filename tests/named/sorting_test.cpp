// "Sort", "Ordering", "OrderedQ" and "Median" through the registry: the
// canonical order on integers, reals and complex numbers, stability,
// sharing of already ordered input, reuse of the result variable, and a
// stable reference sort on random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <random>
#include <string_view>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor.h"
#include "tests/support/harness.hpp"

namespace {

using namespace talvex::testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

mint call1(const char *name, MTensor t, void *result) { return call(name, {&t}, result); }

// Owns the tensors of one test and checks that nothing else stays alive.
class SortingTest : public NoLeakTest {
 public:
  MTensor own(MTensor t) { return tensors.adopt(t); }
  template <class T>
  MTensor tensor(const std::vector<T> &v, std::vector<mint> dims = {}) {
    return tensors.make(v, dims);
  }
  MTensor sorted(MTensor t) {
    MTensor out = nullptr;
    EXPECT_EQ(call1("Sort", t, &out), 0);
    return own(out);
  }
  std::vector<mint> ordering(MTensor t) {
    MTensor out = nullptr;
    EXPECT_EQ(call1("Ordering", t, &out), 0);
    own(out);
    return valuesOf<mint>(out);
  }
  mint orderedQ(MTensor t) {
    mint q = -5;
    EXPECT_EQ(call1("OrderedQ", t, &q), 0);
    return q;
  }
};

TEST_F(SortingTest, SortsVectorsOfEachType) {
  EXPECT_EQ(valuesOf<mint>(sorted(tensor<mint>({3, 1, 2}))), (std::vector<mint>{1, 2, 3}));
  EXPECT_EQ(valuesOf<mint>(sorted(tensor<mint>({5, -2147483647 - 1, 0, 2147483647, -1, 5, 3}))),
            (std::vector<mint>{-2147483647 - 1, -1, 0, 3, 5, 5, 2147483647}));
  EXPECT_EQ(valuesOf<mreal>(sorted(tensor<mreal>({2.5, -0.5, 1e300, -INFINITY, 0.0}))),
            (std::vector<mreal>{-INFINITY, -0.5, 0.0, 2.5, 1e300}));
  const std::vector<mcomplex> c = {{1, 2}, {1, -2}, {1, 1}, {0, 5}};
  EXPECT_EQ(valuesOf<mcomplex>(sorted(tensor<mcomplex>(c))),
            (std::vector<mcomplex>{{0, 5}, {1, 1}, {1, -2}, {1, 2}}));
}

TEST_F(SortingTest, MatrixRowsSortLexicographicallyAndStably) {
  MTensor m = tensor<mint>({1, 2, 0, 5, 1, 2}, {3, 2});
  EXPECT_EQ(ordering(m), (std::vector<mint>{2, 1, 3}));
  MTensor s = sorted(m);
  EXPECT_EQ(dimsOf(s), (std::vector<mint>{3, 2}));
  EXPECT_EQ(valuesOf<mint>(s), (std::vector<mint>{0, 5, 1, 2, 1, 2}));
  // Equal reals with different bits keep their order: -0.0 before 0.0 and
  // 0.0 before -0.0 alike.
  MTensor z = tensor<mreal>({0.0, -0.0, -1.0});
  EXPECT_EQ(ordering(z), (std::vector<mint>{3, 1, 2}));
}

TEST_F(SortingTest, OrderedInputIsSharedNotCopied) {
  MTensor t = tensor<mint>({1, 2, 3, 4, 5, 6, 7, 8});
  MTensor s = sorted(t);
  EXPECT_NE(s, t);
  EXPECT_EQ(s->data, t->data);
  EXPECT_EQ(t->data->shareCount, 2);
  // At most one element: shared as well, also for a result holding T.
  MTensor one = tensor<mreal>({4.0});
  EXPECT_EQ(sorted(one)->data, one->data);
  MTensor slot = one;
  EXPECT_EQ(call1("Sort", one, &slot), 0);
  EXPECT_EQ(slot, one);
}

TEST_F(SortingTest, ResultVariableIsReusedAndMayHoldTheArgument) {
  MTensor t = tensor<mreal>({3, 1, 2, 9, -4, 0, 7, 5}, {4, 2});
  MTensor reused = own(newTensor<mint>({1, 2, 3}));
  MTensor slot = reused;
  ASSERT_EQ(call1("Sort", t, &slot), 0);
  EXPECT_EQ(slot, reused);
  EXPECT_EQ(valuesOf<mreal>(reused), (std::vector<mreal>{-4, 0, 2, 9, 3, 1, 7, 5}));
  EXPECT_EQ(valuesOf<mreal>(t), (std::vector<mreal>{3, 1, 2, 9, -4, 0, 7, 5}));  // as found
  // A result sharing T's data is given its own storage, T stays intact.
  MTensor unordered = tensor<mint>({2, 1});
  MTensor copy = nullptr;
  own(MTensor_makeCopy(&copy, unordered));
  ASSERT_EQ(copy->data, unordered->data);
  ASSERT_EQ(call1("Sort", unordered, &copy), 0);
  EXPECT_EQ(valuesOf<mint>(copy), (std::vector<mint>{1, 2}));
  EXPECT_EQ(valuesOf<mint>(unordered), (std::vector<mint>{2, 1}));
  // In place: the variable holding T receives the sorted parts.
  slot = t;
  ASSERT_EQ(call1("Sort", t, &slot), 0);
  EXPECT_EQ(slot, t);
  EXPECT_EQ(valuesOf<mreal>(t), (std::vector<mreal>{-4, 0, 2, 9, 3, 1, 7, 5}));
  MTensor m = tensor<mreal>({1, 10, 5, 30, 3, 20}, {3, 2});
  slot = m;
  ASSERT_EQ(call1("Median", m, &slot), 0);
  EXPECT_EQ(slot, m);
  EXPECT_EQ(dimsOf(m), (std::vector<mint>{2}));
  EXPECT_EQ(valuesOf<mreal>(m), (std::vector<mreal>{3, 20}));
  MTensor o = t;
  ASSERT_EQ(call1("Ordering", t, &o), 0);
  EXPECT_EQ(o, t);
  EXPECT_EQ(valuesOf<mint>(t), (std::vector<mint>{1, 2, 3, 4}));
}

TEST_F(SortingTest, OrderedQ) {
  EXPECT_EQ(orderedQ(tensor<mint>({1, 1, 2})), 1);
  EXPECT_EQ(orderedQ(tensor<mint>({2, 1})), 0);
  EXPECT_EQ(orderedQ(tensor<mint>({})), 1);
  EXPECT_EQ(orderedQ(tensor<mint>({1, 0, 1, 2}, {2, 2})), 1);
  EXPECT_EQ(orderedQ(tensor<mint>({1, 2, 0, 9}, {2, 2})), 0);
  // NaN decides no pair, so it never makes the answer 0.
  EXPECT_EQ(orderedQ(tensor<mreal>({1.0, kNaN, 0.0})), 1);
  EXPECT_EQ(orderedQ(tensor<mreal>({2.0, 1.0, kNaN})), 0);
  // Within parts a NaN pair decides nothing and the next pair decides.
  EXPECT_EQ(orderedQ(tensor<mreal>({kNaN, 2.0, 1.0, 1.0}, {2, 2})), 0);
  EXPECT_EQ(orderedQ(tensor<mreal>({1.0, kNaN, 1.0, 0.0}, {2, 2})), 1);
  EXPECT_EQ(orderedQ(tensor<mreal>({1.0, kNaN, 5.0, 1.0, kNaN, 4.0}, {2, 3})), 0);
  EXPECT_EQ(orderedQ(tensor<mcomplex>({{1, -1}, {1, 1}, {1, -2}})), 1);
  EXPECT_EQ(orderedQ(tensor<mcomplex>({{1, 1}, {1, -1}})), 0);
  EXPECT_EQ(orderedQ(own(MTensor_new())), -1);
}

TEST_F(SortingTest, Median) {
  mreal r = 0;
  EXPECT_EQ(call1("Median", tensor<mreal>({5, 1, 3}), &r), 0);
  EXPECT_EQ(r, 3.0);
  EXPECT_EQ(call1("Median", tensor<mreal>({4, 1, 3, 2}), &r), 0);
  EXPECT_EQ(r, 2.5);
  mcomplex c{};
  EXPECT_EQ(call1("Median", tensor<mcomplex>({{2, 4}, {0, 1}, {1, -3}, {3, 0}}), &c), 0);
  EXPECT_EQ(c, (mcomplex{1.5, 0.5}));  // mean of 1-3i and 2+4i
  MTensor out = nullptr;
  ASSERT_EQ(call1("Median", tensor<mreal>({1, 10, 5, 30, 3, 20}, {3, 2}), &out), 0);
  own(out);
  EXPECT_EQ(dimsOf(out), (std::vector<mint>{2}));
  EXPECT_EQ(valuesOf<mreal>(out), (std::vector<mreal>{3, 20}));
  MTensor cube = nullptr;
  ASSERT_EQ(call1("Median", tensor<mreal>({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2}), &cube), 0);
  own(cube);
  EXPECT_EQ(dimsOf(cube), (std::vector<mint>{2, 2}));
  EXPECT_EQ(valuesOf<mreal>(cube), (std::vector<mreal>{3, 4, 5, 6}));

  EXPECT_EQ(call1("Median", tensor<mint>({1, 2, 3}), &r), 1);
  MTensor none = nullptr;
  EXPECT_EQ(call1("Median", tensor<mint>({1, 2, 3, 4}, {2, 2}), &none), 1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(call1("Median", tensor<mreal>({}), &r), 4);
  // Columns of no elements: an empty result, however many rows.
  MTensor empty = nullptr;
  ASSERT_EQ(call1("Median", tensor<mreal>({}, {(1 << 30) - 1, 0}), &empty), 0);
  own(empty);
  EXPECT_EQ(dimsOf(empty), (std::vector<mint>{0}));
}

// Sort kernel against std::stable_sort with the canonical order, over sizes
// that take the small runs (2..6), the first split (7) and deep merges, on
// values with many ties so that stability shows.
template <class T>
int referenceCompare(const T &a, const T &b) {
  if constexpr (std::is_same_v<T, mcomplex>) {
    if (a.re != b.re) return a.re < b.re ? -1 : 1;
    if (std::fabs(a.im) != std::fabs(b.im)) return std::fabs(a.im) < std::fabs(b.im) ? -1 : 1;
    if (a.im != b.im) return a.im < b.im ? -1 : 1;
    return 0;
  } else {
    return a < b ? -1 : a > b ? 1 : 0;
  }
}

template <class T>
T randomValue(std::mt19937 &rng) {
  const int k = static_cast<int>(rng() % 7) - 3;
  if constexpr (std::is_same_v<T, mint>) return k;
  else if constexpr (std::is_same_v<T, mreal>) return k * 0.5;
  else
    return mcomplex{static_cast<mreal>(k % 2), static_cast<mreal>(static_cast<int>(rng() % 5) - 2)};
}

template <class T>
void checkAgainstReference(SortingTest &test, std::mt19937 &rng) {
  for (mint n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 64, 257, 1000}) {
    for (mint width : {1, 3}) {
      std::vector<T> v(static_cast<std::size_t>(n) * width);
      for (T &x : v) x = randomValue<T>(rng);
      MTensor t = width == 1 ? test.tensor<T>(v) : test.tensor<T>(v, {n, width});
      std::vector<mint> expected(n);
      std::iota(expected.begin(), expected.end(), 1);
      std::stable_sort(expected.begin(), expected.end(), [&](mint a, mint b) {
        for (mint k = 0; k < width; ++k) {
          const int c = referenceCompare(v[(a - 1) * width + k], v[(b - 1) * width + k]);
          if (c != 0) return c < 0;
        }
        return false;
      });
      ASSERT_EQ(test.ordering(t), expected) << "n = " << n << ", width = " << width;
      MTensor once = test.sorted(t);
      MTensor twice = test.sorted(once);
      EXPECT_EQ(twice->data, once->data);  // sorting a sorted tensor copies nothing
      EXPECT_EQ(test.orderedQ(once), 1);
      std::vector<T> gathered;
      for (mint p : expected)
        for (mint k = 0; k < width; ++k) gathered.push_back(v[(p - 1) * width + k]);
      ASSERT_EQ(valuesOf<T>(once), gathered);
    }
  }
}

TEST_F(SortingTest, MatchesAStableReferenceSortOnRandomInput) {
  std::mt19937 rng(5303);
  checkAgainstReference<mint>(*this, rng);
  checkAgainstReference<mreal>(*this, rng);
  checkAgainstReference<mcomplex>(*this, rng);
}

TEST_F(SortingTest, ArgumentErrors) {
  MTensor t = tensor<mint>({2, 1});
  Args none, two;
  two.tensor(t).tensor(t);
  for (const char *name : {"Sort", "Ordering", "OrderedQ", "Median"}) {
    MTensor out = nullptr;
    mint q = 0;
    void *result = std::string_view(name) == "OrderedQ" ? static_cast<void *>(&q) : &out;
    EXPECT_EQ(call(name, none, result), 12) << name;
    EXPECT_EQ(call(name, two, result), 12) << name;
    EXPECT_EQ(out, nullptr);
  }
  mint one = 1;
  MTensor scalar = own(LoadNewRankZeroMTensor(&one, TALVEX_TYPE_INTEGER));
  MTensor out = nullptr;
  EXPECT_EQ(call1("Sort", scalar, &out), 2);
  EXPECT_EQ(call1("Ordering", scalar, &out), 2);
  EXPECT_EQ(call1("Sort", own(MTensor_new()), &out), 1);
  EXPECT_EQ(out, nullptr);
}

// Every allocation fails in turn: the handlers answer 5, leave their
// argument as found and leak nothing beyond what the result variable holds.
TEST_F(SortingTest, AllocationFailuresAnswerFive) {
  MTensor t = tensor<mreal>({3, 1, 2, 9, -4, 0, 7, 5, 6, 8}, {5, 2});
  for (const char *name : {"Sort", "Ordering", "Median"}) {
    SCOPED_TRACE(name);
    const auto unchanged = [&] {
      EXPECT_EQ(valuesOf<mreal>(t), (std::vector<mreal>{3, 1, 2, 9, -4, 0, 7, 5, 6, 8}));
    };
    EXPECT_LE(walkResult([&](MTensor *out) { return call1(name, t, out); }, {5}, 4096, {},
                         unchanged),
              20);
    unchanged();
  }
}

}  // namespace
