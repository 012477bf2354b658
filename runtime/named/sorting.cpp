// The canonical order of tensor parts and the operations that sort by it:
// "Sort", "Ordering", "OrderedQ" and "Median".
//
// The sort permutes 32-bit part numbers only; parts are gathered once at the
// end, so their size does not change the cost of a move. It is a stable
// merge sort: runs of up to six parts are sorted by insertion, halves that
// are already in order are detected with one comparison and not merged, and
// the sort reports whether any index moved so that an ordered input can be
// returned as shared data without a copy.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "runtime/named/handler_args.hpp"
#include "runtime/named/named_internal.hpp"
#include "runtime/named/radix_sort.hpp"
#include "runtime/named/selection.hpp"
#include "runtime/named/sorting.hpp"
#include "runtime/support/alloc.hpp"
#include "runtime/tensor/result_slot.hpp"
#include "runtime/tensor/tensor_access.hpp"
#include "runtime/tensor/tensor_parts.hpp"

namespace talvex::named {

using ::talvex::named::args::tensorAt;
namespace {

using tensor::elementsOf;

// kNanLast false: the canonical order itself, where NaN compares as neither
// below nor above anything (it has no place of its own and never decides a
// comparison of parts). kNanLast true: the same order made total by placing
// NaN after every number and equal to NaN; the set operations need it so
// that their merge walks stay consistent.
template <bool kNanLast>
inline int compareElement(mint a, mint b) noexcept {
  return (a > b) - (a < b);
}
template <bool kNanLast>
inline int compareElement(mreal a, mreal b) noexcept {
  if constexpr (kNanLast) {
    const bool na = a != a, nb = b != b;
    if (na | nb) return static_cast<int>(na) - static_cast<int>(nb);
  }
  return (a > b) - (a < b);
}
template <bool kNanLast>
inline int compareElement(const mcomplex &a, const mcomplex &b) noexcept {
  if (const int c = compareElement<kNanLast>(a.re, b.re); c != 0) return c;
  const mreal ma = a.im < 0 ? -a.im : a.im;
  const mreal mb = b.im < 0 ? -b.im : b.im;
  if (const int c = compareElement<kNanLast>(ma, mb); c != 0) return c;
  return compareElement<kNanLast>(a.im, b.im);
}

template <bool kNanLast, class T>
inline int compareRuns(const T *x, const T *y, mint partLength) noexcept {
  for (mint k = 0; k < partLength; ++k)
    if (const int c = compareElement<kNanLast>(x[k], y[k]); c != 0) return c;
  return 0;
}

// Compares parts by their 1-based numbers.
template <bool kNanLast, class T>
struct PartOrder {
  const T *data;
  mint partLength;
  int operator()(mint a, mint b) const noexcept {
    return compareRuns<kNanLast>(data + static_cast<std::size_t>(a - 1) * partLength,
                                 data + static_cast<std::size_t>(b - 1) * partLength, partLength);
  }
};

// Parts of one element: compared directly.
template <bool kNanLast, class T>
struct ElementOrder {
  const T *data;
  int operator()(mint a, mint b) const noexcept {
    return compareElement<kNanLast>(data[a - 1], data[b - 1]);
  }
};

constexpr mint kSmallRun = 6;

// Stable insertion of each index into the ordered run before it; an index
// moves only past strictly greater ones, so ties keep their order.
template <class Order>
bool sortSmall(const Order &order, mint *idx, mint n) noexcept {
  bool inOrder = true;
  for (mint i = 1; i < n; ++i) {
    const mint x = idx[i];
    mint j = i;
    while (j > 0 && order(idx[j - 1], x) > 0) {
      idx[j] = idx[j - 1];
      --j;
    }
    if (j != i) {
      idx[j] = x;
      inOrder = false;
    }
  }
  return inOrder;
}

template <class Order>
bool sortRun(const Order &order, mint *idx, mint *scratch, mint n) noexcept {
  if (n <= 1) return true;
  if (n <= kSmallRun) return sortSmall(order, idx, n);
  const mint half = n / 2;
  const bool left = sortRun(order, idx, scratch, half);
  const bool right = sortRun(order, idx + half, scratch, n - half);
  if (order(idx[half - 1], idx[half]) <= 0) return left && right;
  // Merge; the second half's index is taken only when strictly smaller.
  mint i = 0, j = half, k = 0;
  while (i < half && j < n) scratch[k++] = order(idx[j], idx[i]) < 0 ? idx[j++] : idx[i++];
  while (i < half) scratch[k++] = idx[i++];
  while (j < n) scratch[k++] = idx[j++];
  std::memcpy(idx, scratch, sizeof(mint) * static_cast<std::size_t>(n));
  return false;
}

// An input already in order is recognised by one pass of n - 1 comparisons,
// which stops at the first descent; only then does the merge sort run.
template <class Order>
bool sortTop(const Order &order, mint *idx, mint *scratch, mint n) noexcept {
  mint i = 1;
  while (i < n && order(idx[i - 1], idx[i]) <= 0) ++i;
  if (i == n) return true;
  return sortRun(order, idx, scratch, n);
}

template <bool kNanLast, class T>
bool sortTyped(const void *data, mint partLength, mint *idx, mint *scratch, mint n) noexcept {
  const T *d = static_cast<const T *>(data);
  if (partLength == 1) return sortTop(ElementOrder<kNanLast, T>{d}, idx, scratch, n);
  return sortTop(PartOrder<kNanLast, T>{d, partLength}, idx, scratch, n);
}

template <bool kNanLast>
bool mergeAnyType(mint type, const void *data, mint partLength, mint *idx, mint *scratch,
                  mint n) noexcept {
  if (n <= 1 || partLength == 0) return true;  // parts without elements are all equal
  switch (type) {
    case TALVEX_TYPE_INTEGER:
      return sortTyped<kNanLast, mint>(data, partLength, idx, scratch, n);
    case TALVEX_TYPE_REAL:
      return sortTyped<kNanLast, mreal>(data, partLength, idx, scratch, n);
    case TALVEX_TYPE_COMPLEX:
      return sortTyped<kNanLast, mcomplex>(data, partLength, idx, scratch, n);
    default:
      return true;
  }
}

template <bool kNanLast>
bool sortAnyType(mint type, const void *data, mint partLength, mint *idx, mint *scratch,
                 mint n) noexcept {
  // Without NaN both orders are one strict weak order with one stable answer.
  if (partLength == 1 && n > 1)
    if (const int fast = radixSortIndices(type, data, idx, scratch, n); fast >= 0) return fast == 1;
  return mergeAnyType<kNanLast>(type, data, partLength, idx, scratch, n);
}

// True when no part is greater than the next one; no index array needed.
template <class T>
bool inOrderTyped(const void *data, mint partLength, mint n) noexcept {
  const T *d = static_cast<const T *>(data);
  if constexpr (!std::is_same_v<T, mcomplex>) {
    // Blocks tested with one branch-free reduction (one branch per block,
    // not per element; GCC 12 at baseline SSE2 still keeps it scalar); a
    // NaN makes no comparison true and so never counts as a descent.
    if (partLength == 1) {
      constexpr mint kBlock = 256;
      // The next block starts at `end`, which never passes n, so the
      // index cannot overflow near the largest extents.
      for (mint i = 1; i < n;) {
        const mint end = n - i < kBlock ? n : i + kBlock;
        bool descent = false;
        for (mint k = i; k < end; ++k) descent |= d[k - 1] > d[k];
        if (descent) return false;
        i = end;
      }
      return true;
    }
  }
  if (partLength == 1) {
    for (mint i = 1; i < n; ++i)
      if (compareElement<false>(d[i - 1], d[i]) > 0) return false;
    return true;
  }
  for (mint i = 1; i < n; ++i, d += partLength)
    if (compareRuns<false>(d, d + partLength, partLength) > 0) return false;
  return true;
}

bool partsInOrder(mint type, const void *data, mint partLength, mint n) noexcept {
  if (n <= 1 || partLength == 0) return true;
  switch (type) {
    case TALVEX_TYPE_INTEGER:
      return inOrderTyped<mint>(data, partLength, n);
    case TALVEX_TYPE_REAL:
      return inOrderTyped<mreal>(data, partLength, n);
    case TALVEX_TYPE_COMPLEX:
      return inOrderTyped<mcomplex>(data, partLength, n);
    default:
      return true;
  }
}

template <bool kNanLast>
int compareAnyType(mint type, const void *x, const void *y, mint partLength) noexcept {
  switch (type) {
    case TALVEX_TYPE_INTEGER:
      return compareRuns<kNanLast>(static_cast<const mint *>(x), static_cast<const mint *>(y),
                                   partLength);
    case TALVEX_TYPE_REAL:
      return compareRuns<kNanLast>(static_cast<const mreal *>(x), static_cast<const mreal *>(y),
                                   partLength);
    case TALVEX_TYPE_COMPLEX:
      return compareRuns<kNanLast>(static_cast<const mcomplex *>(x),
                                   static_cast<const mcomplex *>(y), partLength);
    default:
      return 0;
  }
}

// Index arrays of one operation: n part numbers 1..n and n scratch entries,
// in one block.
class Permutation {
 public:
  // False without memory, also when the byte count would not fit in a
  // size_t (a 32-bit process).
  [[nodiscard]] bool reserve(mint n) noexcept {
    n_ = n;
    return idx_.reserve(2 * static_cast<std::uint64_t>(n) + 1);
  }
  // Fills 1..n and sorts by the parts; true when the input was in order.
  bool sort(mint type, const void *data, mint partLength) noexcept {
    for (mint i = 0; i < n_; ++i) idx_[i] = i + 1;
    return sortPartIndices(type, data, partLength, idx_.data(), idx_.data() + n_, n_);
  }
  const mint *indices() const noexcept { return idx_.data(); }

 private:
  tensor::ScratchArray<mint> idx_;  // n indices, then n of sorting scratch
  mint n_ = 0;
};

using tensor::rankOf;
using tensor::typeOf;
inline mint firstExtent(MTensor t) noexcept { return t->properties->dimensions[0]; }
inline mint partLengthOf(MTensor t) noexcept {
  const mint n = firstExtent(t);
  return n == 0 ? 0 : t->length / n;
}

using tensor::ResultSlot;

// Gathers the parts of `source` in permutation order into *out, allocated
// like the source.
mint gatherParts(MTensor source, const mint *idx, ResultSlot &slot) noexcept {
  const mint rc = slot.allocateOrReuse(typeOf(source), rankOf(source),
                                       source->properties->dimensions, {source});
  if (rc != TALVEX_OK) return rc;
  MTensor out = slot.tensor();
  const std::size_t partBytes = static_cast<std::size_t>(partLengthOf(source)) *
                                tensor::elementSize(typeOf(source));
  const auto *from = static_cast<const unsigned char *>(elementsOf(source));
  auto *to = static_cast<unsigned char *>(elementsOf(out));
  if (partBytes == 0) return TALVEX_OK;
  const mint n = firstExtent(source);
  for (mint i = 0; i < n; ++i)
    std::memcpy(to + partBytes * i, from + partBytes * (idx[i] - 1), partBytes);
  return TALVEX_OK;
}

// An ordered source is the result: shared when it is the result variable,
// else copied.
mint shareOrCopy(MTensor source, MTensor *result) noexcept {
  if (*result == source) return TALVEX_OK;
  ResultSlot slot(result, tensor::kSharedCodes);
  return slot.finish(slot.share(source));
}

// Single-element parts without NaN, not in order: the values sorted
// directly into a result allocated like the source.
mint sortValues(MTensor source, ValueSortScratch &scratch, MTensor *result) noexcept {
  ResultSlot slot(result, tensor::kSharedCodes);
  const mint rc = slot.allocateOrReuse(typeOf(source), rankOf(source),
                                       source->properties->dimensions, {source});
  if (rc != TALVEX_OK) return rc;
  scratch.sort(elementsOf(source), elementsOf(slot.tensor()));
  return slot.commit();
}

// The argument checks every ordering operation shares: 1 unless a tensor of
// type 2, 3 or 4; 2 for rank 0.
mint orderedArgument(MTensor t) noexcept {
  if (!tensorArgumentOk(t)) return TALVEX_ERR_TYPE;
  if (rankOf(t) < 1) return TALVEX_ERR_RANK;
  return TALVEX_OK;
}

template <class T>
void medianOf(const T *v, const mint *order, mint n, T *out) noexcept;

template <>
void medianOf<mreal>(const mreal *v, const mint *order, mint n, mreal *out) noexcept {
  const mint h = (n & 1) != 0 ? (n + 1) / 2 : n / 2;
  if ((n & 1) != 0) {
    *out = v[order[h - 1] - 1];
  } else {
    *out = (v[order[h - 1] - 1] + v[order[h] - 1]) * 0.5;
  }
}

template <>
void medianOf<mcomplex>(const mcomplex *v, const mint *order, mint n, mcomplex *out) noexcept {
  const mint h = (n & 1) != 0 ? (n + 1) / 2 : n / 2;
  if ((n & 1) != 0) {
    *out = v[order[h - 1] - 1];
  } else {
    const mcomplex a = v[order[h - 1] - 1];
    const mcomplex b = v[order[h] - 1];
    *out = mcomplex{(a.re + b.re) * 0.5, (a.im + b.im) * 0.5};
  }
}

// The medians of every column T[., i] of a tensor of rank 2 or more: a
// tensor of dims 2..rank of T, committed to the result variable.
template <class T>
mint columnMedians(MTensor source, void *result) noexcept {
  const mint n = firstExtent(source);
  const mint columns = partLengthOf(source);
  // No columns: nothing to sort, and no index array as long as the first
  // extent of a tensor that holds no elements.
  if (columns == 0) {
    ResultSlot slot(result, tensor::kSharedCodes);
    return slot.finish(slot.allocate(typeOf(source), rankOf(source) - 1,
                                     source->properties->dimensions + 1));
  }
  tensor::ScratchArray<T> column;
  Permutation perm;
  if (!column.reserve(static_cast<std::uint64_t>(n)) || !perm.reserve(n)) return TALVEX_ERR_MEMORY;
  ResultSlot slot(result, tensor::kSharedCodes);
  if (const mint rc = slot.allocateOrReuse(typeOf(source), rankOf(source) - 1,
                                           source->properties->dimensions + 1, {source});
      rc != TALVEX_OK)
    return rc;
  const T *data = tensor::elementsAs<T>(source);
  T *to = tensor::elementsAs<T>(slot.tensor());
  for (mint i = 0; i < columns; ++i) {
    if constexpr (std::is_same_v<T, mreal>) {
      if (medianBySelection(data + i, n, columns, column.data(), to + i)) continue;
    }
    for (mint r = 0; r < n; ++r) column[r] = data[static_cast<std::size_t>(r) * columns + i];
    (void)perm.sort(typeOf(source), column.data(), 1);
    medianOf<T>(column.data(), perm.indices(), n, to + i);
  }
  return slot.commit();
}

}  // namespace

bool sortPartIndices(mint type, const void *data, mint partLength, mint *idx, mint *scratch,
                     mint n) noexcept {
  return sortAnyType<false>(type, data, partLength, idx, scratch, n);
}

bool sortPartIndicesNanLast(mint type, const void *data, mint partLength, mint *idx,
                            mint *scratch, mint n) noexcept {
  return sortAnyType<true>(type, data, partLength, idx, scratch, n);
}

bool mergeSortPartIndices(mint type, const void *data, mint partLength, mint *idx,
                          mint *scratch, mint n, bool nanLast) noexcept {
  return nanLast ? mergeAnyType<true>(type, data, partLength, idx, scratch, n)
                 : mergeAnyType<false>(type, data, partLength, idx, scratch, n);
}

int compareParts(mint type, const void *x, const void *y, mint partLength) noexcept {
  return compareAnyType<false>(type, x, y, partLength);
}

int comparePartsNanLast(mint type, const void *x, const void *y, mint partLength) noexcept {
  return compareAnyType<true>(type, x, y, partLength);
}

bool partsIdentical(mint type, const void *x, const void *y, mint partLength) noexcept {
  switch (type) {
    case TALVEX_TYPE_INTEGER:
      // Parts without elements are identical; their pointers may be null,
      // which memcmp must not be given even for a length of 0.
      return partLength <= 0 ||
             std::memcmp(x, y, sizeof(mint) * static_cast<std::size_t>(partLength)) == 0;
    case TALVEX_TYPE_REAL:
    case TALVEX_TYPE_COMPLEX: {
      // Compared as doubles: -0.0 equals 0.0, NaN equals nothing.
      const auto *a = static_cast<const mreal *>(x);
      const auto *b = static_cast<const mreal *>(y);
      const mint doubles = type == TALVEX_TYPE_REAL ? partLength : 2 * partLength;
      bool same = true;
      for (mint k = 0; k < doubles; ++k) same &= a[k] == b[k];
      return same;
    }
    default:
      return false;
  }
}

mint sortTensor(MTensor source, MTensor *result) noexcept {
  if (const mint rc = orderedArgument(source); rc != TALVEX_OK) return rc;
  const mint n = firstExtent(source);
  if (partLengthOf(source) == 1 && n >= kRadixFrom && radixSortable(typeOf(source))) {
    // One scan tells an ordered input (shared) and a NaN (left to the merge).
    const ValueScan scan = scanValues(typeOf(source), elementsOf(source), n);
    if (!scan.hasNaN) {
      if (scan.inOrder) return shareOrCopy(source, result);
      // Without room for a copy of the values the merge sort answers
      // instead, with the same result (or 5 if it finds no memory either).
      ValueSortScratch scratch;
      if (scratch.reserve(typeOf(source), n)) return sortValues(source, scratch, result);
    }
  }
  Permutation perm;
  // An ordered input is recognised before any index array is made.
  bool inOrder = source->length <= 1 ||
                 partsInOrder(typeOf(source), elementsOf(source), partLengthOf(source), n);
  if (!inOrder) {
    if (!perm.reserve(n)) return TALVEX_ERR_MEMORY;
    inOrder = perm.sort(typeOf(source), elementsOf(source), partLengthOf(source));
  }
  if (inOrder) return shareOrCopy(source, result);
  ResultSlot slot(result, tensor::kSharedCodes);
  return slot.finish(gatherParts(source, perm.indices(), slot));
}

// "Sort" (T) -> T with its level-1 parts in canonical order; shares T's data
// when T was in order. 0; 1 for a non-tensor or unsupported type; 2 for rank
// 0; 5 without memory; 12 unless exactly one argument.
mint handleSort(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 1) return TALVEX_NAMED_ERR_ARGUMENTS;
  return sortTensor(tensorAt(args, 0), static_cast<MTensor *>(result));
}

// "Ordering" (T) -> integer vector of the 1-based part numbers in sorted
// order. Codes as "Sort".
mint handleOrdering(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 1) return TALVEX_NAMED_ERR_ARGUMENTS;
  MTensor source = tensorAt(args, 0);
  if (const mint rc = orderedArgument(source); rc != TALVEX_OK) return rc;
  mint n = firstExtent(source);
  // The scratch array first: once the result exists nothing may fail.
  const bool sorts = n > 1 && source->length > 0;
  tensor::ScratchArray<mint> scratch;
  if (sorts && !scratch.reserve(static_cast<std::uint64_t>(n))) return TALVEX_ERR_MEMORY;
  ResultSlot slot(result, tensor::kSharedCodes);
  if (const mint rc = slot.allocateOrReuse(TALVEX_TYPE_INTEGER, 1, &n, {source}); rc != TALVEX_OK)
    return rc;
  mint *idx = tensor::elementsAs<mint>(slot.tensor());
  for (mint i = 0; i < n; ++i) idx[i] = i + 1;
  if (sorts)
    (void)sortPartIndices(typeOf(source), elementsOf(source), partLengthOf(source), idx,
                          scratch.data(), n);
  return slot.commit();
}

// "OrderedQ" (T) -> mint 1 when T's parts are in canonical order, else 0;
// -1 for a tensor of no supported type. Answers 0, or 12 unless exactly one
// argument.
mint handleOrderedQ(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 1) return TALVEX_NAMED_ERR_ARGUMENTS;
  MTensor t = tensorAt(args, 0);
  auto *answer = static_cast<mint *>(result);
  if (!tensorArgumentOk(t)) {
    *answer = -1;
    return TALVEX_OK;
  }
  *answer = 1;
  if (rankOf(t) < 1 || t->length == 0) return TALVEX_OK;
  *answer = partsInOrder(typeOf(t), elementsOf(t), partLengthOf(t), firstExtent(t)) ? 1 : 0;
  return TALVEX_OK;
}

// "Median" (real or complex T) -> mreal or mcomplex for a vector, else a
// tensor of T's type with dims 2..rank holding the median of each column.
// 0; 1 for an integer or unsupported T; 2 for rank 0; 4 when T has no
// parts; 5 without memory; 12 unless exactly one argument.
mint handleMedian(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 1) return TALVEX_NAMED_ERR_ARGUMENTS;
  MTensor source = tensorAt(args, 0);
  if (const mint rc = orderedArgument(source); rc != TALVEX_OK) return rc;
  const mint type = typeOf(source);
  if (type == TALVEX_TYPE_INTEGER) return TALVEX_ERR_TYPE;
  const mint n = firstExtent(source);
  if (n == 0) return TALVEX_ERR_NUMERICAL;
  if (rankOf(source) == 1) {
    if (type == TALVEX_TYPE_REAL) {
      tensor::ScratchArray<mreal> work;
      if (!work.reserve(static_cast<std::uint64_t>(n))) return TALVEX_ERR_MEMORY;
      if (medianBySelection(tensor::elementsAs<mreal>(source), n, 1, work.data(),
                            static_cast<mreal *>(result)))
        return TALVEX_OK;
    }
    Permutation perm;
    if (!perm.reserve(n)) return TALVEX_ERR_MEMORY;
    (void)perm.sort(type, elementsOf(source), 1);
    if (type == TALVEX_TYPE_REAL)
      medianOf<mreal>(tensor::elementsAs<mreal>(source), perm.indices(), n,
                      static_cast<mreal *>(result));
    else
      medianOf<mcomplex>(tensor::elementsAs<mcomplex>(source), perm.indices(), n,
                         static_cast<mcomplex *>(result));
    return TALVEX_OK;
  }
  return type == TALVEX_TYPE_REAL ? columnMedians<mreal>(source, result)
                                 : columnMedians<mcomplex>(source, result);
}

}  // namespace talvex::named
