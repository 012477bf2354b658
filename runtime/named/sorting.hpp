// The canonical order of tensor parts, as sorting.cpp implements it for
// "Sort", "Ordering", "OrderedQ" and "Median" and the set operations,
// tallies and bags use it.
//
// Canonical order: parts at level 1 compare element by element in storage
// order, the first difference deciding; integers and reals numerically,
// complex numbers by real part, then by the magnitude of the imaginary part,
// then by the imaginary part. Comparison is exact and every sort is stable.
//
// The handlers answer 12 for a wrong argument count before they touch their
// arguments; memory failures answer 5.
#pragma once

#include "runtime/named/named.h"
#include "runtime/named/named_handlers.hpp"
#include "runtime/named/named_internal.hpp"

namespace talvex::named {

// ---- ordering (runtime/named/sorting.cpp) ----

// Sorts the indices idx[0..n) (a permutation of the 1-based part numbers
// 1..n) into canonical order of the parts of `data` (type 2, 3 or 4;
// partLength elements per part), using `scratch` (n entries). Answers true
// when no index moved, that is when the input was already in order.
bool sortPartIndices(mint type, const void *data, mint partLength, mint *idx, mint *scratch,
                     mint n) noexcept;
// The same with NaN placed after every number (and equal to NaN), which
// makes the order total; the set operations sort and walk by it.
bool sortPartIndicesNanLast(mint type, const void *data, mint partLength, mint *idx,
                            mint *scratch, mint n) noexcept;
// The stable merge sort alone (either order), without the faster paths
// that replace it where its answer is unique: the reference they match.
bool mergeSortPartIndices(mint type, const void *data, mint partLength, mint *idx,
                          mint *scratch, mint n, bool nanLast) noexcept;
// -1, 0 or 1 as the part at x compares with the part at y (partLength
// elements each, type 2, 3 or 4); parts of different tensors may be compared.
int compareParts(mint type, const void *x, const void *y, mint partLength) noexcept;
int comparePartsNanLast(mint type, const void *x, const void *y, mint partLength) noexcept;
// True when every element pair is equal as numbers (so NaN equals nothing).
bool partsIdentical(mint type, const void *x, const void *y, mint partLength) noexcept;
// Sorts the parts of `source` into *result (which may hold `source`):
// shares the source's data when it was in order. 0, 1 for an unsupported
// type, 2 for rank 0, 5 without memory.
[[nodiscard]] mint sortTensor(MTensor source, MTensor *result) noexcept;


}  // namespace talvex::named
