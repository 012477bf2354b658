// The open-addressing tally against a map of first appearances, at sizes
// around every growth of the table, and with each of its allocations
// failing in turn.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "runtime/named/tally_table.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "tests/support/allocation_walk.hpp"

namespace {

std::vector<mint> referenceRows(const std::vector<mint> &v) {
  std::map<mint, std::size_t> row;
  std::vector<mint> rows;
  for (const mint x : v) {
    const auto [at, fresh] = row.try_emplace(x, rows.size());
    if (fresh) {
      rows.push_back(x);
      rows.push_back(1);
    } else {
      ++rows[at->second + 1];
    }
  }
  return rows;
}

// A table of 2^firstBits slots at the start; 0: the size n chooses.
std::vector<mint> tabled(const std::vector<mint> &v, int firstBits) {
  std::vector<mint> rows(2 * v.size());
  const mint distinct = talvex::named::tallyByTable(v.data(), static_cast<mint>(v.size()),
                                                    rows.data(), firstBits);
  EXPECT_GE(distinct, 0);
  rows.resize(2 * static_cast<std::size_t>(distinct < 0 ? 0 : distinct));
  return rows;
}

TEST(TallyTable, MatchesFirstAppearanceCountsAroundEveryGrowth) {
  std::mt19937 rng(909);
  // A table of 1024 slots doubles at 513, 1025, 2049 ... distinct values.
  for (const mint n : {0, 1, 512, 513, 514, 1025, 2049, 70000}) {
    for (const unsigned spread : {2u, 600u, 5000u, 0u}) {  // 0: the full range
      std::vector<mint> v(static_cast<std::size_t>(n));
      for (mint &x : v) x = static_cast<mint>(spread == 0 ? rng() : rng() % spread);
      const std::vector<mint> expected = referenceRows(v);
      ASSERT_EQ(tabled(v, 10), expected) << "n=" << n << " spread=" << spread;
      ASSERT_EQ(tabled(v, 0), expected) << "n=" << n << " spread=" << spread;
    }
  }
  // Values whose hashes collide in the low slots, and the extremes.
  std::vector<mint> v;
  for (mint k = 0; k < 3000; ++k) v.push_back(k << 20);
  for (const mint x : {-2147483647 - 1, 2147483647, 0, -1, 0, -2147483647 - 1}) v.push_back(x);
  EXPECT_EQ(tabled(v, 4), referenceRows(v));
  EXPECT_EQ(tabled(v, 0), referenceRows(v));
}

TEST(TallyTable, EveryFailedAllocationAnswersMinusOneAndLeaksNothing) {
  std::vector<mint> v(5000);
  for (mint i = 0; i < 5000; ++i) v[i] = i * 7919;  // four growths
  std::vector<mint> rows(2 * v.size());
  // The table answers -1 when it cannot grow.
  struct Tally {
    std::vector<mint> &v, &rows;
    mint distinct = -1;
    void prepare() {}
    mint call() {
      distinct = talvex::named::tallyByTable(v.data(), 5000, rows.data(), 10);
      return distinct >= 0 ? TALVEX_OK : -1;
    }
    void expectUnchanged() {}
    void release() {
      if (distinct >= 0) {
        EXPECT_EQ(distinct, 5000);
      }
    }
  } run{v, rows};
  const int allocations = talvex::testing::walkAllocations(run, {-1});
  EXPECT_GE(allocations, 4);
  EXPECT_LE(allocations, 10);
}

}  // namespace
