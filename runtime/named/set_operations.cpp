// Set operations on the level-1 parts of tensors ("Union", "Complement",
// "Intersection") and "Tally".
//
// A set is held as a tensor whose parts are in canonical order and pairwise
// distinct under exact comparison (NaN is never merged with anything). The
// sets are sorted with NaN after every number, which keeps the canonical
// order of all numbers and makes it total, so the merge walks cannot miss a
// match because a NaN compared as equal to everything.
// Every intermediate lives in a temporary; the result variable is written
// only once the arguments have been read for the last time, so it may hold
// one of the arguments.
#include <cstdint>
#include <cstring>

#include "runtime/machfunc/machfunc.h"
#include "runtime/named/handler_args.hpp"
#include "runtime/named/named_internal.hpp"
#include "runtime/named/sorting.hpp"
#include "runtime/named/tally_table.hpp"
#include "runtime/named/value_sets.hpp"
#include "runtime/support/abort_poll.hpp"
#include "runtime/support/alloc.hpp"
#include "runtime/tensor/result_slot.hpp"
#include "runtime/tensor/tensor_access.hpp"
#include "runtime/tensor/tensor_parts.hpp"

namespace talvex::named {

using ::talvex::named::args::tensorAt;
namespace {

using tensor::elementsOf;
using tensor::elementSize;

using tensor::dimsOf;
using tensor::rankOf;
using tensor::typeOf;

using tensor::ResultSlot;
// Index arrays of part numbers.
using Indices = tensor::ScratchArray<mint>;

// An intermediate tensor, released with its owner.
class OwnedTensor {
 public:
  OwnedTensor() = default;
  OwnedTensor(const OwnedTensor &) = delete;
  OwnedTensor &operator=(const OwnedTensor &) = delete;
  ~OwnedTensor() { MTensor_delete(t_); }
  MTensor *address() noexcept { return &t_; }
  MTensor get() const noexcept { return t_; }

 private:
  MTensor t_ = nullptr;
};

// Elements per part of a tensor of rank >= 1.
inline mint partLengthOf(MTensor t) noexcept {
  const mint n = dimsOf(t)[0];
  return n == 0 ? 0 : t->length / n;
}
// Parts without elements are all identical, so at most one of them matters
// to a set; index arrays are then sized by that, not by the first extent,
// which may be huge for a tensor with no elements at all.
inline mint setPartCount(MTensor t, mint partLength) noexcept {
  const mint n = dimsOf(t)[0];
  return partLength == 0 && n > 1 ? 1 : n;
}
inline std::size_t partBytesOf(MTensor t) noexcept {
  return static_cast<std::size_t>(partLengthOf(t)) * elementSize(typeOf(t));
}
inline const unsigned char *partAt(MTensor t, mint zeroBased) noexcept {
  return static_cast<const unsigned char *>(elementsOf(t)) + partBytesOf(t) * zeroBased;
}

// *out becomes a tensor shaped like `source` with `count` parts, holding the
// parts of `source` numbered idx[0..count) (1-based).
mint gatherIndexed(MTensor source, const mint *idx, mint count, MTensor *out) noexcept {
  mint dims[TENSOR_MAX_RANK];
  const mint rank = rankOf(source);
  for (mint d = 1; d < rank; ++d) dims[d] = dimsOf(source)[d];
  dims[0] = count;
  const mint rc = MTensor_allocateCommon(out, typeOf(source), rank, dims, TENSOR_MODE_CHECKED);
  if (rc != TALVEX_OK) return tensor::translate(tensor::kSharedCodes, rc);
  const std::size_t partBytes = partBytesOf(source);
  if (partBytes == 0) return TALVEX_OK;
  auto *to = static_cast<unsigned char *>(elementsOf(*out));
  for (mint i = 0; i < count; ++i)
    std::memcpy(to + partBytes * i, partAt(source, idx[i] - 1), partBytes);
  return TALVEX_OK;
}

// The result: a tensor shaped like `shape` with `count` parts of one
// element, holding `values`. The result variable may hold `shape`.
mint storeValues(MTensor shape, const void *values, mint count, void *result) noexcept {
  mint dims[TENSOR_MAX_RANK];
  const mint rank = rankOf(shape), type = typeOf(shape);
  for (mint d = 1; d < rank; ++d) dims[d] = dimsOf(shape)[d];
  dims[0] = count;
  ResultSlot slot(result, tensor::kSharedCodes);
  if (const mint rc = slot.allocate(type, rank, dims); rc != TALVEX_OK) return rc;
  if (count > 0)
    std::memcpy(elementsOf(slot.tensor()), values,
                elementSize(type) * static_cast<std::size_t>(count));
  return slot.commit();
}

// Sorts the parts of `source` and keeps the first of each run of identical
// ones: idx receives the part numbers of the distinct parts in canonical
// order, *count their number. Only allocation can fail (5).
mint distinctOrder(MTensor source, Indices &idx, mint *count) noexcept {
  const mint partLength = partLengthOf(source);
  const mint n = setPartCount(source, partLength);
  Indices scratch;
  if (!idx.reserve(static_cast<std::size_t>(n)) || !scratch.reserve(static_cast<std::size_t>(n)))
    return TALVEX_ERR_MEMORY;
  for (mint i = 0; i < n; ++i) idx[i] = i + 1;
  const mint type = typeOf(source);
  (void)sortPartIndicesNanLast(type, elementsOf(source), partLength, idx.data(), scratch.data(),
                               n);
  mint kept = 0;
  for (mint i = 0; i < n; ++i) {
    if (kept > 0 && partsIdentical(type, partAt(source, idx[kept - 1] - 1),
                                   partAt(source, idx[i] - 1), partLength))
      continue;
    idx[kept++] = idx[i];
  }
  *count = kept;
  return TALVEX_OK;
}

// Every argument a tensor of the first one's type (1 when the first is no
// supported tensor, else 4), rank >= 1 (2) and the first one's rank and
// extents beyond the first (3).
mint checkSetArguments(mint argc, void **args) noexcept {
  MTensor first = tensorAt(args, 0);
  if (!tensorArgumentOk(first)) return TALVEX_ERR_TYPE;
  if (rankOf(first) < 1) return TALVEX_ERR_RANK;
  for (mint a = 1; a < argc; ++a) {
    MTensor t = tensorAt(args, a);
    if (!tensorArgumentOk(t) || typeOf(t) != typeOf(first)) return TALVEX_ERR_NUMERICAL;
    if (rankOf(t) != rankOf(first)) return TALVEX_ERR_DIMENSION;
    if (EquivalentDimensions(rankOf(t) - 1, dimsOf(t) + 1, dimsOf(first) + 1) == 0)
      return TALVEX_ERR_DIMENSION;
  }
  return TALVEX_OK;
}

// The arguments joined at level 1 into *out. 4 when the part count leaves
// the mint range; 5 without memory.
mint joinArguments(mint argc, void **args, MTensor *out) noexcept {
  MTensor first = tensorAt(args, 0);
  std::int64_t total = 0;
  for (mint a = 0; a < argc; ++a) total += dimsOf(tensorAt(args, a))[0];
  if (total > TALVEX_MINT_MAX) return TALVEX_ERR_NUMERICAL;
  mint dims[TENSOR_MAX_RANK];
  for (mint d = 1; d < rankOf(first); ++d) dims[d] = dimsOf(first)[d];
  dims[0] = static_cast<mint>(total);
  const mint rc = MTensor_allocateCommon(out, typeOf(first), rankOf(first), dims,
                                         TENSOR_MODE_CHECKED);
  if (rc != TALVEX_OK) return tensor::translate(tensor::kSharedCodes, rc);
  auto *to = static_cast<unsigned char *>(elementsOf(*out));
  const std::size_t size = elementSize(typeOf(first));
  for (mint a = 0; a < argc; ++a) {
    MTensor t = tensorAt(args, a);
    if (t->length == 0) continue;
    std::memcpy(to, elementsOf(t), size * t->length);
    to += size * t->length;
  }
  return TALVEX_OK;
}

enum class Keep { Matched, Unmatched };

// "Complement" and "Intersection" when every argument read is a ValueSet
// (single-element integer or real parts without NaN); -1 otherwise.
mint filterValues(mint argc, void **args, void *result, Keep keep) noexcept {
  MTensor first = tensorAt(args, 0);
  ValueSet current;
  if (const mint rc = current.build(first); rc != TALVEX_OK) return rc;
  current.keepDistinct();
  for (mint a = 1; a < argc && current.count() > 0; ++a) {
    ValueSet other;
    if (const mint rc = other.build(tensorAt(args, a)); rc != TALVEX_OK) return rc;
    current.keepAgainst(other, keep == Keep::Matched);
  }
  if (current.count() == 0 && argc > 1 && rankOf(first) != 1) return TALVEX_NAMED_ERR_EMPTY;
  return storeValues(first, current.values(), current.count(), result);
}

// "Complement" keeps the parts of the first argument matched by no other
// argument, "Intersection" those matched by every other one.
mint filterSet(mint argc, void **args, void *result, Keep keep) noexcept {
  if (argc < 1) return TALVEX_NAMED_ERR_ARGUMENTS;
  if (const mint rc = checkSetArguments(argc, args); rc != TALVEX_OK) return rc;
  if (const mint rc = filterValues(argc, args, result, keep); rc >= 0) return rc;
  MTensor first = tensorAt(args, 0);
  const mint type = typeOf(first);
  const mint partLength = partLengthOf(first);
  const std::size_t partBytes = partBytesOf(first);

  OwnedTensor current;  // sorted, distinct parts of the first argument
  mint kept = 0;
  {
    Indices idx;
    if (const mint rc = distinctOrder(first, idx, &kept); rc != TALVEX_OK) return rc;
    if (const mint rc = gatherIndexed(first, idx.data(), kept, current.address()); rc != TALVEX_OK)
      return rc;
  }
  auto *cur = static_cast<unsigned char *>(elementsOf(current.get()));
  for (mint a = 1; a < argc && kept > 0; ++a) {
    MTensor other = tensorAt(args, a);
    const mint m = setPartCount(other, partLength);
    Indices order, scratch;
    const std::size_t size = static_cast<std::size_t>(m);
    if (!order.reserve(size) || !scratch.reserve(size)) return TALVEX_ERR_MEMORY;
    for (mint i = 0; i < m; ++i) order[i] = i + 1;
    (void)sortPartIndicesNanLast(type, elementsOf(other), partLength, order.data(), scratch.data(),
                                 m);
    mint write = 0, i = 0, j = 0;
    auto move = [&](mint from) noexcept {
      if (write != from && partBytes > 0)
        std::memmove(cur + partBytes * write, cur + partBytes * from, partBytes);
      ++write;
    };
    while (i < kept) {
      if (j >= m) {
        if (keep == Keep::Unmatched)
          while (i < kept) move(i++);
        break;
      }
      const unsigned char *x = cur + partBytes * i;
      const unsigned char *y = partAt(other, order[j] - 1);
      const int c = comparePartsNanLast(type, x, y, partLength);
      if (c == 0 && partsIdentical(type, x, y, partLength)) {
        if (keep == Keep::Matched) move(i);
        ++i;
        ++j;
      } else if (c <= 0) {
        // Smaller, or equal but not identical, which under the total order
        // means the current part holds a NaN and matches nothing.
        if (keep == Keep::Unmatched) move(i);
        ++i;
      } else {
        ++j;
      }
    }
    kept = write;
  }
  // Only a filter that left nothing is reported; the first argument alone
  // is answered as "Union" answers it, empty or not.
  if (kept == 0 && argc > 1 && rankOf(first) != 1) return TALVEX_NAMED_ERR_EMPTY;
  // The result variable may hold an argument: all of them have been read.
  Indices all;
  if (!all.reserve(static_cast<std::size_t>(kept))) return TALVEX_ERR_MEMORY;
  for (mint i = 0; i < kept; ++i) all[i] = i + 1;
  ResultSlot slot(result, tensor::kSharedCodes);
  return slot.finish(gatherIndexed(current.get(), all.data(), kept, slot.target()));
}

// "Tally", counting strategy: the value range is small, so one counter per
// value; then the rows in order of first appearance, from a walk that
// clears each counter it emits and stops once every distinct value is out.
mint tallyByCounting(const mint *v, mint n, mint smallest, mint range, ResultSlot &slot) noexcept {
  Indices counts;
  if (!counts.reserveZeroed(static_cast<std::size_t>(range) + 1)) return TALVEX_ERR_MEMORY;
  mint *c = counts.data();
  for (mint i = 0; i < n; ++i) ++c[v[i] - smallest];
  mint distinct = 0;
  for (mint k = 0; k <= range; ++k) distinct += c[k] != 0;
  mint dims[2] = {distinct, 2};
  if (const mint rc = slot.allocate(TALVEX_TYPE_INTEGER, 2, dims); rc != TALVEX_OK) return rc;
  mint *rows = tensor::elementsAs<mint>(slot.tensor());
  for (mint i = 0, k = 0; k < distinct; ++i) {
    mint &count = c[v[i] - smallest];
    if (count == 0) continue;
    rows[2 * k] = v[i];
    rows[2 * k + 1] = count;
    count = 0;
    ++k;
  }
  return TALVEX_OK;
}

// "Tally", table strategy: rows of (value, count) filled in first-appearance
// order by an open-addressing table, then copied into a result of their size.
mint tallyByProbing(const mint *v, mint n, ResultSlot &slot) noexcept {
  Indices rows;
  if (static_cast<std::size_t>(n) > SIZE_MAX / 2 / sizeof(mint) ||
      !rows.reserve(2 * static_cast<std::size_t>(n)))
    return TALVEX_ERR_MEMORY;
  const mint distinct = tallyByTable(v, n, rows.data());
  if (distinct < 0) return TALVEX_ERR_MEMORY;
  if (support::abortRequested(nullptr)) return TALVEX_NAMED_ERR_ABORTED;
  mint dims[2] = {distinct, 2};
  if (const mint rc = slot.allocate(TALVEX_TYPE_INTEGER, 2, dims); rc != TALVEX_OK) return rc;
  std::memcpy(tensor::elementsAs<mint>(slot.tensor()), rows.data(),
              2 * sizeof(mint) * static_cast<std::size_t>(distinct));
  return TALVEX_OK;
}

}  // namespace

// "Union" (T ...) -> the distinct parts of all arguments in canonical order.
// 0; 1 when the first argument is no supported tensor; 2 for rank 0; 3 for
// ranks or trailing extents that differ; 4 for element types that differ or
// a joined length beyond the mint range; 5 without memory; 12 without
// arguments.
mint handleUnion(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc < 1) return TALVEX_NAMED_ERR_ARGUMENTS;
  if (const mint rc = checkSetArguments(argc, args); rc != TALVEX_OK) return rc;
  OwnedTensor joined;
  MTensor source = tensorAt(args, 0);
  if (argc > 1) {
    if (const mint rc = joinArguments(argc, args, joined.address()); rc != TALVEX_OK) return rc;
    source = joined.get();
  }
  {
    ValueSet values;  // the joined values are a temporary: sorted where they are
    if (const mint rc = values.build(source, argc > 1); rc >= 0) {
      if (rc != TALVEX_OK) return rc;
      values.keepDistinct();
      return storeValues(source, values.values(), values.count(), result);
    }
  }
  Indices idx;
  mint kept = 0;
  if (const mint rc = distinctOrder(source, idx, &kept); rc != TALVEX_OK) return rc;
  ResultSlot slot(result, tensor::kSharedCodes);
  return slot.finish(gatherIndexed(source, idx.data(), kept, slot.target()));
}

// "Complement" (T1, T2 ...) -> the distinct parts of T1 found in no other
// argument, in canonical order. Codes as "Union" (with 4 for any element
// type that differs from T1's), and 7 when the other arguments leave no
// part and the rank is not 1.
mint handleComplement(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return filterSet(argc, args, result, Keep::Unmatched);
}

// "Intersection" (T1, T2 ...) -> the distinct parts of T1 found in every
// other argument. Codes as "Complement".
mint handleIntersection(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return filterSet(argc, args, result, Keep::Matched);
}

// "Tally" (integer vector) -> m x 2 integer matrix of {value, count} rows in
// order of first appearance. 0; 1 when not an integer tensor; 2 when not of
// rank 1; 5 without memory; 1000 when stopped by the abort hook; 12 unless
// exactly one argument.
mint handleTally(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 1) return TALVEX_NAMED_ERR_ARGUMENTS;
  MTensor t = tensorAt(args, 0);
  if (!tensorArgumentOk(t) || typeOf(t) != TALVEX_TYPE_INTEGER) return TALVEX_ERR_TYPE;
  if (rankOf(t) != 1) return TALVEX_ERR_RANK;
  const mint n = t->length;
  const mint *v = tensor::elementsAs<mint>(t);
  ResultSlot slot(result, tensor::kSharedCodes);
  mint rc;
  if (n == 0) {
    mint dims[2] = {0, 2};
    rc = slot.allocate(TALVEX_TYPE_INTEGER, 2, dims);
  } else {
    // The range scan stops as soon as counting is out of the question.
    const std::int64_t limit = n / 10;
    // Blocks of branch-free minimum and maximum, tested between blocks.
    constexpr mint kBlock = 256;
    mint smallest = v[0], largest = v[0];
    for (mint i = 1; i < n;) {
      const mint end = n - i < kBlock ? n : i + kBlock;
      for (mint k = i; k < end; ++k) {
        smallest = v[k] < smallest ? v[k] : smallest;
        largest = v[k] > largest ? v[k] : largest;
      }
      if (std::int64_t{largest} - smallest > limit) break;
      i = end;  // never past n, so no overflow near the largest lengths
    }
    // The range through the machine function, so that its overflow test is
    // the one compiled arithmetic uses.
    mint range = 0;
    const mint strides[3] = {1, 1, 1};
    const bool overflow =
        machfunc_ii_subtract(&range, &largest, &smallest, 1, strides, MF_CHECK_INTEGER_OVERFLOW) !=
        0;
    rc = !overflow && range <= limit ? tallyByCounting(v, n, smallest, range, slot)
                                     : tallyByProbing(v, n, slot);
  }
  return slot.finish(rc);
}

}  // namespace talvex::named
