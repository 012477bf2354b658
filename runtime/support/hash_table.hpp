// For every runtime folder: the generic chained hash table, prime bucket
// counts, with caller-supplied callbacks, and its string-key and integer-key
// callback sets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/support/support.h"

namespace talvex::support {

// One chain link. Key and value are null when the entry is created; the
// value belongs to whoever inserted the entry.
struct HashEntry {
  void *key;
  void *value;
  HashEntry *next;
  std::uint32_t hash;  // computed once at insertion; growth relinks by it
};

// Two words: the key being inserted and a word that is always 0. Callbacks
// receive the key through it; lookups use one on their own stack, so they
// never write the table.
struct HashProbe {
  const void *key;
  void *zero;
};

struct HashTable;
using HashFn = std::uint32_t (*)(const HashProbe *probe) noexcept;
// Must leave entry->key non-null for a non-null probe key, or insertion
// counts it as out of memory and drops the entry.
using StoreKeyFn = void (*)(HashEntry *entry, const HashProbe *probe) noexcept;
using KeysEqualFn = int (*)(const HashEntry *entry, const HashProbe *probe) noexcept;
using EntryFn = void (*)(HashEntry *entry) noexcept;
using DestroyHookFn = void (*)(HashTable *table) noexcept;

struct HashTable {
  mint bucketCount;  // always a value of the bucket-size table
  mint entryCount;
  HashProbe *probe;
  HashEntry **buckets;  // bucketCount chain heads, null for an empty chain
  HashFn hash;
  StoreKeyFn storeKey;
  KeysEqualFn keysEqual;  // may be null: equal stored hashes then mean equal keys
  EntryFn initEntry;
  EntryFn releaseEntry;
  DestroyHookFn destroyHook;  // null at creation
};

// Field order is fixed: two int32 counts, then pointer-sized slots.
static_assert(offsetof(HashTable, probe) == 2 * sizeof(mint));
static_assert(offsetof(HashTable, buckets) == offsetof(HashTable, probe) + 1 * sizeof(void *));
static_assert(offsetof(HashTable, hash) == offsetof(HashTable, probe) + 2 * sizeof(void *));
static_assert(offsetof(HashTable, storeKey) == offsetof(HashTable, probe) + 3 * sizeof(void *));
static_assert(offsetof(HashTable, keysEqual) == offsetof(HashTable, probe) + 4 * sizeof(void *));
static_assert(offsetof(HashTable, initEntry) == offsetof(HashTable, probe) + 5 * sizeof(void *));
static_assert(offsetof(HashTable, releaseEntry) ==
              offsetof(HashTable, probe) + 6 * sizeof(void *));
static_assert(offsetof(HashTable, destroyHook) ==
              offsetof(HashTable, probe) + 7 * sizeof(void *));
static_assert(offsetof(HashEntry, hash) == 3 * sizeof(void *));
static_assert(sizeof(HashProbe) == 2 * sizeof(void *));

// Bucket count chosen for n: the largest prime below 2^(bitlength(|n|) + step),
// 3 at least, 2147483647 at most.
mint hashBucketCount(mint n, mint step) noexcept;

// Null when memory runs out (nothing is left allocated then).
[[nodiscard]] HashTable *HashTable_new(mint requestedSize, HashFn hash, StoreKeyFn storeKey,
                                       KeysEqualFn keysEqual, EntryFn initEntry,
                                       EntryFn releaseEntry) noexcept;
// Always adds an entry, also when an equal key is present; the caller then
// sets its value. Null when memory runs out: the table is then unchanged.
HashEntry *HashTable_insert(HashTable *table, const void *key) noexcept;
// The most recently inserted entry with an equal key, or null. Does not
// write the table, so several threads may look up in a table nobody changes.
HashEntry *HashTable_lookup(const HashTable *table, const void *key) noexcept;
// The existing entry for the key, or a new one as HashTable_insert adds it;
// *inserted (when not null) receives 1 for a new entry, else 0. Null when
// memory runs out (then *inserted is 0).
HashEntry *HashTable_findOrInsert(HashTable *table, const void *key, mint *inserted) noexcept;
// Releases every entry; a nonzero destroy also frees the table.
void HashTable_clear(HashTable *table, mint destroy) noexcept;
// Relinks every entry into a bucket array sized for currentCount and step.
// When that array cannot be allocated the table keeps its old one.
void HashTable_grow(HashTable *table, mint currentCount, mint step) noexcept;

// String keys (the registry's): the key is a zero-terminated byte string,
// copied into the entry.
std::uint32_t stringKeyHash(const HashProbe *probe) noexcept;
void stringKeyStore(HashEntry *entry, const HashProbe *probe) noexcept;
int stringKeysEqual(const HashEntry *entry, const HashProbe *probe) noexcept;
void stringKeyRelease(HashEntry *entry) noexcept;

// Integer keys (sets of drawn indices): the key is a pointer to a mint that
// the caller keeps alive as long as the entry; it is not copied.
std::uint32_t integerKeyHash(const HashProbe *probe) noexcept;
void integerKeyStore(HashEntry *entry, const HashProbe *probe) noexcept;
int integerKeysEqual(const HashEntry *entry, const HashProbe *probe) noexcept;

// Does nothing: the init and release callback of keys without storage.
void entryNoOp(HashEntry *entry) noexcept;

}  // namespace talvex::support
