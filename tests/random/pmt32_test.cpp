// The parallel twister: parameter checks and ids, the block fill against a
// word-at-a-time form of the recurrence and tempering, seeding, clones.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "runtime/random/pmt32_internal.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "tests/support/generators.hpp"

namespace {

using namespace talvex::rng;
using namespace talvex::testing;

// The generator's own state is a RandomBuffer; the twister record belongs to the inner generator
// that refills it. The reference is valid only while g is alive.
PMT32 &recordOf(const RandomGenerator *g) {
  return *static_cast<PMT32 *>(static_cast<RandomBuffer *>(g->state)->inner->state);
}

// One word at a time with a circular index, as the recurrence is usually
// written; the block fill must give the same words in the same order.
struct WordAtATime {
  umint s[17];
  // Index of the oldest word, the next to be replaced.
  int i = 0;
  umint aaa, maskB, maskC;
  umint next() {
    const int i1 = (i + 1) % 17, im = (i + 8) % 17;
    // Top 9 bits of the oldest word joined to the low 23 bits of its successor.
    const umint y = (s[i] & 0xFF800000u) | (s[i1] & 0x007FFFFFu);
    // Overwriting in place is what makes the index circular: from i = 9 on, im wraps (9 + 8 = 17
    // gives 0) and reads words already replaced in this round.
    s[i] = s[im] ^ (y >> 1) ^ ((y & 1u) ? aaa : 0u);
    umint x = s[i];
    i = i1;
    // Tempering changes only the copy x; s must keep the untempered word for later steps.
    x ^= x >> 12;
    x ^= (x << 7) & maskB;
    x ^= (x << 15) & maskC;
    x ^= x >> 18;
    return x;
  }
};

TEST(PMT32, CheckParametersAndAllocation) {
  EXPECT_EQ(PMT32_checkParameters(0), 1);
  EXPECT_EQ(PMT32_checkParameters(1023), 1);
  EXPECT_EQ(PMT32_checkParameters(1024), 0);
  EXPECT_EQ(PMT32_checkParameters(-1), 0);
  mint id = 1024;
  EXPECT_EQ(PMT32_alloc(&id), nullptr);
  id = -1;
  EXPECT_EQ(PMT32_alloc(&id), nullptr);
  id = 517;
  OwnedGenerator g(PMT32_alloc(&id), PMT32_free);
  ASSERT_NE(g.g, nullptr);
  const PMT32 &r = recordOf(g.g);
  EXPECT_EQ(r.aaa, kPmt32Parameters[517].aaa);
  EXPECT_EQ(r.maskB, kPmt32Parameters[517].maskB);
  EXPECT_EQ(r.maskC, kPmt32Parameters[517].maskC);
  EXPECT_EQ(r.mm, 8u);
  EXPECT_EQ(r.nn, 17u);
  EXPECT_EQ(r.rr, 23u);
  EXPECT_EQ(r.umask, 0xFF800000u);
  EXPECT_EQ(r.lmask, 0x007FFFFFu);
  // Two rounds of the 17-word state.
  EXPECT_EQ(bufferOf(g.g)->capacity, 34);
  OwnedGenerator d(PMT32_alloc(nullptr), PMT32_free);
  EXPECT_EQ(recordOf(d.g).aaa, kPmt32Parameters[0].aaa);
}

TEST(PMT32, NextIndexWrapsAfter1024AndIsDistinctAcrossThreads) {
  // The counter may already have moved, so indices are checked relative to the first one seen.
  const mint first = PMT32_getNextIndex();
  for (mint k = 1; k < 1024; ++k) ASSERT_EQ(PMT32_getNextIndex(), (first + k) % 1024);
  EXPECT_EQ(PMT32_getNextIndex(), first);
  std::vector<mint> got[4];
  std::vector<std::thread> threads;
  for (auto &v : got)
    threads.emplace_back([&v] {
      // 4 x 256 = 1024 draws make exactly one cycle, so a single index handed out twice would
      // leave the set short of 1024.
      for (int i = 0; i < 256; ++i) v.push_back(PMT32_getNextIndex());
    });
  for (auto &t : threads) t.join();
  std::set<mint> all;
  for (auto &v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), 1024u);
}

TEST(PMT32, BlockFillEqualsTheWordByWordRecurrence) {
  for (mint id : {0, 1, 2, 3, 511, 1023}) {
    OwnedGenerator g(PMT32_alloc(&id), PMT32_free);
    seed(g.g, {19, 84});
    const PMT32 &r = recordOf(g.g);
    WordAtATime ref{{}, 0, r.aaa, r.maskB, r.maskC};
    // Copy before the first draw: a refill advances the record's state, and the reference would
    // then start too late.
    std::memcpy(ref.s, r.state, sizeof ref.s);
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(g->ops->bits(32, g.g), ref.next()) << id << " " << k;
  }
}

// The seeding procedure, written from its definition over 17 words.
void referenceSeed(umint *s, const std::vector<umint> &w) {
  s[0] = 19650218u;
  for (umint i = 1; i < 17; ++i) s[i] = 1812433253u * (s[i - 1] ^ (s[i - 1] >> 30)) + i;
  const int n = static_cast<int>(w.size());
  int i = 1, j = 0;
  // Enough steps to reach all 17 state words and use every key word. w must not be empty, since
  // w[0] is read at once.
  for (int k = std::max(17, n); k > 0; --k) {
    s[i] = (s[i] ^ ((s[i - 1] ^ (s[i - 1] >> 30)) * 1664525u)) + w[static_cast<std::size_t>(j)] +
           static_cast<umint>(j);
    // s[16] is carried into s[0] so that the next step, at i = 1, still mixes in the word just
    // written.
    if (++i >= 17) s[0] = s[16], i = 1;
    if (++j >= n) j = 0;
  }
  // Goes on from the i left above: 17 steps leave i = 2, 40 steps leave i = 9.
  for (int k = 16; k > 0; --k) {
    s[i] = (s[i] ^ ((s[i - 1] ^ (s[i - 1] >> 30)) * 1566083941u)) - static_cast<umint>(i);
    if (++i >= 17) s[0] = s[16], i = 1;
  }
  // The recurrence uses only the top 9 bits of s[0]; setting the highest rules out the all-zero
  // state, which would never change.
  s[0] = 0x80000000u;
}

TEST(PMT32, SeedingAndReseedingEmptiesTheBuffer) {
  OwnedGenerator g(PMT32_alloc(nullptr), PMT32_free);
  // Keys shorter and longer than the state, all on one generator, so later rounds test reseeding.
  for (const std::vector<umint> &w :
       {std::vector<umint>{1}, std::vector<umint>{5, 6, 7},
        std::vector<umint>(40, 0xABCDu)}) {
    (void)g->ops->bits(9, g.g);
    seed(g.g, w);
    umint s[17];
    referenceSeed(s, w);
    EXPECT_EQ(std::memcmp(recordOf(g.g).state, s, sizeof s), 0) << w.size();
    // Bits left over from the draw before seeding must be gone.
    EXPECT_EQ(bufferOf(g.g)->bitCount, 0);
  }
}

TEST(PMT32, CloneContinuesFromTheSamePosition) {
  mint id = 77;
  OwnedGenerator g(PMT32_alloc(&id), PMT32_free);
  seed(g.g, {3});
  (void)bitsRun(g.g, 50, 7);
  OwnedGenerator c(PMT32_clone(g.g), PMT32_free);
  ASSERT_NE(c.g, nullptr);
  EXPECT_EQ(recordOf(c.g).aaa, recordOf(g.g).aaa);
  // With a shared state array, drawing from one generator would advance the other.
  EXPECT_NE(recordOf(c.g).state, recordOf(g.g).state);
  // 500 x 23 bits is about 359 words, far beyond the 34 buffered, so the copied state must match
  // as well as the buffer.
  EXPECT_EQ(bitsRun(g.g, 500, 23), bitsRun(c.g, 500, 23));
}

TEST(PMT32, AllocationFailuresLeakNothing) {
  EXPECT_EQ(walkGeneratorAllocation(PMT32_alloc, PMT32_free),
            9);  // outer: record, ops, buffer, words; inner: record, ops, state, words
}

}  // namespace
