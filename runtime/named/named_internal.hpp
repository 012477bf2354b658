// Shared inside the named operations: the registry and its records, tensor
// equality under a tolerance, and the translation of tensor-core codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/named/named.h"
#include "runtime/named/named_handlers.hpp"
#include "runtime/support/hash_table.hpp"
#include "runtime/tensor/tensor.h"
#include "runtime/tensor/tensor_access.hpp"

namespace talvex::named {

using support::HashEntry;
using support::HashTable;

// The registry's value: one per registered name.
struct NamedFunctionRecord {
  NamedFunctionHandler handler;
  mint attributes;
};
static_assert(offsetof(NamedFunctionRecord, attributes) == sizeof(void *));

// The registry, or null before start-up.
const HashTable *registry() noexcept;

inline constexpr mint kRegisteredNameCount = 78;
// The index-th registered name (0-based, registration order), or null.
const char *registeredName(mint index) noexcept;
// Start-up phase 1: creates the runtime lock and the registry with every
// name. Done once; later calls change nothing. Answers 0, or 5 when memory
// ran out (the names that could not be registered then answer as unknown).
mint buildRegistry() noexcept;
// The table that buildRegistry keeps, built afresh into *out (null when not
// even the table could be made); same codes. freeRegistryTable releases such
// a table with its records.
mint buildRegistryTable(HashTable **out) noexcept;
void freeRegistryTable(HashTable *table) noexcept;

// ---- tensor equality under a tolerance ----
using tensor::tensorArgumentOk;
// 1 when a and b have the same rank and extents and equal elements, else 0.
// Without promote the element types must agree; with it, integer, real and
// complex elements compare as numbers (a complex one only when its imaginary
// part is exactly 0). t == 0 compares exactly, any other t by
// CompareMRealMReal. A missing or untyped tensor is equal to nothing.
mint tensorsEqual(mreal t, mint promote, const MTensorRecord *a, const MTensorRecord *b) noexcept;

// ---- handlers ----
// "CompareTensor": relation code, tolerance, tensors -> mint 1 or 0.

}  // namespace talvex::named
