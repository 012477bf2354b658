/*
 * Loads a tensor's parts into one sorted array, then shrinks that array in place by dropping
 * repeats or by filtering it against a second sorted set. build must return 0 before the other
 * calls, which rely on its type_, count_ and ordering. Both walks write at or behind their read
 * position, so they need no extra buffer.
 */
#include "runtime/named/value_sets.hpp"

#include <cstring>

#include "runtime/named/radix_sort.hpp"
#include "runtime/tensor/tensor_access.hpp"

namespace talvex::named {
namespace {

template <class T>
mint distinctRun(T *v, mint n) noexcept {
  if (n == 0) return 0;
  mint kept = 1;
  for (mint i = 1; i < n; ++i)
    if (!(v[i] == v[kept - 1])) v[kept++] = v[i];
  return kept;
}

// One merge walk over two sorted arrays; `found` keeps the values of `cur`
// that `other` holds, else those it does not hold.
template <class T>
mint filterRun(T *cur, mint kept, const T *other, mint m, bool found) noexcept {
  // A match advances both sides, so cur must be distinct: with cur {2, 2} and other {2}, the
  // second 2 would count as not found.
  mint write = 0, i = 0, j = 0;
  while (i < kept && j < m) {
    const T x = cur[i], y = other[j];
    if (x == y) {
      if (found) cur[write++] = x;
      ++i;
      ++j;
    } else if (x < y) {
      if (!found) cur[write++] = x;
      ++i;
    } else {
      ++j;
    }
  }
  // Once other is exhausted, what remains of cur has no match.
  if (!found)
    while (i < kept) cur[write++] = cur[i++];
  return write;
}

}  // namespace

mint ValueSet::build(MTensor t, bool reorder) noexcept {
  type_ = t->properties->type;
  // Rank 0 gives n = 0 and so -1; a 3 by 2 matrix fails too, as length 6 differs from 3.
  const mint n = t->properties->rank > 0 ? t->properties->dimensions[0] : 0;
  // Typed walks for integers and reals; complex parts take the general path.
  if ((type_ != TALVEX_TYPE_INTEGER && type_ != TALVEX_TYPE_REAL) || n < 1 || t->length != n)
    return -1;
  void *data = tensor::elementsOf(t);
  const ValueScan scan = scanValues(type_, data, n);
  if (scan.hasNaN) return -1;
  ValueSortScratch scratch;
  if (!scan.inOrder && !scratch.reserve(type_, n)) return TALVEX_ERR_MEMORY;
  if (reorder) {
    values_ = data;
  } else {
    // Whole words for n values of 4 or 8 bytes.
    const std::uint64_t words = (static_cast<std::uint64_t>(n) * tensor::elementSize(type_) + 7) / 8;
    if (!owned_.reserve(words)) return TALVEX_ERR_MEMORY;
    values_ = owned_.data();
    if (scan.inOrder)
      std::memcpy(values_, data, tensor::elementSize(type_) * static_cast<std::size_t>(n));
  }
  // With reorder, source and target are the same storage.
  if (!scan.inOrder) scratch.sort(data, values_);
  count_ = n;
  return TALVEX_OK;
}

void ValueSet::keepDistinct() noexcept {
  count_ = type_ == TALVEX_TYPE_INTEGER ? distinctRun(static_cast<mint *>(values_), count_)
                                        : distinctRun(static_cast<mreal *>(values_), count_);
}

void ValueSet::keepAgainst(const ValueSet &other, bool found) noexcept {
  // Both sets must share one element type, since other's values are cast by this set's type_.
  if (type_ == TALVEX_TYPE_INTEGER)
    count_ = filterRun(static_cast<mint *>(values_), count_,
                       static_cast<const mint *>(other.values_), other.count_, found);
  else
    count_ = filterRun(static_cast<mreal *>(values_), count_,
                       static_cast<const mreal *>(other.values_), other.count_, found);
}

}  // namespace talvex::named
