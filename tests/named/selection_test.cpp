// "Median" by selection against the merge sort's sorted copy, bit for bit:
// zeros of both signs around the middle, odd and even lengths, vectors and
// matrix columns, NaN (left to the sort), and a failing work array.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/named/sorting.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor.h"
#include "tests/support/harness.hpp"

namespace {

// The median of the merge sort's order of v.
double referenceMedian(const std::vector<double> &v) {
  const mint n = static_cast<mint>(v.size());
  std::vector<mint> idx(v.size()), scratch(v.size());
  // The sort permutes part numbers that count from 1, which is why the values below are read at
  // idx[...] - 1.
  for (mint i = 0; i < n; ++i) idx[i] = i + 1;
  (void)talvex::named::mergeSortPartIndices(TALVEX_TYPE_REAL, v.data(), 1, idx.data(),
                                            scratch.data(), n, false);
  // The lower middle position from 0. For n = 5, h = 2 is the middle itself; for n = 4, h = 1 and
  // the pair is h and h + 1.
  const mint h = (n - 1) / 2;
  if ((n & 1) != 0) return v[idx[h] - 1];
  // Adding first and halving afterwards fixes the rounding, which matters because the results are
  // compared bit for bit.
  return (v[idx[h] - 1] + v[idx[h + 1] - 1]) * 0.5;
}

// The == operator would take -0.0 for 0.0 and so miss a median with the wrong sign of zero.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<double> draw(std::mt19937 &rng, mint n, int kind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (double &x : v) {
    // Drawn for every kind, even where it is unused, so it is part of the seeded sequence: moving
    // it changes the data of all later draws.
    const unsigned r = rng() % 4;
    switch (kind) {
      case 0: x = u(rng); break;
      case 1: x = r == 0 ? -0.0 : r == 1 ? 0.0 : r == 2 ? -1.0 : 1.0; break;  // zeros in the middle
      case 2: x = (r & 1) != 0 ? -0.0 : 0.0; break;                           // only zeros
      case 3: x = r == 0 ? nan : u(rng); break;
      // Sharing their top bits, with repeats: selection goes level by level.
      case 4: x = 1.0 + std::ldexp(static_cast<double>(rng() % 3000), -40); break;
      // With an even length the two middle values may be 1.0 and 2.0, giving a median of 1.5 that
      // is no element of the input.
      default: x = (r & 1) != 0 ? 1.0 : 2.0;  // the middle pair split between buckets
    }
  }
  return v;
}

TEST(MedianSelection, MatchesTheSortedCopyBitForBit) {
  std::mt19937 rng(6007);
  for (const mint n : {1, 2, 3, 4, 7, 8, 100, 101, 5000}) {
    // Kinds 0 to 4 have their own cases in draw; 5 takes the default.
    for (int kind = 0; kind < 6; ++kind) {
      for (int trial = 0; trial < 5; ++trial) {
        const std::vector<double> v = draw(rng, n, kind);
        MTensor t = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &n, v.data());
        void *args[1] = {&t};
        // A start value outside the range of every kind, so an unwritten result cannot pass.
        double got = 12345;
        ASSERT_EQ(namedFunction("Median")(nullptr, 1, args, &got), 0);
        const double want = referenceMedian(v);
        // When both medians are NaN any bit pattern will do, since NaN is the only value unequal
        // to itself.
        EXPECT_TRUE(sameBits(got, want) || (got != got && want != want))
            << "n=" << n << " kind=" << kind << " got " << got << " want " << want;
        MTensor_delete(t);
      }
    }
  }
}

TEST(MedianSelection, MatrixColumnsMatchTheSortedCopy) {
  std::mt19937 rng(6008);
  for (const mint rows : {1, 2, 5, 6, 300}) {
    const mint columns = 4;  // column c drawn with kind c
    std::vector<std::vector<double>> cols;
    // Gives the columns kinds 0 to 3, so zeros of both signs and NaN sit beside ordinary columns,
    // and one column's values must not affect another's median.
    for (int c = 0; c < columns; ++c) cols.push_back(draw(rng, rows, c));
    std::vector<double> m(static_cast<std::size_t>(rows * columns));
    for (mint r = 0; r < rows; ++r)
      for (mint c = 0; c < columns; ++c) m[r * columns + c] = cols[c][r];
    const mint dims[2] = {rows, columns};
    MTensor t = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 2, dims, m.data());
    void *args[1] = {&t};
    // For a matrix the result is a tensor with one median per column. It starts out null, so the
    // handler creates it and the test deletes it.
    MTensor out = nullptr;
    ASSERT_EQ(namedFunction("Median")(nullptr, 1, args, &out), 0);
    const auto *got = static_cast<const double *>(out->data->elements);
    for (mint c = 0; c < columns; ++c) {
      const double want = referenceMedian(cols[c]);
      EXPECT_TRUE(sameBits(got[c], want) || (got[c] != got[c] && want != want))
          << "rows=" << rows << " column " << c;
    }
    MTensor_delete(out);
    MTensor_delete(t);
  }
}

TEST(MedianSelection, FailedWorkArrayAnswersFive) {
  const std::vector<double> v = {3, 1, 2, 5};
  const mint n = 4;
  MTensor t = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &n, v.data());
  void *args[1] = {&t};
  double got = 0;
  // Counted after the input tensor exists, so that tensor does not show up as a leak.
  const long before = talvex::mem::liveBlocks();
  {
    // Zero allocations succeed, so the very first one inside the call fails.
    talvex::mem::FailAllocationAfter fault(0);
    EXPECT_EQ(namedFunction("Median")(nullptr, 1, args, &got), 5);
  }
  EXPECT_EQ(talvex::mem::liveBlocks(), before);
  // The same call succeeds once the fault is gone. In order the values are 1, 2, 3, 5, and (2 + 3)
  // * 0.5 = 2.5.
  EXPECT_EQ(namedFunction("Median")(nullptr, 1, args, &got), 0);
  EXPECT_EQ(got, 2.5);
  MTensor_delete(t);
}

}  // namespace
