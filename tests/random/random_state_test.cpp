// The method registry and each thread's generators: start-up, seeding by
// method code, copy-on-write sharing with snapshots, random blocks (also
// through the scratch release), and independent threads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/random/random_internal.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "tests/support/generators.hpp"

namespace {

using namespace talvex::rng;
using namespace talvex::testing;

class RandomState : public ::testing::Test {};

std::vector<mint> draw(int n = 64) {
  std::vector<mint> v(static_cast<std::size_t>(n));
  EXPECT_EQ(UniformRandomMIntegers(v.data(), n, 0, 1000000), 0);
  return v;
}

void seedByCode(umint word, mint code) { ASSERT_EQ(RandomState_seedByCode(&word, code), 0); }

TEST_F(RandomState, RegistryAfterStartUp) {
  EXPECT_EQ(RandomGeneratorMethod_find("ExtendedCA"), 1);
  EXPECT_EQ(RandomGeneratorMethod_find("MersenneTwister"), 2);
  EXPECT_EQ(RandomGeneratorMethod_find("ParallelMersenneTwister"), 3);
  EXPECT_EQ(RandomGeneratorMethod_find("extendedca"), 0);
  EXPECT_EQ(RandomGeneratorMethod_find("MKL"), 0);
  const RandomGeneratorMethod *head = methodRegistry();
  ASSERT_NE(head, nullptr);
  EXPECT_STREQ(head->name, "ParallelMersenneTwister");
  EXPECT_STREQ(head->next->name, "MersenneTwister");
  EXPECT_STREQ(head->next->next->name, "ExtendedCA");
  EXPECT_EQ(head->next->next->next, nullptr);
  EXPECT_STREQ(defaultMethodName(), "ExtendedCA");
}

// Runs first in this program's main thread: the start-up generator.
TEST_F(RandomState, StartingThreadHasAClockSeededDefaultGenerator) {
  RandomGenerator *g = RandomGenerator_current();
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->tag, nullptr);
  EXPECT_EQ(g->tag->methodId, 1);
  EXPECT_STREQ(g->tag->methodName, "ExtendedCA");
  EXPECT_EQ(g->tag->shareCount, 1);  // its method slot's share
  EXPECT_EQ(bufferOf(g)->capacity, 40);
}

TEST_F(RandomState, SeedByCodeTwiceGivesTheSameSequence) {
  for (mint code : {1, 3}) {
    seedByCode(5, code);
    const auto first = draw(500);
    seedByCode(5, code);
    EXPECT_EQ(draw(500), first) << code;
    EXPECT_EQ(RandomGenerator_current()->tag->methodId, code == 1 ? 1 : 2);
  }
}

TEST_F(RandomState, SeedByCodeWithoutRegisteredMethodChangesNothing) {
  seedByCode(8, 3);
  RandomGenerator *before = RandomGenerator_current();
  OwnedGenerator twin(MersenneTwister_clone(before), MersenneTwister_free);
  for (mint code : {2, 4}) EXPECT_EQ(RandomState_seedByCode(nullptr, code), 0);
  umint w = 1;
  EXPECT_EQ(RandomState_seedByCode(&w, 7), RANDOM_ERR_UNKNOWN_CODE);
  EXPECT_EQ(RandomState_seedByCode(&w, 2), 0);
  EXPECT_EQ(RandomGenerator_current(), before);
  std::vector<mint> expected(64);
  ASSERT_EQ(twin->ops->integers(expected.data(), 64, 0, 1000000, twin.g), 0);
  EXPECT_EQ(draw(64), expected);
}

TEST_F(RandomState, CodeWithoutSeedWordSwitchesWithoutReseeding) {
  seedByCode(21, 3);
  const auto a = draw(10);
  seedByCode(4, 1);  // the automaton is current now
  const auto caDraw = draw(10);
  ASSERT_EQ(RandomState_seedByCode(nullptr, 3), 0);  // back, continuing
  const auto b = draw(10);
  seedByCode(21, 3);
  auto ab = draw(20);
  EXPECT_EQ(std::vector<mint>(ab.begin(), ab.begin() + 10), a);
  EXPECT_EQ(std::vector<mint>(ab.begin() + 10, ab.end()), b);
  (void)caDraw;
}

TEST_F(RandomState, CodeZeroWithASeedWordReseedsEveryGeneratorOfTheThread) {
  seedByCode(1, 1);
  seedByCode(1, 3);  // the twister stays current
  seedByCode(77, 0);
  EXPECT_EQ(RandomGenerator_current()->tag->methodId, 2);
  const auto mt = draw(20);
  ASSERT_EQ(RandomState_seedByCode(nullptr, 1), 0);
  const auto ca = draw(20);
  seedByCode(77, 3);
  EXPECT_EQ(draw(20), mt);
  seedByCode(77, 1);
  EXPECT_EQ(draw(20), ca);
  EXPECT_EQ(RandomState_seedByCode(nullptr, 0), 0);  // nothing at all
}

TEST_F(RandomState, BlockRestoresTheStreamExactly) {
  seedByCode(33, 3);
  (void)draw(3);
  RandomGenerator *g = RandomGenerator_current();
  OwnedGenerator twin(MersenneTwister_clone(g), MersenneTwister_free);
  TalvexListNode *stack = nullptr;
  ASSERT_EQ(RandomState_blockBegin(&stack), 0);
  (void)draw(100);                 // forks the shared generator
  seedByCode(9, 1);                // another method, reseeded, made current
  (void)draw(100);
  ASSERT_EQ(RandomState_blockBegin(&stack), 0);  // nested
  seedByCode(10, 3);
  (void)draw(5);
  RandomState_blockEnd(&stack);
  RandomState_blockEnd(&stack);
  EXPECT_EQ(stack, nullptr);
  RandomState_blockEnd(&stack);  // without a begin: nothing
  EXPECT_EQ(RandomGenerator_current()->tag->methodId, 2);
  std::vector<mint> expected(300);
  ASSERT_EQ(twin->ops->integers(expected.data(), 300, 0, 1000000, twin.g), 0);
  EXPECT_EQ(draw(300), expected);
}

// Reseeding every generator of the thread right at the start of a block,
// before anything is drawn, must seed private copies: the block keeps the
// generators as they stood.
TEST_F(RandomState, ReseedingAllGeneratorsInsideABlockLeavesTheBlocksCopies) {
  for (mint code : {1, 3}) {
    seedByCode(33, code);
    (void)draw(3);
    RandomGenerator *g = RandomGenerator_current();
    OwnedGenerator twin(code == 1 ? CA5BufferState_clone(g) : MersenneTwister_clone(g),
               code == 1 ? CA5BufferState_free : MersenneTwister_free);
    TalvexListNode *stack = nullptr;
    ASSERT_EQ(RandomState_blockBegin(&stack), 0);
    seedByCode(9, 0);  // the current generator is still shared with the block
    (void)draw(50);
    RandomState_blockEnd(&stack);
    std::vector<mint> expected(100);
    ASSERT_EQ(twin->ops->integers(expected.data(), 100, 0, 1000000, twin.g), 0);
    EXPECT_EQ(draw(100), expected) << code;
  }
}

TEST_F(RandomState, ScratchReleaseRestoresUnfinishedBlocks) {
  TalvexLibraryData *lib = TalvexLibraryData_new(1);
  ASSERT_NE(lib, nullptr);
  seedByCode(5, 1);
  RandomGenerator *g = RandomGenerator_current();
  OwnedGenerator twin(CA5BufferState_clone(g), CA5BufferState_free);
  ASSERT_EQ(RandomState_blockBegin(&lib->scratch->randomBlocks), 0);
  (void)draw(50);
  ASSERT_EQ(RandomState_blockBegin(&lib->scratch->randomBlocks), 0);
  seedByCode(6, 3);
  (void)draw(50);
  lib->services->releaseScratchState(lib, 1);
  EXPECT_EQ(lib->scratch->randomBlocks, nullptr);
  std::vector<mint> expected(200);
  ASSERT_EQ(twin->ops->integers(expected.data(), 200, 0, 1000000, twin.g), 0);
  EXPECT_EQ(draw(200), expected);
  TalvexLibraryData_free(lib);
}

TEST_F(RandomState, SharedGeneratorIsForkedOnFirstDraw) {
  seedByCode(3, 3);
  RandomGenerator *g = RandomGenerator_current();
  RandomStateSnapshot *s = RandomState_capture(nullptr, 0);
  ASSERT_NE(s, nullptr);
  RandomState_mark(s);
  EXPECT_EQ(g->tag->shareCount, 2);
  RandomGenerator *f = RandomGenerator_current();
  EXPECT_NE(f, g);
  EXPECT_EQ(f->tag->shareCount, 1);
  EXPECT_EQ(g->tag->shareCount, 1);  // the snapshot's
  EXPECT_EQ(RandomGenerator_current(), f);
  RandomState_restore(s);  // back to g; f is dropped
  EXPECT_EQ(RandomGenerator_current(), g);
  EXPECT_EQ(g->tag->shareCount, 1);
}

TEST_F(RandomState, NoLeaksAcrossSeedingAndBlocks) {
  seedByCode(1, 1);
  seedByCode(1, 3);
  const long live = talvex::mem::liveBlocks();
  TalvexListNode *stack = nullptr;
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(RandomState_blockBegin(&stack), 0);
    seedByCode(static_cast<umint>(round), 1 + 2 * (round % 2));
    (void)draw(10);
    seedByCode(static_cast<umint>(round), 0);
  }
  for (int round = 0; round < 20; ++round) RandomState_blockEnd(&stack);
  EXPECT_EQ(talvex::mem::liveBlocks(), live);
}

TEST_F(RandomState, AllocationFailuresLeaveTheThreadUsable) {
  seedByCode(2, 3);
  const long live = talvex::mem::liveBlocks();
  TalvexListNode *stack = nullptr;
  for (int k = 0; k < 40; ++k) {
    {
      talvex::mem::FailAllocationAfter fault(k);
      const mint rc = RandomState_blockBegin(&stack);
      ASSERT_TRUE(rc == 0 || rc == TALVEX_ERR_MEMORY);
      umint w = 4;
      (void)RandomState_seedByCode(&w, 3 - 2 * (k % 2));
      mint v[4];
      const mint drawn = UniformRandomMIntegers(v, 4, 0, 9);
      ASSERT_TRUE(drawn == 0 || drawn == TALVEX_ERR_MEMORY);
    }
    while (stack != nullptr) RandomState_blockEnd(&stack);
    ASSERT_EQ(draw(3).size(), 3u);
  }
  EXPECT_EQ(talvex::mem::liveBlocks(), live);
}

TEST_F(RandomState, SelectUnknownOrFailingMethodInstallsNothing) {
  EXPECT_EQ(RandomState_select("NoSuchMethod", nullptr, nullptr, 0), nullptr);
  mint badId = 1024;
  RandomGenerator *before = RandomGenerator_current();
  // A fresh thread, which holds no parallel twister yet.
  std::thread t([&] {
    EXPECT_EQ(RandomState_select("ParallelMersenneTwister", &badId, nullptr, 0), nullptr);
    RandomState_releaseThread();
  });
  t.join();
  EXPECT_EQ(RandomGenerator_current(), before);
}

// A method made current by code without a seed word, on a thread that has
// none of it yet, starts from the clock rather than from unseeded state.
TEST_F(RandomState, NewGeneratorMadeCurrentWithoutSeedIsSeeded) {
  std::vector<mint> got;
  std::thread t([&got] {
    ASSERT_EQ(RandomState_seedByCode(nullptr, 3), 0);
    EXPECT_EQ(RandomGenerator_current()->tag->methodId, 2);
    got = draw(1000);
    RandomState_releaseThread();
  });
  t.join();
  int zeros = 0;
  for (mint v : got) zeros += v == 0;
  EXPECT_LT(zeros, 10);  // an unseeded (zero) state would give only zeros
}

// A host thread that has not drawn yet and seeds every generator it has
// (code 0) gets its default generator first, so the seed is not lost: its
// draws are those of the default method seeded with that word.
TEST_F(RandomState, SeedingAllOnAThreadThatNeverDrewSeedsItsDefaultGenerator) {
  auto seededDraws = [](mint code) {
    std::vector<mint> got;
    std::thread t([&got, code] {
      umint w = 42;
      ASSERT_EQ(RandomState_seedByCode(&w, code), 0);
      got = draw(200);
      RandomState_releaseThread();
    });
    t.join();
    return got;
  };
  const auto byDefaultCode = seededDraws(1);
  EXPECT_EQ(seededDraws(0), byDefaultCode);
  EXPECT_EQ(seededDraws(-1), byDefaultCode);
}

TEST_F(RandomState, BlockOnAThreadThatNeverDrewRestoresItsFirstGenerator) {
  std::vector<mint> inside, after;
  std::thread t([&] {
    TalvexListNode *stack = nullptr;
    ASSERT_EQ(RandomState_blockBegin(&stack), 0);
    inside = draw(300);
    RandomState_blockEnd(&stack);
    after = draw(300);
    RandomState_releaseThread();
  });
  t.join();
  EXPECT_EQ(inside, after);
}

TEST_F(RandomState, AThreadsGeneratorsAreReleasedWhenItEnds) {
  (void)draw(1);
  const long live = talvex::mem::liveBlocks();
  std::thread t([] {
    umint w = 3;
    ASSERT_EQ(RandomState_seedByCode(&w, 3), 0);
    (void)draw(100);  // and a default automaton, made at the first draw
    ASSERT_EQ(RandomState_seedByCode(nullptr, 1), 0);
    (void)draw(100);
  });
  t.join();
  EXPECT_EQ(talvex::mem::liveBlocks(), live);
}

// Each host thread draws from its own generators: a seeded sequence is the
// same whatever another thread does at the same time, and a thread that
// never seeded gets a generator at its first draw.
TEST_F(RandomState, ThreadsDrawIndependently) {
  seedByCode(1234, 3);
  const auto reference = draw(20000);
  std::vector<mint> results[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &results] {
      if (t % 2 == 0) {
        umint w = 1234;
        ASSERT_EQ(RandomState_seedByCode(&w, 3), 0);
      }
      results[t] = draw(20000);
      RandomState_releaseThread();
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(results[0], reference);
  EXPECT_EQ(results[2], reference);
  EXPECT_EQ(results[1].size(), 20000u);  // a lazily made default generator
  EXPECT_NE(results[1], reference);
}

}  // namespace
