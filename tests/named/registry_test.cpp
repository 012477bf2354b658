// The named-function registry after start-up: the 78 names in their order
// with their attribute words, lookups of colliding, unknown and null names,
// lookups from two threads, the runtime lock, and registration under
// allocation failure.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/named/named_internal.hpp"
#include "runtime/named/named_startup.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/support/sync.hpp"
#include "tests/support/harness.hpp"

namespace talvex::named {
namespace {

using namespace talvex::support;

// Checks the live registry against a hand-written list of 78 names and attribute words, and builds
// separate tables to watch growth and allocation failure. Lookups go either through namedFunction,
// which answers a handler, or through recordOf, which reads the hash table directly and exposes
// the record behind a name. Tests that call registry() share one table, so they only read it; the
// growth and memory tests make and release their own. The list's order matters, because positions
// are compared through registeredName.
struct Expected {
  const char *name;
  // Compared as a whole word with the record's field, so one bit gained or lost fails the test.
  mint attributes;
};
// Registration order with attribute words, written out independently of the
// runtime's table.
constexpr Expected kNames[] = {
    {"Dimensions", 0},      {"Sort", 0},
    {"Ordering", 0},        {"IntegerDigits", 0},
    {"Median", 0},          {"Take", 0},
    {"Drop", 0},            {"MinI", 0},
    {"MinIT", 0},           {"MinIG", 0},
    {"MinR", 0},            {"MinRT", 0},
    {"MinRG", 0},           {"MaxI", 0},
    {"MaxIT", 0},           {"MaxIG", 0},
    {"MaxR", 0},            {"MaxRT", 0},
    {"MaxRG", 0},           {"DotVV", 0},
    {"Dot", 0},             {"OuterList", 0},
    {"OuterTimes", 0},      {"OuterPlus", 0},
    {"Insert", 0},          {"Delete", 0},
    {"Reverse", 0},         {"Join", 0},
    {"Union", 0},           {"Complement", 0},
    {"Intersection", 0},    {"RotateLeft", 0},
    {"RotateRight", 0},     {"IteratorCountI", 0},
    {"IteratorCountR", 0},  {"Flatten", 0},
    {"Position", 0},        {"Count", 0},
    {"MemberQ", 0},         {"FreeQ", 0},
    {"OrderedQ", 0},        {"Partition", 0},
    {"Transpose", 0},       {"ConjugateTranspose", 0},
    {"PadLeft", 0},         {"PadRight", 0},
    {"Total", 0},           {"TotalAll", 0},
    {"Accumulate", 0},      {"Norm", 0},
    {"Differences", 0},     {"Ratios", 0},
    {"SmallDet", 0},        {"RandomInteger", 2},
    {"RandomIntegers", 2},  {"RandomReal", 2},
    {"RandomReals", 2},     {"RandomComplex", 2},
    {"RandomComplexes", 2}, {"RandomChoice", 2},
    {"RandomChoiceWeights", 2}, {"RandomSample", 2},
    {"RandomSampleWeights", 2}, {"SeedRandom", 5},
    {"BlockRandomBegin", 5}, {"BlockRandomEnd", 5},
    {"RandomNormal", 2},    {"RandomBeta", 2},
    {"Random", 1},          {"Tally", 0},
    {"Bag", 0},             {"StuffBagScalar", 0},
    {"StuffBag", 0},        {"BagPart", 0},
    {"CompareTensor", 0},   {"CoerceTensor", 0},
    {"CopyTensor", 0},      {"Cross", 0},
};
// The loops below use the literal 78 as their bound; this keeps them from skipping an added row or
// reading past the end after a removed one.
static_assert(sizeof kNames / sizeof kNames[0] == 78);

class Registry : public ::testing::Test {};

// Answers null for an absent name. The key check uses EXPECT because an ASSERT macro cannot be
// used in a function that returns a value.
const NamedFunctionRecord *recordOf(const HashTable *t, const char *name) {
  const HashEntry *e = HashTable_lookup(t, name);
  if (e == nullptr) return nullptr;
  EXPECT_STREQ(static_cast<const char *>(e->key), name);  // the entry of this very name
  return static_cast<const NamedFunctionRecord *>(e->value);
}

TEST_F(Registry, HoldsTheNamesInOrderWithTheirAttributes) {
  const HashTable *t = registry();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->entryCount, 78);
  // 78 names are past the 62 that 31 buckets take, so the table has grown once, to 61.
  EXPECT_EQ(t->bucketCount, 61);
  for (mint i = 0; i < 78; ++i) {
    // Stops at the first name out of place, since every later position would then be off as well.
    ASSERT_STREQ(registeredName(i), kNames[i].name) << i;
    const NamedFunctionRecord *r = recordOf(t, kNames[i].name);
    ASSERT_NE(r, nullptr) << kNames[i].name;
    EXPECT_EQ(r->attributes, kNames[i].attributes) << kNames[i].name;
    EXPECT_NE(r->handler, nullptr);
    EXPECT_EQ(namedFunction(kNames[i].name), r->handler);
  }
  // Valid positions run from 0 to 77, so 78 is the first one past the end; both sides of the range
  // answer null.
  EXPECT_EQ(registeredName(78), nullptr);
  EXPECT_EQ(registeredName(-1), nullptr);
}

TEST_F(Registry, GrowsWhenTheSixtyThirdNameArrives) {
  // Starts from 31 buckets and inserts bare keys without records, so only the growth rule is
  // exercised and the live registry stays as it is.
  HashTable *t = HashTable_new(31, stringKeyHash, stringKeyStore, stringKeysEqual, entryNoOp,
                               stringKeyRelease);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 78; ++i) {
    HashTable_insert(t, kNames[i].name);
    // 31 buckets hold up to 62 entries, two per bucket on average. At i = 61 the 62nd name leaves
    // 31 buckets; at i = 62 the 63rd makes it 61.
    EXPECT_EQ(t->bucketCount, i + 1 < 63 ? 31 : 61) << kNames[i].name;
  }
  HashTable_clear(t, 1);
}

TEST_F(Registry, NamesSharingAHashFindTheirOwnEntries) {
  // The last group has exactly 13 names and fills its row; shorter rows are padded with null
  // pointers, which end the inner loop.
  const char *groups[][13] = {
      {"Total", "TotalAll"},
      {"OuterList", "OuterTimes", "OuterPlus"},
      {"Ordering", "OrderedQ"},
      {"RotateLeft", "RotateRight"},
      {"IteratorCountI", "IteratorCountR"},
      {"BlockRandomBegin", "BlockRandomEnd"},
      {"StuffBagScalar", "StuffBag"},
      {"RandomInteger", "RandomIntegers", "RandomReal", "RandomReals", "RandomComplex",
       "RandomComplexes", "RandomChoice", "RandomChoiceWeights", "RandomSample",
       "RandomSampleWeights", "RandomNormal", "RandomBeta", "Random"},
  };
  const HashTable *t = registry();
  for (const auto &group : groups) {
    const HashProbe first{group[0], nullptr};
    for (const char *name : group) {
      if (name == nullptr) break;
      const HashProbe p{name, nullptr};
      // Compares the full hash values, not bucket numbers, so the names of a group land in one
      // chain whatever the bucket count. Only the key comparison can then tell them apart.
      EXPECT_EQ(stringKeyHash(&p), stringKeyHash(&first)) << name;
      EXPECT_NE(recordOf(t, name), nullptr) << name;
    }
  }
  // The handlers that exist today are told apart by the lookup.
  EXPECT_EQ(namedFunction("CompareTensor"), &handleCompareTensor);
  EXPECT_NE(namedFunction("CoerceTensor"), namedFunction("CompareTensor"));
}

TEST_F(Registry, ServiceTableSlotReachesTheRegistry) {
  TalvexLibraryData *ld = TalvexLibraryData_new(1);
  ASSERT_NE(ld, nullptr);
  ASSERT_NE(ld->services, nullptr);
  // The pointer in the service table must give the same answers as the direct call: a built
  // handler, an ordinary name, and the stub for a name that differs only in case.
  EXPECT_EQ(ld->services->namedFunction("CompareTensor"), &handleCompareTensor);
  EXPECT_EQ(ld->services->namedFunction("Sort"), namedFunction("Sort"));
  EXPECT_EQ(ld->services->namedFunction("sort"), &NamedFunction_notFound);
  TalvexLibraryData_free(ld);
}

TEST_F(Registry, UnknownAndNullNamesAnswerTheStub) {
  // Near misses: wrong case, empty, a trailing blank, one letter too many, and "TotalAl", which
  // lies between the registered "Total" and "TotalAll". A comparison by prefix would accept some
  // of them.
  for (const char *name : {"sort", "", "Sort ", "Sorts", "TotalAl", "Randomx", "CompareTensors"})
    EXPECT_EQ(namedFunction(name), &NamedFunction_notFound) << name;
  EXPECT_EQ(namedFunction(nullptr), &NamedFunction_notFound);
  mint out = 77;
  // The stub can be called like a handler. It is given a count of 3 with a null argument array, so
  // it must answer 12 without reading arguments, and 77 must survive in the result.
  EXPECT_EQ(namedFunction("sort")(nullptr, 3, nullptr, &out), 12);
  EXPECT_EQ(out, 77);
}

// Holds for the placeholder rows and for the built handlers alike: each of
// these needs at least one argument ("Random" is left out: it answers 14
// whatever it is given).
TEST_F(Registry, MissingArgumentsAnswerTwelveWithoutTouchingTheResult) {
  mint out = 77;
  for (const char *name : {"Sort", "Dimensions", "CoerceTensor", "Cross"}) {
    // The argument array is null, so a handler has to check the count before it reads the first
    // argument.
    EXPECT_EQ(namedFunction(name)(nullptr, 0, nullptr, &out), 12) << name;
    EXPECT_EQ(out, 77);
  }
}

TEST_F(Registry, LookupsFromTwoThreadsAgreeAndLeaveTheTableUntouched) {
  const HashTable *t = registry();
  NamedFunctionHandler expected[78];
  // Recorded on one thread before the others start, so the threads are measured against
  // undisturbed answers.
  for (int i = 0; i < 78; ++i) expected[i] = namedFunction(kNames[i].name);
  std::atomic<int> mismatches{0};
  auto work = [&](int offset) {
    for (int round = 0; round < 2000; ++round)
      for (int i = 0; i < 78; ++i) {
        // The second thread starts 39 names ahead, half the list, so the two are usually looking
        // up different names at the same moment.
        const int k = (i + offset) % 78;
        if (namedFunction(kNames[k].name) != expected[k]) ++mismatches;
        if (namedFunction("NoSuchName") != &NamedFunction_notFound) ++mismatches;
      }
  };
  std::thread a(work, 0), b(work, 39);
  a.join();
  b.join();
  EXPECT_EQ(mismatches.load(), 0);
  // The table carries a probe that all its users share. A lookup that put its key there could be
  // misled by another thread, so the key must still be null afterwards.
  EXPECT_EQ(t->probe->key, nullptr);
  EXPECT_EQ(t->entryCount, 78);
}

TEST_F(Registry, RuntimeLockExistsAndStartUpDoesNotRebuild) {
  sys::Mutex *lock = sys::runtimeLock();
  ASSERT_NE(lock, nullptr);
  const HashTable *t = registry();
  const long before = mem::liveBlocks();
  // Phase 1 comes twice, and each phase must answer 0 even though start-up has already run.
  for (mint phase : {1, 2, 3, 4, 1}) EXPECT_EQ(named::namedFunctionsInitialize(phase), 0);
  EXPECT_EQ(registry(), t);
  EXPECT_EQ(sys::runtimeLock(), lock);
  // Same table, same lock and an unchanged block count together show that nothing was rebuilt or
  // allocated and kept.
  EXPECT_EQ(mem::liveBlocks(), before);
  // Usable from another thread.
  std::atomic<int> counter{0};
  auto work = [&] {
    for (int i = 0; i < 1000; ++i) {
      sys::MutexLock hold(sys::runtimeLock());
      // Load and store are separate steps on purpose: without the lock two threads could read the
      // same value and lose an increment. The atomic type only keeps the test itself free of a
      // data race.
      counter.store(counter.load() + 1);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter.load(), 2000);
}

// Fails the allocation after k successful ones, for k = 0, 1, 2 and so on, until a build meets no
// failure. Each round must leave the block count where it began.
TEST(RegistryMemory, EveryFailedAllocationLosesOnlyNamesAndNothingLeaks) {
  const long before = mem::liveBlocks();
  int k = 0;
  for (;; ++k) {
    HashTable *t = nullptr;
    mint rc;
    int failed;
    {
      mem::FailAllocationAfter fault(k);
      rc = buildRegistryTable(&t);
      // Read while the fault object still exists; the checks and the release below run after its
      // scope has ended.
      failed = mem::failedAllocations();
    }
    if (failed == 0) {  // the countdown ran past the last allocation
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(t->entryCount, 78);
      freeRegistryTable(t);
      break;
    }
    if (rc == 0) {
      // Only the growth failed: the next insertion grew the table instead.
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->entryCount, 78) << k;
      EXPECT_EQ(t->bucketCount, 61) << k;
    } else {
      ASSERT_EQ(rc, 5);
      // With code 5 the table may be null, when the table itself could not be made; otherwise it
      // is kept with the remaining names.
      if (t != nullptr) {
        EXPECT_EQ(t->entryCount, 77) << k;  // exactly one name lost
      }
    }
    if (t != nullptr) {
      // Walks every chain, because a name whose record could not be allocated must not stay behind
      // as an entry with a null value.
      for (mint i = 0; i < t->bucketCount; ++i)
        for (const HashEntry *e = t->buckets[i]; e != nullptr; e = e->next)
          ASSERT_NE(e->value, nullptr);
      freeRegistryTable(t);
    }
    ASSERT_EQ(mem::liveBlocks(), before) << k;
  }
  // table, probe, buckets; per name a record, an entry and a key copy; one growth
  EXPECT_EQ(k, 3 + 3 * 78 + 1);
}

}  // namespace
}  // namespace talvex::named
