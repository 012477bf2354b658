// "Union", "Complement" and "Intersection" of single-element integer and
// real parts against a naive re-computation: a stable sort with NaN last,
// the first of each run of equal values, membership by ==. Random inputs
// with many repeats, -0.0 and 0.0 mixed, extremes and NaN, vectors and
// n x 1 matrices; every allocation failing in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor.h"
#include "tests/support/harness.hpp"

namespace {

using namespace talvex::testing;

template <class T>
bool isNaN(T x) {
  // NaN is the one value unequal to itself, so this holds only for NaN and is false for every
  // integer, which lets one template serve both element types.
  return x != x;
}

// Because the sort is stable, whichever of -0.0 and 0.0 came first in the input survives. NaN
// never equals its predecessor, so each NaN stays: {0.0, NaN, -0.0, NaN} gives {0.0, NaN, NaN}.
template <class T>
std::vector<T> distinctSorted(std::vector<T> v) {
  std::stable_sort(v.begin(), v.end(), [](T a, T b) {
    // Plain < would make NaN equivalent to every number, which breaks the ordering
    // std::stable_sort requires. Here two NaNs are equivalent and both follow all numbers.
    if (isNaN(a) || isNaN(b)) return !isNaN(a) && isNaN(b);
    return a < b;
  });
  std::vector<T> out;
  for (const T x : v)
    if (out.empty() || !(out.back() == x)) out.push_back(x);
  return out;
}

// Any name other than the two tested is treated as "Complement", and args must not be empty. For
// {3, 1, 3} and {1, 2}, the union is {1, 2, 3}, the intersection {1} and the complement {3}.
template <class T>
std::vector<T> expected(const char *name, const std::vector<std::vector<T>> &args) {
  if (std::strcmp(name, "Union") == 0) {
    std::vector<T> all;
    for (const auto &a : args) all.insert(all.end(), a.begin(), a.end());
    return distinctSorted(all);
  }
  const bool found = std::strcmp(name, "Intersection") == 0;
  std::vector<std::vector<T>> others;
  for (std::size_t a = 1; a < args.size(); ++a) {
    others.push_back(args[a]);
    auto &o = others.back();
    o.erase(std::remove_if(o.begin(), o.end(), isNaN<T>), o.end());  // NaN matches nothing
    std::sort(o.begin(), o.end());
  }
  std::vector<T> out;
  for (const T x : distinctSorted(args[0])) {
    bool keep = true;
    for (const auto &o : others) {
      // Without the NaN guard, binary_search would report NaN as present in any non-empty range,
      // since both of its < tests come out false. So NaN survives a complement and drops out of an
      // intersection with a second argument.
      const bool in = !isNaN(x) && std::binary_search(o.begin(), o.end(), x);
      keep = keep && in == found;
    }
    if (keep) out.push_back(x);
  }
  return out;
}

template <class T>
std::vector<T> draw(std::mt19937 &rng, mint n, int kind) {
  std::vector<T> v(static_cast<std::size_t>(n));
  for (T &x : v) {
    if constexpr (std::is_same_v<T, mint>) {
      // Casting before subtracting keeps the arithmetic signed, giving -20 to 19.
      x = kind == 0 ? static_cast<mint>(rng() % 40) - 20 : static_cast<mint>(rng());
      if (kind == 2 && rng() % 8 == 0) x = rng() % 2 == 0 ? 2147483647 : -2147483647 - 1;
    } else {
      const double few[] = {-0.0, 0.0, 1.5, -3.0, 1e300, -1e-300, HUGE_VAL, -HUGE_VAL};
      // Scaling a 32-bit draw by 2^-20 gives 0 up to 4096, so the values lie in [-2048, 2048).
      x = kind == 0 ? few[rng() % 8] : std::ldexp(static_cast<double>(rng()), -20) - 2048.0;
      if (kind == 2 && rng() % 8 == 0) x = std::numeric_limits<double>::quiet_NaN();
    }
  }
  return v;
}

template <class T>
void checkSets(std::mt19937 &rng) {
  for (const mint n : {1, 2, 63, 64, 65, 300, 5000}) {
    for (int kind = 0; kind < 3; ++kind) {
      for (const bool column : {false, true}) {
        // The + 1 keeps the shorter arguments non-empty even for n = 1.
        std::vector<std::vector<T>> args = {draw<T>(rng, n, kind), draw<T>(rng, n / 2 + 1, kind),
                                            draw<T>(rng, n / 3 + 1, kind)};
        std::vector<MTensor> tensors;
        for (const auto &a : args) {
          const mint dims[2] = {static_cast<mint>(a.size()), 1};
          tensors.push_back(MTensor_newCopyFromDataArray(typeCode<T>(), column ? 2 : 1, dims,
                                                         a.data()));
        }
        for (const char *name : {"Union", "Complement", "Intersection"}) {
          for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
            std::vector<void *> ptrs;
            // These are addresses of elements of tensors, so that vector must not grow while ptrs
            // is in use.
            for (std::size_t a = 0; a < count; ++a) ptrs.push_back(&tensors[a]);
            const std::vector<std::vector<T>> used(args.begin(), args.begin() + count);
            const std::vector<T> want = expected(name, used);
            MTensor out = nullptr;
            const mint rc = namedFunction(name)(nullptr, static_cast<mint>(count), ptrs.data(), &out);
            // An empty result from column matrices must answer 7, whereas vectors must succeed
            // with length 0.
            if (want.empty() && column && count > 1) {
              EXPECT_EQ(rc, 7) << name;
              continue;
            }
            ASSERT_EQ(rc, 0) << name << " n=" << n << " kind=" << kind;
            ASSERT_EQ(out->length, static_cast<mint>(want.size())) << name << " n=" << n;
            EXPECT_EQ(out->properties->rank, column ? 2 : 1);
            if (!want.empty()) {
              // Comparing bytes tells -0.0 from 0.0 and lets identical NaNs match, neither of
              // which == would do.
              EXPECT_EQ(std::memcmp(out->data->elements, want.data(), sizeof(T) * want.size()), 0)
                  << name << " n=" << n << " kind=" << kind << " count=" << count;
            }
            MTensor_delete(out);
          }
        }
        for (MTensor t : tensors) MTensor_delete(t);
      }
    }
  }
}

TEST(ValueSets, MatchNaiveSetsOfIntegersAndReals) {
  std::mt19937 rng(4411);
  checkSets<mint>(rng);
  checkSets<mreal>(rng);
}

TEST(ValueSets, EveryFailedAllocationAnswersFiveAndLeaksNothing) {
  std::vector<mreal> a(500), b(300);
  // 37 and 101 share no factor, so a cycles through all 101 whole numbers from -50 to 50. Likewise
  // b covers the 67 from -30 to 36, all inside a, so the union has 101 values, the intersection 67
  // and the complement 34.
  for (int i = 0; i < 500; ++i) a[i] = (i * 37) % 101 - 50.0;
  for (int i = 0; i < 300; ++i) b[i] = (i * 11) % 67 - 30.0;
  const mint na = 500, nb = 300;
  MTensor ta = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &na, a.data());
  MTensor tb = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &nb, b.data());
  for (const char *name : {"Union", "Complement", "Intersection"}) {
    SCOPED_TRACE(name);
    EXPECT_LE(walkResult([&](MTensor *out) { return call(name, {&ta, &tb}, out); }, {5}), 20);
  }
  MTensor_delete(ta);
  MTensor_delete(tb);
}

}  // namespace
