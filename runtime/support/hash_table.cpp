// Chained hash table with prime bucket counts and caller-supplied callbacks.
// Invariants: bucketCount is always a value of kBucketSizes; every entry sits
// in chain (hash mod bucketCount) of the hash stored at insertion, so growth
// relinks without calling the hash again; within a chain newer entries come
// before older ones, also across growth, so a lookup finds the most recent
// of several equal keys.
// Lookups pass the key through a probe record on their own stack and never
// write the table; only insertion uses the table's probe record.
#include <cstring>

#include "runtime/support/hash_table.hpp"

#include "runtime/support/alloc.hpp"
#include "runtime/support/support.h"

namespace talvex::support {
namespace {

// Entry i (3 <= i <= 31) is the largest prime below 2^i; entry 31 is also
// the cap on the bucket count.
constexpr mint kBucketSizes[32] = {
    3,         3,         3,         7,         13,        31,        61,
    127,       251,       509,       1021,      2039,      4093,      8191,
    16381,     32749,     65521,     131071,    262139,    524287,    1048573,
    2097143,   4194301,   8388593,   16777213,  33554393,  67108859,  134217689,
    268435399, 536870909, 1073741789, 2147483647};
constexpr mint kBucketCap = kBucketSizes[31];

inline std::uint32_t chainOf(std::uint32_t hash, mint count) noexcept {
  return hash % static_cast<std::uint32_t>(count);
}

HashEntry *lookupHashed(const HashTable *table, const HashProbe *probe,
                        std::uint32_t hash) noexcept {
  for (HashEntry *e = table->buckets[chainOf(hash, table->bucketCount)]; e != nullptr;
       e = e->next) {
    if (e->hash == hash && (table->keysEqual == nullptr || table->keysEqual(e, probe) != 0))
      return e;
  }
  return nullptr;
}

// The adding steps of insertion, for a hash already computed.
HashEntry *insertHashed(HashTable *table, const void *key, std::uint32_t hash) noexcept {
  auto *e = static_cast<HashEntry *>(mem::allocateZeroed(sizeof(HashEntry)));
  if (e == nullptr) return nullptr;
  table->initEntry(e);
  table->probe->key = key;
  e->hash = hash;
  table->storeKey(e, table->probe);
  table->probe->key = nullptr;
  if (key != nullptr && e->key == nullptr) {  // the key store ran out of memory
    table->releaseEntry(e);
    mem::release(e);
    return nullptr;
  }
  HashEntry **head = &table->buckets[chainOf(hash, table->bucketCount)];
  e->next = *head;
  *head = e;
  ++table->entryCount;
  if (table->bucketCount < kBucketCap &&
      static_cast<double>(table->entryCount) > 2.0 * static_cast<double>(table->bucketCount))
    HashTable_grow(table, table->bucketCount, 1);
  return e;
}

// A zeroed array of count chain heads, or null; null also when the byte
// size does not fit a size_t (the capped count on a 32-bit process).
HashEntry **newBuckets(mint count) noexcept {
  const auto n = static_cast<std::size_t>(count);
  if (n > static_cast<std::size_t>(-1) / sizeof(HashEntry *)) return nullptr;
  return static_cast<HashEntry **>(mem::allocateZeroed(n * sizeof(HashEntry *)));
}

}  // namespace

mint hashBucketCount(mint n, mint step) noexcept {
  const mint b = MintBitLength(n) + step;
  if (b <= 2) return 3;
  if (b >= 31) return kBucketCap;
  return kBucketSizes[b];
}

HashTable *HashTable_new(mint requestedSize, HashFn hash, StoreKeyFn storeKey,
                         KeysEqualFn keysEqual, EntryFn initEntry, EntryFn releaseEntry) noexcept {
  const mint count = hashBucketCount(requestedSize, 0);
  auto *table = static_cast<HashTable *>(mem::allocateZeroed(sizeof(HashTable)));
  auto *probe = static_cast<HashProbe *>(mem::allocateZeroed(sizeof(HashProbe)));
  HashEntry **buckets = newBuckets(count);
  if (table == nullptr || probe == nullptr || buckets == nullptr) {
    mem::release(buckets);
    mem::release(probe);
    mem::release(table);
    return nullptr;
  }
  *table = HashTable{.bucketCount = count,
                     .entryCount = 0,
                     .probe = probe,
                     .buckets = buckets,
                     .hash = hash,
                     .storeKey = storeKey,
                     .keysEqual = keysEqual,
                     .initEntry = initEntry,
                     .releaseEntry = releaseEntry,
                     .destroyHook = nullptr};
  return table;
}

HashEntry *HashTable_insert(HashTable *table, const void *key) noexcept {
  if (table == nullptr) return nullptr;
  table->probe->key = key;
  const std::uint32_t hash = table->hash(table->probe);
  return insertHashed(table, key, hash);
}

HashEntry *HashTable_lookup(const HashTable *table, const void *key) noexcept {
  if (table == nullptr) return nullptr;
  const HashProbe probe{key, nullptr};
  return lookupHashed(table, &probe, table->hash(&probe));
}

HashEntry *HashTable_findOrInsert(HashTable *table, const void *key, mint *inserted) noexcept {
  if (inserted != nullptr) *inserted = 0;
  if (table == nullptr) return nullptr;
  const HashProbe probe{key, nullptr};
  const std::uint32_t hash = table->hash(&probe);
  if (HashEntry *found = lookupHashed(table, &probe, hash)) return found;
  HashEntry *e = insertHashed(table, key, hash);
  if (e != nullptr && inserted != nullptr) *inserted = 1;
  return e;
}

void HashTable_clear(HashTable *table, mint destroy) noexcept {
  if (table == nullptr) return;
  if (table->entryCount != 0 || destroy != 0) {
    mint released = 0;
    for (mint i = 0; i < table->bucketCount && released < table->entryCount; ++i) {
      HashEntry *e = table->buckets[i];
      while (e != nullptr) {
        HashEntry *next = e->next;
        table->releaseEntry(e);
        mem::release(e);
        ++released;
        e = next;
      }
      table->buckets[i] = nullptr;
    }
  }
  if (destroy != 0) {
    mem::release(table->buckets);
    mem::release(table->probe);
    if (table->destroyHook != nullptr) table->destroyHook(table);
    mem::release(table);
    return;
  }
  table->entryCount = 0;
}

void HashTable_grow(HashTable *table, mint currentCount, mint step) noexcept {
  if (table == nullptr) return;
  const mint count = hashBucketCount(currentCount, step);
  if (count == table->bucketCount) return;
  HashEntry **buckets = newBuckets(count);
  if (buckets == nullptr) return;  // longer chains, still correct
  for (mint i = 0; i < table->bucketCount; ++i) {
    // Reverse the old chain first: linking the reversed chain at the heads
    // keeps newer-before-older within every new chain, so a lookup still
    // finds the most recent of equal keys after growth. Equal keys share a
    // hash, hence an old chain, so no other order matters.
    HashEntry *reversed = nullptr;
    for (HashEntry *e = table->buckets[i]; e != nullptr;) {
      HashEntry *next = e->next;
      e->next = reversed;
      reversed = e;
      e = next;
    }
    for (HashEntry *e = reversed; e != nullptr;) {
      HashEntry *next = e->next;
      HashEntry **head = &buckets[chainOf(e->hash, count)];
      e->next = *head;
      *head = e;
      e = next;
    }
  }
  mem::release(table->buckets);
  table->buckets = buckets;
  table->bucketCount = count;
}

// ---- string keys ----

std::uint32_t stringKeyHash(const HashProbe *probe) noexcept {
  const auto *s = static_cast<const signed char *>(probe->key);
  if (s == nullptr) return 0;
  // Only the first five bytes count, each a signed 8-bit value; a key of
  // exactly four bytes takes 0 as its fifth. Unsigned arithmetic wraps as
  // the 32-bit definition asks.
  int n = 0;
  while (n < 5 && s[n] != 0) ++n;
  std::uint32_t h = 0;
  for (int i = 0; i < n; ++i)
    h = h * 16u + static_cast<std::uint32_t>(static_cast<std::int32_t>(s[i]));
  if (n == 4) h *= 16u;
  return h;
}

void stringKeyStore(HashEntry *entry, const HashProbe *probe) noexcept {
  const auto *s = static_cast<const char *>(probe->key);
  if (s == nullptr) return;
  const std::size_t n = std::strlen(s) + 1;
  auto *copy = static_cast<char *>(mem::allocate(n));
  if (copy == nullptr) return;  // the entry keeps a null key: insertion fails
  std::memcpy(copy, s, n);
  entry->key = copy;
}

int stringKeysEqual(const HashEntry *entry, const HashProbe *probe) noexcept {
  const auto *a = static_cast<const char *>(entry->key);
  const auto *b = static_cast<const char *>(probe->key);
  if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
  return std::strcmp(a, b) == 0 ? 1 : 0;
}

void stringKeyRelease(HashEntry *entry) noexcept {
  mem::release(entry->key);
  entry->key = nullptr;
}

// ---- integer keys ----

std::uint32_t integerKeyHash(const HashProbe *probe) noexcept {
  const auto *p = static_cast<const mint *>(probe->key);
  const auto v = static_cast<std::uint32_t>(p == nullptr ? 0 : *p);
  std::uint32_t h = 4;
  for (int i = 0; i < 4; ++i) {  // least significant byte first, as stored
    const auto b = static_cast<signed char>(static_cast<unsigned char>(v >> (8 * i)));
    h = (h * 213u) ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(b));
  }
  return h;
}

void integerKeyStore(HashEntry *entry, const HashProbe *probe) noexcept {
  entry->key = const_cast<void *>(probe->key);
}

int integerKeysEqual(const HashEntry *entry, const HashProbe *probe) noexcept {
  const auto *a = static_cast<const mint *>(entry->key);
  const auto *b = static_cast<const mint *>(probe->key);
  if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
  return *a == *b ? 1 : 0;
}

void entryNoOp(HashEntry *) noexcept {}

}  // namespace talvex::support
