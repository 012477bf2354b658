// The chained hash table: bucket-count rule, string and integer key
// callbacks, insertion/lookup/findOrInsert/clear/growth against a simple
// multimap model, and the out-of-memory paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/support/alloc_testing.hpp"
#include "runtime/support/hash_table.hpp"

namespace talvex::support {
namespace {

// Key text "<prefix><n>".
std::string numbered(const char *prefix, unsigned n) {
  // The longest stem used here, "RandomX", has 7 characters and an unsigned number at most 10
  // digits, so with the terminator 18 bytes are enough. A longer prefix would be cut short by
  // snprintf, and different keys could then become equal.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%u", prefix, n);
  return buf;
}

// Trial division up to the square root. The divisor is 64 bits wide because d * d may pass the
// 32-bit range: for n = 2147483647 the loop ends at d = 46341, whose square is 2147488281.
bool isPrime(std::int64_t n) {
  if (n < 2) return false;
  for (std::int64_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

// The caller owns the table and ends it with HashTable_clear(t, 1). The store callback copies each
// key, so stringKeyRelease has to be the release callback or the copies would stay behind.
HashTable *newStringTable(mint size) {
  return HashTable_new(size, stringKeyHash, stringKeyStore, stringKeysEqual, entryNoOp,
                       stringKeyRelease);
}

std::uint32_t hashOf(const char *s) {
  const HashProbe p{s, nullptr};
  return stringKeyHash(&p);
}

// Every entry sits in the chain of its stored hash, and the count agrees.
void expectConsistent(const HashTable *t) {
  // An ASSERT in this helper only leaves the helper, so the calling test still runs on to its own
  // clear. The final count catches entries lost or linked twice when chains are rebuilt, which the
  // bucket check alone would not see.
  mint seen = 0;
  for (mint i = 0; i < t->bucketCount; ++i)
    for (const HashEntry *e = t->buckets[i]; e != nullptr; e = e->next) {
      ASSERT_EQ(e->hash % static_cast<std::uint32_t>(t->bucketCount), static_cast<std::uint32_t>(i));
      ++seen;
    }
  EXPECT_EQ(seen, t->entryCount);
}

TEST(HashBucketCount, PrimesJustBelowPowersOfTwo) {
  // A negative request is not simply raised to the minimum: -3 gives 3, but INT32_MIN below gives
  // the largest count.
  for (mint req : {0, 1, 2, 3, -3}) EXPECT_EQ(hashBucketCount(req, 0), 3) << req;
  // The bit length of the request picks the count: 31 has five bits and gives 31, the largest
  // prime below 32, while 32 has six bits and gives 61, the largest below 64.
  EXPECT_EQ(hashBucketCount(31, 0), 31);
  EXPECT_EQ(hashBucketCount(32, 0), 61);
  EXPECT_EQ(hashBucketCount(2147483647, 0), 2147483647);
  EXPECT_EQ(hashBucketCount(INT32_MIN, 0), 2147483647);
  EXPECT_EQ(hashBucketCount(1 << 29, 1), 2147483647);  // the cap
  // For bit length i in 3..30 the count is the largest prime below 2^i.
  for (int i = 3; i <= 30; ++i) {
    // 2^(i-1) is the smallest request of bit length i. For i = 6 that is 32, the count is 61 and
    // the inner loop below shows that 62 and 63 are not prime.
    const mint count = hashBucketCount(static_cast<mint>(1) << (i - 1), 0);
    const std::int64_t top = std::int64_t{1} << i;
    ASSERT_TRUE(isPrime(count)) << i;
    ASSERT_LT(count, top);
    for (std::int64_t n = count + 1; n < top; ++n) ASSERT_FALSE(isPrime(n)) << n;
    // Growing steps to the next entry.
    EXPECT_EQ(hashBucketCount(count, 1), hashBucketCount(static_cast<mint>(1) << i, 0)) << i;
  }
}

TEST(HashTableNew, FreshTableIsEmpty) {
  // Leak checks compare with the number of blocks live at the start, so blocks held elsewhere do
  // not matter.
  const long before = mem::liveBlocks();
  for (mint req : {0, 1, 2, 3, 31, 32}) {
    HashTable *t = newStringTable(req);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->bucketCount, hashBucketCount(req, 0));
    EXPECT_EQ(t->entryCount, 0);
    EXPECT_EQ(t->destroyHook, nullptr);
    EXPECT_EQ(t->probe->key, nullptr);
    EXPECT_EQ(t->probe->zero, nullptr);
    for (mint i = 0; i < t->bucketCount; ++i) EXPECT_EQ(t->buckets[i], nullptr);
    // A second argument of 1 frees the table itself as well, so t must not be used after this.
    HashTable_clear(t, 1);
  }
  EXPECT_EQ(mem::liveBlocks(), before);
}

struct StringHashCase {
  const char *key;
  std::uint32_t hash;
};
// The rule is h = h * 16 + byte over the leading bytes. "Do" gives 68 * 16 + 111 = 1199 and "Dot"
// goes on to 1199 * 16 + 116 = 19300. Keys of up to three bytes end without a further shift.
constexpr StringHashCase kStringHashes[] = {
    {"", 0},
    {"A", 65},
    {"Do", 68 * 16 + 111},
    {"Dot", 19300},
    {"MinI", 5505680},  // a four-byte key takes 0 as its fifth byte
    {"Total", (((84u * 16 + 111) * 16 + 116) * 16 + 97) * 16 + 108},
    {"\xff", 0xFFFFFFFFu},  // bytes are signed
    {"\x80\x80\x80\x80\x80", static_cast<std::uint32_t>(-128 * 65536 - 128 * 4096 - 128 * 256 -
                                                        128 * 16 - 128)},
};

TEST(StringKeys, HashReadsAtMostFiveSignedBytes) {
  for (const auto &c : kStringHashes) EXPECT_EQ(hashOf(c.key), c.hash) << c.key;
  // Each pair agrees in its first five bytes ("Total", "Rando", "Order"), so the hashes collide
  // and only the equality callback can tell such keys apart.
  EXPECT_EQ(hashOf("Total"), hashOf("TotalAll"));
  EXPECT_EQ(hashOf("RandomInteger"), hashOf("RandomBeta"));
  EXPECT_EQ(hashOf("Ordering"), hashOf("OrderedQ"));
}

TEST(StringKeys, StoreCopiesAndEqualityIsExact) {
  const long before = mem::liveBlocks();
  char key[] = "Sort";
  HashEntry e{};
  const HashProbe p{key, nullptr};
  stringKeyStore(&e, &p);
  ASSERT_NE(e.key, nullptr);
  EXPECT_NE(e.key, static_cast<void *>(key));
  // The key copy has to start on a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e.key) % 16, 0u);
  key[0] = 's';  // the copy does not follow the caller's buffer
  EXPECT_STREQ(static_cast<const char *>(e.key), "Sort");
  // "Sorts" would expose a comparison that stops at the stored key's end, and "sort" one that
  // ignores case.
  const HashProbe same{"Sort", nullptr}, longer{"Sorts", nullptr}, lower{"sort", nullptr};
  EXPECT_EQ(stringKeysEqual(&e, &same), 1);
  EXPECT_EQ(stringKeysEqual(&e, &longer), 0);
  EXPECT_EQ(stringKeysEqual(&e, &lower), 0);
  stringKeyRelease(&e);
  EXPECT_EQ(mem::liveBlocks(), before);
}

// h = 4, then for each byte in memory order: h = h * 213 xor (signed byte).
std::uint32_t referenceIntegerHash(mint v) {
  unsigned char bytes[4];
  std::memcpy(bytes, &v, 4);
  std::uint32_t h = 4;
  // The step sign-extends the byte, so a byte of 0x80 or more flips the upper 24 bits of h too:
  // 0xFF is xored in as 0xFFFFFFFF. A zero byte leaves just the multiplication.
  for (unsigned char b : bytes)
    h = (h * 213u) ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(b)));
  return h;
}

TEST(IntegerKeys, HashEqualityAndStore) {
  mint zero = 0;
  const HashProbe pz{&zero, nullptr};
  EXPECT_EQ(integerKeyHash(&pz), 3938417348u);  // 4 * 213^4 mod 2^32
  // 127 and 128 lie on either side of a byte's sign change, 255 and 256 move the set bits from the
  // first byte to the next, and -129 mixes a 0x7F byte with 0xFF bytes.
  for (mint v : {1, -1, 127, 128, 255, 256, -129, 65536, 2147483647, INT32_MIN, 123456789}) {
    const HashProbe p{&v, nullptr};
    EXPECT_EQ(integerKeyHash(&p), referenceIntegerHash(v)) << v;
  }
  // a and b are equal values at different addresses, so the equality check below passes only if it
  // compares what the keys point to.
  mint a = 17, b = 17, c = 18;
  HashEntry e{};
  const HashProbe pa{&a, nullptr}, pb{&b, nullptr}, pc{&c, nullptr};
  integerKeyStore(&e, &pa);
  EXPECT_EQ(e.key, &a);  // kept, not copied
  EXPECT_EQ(integerKeysEqual(&e, &pb), 1);
  EXPECT_EQ(integerKeysEqual(&e, &pc), 0);
}

TEST(HashTable, GrowsPastTwoEntriesPerBucket) {
  HashTable *t = newStringTable(0);
  ASSERT_NE(t, nullptr);
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) keys.push_back(numbered("k", i));
  mint expectedBuckets = 3;
  for (int i = 0; i < 200; ++i) {
    ASSERT_NE(HashTable_insert(t, keys[i].c_str()), nullptr);
    // Growth follows the insertion that takes the count above twice the buckets. Six entries fit
    // in 3 buckets and the seventh brings 7; later steps come at entries 15, 27, 63 and 123, and
    // 200 entries stay within 2 * 127.
    if (i + 1 > 2 * expectedBuckets) expectedBuckets = hashBucketCount(expectedBuckets, 1);
    ASSERT_EQ(t->bucketCount, expectedBuckets) << "after " << i + 1 << " entries";
  }
  EXPECT_EQ(t->bucketCount, 127);  // 3 -> 7 -> 13 -> 31 -> 61 -> 127
  expectConsistent(t);
  for (const auto &k : keys) {
    const HashEntry *e = HashTable_lookup(t, k.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(static_cast<const char *>(e->key), k.c_str());
  }
  HashTable_clear(t, 1);
}

TEST(HashTable, EqualKeysKeepBothAndTheNewestIsFoundAlsoAfterGrowth) {
  HashTable *t = newStringTable(0);
  ASSERT_NE(t, nullptr);
  int first = 1, second = 2;
  // Insertion takes only the key; the value is set through the returned entry.
  HashTable_insert(t, "Sort")->value = &first;
  HashTable_insert(t, "Sort")->value = &second;
  EXPECT_EQ(t->entryCount, 2);
  EXPECT_EQ(HashTable_lookup(t, "Sort")->value, &second);
  // Enough other keys to grow twice; the newer "Sort" must still win.
  for (int i = 0; i < 30; ++i) HashTable_insert(t, numbered("x", i).c_str());
  // The 32 entries take the table through 7, 13 and 31 buckets. Moving entries by pushing each to
  // the front of its new chain would reverse equal keys at each of these three steps and leave the
  // older "Sort" in front.
  ASSERT_GT(t->bucketCount, 7);
  EXPECT_EQ(HashTable_lookup(t, "Sort")->value, &second);
  HashTable_clear(t, 1);
}

TEST(HashTable, NullKeysEqualMeansEqualHashesMatch) {
  HashTable *t = HashTable_new(3, stringKeyHash, stringKeyStore, nullptr, entryNoOp,
                               stringKeyRelease);
  ASSERT_NE(t, nullptr);
  HashEntry *e = HashTable_insert(t, "Total");
  EXPECT_EQ(HashTable_lookup(t, "TotalAll"), e);  // same hash
  EXPECT_EQ(HashTable_lookup(t, "Sort"), nullptr);
  HashTable_clear(t, 1);
}

TEST(HashTable, FindOrInsertReportsWhetherItAdded) {
  // Integer entries hold the caller's pointer, so there is nothing to release and entryNoOp
  // serves. The keys array must therefore outlive the table's use of it.
  HashTable *t = HashTable_new(5, integerKeyHash, integerKeyStore, integerKeysEqual, entryNoOp,
                               entryNoOp);
  ASSERT_NE(t, nullptr);
  mint keys[] = {7, 7, 8, -7};
  // Starting from -1 shows that the call really writes the flag, both for 1 and for 0.
  mint inserted = -1;
  HashEntry *a = HashTable_findOrInsert(t, &keys[0], &inserted);
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(HashTable_findOrInsert(t, &keys[1], &inserted), a);
  EXPECT_EQ(inserted, 0);
  // The flag pointer may be null when the caller does not need the answer.
  EXPECT_NE(HashTable_findOrInsert(t, &keys[2], nullptr), a);
  HashTable_findOrInsert(t, &keys[3], &inserted);
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(t->entryCount, 3);
  // The table's shared probe must not keep pointing at the caller's key once the call is over.
  EXPECT_EQ(t->probe->key, nullptr);
  HashTable_clear(t, 1);
}

// The callbacks receive only the entry or the table, so their counts live in globals, which the
// test resets before each clear it measures.
int gReleased = 0;
void countingRelease(HashEntry *e) noexcept {
  ++gReleased;
  // The real release still has to run, or the key copies would fail the block count at the end of
  // the test.
  stringKeyRelease(e);
}
int gDestroyed = 0;
void countingDestroy(HashTable *) noexcept { ++gDestroyed; }

TEST(HashTable, ClearKeepsAUsableTableAndDestroyFreesAll) {
  const long before = mem::liveBlocks();
  HashTable *t = HashTable_new(20, stringKeyHash, stringKeyStore, stringKeysEqual, entryNoOp,
                               countingRelease);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 50; ++i) HashTable_insert(t, numbered("c", i).c_str());
  // A request for 20 gives 31 buckets, and 50 entries stay within the limit of 62, so the table
  // has not grown.
  const mint buckets = t->bucketCount;
  gReleased = 0;
  HashTable_clear(t, 0);
  EXPECT_EQ(gReleased, 50);
  EXPECT_EQ(t->entryCount, 0);
  EXPECT_EQ(t->bucketCount, buckets);
  for (mint i = 0; i < t->bucketCount; ++i) EXPECT_EQ(t->buckets[i], nullptr);
  EXPECT_EQ(HashTable_lookup(t, "c1"), nullptr);
  ASSERT_NE(HashTable_insert(t, "again"), nullptr);
  EXPECT_NE(HashTable_lookup(t, "again"), nullptr);
  // Set only now, so the count of 1 below belongs to the clear that destroys the table. That clear
  // also releases a single entry, "again".
  t->destroyHook = countingDestroy;
  gReleased = 0;
  gDestroyed = 0;
  HashTable_clear(t, 1);
  EXPECT_EQ(gReleased, 1);
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(mem::liveBlocks(), before);
}

// Random inserts, findOrInserts, lookups and clears on keys that often
// share a hash (long common prefixes), checked step by step against a list
// of (key, id) pairs where the newest equal key wins.
TEST(HashTable, AgreesWithAMultimapModel) {
  const long before = mem::liveBlocks();
  std::mt19937 rng(20261222);
  HashTable *t = newStringTable(1);
  ASSERT_NE(t, nullptr);
  std::vector<std::pair<std::string, int>> model;
  // The addresses of these elements serve as entry values, and their contents do not matter. The
  // vector is sized up front and never resized, so the addresses stay valid.
  std::vector<int> ids(4000);
  // "Random" and "RandomX" together give 80 different keys that all hash as "Rando", and "Total"
  // gives 40 more that share another hash.
  auto randomKey = [&] {
    static const char *stems[] = {"Rand", "Random", "RandomX", "Tot", "Total", "a", ""};
    const char *stem = stems[rng() % 7];
    return numbered(stem, rng() % 40);
  };
  auto modelFind = [&](const std::string &k) -> const int * {
    // Searching from the back finds the newest of equal keys first, as the table must.
    for (auto it = model.rbegin(); it != model.rend(); ++it)
      if (it->first == k) return &ids[static_cast<std::size_t>(it->second)];
    return nullptr;
  };
  for (int step = 0; step < 4000; ++step) {
    const std::string k = randomKey();
    const unsigned op = rng() % 100;
    if (op < 40) {
      HashEntry *e = HashTable_insert(t, k.c_str());
      ASSERT_NE(e, nullptr);
      e->value = &ids[static_cast<std::size_t>(step)];
      model.emplace_back(k, step);
    } else if (op < 60) {
      mint inserted = -1;
      HashEntry *e = HashTable_findOrInsert(t, k.c_str(), &inserted);
      ASSERT_NE(e, nullptr);
      // The model is asked before it is changed; after the emplace_back below, the key would look
      // present already.
      const int *expected = modelFind(k);
      ASSERT_EQ(inserted, expected == nullptr ? 1 : 0);
      if (expected == nullptr) {
        e->value = &ids[static_cast<std::size_t>(step)];
        model.emplace_back(k, step);
      } else {
        ASSERT_EQ(e->value, expected);
      }
    } else if (op < 99) {
      const HashEntry *e = HashTable_lookup(t, k.c_str());
      const int *expected = modelFind(k);
      ASSERT_EQ(e == nullptr ? nullptr : e->value, expected) << k;
    } else {
      // Clearing keeps the bucket count, so later steps also run on a table much larger than its
      // contents.
      HashTable_clear(t, 0);
      model.clear();
    }
    ASSERT_EQ(t->entryCount, static_cast<mint>(model.size()));
    // At the largest count there is nothing to grow to, so the limit of two per bucket no longer
    // applies. The product is taken in double because doubling a large count would overflow a
    // mint.
    ASSERT_TRUE(t->bucketCount == 2147483647 ||
                static_cast<double>(t->entryCount) <= 2.0 * t->bucketCount);
  }
  expectConsistent(t);
  HashTable_clear(t, 1);
  EXPECT_EQ(mem::liveBlocks(), before);
}

// ---- out of memory ----

TEST(HashTableMemory, NewFailsCleanlyAtEveryAllocation) {
  const long before = mem::liveBlocks();
  int k = 0;
  // k allocations succeed and the next one fails, so each round breaks creation one step later. At
  // k = 3 nothing is left to fail and the loop ends.
  for (;; ++k) {
    mem::FailAllocationAfter fault(k);
    HashTable *t = newStringTable(31);
    if (t != nullptr) {
      HashTable_clear(t, 1);
      break;
    }
    ASSERT_EQ(mem::liveBlocks(), before);
  }
  EXPECT_EQ(k, 3);  // table, probe record, bucket array
  EXPECT_EQ(mem::liveBlocks(), before);
}

TEST(HashTableMemory, FailedInsertLeavesTheTableUnchanged) {
  const long before = mem::liveBlocks();
  HashTable *t = newStringTable(0);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(HashTable_insert(t, "kept"), nullptr);
  for (int k : {0, 1}) {  // the entry, then the key copy
    {
      mem::FailAllocationAfter fault(k);
      EXPECT_EQ(HashTable_insert(t, "lost"), nullptr) << k;
    }
    // A new fault starts counting afresh, so findOrInsert fails at the same allocation as the
    // plain insertion did.
    mem::FailAllocationAfter fault(k);
    mint inserted = -1;
    EXPECT_EQ(HashTable_findOrInsert(t, "lost", &inserted), nullptr) << k;
    // The flag is 0 both for a key already present and for a failure, so only the null result
    // tells them apart.
    EXPECT_EQ(inserted, 0);
  }
  EXPECT_EQ(t->entryCount, 1);
  EXPECT_EQ(HashTable_lookup(t, "lost"), nullptr);
  EXPECT_NE(HashTable_lookup(t, "kept"), nullptr);
  expectConsistent(t);
  HashTable_clear(t, 1);
  EXPECT_EQ(mem::liveBlocks(), before);
}

TEST(HashTableMemory, FailedGrowthKeepsTheOldBucketsAndRetriesLater) {
  const long before = mem::liveBlocks();
  HashTable *t = newStringTable(0);
  ASSERT_NE(t, nullptr);
  // Six entries are the most that 3 buckets take without growing, so the next insertion is the
  // first to need a new array.
  for (int i = 0; i < 6; ++i) HashTable_insert(t, numbered("g", i).c_str());
  {
    mem::FailAllocationAfter fault(2);  // entry, key copy, then the new bucket array
    // The entry is already in place when growth fails, so the insertion still succeeds and the
    // table just runs with longer chains.
    ASSERT_NE(HashTable_insert(t, "g6"), nullptr);
  }
  EXPECT_EQ(t->bucketCount, 3);
  EXPECT_EQ(t->entryCount, 7);
  expectConsistent(t);
  // Eight entries are still above the limit of 6, so this insertion tries to grow again, and now
  // succeeds.
  ASSERT_NE(HashTable_insert(t, "g7"), nullptr);
  EXPECT_EQ(t->bucketCount, 7);
  expectConsistent(t);
  for (int i = 0; i < 8; ++i) EXPECT_NE(HashTable_lookup(t, numbered("g", i).c_str()), nullptr);
  HashTable_clear(t, 1);
  EXPECT_EQ(mem::liveBlocks(), before);
}

}  // namespace
}  // namespace talvex::support
