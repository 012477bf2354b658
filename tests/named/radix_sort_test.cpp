// The radix paths of the index sort and of "Sort" against the stable merge
// sort they replace: the same permutation, the same bits, the same in-order
// answer, in both orders (NaN-free input makes them one), on random inputs
// of every single-element type at sizes around each threshold; sharing of
// ordered input; allocation failure of the new scratch arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/radix_sort.hpp"
#include "runtime/named/sorting.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor.h"
#include "tests/support/harness.hpp"

namespace {

using talvex::mem::FailAllocationAfter;
namespace named = talvex::named;
using namespace talvex::testing;

// Around the smallest radix size, the switch to wide digits, and beyond.
const std::vector<mint> kSizes = {2, 200, 511, 512, 513, 2047, 2048, 2049, 16385, 70001};

enum class Shape { Random, FewDistinct, Extremes, Sorted, Reversed, AllEqual, WithNaN };
const Shape kShapes[] = {Shape::Random,   Shape::FewDistinct, Shape::Extremes, Shape::Sorted,
                         Shape::Reversed, Shape::AllEqual,    Shape::WithNaN};

std::vector<mint> integers(Shape shape, mint n, std::mt19937 &rng) {
  std::vector<mint> v(static_cast<std::size_t>(n));
  const mint extremes[] = {-2147483647 - 1, 2147483647, -1, 0, 1, 65536, -65536};
  for (mint &x : v) {
    switch (shape) {
      case Shape::FewDistinct: x = static_cast<mint>(rng() % 5) - 2; break;
      case Shape::Extremes: x = extremes[rng() % 7]; break;
      case Shape::AllEqual: x = 7; break;
      default: x = static_cast<mint>(rng());  // the full range
    }
  }
  if (shape == Shape::Sorted) std::sort(v.begin(), v.end());
  if (shape == Shape::Reversed) std::sort(v.begin(), v.end(), std::greater<>());
  return v;
}

// Huge, tiny (subnormal), infinite and zero reals of both signs.
constexpr double kBig = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kExtremes[] = {kBig, -kBig, kTiny, -kTiny, kInf, -kInf, 1e-300, -1e300, 0.0, -0.0};

std::vector<mreal> reals(Shape shape, mint n, std::mt19937 &rng) {
  std::vector<mreal> v(static_cast<std::size_t>(n));
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (mreal &x : v) {
    switch (shape) {
      case Shape::FewDistinct: {
        const double few[] = {-1.0, -0.0, 0.0, 0.5, 2.0};
        x = few[rng() % 5];
        break;
      }
      case Shape::Extremes: x = kExtremes[rng() % 10]; break;
      case Shape::AllEqual: x = (rng() & 1) != 0 ? 0.0 : -0.0; break;  // equal, not identical
      case Shape::WithNaN:
        x = rng() % 16 == 0 ? std::numeric_limits<double>::quiet_NaN() : u(rng);
        break;
      default: x = u(rng);
    }
  }
  // Ordered by value only, so zeros of both signs stay mixed.
  if (shape == Shape::Sorted) std::stable_sort(v.begin(), v.end());
  if (shape == Shape::Reversed) std::stable_sort(v.begin(), v.end(), std::greater<>());
  return v;
}

using Complex = std::complex<double>;

// The canonical order of complex numbers written out plainly: real part,
// then magnitude of the imaginary part, then the imaginary part.
bool complexBefore(const Complex &a, const Complex &b) {
  if (a.real() != b.real()) return a.real() < b.real();
  if (std::fabs(a.imag()) != std::fabs(b.imag())) return std::fabs(a.imag()) < std::fabs(b.imag());
  return a.imag() < b.imag();
}

// Duplicates in each of the three keys (equal real parts, imaginary parts
// equal in magnitude only, and equal outright), zeros of both signs in
// either part, infinities, subnormals, and NaN in either part.
std::vector<Complex> complexes(Shape shape, mint n, std::mt19937 &rng) {
  std::vector<Complex> v(static_cast<std::size_t>(n));
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double few[] = {-1.0, -0.0, 0.0, 0.5, -0.5, 2.0};
  for (std::size_t i = 0; i < v.size(); ++i) {
    double re = u(rng), im = u(rng);
    switch (shape) {
      case Shape::Random:  // real parts in runs, so the imaginary keys decide often
        re = static_cast<double>(rng() % 64);
        break;
      case Shape::FewDistinct:
        re = few[rng() % 6];
        im = few[rng() % 6];
        break;
      case Shape::Extremes:
        re = kExtremes[rng() % 10];
        im = kExtremes[rng() % 10];
        break;
      case Shape::AllEqual:  // equal, not identical
        re = (rng() & 1) != 0 ? 0.0 : -0.0;
        im = (rng() & 1) != 0 ? 0.0 : -0.0;
        break;
      case Shape::WithNaN:
        if (rng() % 32 == 0) ((rng() & 1) != 0 ? re : im) = nan;
        break;
      default:
        re = few[rng() % 6];
        im = u(rng);
    }
    v[i] = Complex(re, im);
  }
  if (shape == Shape::Sorted) std::stable_sort(v.begin(), v.end(), complexBefore);
  if (shape == Shape::Reversed)
    std::stable_sort(v.begin(), v.end(), [](const Complex &a, const Complex &b) {
      return complexBefore(b, a);
    });
  return v;
}

struct Sorted {
  std::vector<mint> idx;
  bool inOrder;
};

template <class T>
Sorted reference(const std::vector<T> &v, bool nanLast) {
  const mint n = static_cast<mint>(v.size());
  Sorted r{std::vector<mint>(v.size()), false};
  std::vector<mint> scratch(v.size());
  for (mint i = 0; i < n; ++i) r.idx[i] = i + 1;
  r.inOrder = named::mergeSortPartIndices(typeCode<T>(), v.data(), 1, r.idx.data(),
                                          scratch.data(), n, nanLast);
  return r;
}

template <class T>
Sorted fast(const std::vector<T> &v, bool nanLast, const std::vector<mint> &start) {
  Sorted r{start, false};
  std::vector<mint> scratch(v.size());
  const mint n = static_cast<mint>(v.size());
  r.inOrder = nanLast ? named::sortPartIndicesNanLast(typeCode<T>(), v.data(), 1, r.idx.data(),
                                                     scratch.data(), n)
                      : named::sortPartIndices(typeCode<T>(), v.data(), 1, r.idx.data(),
                                               scratch.data(), n);
  return r;
}

template <class T>
bool hasNaN(const std::vector<T> &v) {
  return std::any_of(v.begin(), v.end(), [](const T &x) { return x != x; });
}

template <class T>
void checkOne(const std::vector<T> &v, const char *what) {
  const mint n = static_cast<mint>(v.size());
  std::vector<mint> identity(v.size());
  for (mint i = 0; i < n; ++i) identity[i] = i + 1;
  for (const bool nanLast : {false, true}) {
    const Sorted ref = reference(v, nanLast);
    const Sorted got = fast(v, nanLast, identity);
    ASSERT_EQ(got.idx, ref.idx) << what << " n=" << n << " nanLast=" << nanLast;
    ASSERT_EQ(got.inOrder, ref.inOrder) << what << " n=" << n;
    // Starting from a permutation other than 1..n (the reference's own
    // answer reversed) the sorts still agree.
    std::vector<mint> reversed(ref.idx.rbegin(), ref.idx.rend());
    Sorted refFrom{reversed, false};
    std::vector<mint> scratch(v.size());
    refFrom.inOrder = named::mergeSortPartIndices(typeCode<T>(), v.data(), 1, refFrom.idx.data(),
                                                  scratch.data(), n, nanLast);
    const Sorted gotFrom = fast(v, nanLast, reversed);
    ASSERT_EQ(gotFrom.idx, refFrom.idx) << what << " n=" << n << " from a permutation";
    ASSERT_EQ(gotFrom.inOrder, refFrom.inOrder) << what << " n=" << n;
  }
  // "Sort": the reference permutation's values, bit for bit; shared data
  // exactly when the reference found the input in order.
  const Sorted ref = reference(v, false);
  MTensor t = MTensor_newCopyFromDataArray(typeCode<T>(), 1, &n, v.data());
  MTensor out = nullptr;
  ASSERT_EQ(call("Sort", {&t}, &out), 0);
  std::vector<T> expected(v.size());
  for (mint i = 0; i < n; ++i) expected[i] = v[ref.idx[i] - 1];
  EXPECT_EQ(std::memcmp(out->data->elements, expected.data(), sizeof(T) * v.size()), 0)
      << what << " n=" << n;
  EXPECT_EQ(out->data == t->data, ref.inOrder) << what << " n=" << n;
  // The same sort in place, whatever the parity of its passes.
  if (!hasNaN(v)) {
    std::vector<T> inPlace = v;
    named::ValueSortScratch scratch;
    ASSERT_TRUE(scratch.reserve(typeCode<T>(), n));
    scratch.sort(inPlace.data(), inPlace.data());
    EXPECT_EQ(std::memcmp(inPlace.data(), expected.data(), sizeof(T) * v.size()), 0)
        << what << " n=" << n << " in place";
  }
  MTensor order = nullptr;
  ASSERT_EQ(call("Ordering", {&t}, &order), 0);
  EXPECT_EQ(std::memcmp(order->data->elements, ref.idx.data(), sizeof(mint) * v.size()), 0)
      << what << " n=" << n;
  MTensor_delete(order);
  MTensor_delete(out);
  MTensor_delete(t);
}

TEST(RadixSort, MatchesTheMergeSortOnEveryShapeAndSize) {
  std::mt19937 rng(1103);
  for (const mint n : kSizes) {
    for (const Shape shape : kShapes) {
      const std::string what = "shape " + std::to_string(static_cast<int>(shape));
      if (shape != Shape::WithNaN) checkOne(integers(shape, n, rng), ("integer " + what).c_str());
      checkOne(reals(shape, n, rng), ("real " + what).c_str());
      checkOne(complexes(shape, n, rng), ("complex " + what).c_str());
    }
  }
}

TEST(RadixSort, ScanFindsDescentsAndNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<double> v;
    bool inOrder, hasNaN;
  } cases[] = {{{1, 2, 2, 3}, true, false},
               {{0.0, -0.0, 0.0}, true, false},
               {{2, 1}, false, false},
               {{nan, 1, 2}, true, true},
               {{3, nan, 1}, true, true},  // a NaN never counts as a descent
               {{3, 1, nan}, false, true}};
  for (const auto &c : cases) {
    const named::ValueScan s =
        named::scanValues(TALVEX_TYPE_REAL, c.v.data(), static_cast<mint>(c.v.size()));
    EXPECT_EQ(s.inOrder, c.inOrder);
    EXPECT_EQ(s.hasNaN, c.hasNaN);
  }
  // Long enough for several blocks, the descent and the NaN in late ones.
  std::vector<double> v(1000);
  for (int i = 0; i < 1000; ++i) v[i] = i;
  EXPECT_TRUE(named::scanValues(TALVEX_TYPE_REAL, v.data(), 1000).inOrder);
  v[900] = nan;
  EXPECT_TRUE(named::scanValues(TALVEX_TYPE_REAL, v.data(), 1000).hasNaN);
  std::vector<mint> w(1000);
  for (int i = 0; i < 1000; ++i) w[i] = i;
  w[700] = -1;
  EXPECT_FALSE(named::scanValues(TALVEX_TYPE_INTEGER, w.data(), 1000).inOrder);
  // Complex numbers: each of the three keys deciding, zeros equal in both.
  const struct {
    std::vector<Complex> v;
    bool inOrder, hasNaN;
  } complexCases[] = {{{{1, 5}, {2, 0}}, true, false},
                      {{{2, 0}, {1, 5}}, false, false},
                      {{{1, -2}, {1, 3}}, true, false},
                      {{{1, 3}, {1, -2}}, false, false},
                      {{{1, -2}, {1, 2}}, true, false},
                      {{{1, 2}, {1, -2}}, false, false},
                      {{{0.0, 0.0}, {-0.0, -0.0}, {0.0, -0.0}}, true, false},
                      {{{1, nan}, {0, 1}}, false, true},
                      {{{0, 1}, {nan, 0}}, true, true}};
  for (const auto &c : complexCases) {
    const named::ValueScan s =
        named::scanValues(TALVEX_TYPE_COMPLEX, c.v.data(), static_cast<mint>(c.v.size()));
    EXPECT_EQ(s.inOrder, c.inOrder) << c.v[0] << " " << c.v[1];
    EXPECT_EQ(s.hasNaN, c.hasNaN) << c.v[0] << " " << c.v[1];
  }
}

// The word array of the index sort, or the value array of "Sort", failing:
// the merge sort answers instead, with the same result. Any allocation
// failing in "Sort": the same result or 5, nothing leaked.
template <class T>
void checkFailingScratch(const std::vector<T> &v) {
  const Sorted ref = reference(v, false);
  std::vector<mint> identity(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) identity[i] = static_cast<mint>(i + 1);
  {
    FailAllocationAfter fault(0);
    const Sorted got = fast(v, false, identity);
    EXPECT_EQ(talvex::mem::failedAllocations(), 1);
    EXPECT_EQ(got.idx, ref.idx);
  }
  const mint n = static_cast<mint>(v.size());
  std::vector<T> expected(v.size());
  for (mint i = 0; i < n; ++i) expected[i] = v[ref.idx[i] - 1];
  MTensor t = MTensor_newCopyFromDataArray(typeCode<T>(), 1, &n, v.data());
  {
    MTensor out = nullptr;
    FailAllocationAfter fault(0);
    ASSERT_EQ(call("Sort", {&t}, &out), 0);
    EXPECT_EQ(talvex::mem::failedAllocations(), 1);
    EXPECT_EQ(std::memcmp(out->data->elements, expected.data(), sizeof(T) * v.size()), 0);
    MTensor_delete(out);
  }
  EXPECT_LE(walkResult([&](MTensor *out) { return call("Sort", {&t}, out); }, {5}, 4096,
                       [&](MTensor out) {
                         EXPECT_EQ(std::memcmp(out->data->elements, expected.data(),
                                               sizeof(T) * v.size()),
                                   0);
                       }),
            10);
  MTensor_delete(t);
}

TEST(RadixSort, AllocationFailureOfTheScratchArrays) {
  std::mt19937 rng(77);
  checkFailingScratch(reals(Shape::Random, 5000, rng));
  checkFailingScratch(complexes(Shape::Random, 5000, rng));
}

}  // namespace
