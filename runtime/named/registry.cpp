// The named-function registry: one process-wide string-keyed hash table from
// operation name to a NamedFunctionRecord, built once in start-up phase 1
// and only read afterwards (without a lock: lookups do not write the table).
#include "runtime/named/named.h"
#include "runtime/named/named_handlers.hpp"
#include "runtime/named/named_internal.hpp"
#include "runtime/support/alloc.hpp"

namespace talvex::named {
namespace {

HashTable *gRegistry = nullptr;

struct Registration {
  const char *name;
  NamedFunctionHandler handler;
  mint attributes;
};

// Attribute words: nothing in the runtime reads them; they travel with the
// record for the host.
constexpr mint kPlain = 0;
constexpr mint kRandomSampling = 2;
constexpr mint kRandomState = 5;
constexpr mint kRandomLegacy = 1;

// In the order of the list, which is part of the interface.
constexpr Registration kRegistrations[] = {
#define TALVEX_NAMED_OPERATION(name, attributes, space) \
  {#name, talvex::space::handle##name, attributes},
#include "runtime/named/named_operations.inc"
#undef TALVEX_NAMED_OPERATION
};
static_assert(sizeof kRegistrations / sizeof kRegistrations[0] == kRegisteredNameCount);

constexpr mint kRegistryRequestedSize = 31;

}  // namespace

const HashTable *registry() noexcept { return gRegistry; }

const char *registeredName(mint index) noexcept {
  return index >= 0 && index < kRegisteredNameCount ? kRegistrations[index].name : nullptr;
}

mint buildRegistryTable(HashTable **out) noexcept {
  *out = nullptr;
  HashTable *table = HashTable_new(kRegistryRequestedSize, support::stringKeyHash,
                                   support::stringKeyStore, support::stringKeysEqual,
                                   support::entryNoOp, support::stringKeyRelease);
  if (table == nullptr) return TALVEX_ERR_MEMORY;
  mint rc = TALVEX_OK;
  for (const Registration &r : kRegistrations) {
    // The record first, so an entry never exists without its value; a name
    // that cannot be registered answers as unknown.
    auto *record =
        static_cast<NamedFunctionRecord *>(mem::allocate(sizeof(NamedFunctionRecord)));
    HashEntry *entry = record == nullptr ? nullptr : HashTable_insert(table, r.name);
    if (entry == nullptr) {
      mem::release(record);
      rc = TALVEX_ERR_MEMORY;
      continue;
    }
    *record = NamedFunctionRecord{r.handler, r.attributes};
    entry->value = record;
  }
  *out = table;
  return rc;
}

void freeRegistryTable(HashTable *table) noexcept {
  if (table == nullptr) return;
  for (mint i = 0; i < table->bucketCount; ++i)
    for (HashEntry *e = table->buckets[i]; e != nullptr; e = e->next) mem::release(e->value);
  HashTable_clear(table, 1);
}

mint buildRegistry() noexcept {
  // A second phase 1 keeps what exists: the old registry would leak.
  if (gRegistry != nullptr) return TALVEX_OK;
  return buildRegistryTable(&gRegistry);
}

}  // namespace talvex::named

using namespace talvex::named;

extern "C" mint NamedFunction_notFound(TalvexLibraryData *, mint, void **, void *) noexcept {
  return TALVEX_NAMED_ERR_ARGUMENTS;
}

extern "C" NamedFunctionHandler namedFunction(const char *name) noexcept {
  if (name == nullptr || gRegistry == nullptr) return NamedFunction_notFound;
  const HashEntry *e = HashTable_lookup(gRegistry, name);
  if (e == nullptr) return NamedFunction_notFound;
  return static_cast<const NamedFunctionRecord *>(e->value)->handler;
}
