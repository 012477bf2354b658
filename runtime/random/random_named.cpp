// Named random operations on the calling thread's current generator:
// uniform integers, reals and complexes (scalars and tensors), choice with
// replacement, sampling without replacement (both optionally weighted),
// seeding by method code, and random blocks.
//
// Invariants: every argument is read (dimensions copied out) before a
// result tensor is allocated, so the result variable may hold an argument;
// a list that is also the result variable is gathered aside and swapped in;
// temporary arrays are released on every path; argument tensors are never
// written except that list-in-result case.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/random/random_internal.hpp"
#include "runtime/named/handler_args.hpp"
#include "runtime/random/random_named.hpp"
#include "runtime/support/abort_poll.hpp"
#include "runtime/support/alloc.hpp"
#include "runtime/support/hash_table.hpp"
#include "runtime/support/scratch_state.hpp"
#include "runtime/tensor/tensor_access.hpp"
#include "runtime/tensor/tensor_parts.hpp"

namespace talvex::rng {

using ::talvex::named::args::mintAt;

namespace rshape {

mint readShape(void *arg, Shape &shape) noexcept {
  const MTensor t = arg == nullptr ? nullptr : *static_cast<MTensor *>(arg);
  if (!tensor::tensorArgumentOk(t) || t->properties->type != TALVEX_TYPE_INTEGER) return TALVEX_ERR_TYPE;
  if (t->properties->rank != 1) return TALVEX_ERR_RANK;
  if (t->length > TENSOR_MAX_RANK) return TENSOR_ERR_RANK;
  shape.rank = t->length;
  const mint *d = tensor::elementsAs<mint>(t);
  for (mint k = 0; k < shape.rank; ++k) shape.dims[k] = d[k];
  return TALVEX_OK;
}

namespace {
inline mint drawCode(mint rc) noexcept { return rc == TALVEX_ERR_MEMORY ? TENSOR_ERR_SIZE : rc; }
}  // namespace

mint drawReals(mreal *out, mint n, mreal lo, mreal hi) noexcept {
  return drawCode(UniformRandomMReals(out, n, lo, hi));
}
mint drawIntegers(mint *out, mint n, mint lo, mint hi) noexcept {
  return drawCode(UniformRandomMIntegers(out, n, lo, hi));
}
mint drawComplexes(mcomplex *out, mint n, const mcomplex &lo, const mcomplex &hi) noexcept {
  return drawCode(UniformRandomMComplexes(out, n, lo.re, lo.im, hi.re, hi.im));
}

mint allocateResult(tensor::ResultSlot &slot, mint type, const Shape &shape) noexcept {
  return slot.allocateOrReuse(type, shape.rank, shape.dims);
}

}  // namespace rshape

namespace {

using rshape::Shape;

using tensor::ResultSlot;
using tensor::ScratchArray;

// What the named random operations answer when memory runs out: 403, as
// for a temporary array.
constexpr const tensor::FailureCodes &kRandomCodes = tensor::kTensorCoreCodes;

// A scratch array of count elements (one at least, as the draws index it).
template <class T>
bool reserveAtLeastOne(ScratchArray<T> &a, mint count) noexcept {
  return a.reserve(static_cast<std::uint64_t>(count > 0 ? count : 1));
}

using ::talvex::named::args::tensorIn;

using tensor::rankOf;
using tensor::typeOf;
inline mint firstExtent(MTensor t) noexcept { return t->properties->dimensions[0]; }

// Element k of a numeric tensor as a complex number.
mcomplex complexAt(MTensor t, mint k) noexcept {
  switch (typeOf(t)) {
    case TALVEX_TYPE_INTEGER: return {static_cast<mreal>(tensor::elementsAs<mint>(t)[k]), 0.0};
    case TALVEX_TYPE_REAL: return {tensor::elementsAs<mreal>(t)[k], 0.0};
    default: return tensor::elementsAs<mcomplex>(t)[k];
  }
}

// A range tensor: first dimension 2, its first two elements lo and hi.
// 0; 1 for a missing tensor or a type the draw cannot take (integers need
// an integer range; complex ranges may be of any numeric type, real ranges
// of integers or reals); 4 when the first dimension is not 2, or when it is
// but the tensor holds no elements ({2, 0}) and so no lo and hi.
mint readRange(void *arg, mint drawType, mcomplex &lo, mcomplex &hi) noexcept {
  const MTensor t = tensorIn(arg);
  if (!tensor::tensorArgumentOk(t)) return TALVEX_ERR_TYPE;
  if (drawType == TALVEX_TYPE_INTEGER && typeOf(t) != TALVEX_TYPE_INTEGER) return TALVEX_ERR_TYPE;
  if (drawType == TALVEX_TYPE_REAL && typeOf(t) == TALVEX_TYPE_COMPLEX) return TALVEX_ERR_TYPE;
  if (rankOf(t) < 1 || firstExtent(t) != 2 || t->length < 2) return TALVEX_ERR_NUMERICAL;
  lo = complexAt(t, 0);
  hi = complexAt(t, 1);
  return TALVEX_OK;
}

// Fills n elements of one type on the range; the draw's code.
mint drawUniform(mint type, void *out, mint n, const mcomplex &lo, const mcomplex &hi) noexcept {
  switch (type) {
    case TALVEX_TYPE_INTEGER:
      return rshape::drawIntegers(static_cast<mint *>(out), n, static_cast<mint>(lo.re),
                                  static_cast<mint>(hi.re));
    case TALVEX_TYPE_REAL: return rshape::drawReals(static_cast<mreal *>(out), n, lo.re, hi.re);
    default: return rshape::drawComplexes(static_cast<mcomplex *>(out), n, lo, hi);
  }
}

// Scalar range arguments of one type, read as complex numbers.
mcomplex scalarArg(void *arg, mint type) noexcept {
  switch (type) {
    case TALVEX_TYPE_INTEGER: return {static_cast<mreal>(*static_cast<const mint *>(arg)), 0.0};
    case TALVEX_TYPE_REAL: return {*static_cast<const mreal *>(arg), 0.0};
    default: return *static_cast<const mcomplex *>(arg);
  }
}

// "RandomInteger"/"RandomReal"/"RandomComplex": the draw's own code.
mint uniformScalar(mint type, mint argc, void **args, void *result) noexcept {
  mcomplex lo{}, hi{};
  if (argc == 1) {
    if (const mint rc = readRange(args[0], type, lo, hi); rc != TALVEX_OK) return rc;
  } else if (argc == 2) {
    lo = scalarArg(args[0], type);
    hi = scalarArg(args[1], type);
  } else {
    return TALVEX_NAMED_ERR_ARGUMENTS;
  }
  return drawUniform(type, result, 1, lo, hi);
}

// "RandomIntegers"/"RandomReals"/"RandomComplexes": 4 for any failed draw.
mint uniformTensor(mint type, mint argc, void **args, void *result) noexcept {
  mcomplex lo{}, hi{};
  Shape shape;
  if (argc == 2) {
    if (const mint rc = readRange(args[0], type, lo, hi); rc != TALVEX_OK) return rc;
  } else if (argc == 3) {
    lo = scalarArg(args[0], type);
    hi = scalarArg(args[1], type);
  } else {
    return TALVEX_NAMED_ERR_ARGUMENTS;
  }
  if (const mint rc = rshape::readShape(args[argc - 1], shape); rc != TALVEX_OK) return rc;
  ResultSlot slot(result, kRandomCodes);
  if (const mint rc = rshape::allocateResult(slot, type, shape); rc != TALVEX_OK) return rc;
  const MTensor t = slot.tensor();
  if (t->length == 0) return slot.commit();
  const mint rc = drawUniform(type, tensor::elementsOf(t), t->length, lo, hi);
  if (rc == TALVEX_OK) return slot.commit();
  return rc == TENSOR_ERR_SIZE ? rc : mint{TALVEX_ERR_NUMERICAL};
}

// ---- lists and gathering ----

// A list for choice and sampling: a numeric tensor of rank 1 or more.
bool listOk(MTensor t) noexcept { return tensor::tensorArgumentOk(t) && rankOf(t) >= 1; }

// Elements in one row of a list (its extents after the first).
mint rowLength(MTensor list) noexcept {
  return NumberOfElements_common(rankOf(list) - 1, list->properties->dimensions + 1, 0);
}

template <class T>
void gatherElements(T *__restrict out, const T *__restrict from, const mint *indices,
                    mint m) noexcept {
  for (mint i = 0; i < m; ++i) out[i] = from[indices[i] - 1];
}

// Gathers the rows of `list` at the 1-based indices into *result: a tensor
// of the list's type with extents {m} then the list's extents after the
// first. 0; 3 for an index outside 1..first extent; the allocation's code.
mint gather(MTensor list, const mint *indices, mint m, ResultSlot &slot) noexcept {
  const mint n = firstExtent(list);
  for (mint i = 0; i < m; ++i)
    if (indices[i] < 1 || indices[i] > n) return TALVEX_ERR_DIMENSION;
  const mint rank = rankOf(list);
  mint dims[TENSOR_MAX_RANK];
  dims[0] = m;
  for (mint k = 1; k < rank; ++k) dims[k] = list->properties->dimensions[k];
  const mint type = typeOf(list);
  if (const mint rc = slot.allocateOrReuse(type, rank, dims, {list}); rc != TALVEX_OK) return rc;
  MTensor target = slot.tensor();
  const mint rowElements = rowLength(list);
  const std::size_t row =
      static_cast<std::size_t>(rowElements) * static_cast<std::size_t>(MTensor_typeSizeTable[type]);
  if (rowElements == 1) {
    // A vector: one typed element per index rather than a copy call each.
    switch (type) {
      case TALVEX_TYPE_INTEGER:
        gatherElements(tensor::elementsAs<mint>(target), tensor::elementsAs<mint>(list), indices,
                       m);
        break;
      case TALVEX_TYPE_REAL:
        gatherElements(tensor::elementsAs<mreal>(target), tensor::elementsAs<mreal>(list),
                       indices, m);
        break;
      default:
        gatherElements(tensor::elementsAs<mcomplex>(target), tensor::elementsAs<mcomplex>(list),
                       indices, m);
        break;
    }
  } else if (row > 0) {
    const auto *src = static_cast<const unsigned char *>(tensor::elementsOf(list));
    auto *dst = static_cast<unsigned char *>(tensor::elementsOf(target));
    for (mint i = 0; i < m; ++i)
      std::memcpy(dst + row * static_cast<std::size_t>(i),
                  src + row * static_cast<std::size_t>(indices[i] - 1), row);
  }
  return TALVEX_OK;
}

// ---- weighted index draws ----

// Running sums of a weight vector, c[i] = w[0] + ... + w[i], with the
// number of weights that raise the sum (the drawable ones).
struct CumulativeTable {
  ScratchArray<mreal> sums;
  mreal *c = nullptr;  // sums.data() once built
  mint m = 0;
  mint positive = 0;
};

// 0; -1 for an empty vector or a negative, not-a-number or all-zero
// weight; 1001 for a sum that is not finite; 1 for a weight tensor that is
// not an integer or real tensor, 2 for one that is not a vector; 403
// without memory.
mint buildCumulative(MTensor w, CumulativeTable &table) noexcept {
  if (!tensor::tensorArgumentOk(w) || typeOf(w) == TALVEX_TYPE_COMPLEX) return TALVEX_ERR_TYPE;
  if (rankOf(w) != 1) return TALVEX_ERR_RANK;
  const mint m = w->length;
  if (m <= 0) return kRandomErrWeights;
  if (!table.sums.reserve(static_cast<std::uint64_t>(m))) return TENSOR_ERR_SIZE;
  table.c = table.sums.data();
  table.m = m;
  mreal s = 0.0;
  for (mint i = 0; i < m; ++i) {
    const mreal x = typeOf(w) == TALVEX_TYPE_INTEGER
                        ? static_cast<mreal>(tensor::elementsAs<mint>(w)[i])
                        : tensor::elementsAs<mreal>(w)[i];
    if (!(x >= 0.0)) return kRandomErrWeights;  // negative or not a number
    // Only a weight that moves the running sum can ever be drawn; one lost
    // to rounding (1 + 1e-20) counts as zero.
    const mreal before = s;
    s += x;
    table.positive += s > before ? 1 : 0;
    table.c[i] = s;
  }
  if (s == 0.0) return kRandomErrWeights;
  if (!std::isfinite(s)) return TALVEX_NAMED_ERR_OVERFLOW;
  return TALVEX_OK;
}

// n 1-based indices drawn by weight into out. Index i + 1 is taken for u
// with c[i-1] <= u < c[i], so a zero weight is never drawn. The draw's code;
// 403 without memory for the uniforms.
mint drawWeighted(const CumulativeTable &table, mint *out, mint n) noexcept {
  if (n <= 0) return TALVEX_OK;
  ScratchArray<mreal> u;
  if (!reserveAtLeastOne(u, n)) return TENSOR_ERR_SIZE;
  const mreal *c = table.c;
  const mint last = table.m - 1;
  if (const mint rc = rshape::drawReals(u.data(), n, 0.0, c[last]); rc != TALVEX_OK) return rc;
  for (mint k = 0; k < n; ++k) {
    const mreal x = u[k];
    mint lo = 0, hi = last;
    while (lo < hi) {
      const mint mid = lo + (hi - lo) / 2;
      if (x >= c[mid]) lo = mid + 1;
      else hi = mid;
    }
    // Only a uniform rounded up to the total itself lands here past the
    // last positive weight; step back to it.
    while (lo > 0 && c[lo] == c[lo - 1]) --lo;
    out[k] = lo + 1;
  }
  return TALVEX_OK;
}

// ---- distinct indices ----

using support::HashTable;
using support::entryNoOp;
using support::integerKeyHash;
using support::integerKeyStore;
using support::integerKeysEqual;

struct IntegerSet {
  HashTable *table;
  explicit IntegerSet(mint k) noexcept
      : table(HashTable_new(2 * k + 1, integerKeyHash, integerKeyStore, integerKeysEqual,
                            entryNoOp, entryNoOp)) {}
  ~IntegerSet() {
    if (table != nullptr) HashTable_clear(table, 1);
  }
  IntegerSet(const IntegerSet &) = delete;
  IntegerSet &operator=(const IntegerSet &) = delete;
};

// Keeps the candidates out[found..k-1] that are not yet in the set, packed
// after out[found - 1]; each kept element is its own key. Answers the new
// found count, or -1 without memory.
mint keepNew(IntegerSet &set, mint *out, mint found, mint k) noexcept {
  for (mint i = found; i < k; ++i) {
    out[found] = out[i];
    mint added = 0;
    if (HashTable_findOrInsert(set.table, &out[found], &added) == nullptr) return -1;
    found += added;
  }
  return found;
}

// k distinct indices of 1..n into out (0 < k <= n).
mint distinctUniform(mint n, mint k, mint *out) noexcept {
  if (k > n / 10) {
    // Partial shuffle: each step takes one of the indices not yet taken.
    ScratchArray<mint> pool;
    if (!reserveAtLeastOne(pool, n)) return TENSOR_ERR_SIZE;
    for (mint i = 0; i < n; ++i) pool[i] = i + 1;
    mint last = n - 1;
    for (mint i = 0; i < k; ++i) {
      mint j = 0;
      if (const mint rc = rshape::drawIntegers(&j, 1, 0, last); rc != TALVEX_OK) return rc;
      out[i] = pool[j];
      pool[j] = pool[last];
      --last;
    }
    return TALVEX_OK;
  }
  // Few of many: draw what is missing and drop repeats.
  IntegerSet set(k);
  if (set.table == nullptr) return TENSOR_ERR_SIZE;
  mint found = 0;
  while (found < k) {
    if (const mint rc = rshape::drawIntegers(out + found, k - found, 1, n); rc != TALVEX_OK)
      return rc;
    found = keepNew(set, out, found, k);
    if (found < 0) return TENSOR_ERR_SIZE;
  }
  return TALVEX_OK;
}

// k distinct indices by weight (0 < k <= positive weights).
mint distinctWeighted(const CumulativeTable &table, mint k, mint *out) noexcept {
  const mint m = table.m;
  if (k > m / 10) {
    // Sum tree in preorder: the node over a items at p has its left child
    // (floor(a/2) items) at p + 1 and its right child after the left
    // subtree's 2 floor(a/2) - 1 nodes.
    ScratchArray<mreal> u;
    if (!reserveAtLeastOne(u, k)) return TENSOR_ERR_SIZE;
    if (const mint rc = rshape::drawReals(u.data(), k, 0.0, 1.0); rc != TALVEX_OK) return rc;
    if (m > TALVEX_MINT_MAX / 2) return TENSOR_ERR_SIZE;  // 2m - 1 nodes must fit a mint
    ScratchArray<mreal> w;
    if (!reserveAtLeastOne(w, 2 * m - 1)) return TENSOR_ERR_SIZE;
    struct Builder {
      const mreal *c;
      mreal *w;
      mreal build(mint p, mint first, mint a) noexcept {
        if (a == 1) return w[p] = c[first] - (first > 0 ? c[first - 1] : 0.0);
        const mint half = a / 2;
        return w[p] = build(p + 1, first, half) + build(p + 2 * half, first + half, a - half);
      }
    } builder{table.c, w.data()};
    builder.build(0, 0, m);
    for (mint i = 0; i < k; ++i) {
      const mreal total = w[0];
      if (total == 0.0) return TALVEX_ERR_NUMERICAL;  // fewer positive weights than k
      if (support::abortRequested("RuntimeLibrary")) return TALVEX_NAMED_ERR_ABORTED;
      mreal x = u[i] * total;
      // Depth is at most the bit length of m, so 32 levels suffice.
      mint path[32], sizes[32];
      mint depth = 0;
      mint p = 0, first = 0, a = m;
      while (a > 1) {
        path[depth] = p;
        sizes[depth] = a;
        ++depth;
        const mint half = a / 2;
        const mint left = p + 1, right = p + 2 * half;
        // Never into a subtree whose weight is gone, whatever the rounding.
        if (w[right] == 0.0 || (x <= w[left] && w[left] > 0.0)) {
          p = left;
          a = half;
        } else {
          x -= w[left];
          p = right;
          first += half;
          a -= half;
        }
      }
      out[i] = first + 1;
      w[p] = 0.0;
      while (depth > 0) {
        --depth;
        const mint q = path[depth];
        w[q] = w[q + 1] + w[q + 2 * (sizes[depth] / 2)];
      }
    }
    return TALVEX_OK;
  }
  IntegerSet set(k);
  if (set.table == nullptr) return TENSOR_ERR_SIZE;
  mint found = 0;
  while (found < k) {
    if (support::abortRequested("RuntimeLibrary")) return TALVEX_NAMED_ERR_ABORTED;
    if (const mint rc = drawWeighted(table, out + found, k - found); rc != TALVEX_OK) return rc;
    found = keepNew(set, out, found, k);
    if (found < 0) return TENSOR_ERR_SIZE;
  }
  return TALVEX_OK;
}

// ---- choice and sample ----

// The number of draws: 1 without dimensions, else their product (4 for a
// negative extent or an overflow).
mint drawCount(const Shape *shape, mint &count) noexcept {
  count = 1;
  if (shape == nullptr) return TALVEX_OK;
  count = NumberOfElements_common(shape->rank, shape->dims, TENSOR_MODE_CHECKED);
  return count == TALVEX_MINT_MAX ? TALVEX_ERR_NUMERICAL : TALVEX_OK;
}

mint choice(MTensor list, void *weightsArg, void *dimsArg, void *result) noexcept {
  if (!listOk(list)) return TALVEX_ERR_NUMERICAL;
  const mint n = firstExtent(list);
  Shape shape;
  if (dimsArg != nullptr) {
    if (const mint rc = rshape::readShape(dimsArg, shape); rc != TALVEX_OK) return rc;
    if (shape.rank + rankOf(list) - 1 > TENSOR_MAX_RANK) return TALVEX_ERR_NUMERICAL;
  }
  mint count = 0;
  if (const mint rc = drawCount(dimsArg != nullptr ? &shape : nullptr, count); rc != TALVEX_OK)
    return rc;
  CumulativeTable table;
  if (weightsArg != nullptr) {
    if (const mint rc = buildCumulative(tensorIn(weightsArg), table); rc != TALVEX_OK) return rc;
    if (table.m != n) return TALVEX_ERR_DIMENSION;
  }
  if (n == 0) return TALVEX_ERR_NUMERICAL;  // nothing to choose from
  const mint rank = rankOf(list);
  // The shape after the gather: the dimensions (none for a single row),
  // then the list's extents after the first.
  mint dims[TENSOR_MAX_RANK];
  const mint lead = dimsArg != nullptr ? shape.rank : 0;
  for (mint k = 0; k < lead; ++k) dims[k] = shape.dims[k];
  for (mint k = 1; k < rank; ++k) dims[lead + k - 1] = list->properties->dimensions[k];
  // The index vector and the result are sized by the tensor core's rules;
  // a size it refuses is answered with its code before anything is drawn.
  mint total = 0;
  if (tensor::ByteCount_common(count, TALVEX_TYPE_INTEGER, TENSOR_MODE_CHECKED) == 0 && count != 0)
    return TENSOR_ERR_SIZE;
  if (!tensor::countElements(lead + rank - 1, dims, &total) ||
      (total != 0 && tensor::ByteCount_common(total, typeOf(list), TENSOR_MODE_CHECKED) == 0))
    return TENSOR_ERR_SIZE;
  ScratchArray<mint> idx;
  if (!reserveAtLeastOne(idx, count)) return TENSOR_ERR_SIZE;
  if (count > 0) {
    const mint rc = weightsArg != nullptr ? drawWeighted(table, idx.data(), count)
                                          : rshape::drawIntegers(idx.data(), count, 1, n);
    if (rc != TALVEX_OK) return rc;
  }
  auto *out = static_cast<MTensor *>(result);
  if (dimsArg == nullptr && rank == 1) {
    const mint i = idx[0] - 1;
    switch (typeOf(list)) {
      case TALVEX_TYPE_INTEGER:
        *static_cast<mint *>(result) = tensor::elementsAs<mint>(list)[i];
        return TALVEX_OK;
      case TALVEX_TYPE_REAL:
        *static_cast<mreal *>(result) = tensor::elementsAs<mreal>(list)[i];
        return TALVEX_OK;
      case TALVEX_TYPE_COMPLEX:
        *static_cast<mcomplex *>(result) = tensor::elementsAs<mcomplex>(list)[i];
        return TALVEX_OK;
      default: return TALVEX_ERR_NUMERICAL;
    }
  }
  // Sizes were checked before the draw, so a gather that fails ran out of
  // memory.
  ResultSlot slot(out, kRandomCodes);
  if (const mint rc = gather(list, idx.data(), count, slot); rc != TALVEX_OK)
    return rc == slot.outOfMemory() ? rc : TALVEX_ERR_NUMERICAL;
  if (MTensor_resetDimensions(slot.tensor(), lead + rank - 1, dims) == nullptr)
    return slot.outOfMemory();
  return slot.commit();
}

// An empty rank-1 tensor of the list's type.
mint emptySample(MTensor list, void *result) noexcept {
  const mint zero = 0;
  ResultSlot slot(result, kRandomCodes);
  return slot.finish(slot.allocate(typeOf(list), 1, &zero));
}

mint sample(MTensor list, void *weightsArg, const mint *wanted, void *result) noexcept {
  if (!listOk(list)) return TALVEX_ERR_NUMERICAL;
  const mint n = firstExtent(list);
  const mint k = wanted != nullptr ? *wanted : n;
  if (k > n || k < 0) return TALVEX_ERR_NUMERICAL;
  if (k == 0) return emptySample(list, result);
  CumulativeTable table;
  if (weightsArg != nullptr) {
    if (const mint rc = buildCumulative(tensorIn(weightsArg), table); rc != TALVEX_OK) return rc;
    if (table.m != n) return TALVEX_ERR_DIMENSION;
    // Fewer positive weights than wanted indices can never be drawn.
    if (k > table.positive) return TALVEX_ERR_NUMERICAL;
  }
  ScratchArray<mint> idx;
  if (!reserveAtLeastOne(idx, k)) return TENSOR_ERR_SIZE;
  const mint rc =
      weightsArg != nullptr ? distinctWeighted(table, k, idx.data()) : distinctUniform(n, k, idx.data());
  if (rc != TALVEX_OK) return rc;
  ResultSlot slot(result, kRandomCodes);
  return slot.finish(gather(list, idx.data(), k, slot));
}

}  // namespace

// ---- handlers ----

mint handleRandomInteger(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return uniformScalar(TALVEX_TYPE_INTEGER, argc, args, result);
}
mint handleRandomIntegers(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return uniformTensor(TALVEX_TYPE_INTEGER, argc, args, result);
}
mint handleRandomReal(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return uniformScalar(TALVEX_TYPE_REAL, argc, args, result);
}
mint handleRandomReals(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return uniformTensor(TALVEX_TYPE_REAL, argc, args, result);
}
mint handleRandomComplex(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return uniformScalar(TALVEX_TYPE_COMPLEX, argc, args, result);
}
mint handleRandomComplexes(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return uniformTensor(TALVEX_TYPE_COMPLEX, argc, args, result);
}

mint handleRandomChoice(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 1 && argc != 2) return TALVEX_NAMED_ERR_ARGUMENTS;
  return choice(tensorIn(args[0]), nullptr, argc == 2 ? args[1] : nullptr, result);
}

mint handleRandomChoiceWeights(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 2 && argc != 3) return TALVEX_NAMED_ERR_ARGUMENTS;
  if (args[1] == nullptr) return TALVEX_ERR_TYPE;
  return choice(tensorIn(args[0]), args[1], argc == 3 ? args[2] : nullptr, result);
}

mint handleRandomSample(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 1 && argc != 2) return TALVEX_NAMED_ERR_ARGUMENTS;
  return sample(tensorIn(args[0]), nullptr,
                argc == 2 ? static_cast<const mint *>(args[1]) : nullptr, result);
}

mint handleRandomSampleWeights(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 2 && argc != 3) return TALVEX_NAMED_ERR_ARGUMENTS;
  if (args[1] == nullptr) return TALVEX_ERR_TYPE;
  return sample(tensorIn(args[0]), args[1],
                argc == 3 ? static_cast<const mint *>(args[2]) : nullptr, result);
}

mint handleSeedRandom(TalvexLibraryData *, mint argc, void **args, void *) noexcept {
  switch (argc) {
    case 0: return rng::RandomState_seedByCode(nullptr, 0);
    case 1: return rng::RandomState_seedByCode(nullptr, mintAt(args, 0));
    case 2: {
      const umint word = static_cast<umint>(mintAt(args, 1));
      return rng::RandomState_seedByCode(&word, mintAt(args, 0));
    }
    default: return TALVEX_NAMED_ERR_ARGUMENTS;
  }
}

mint handleBlockRandomBegin(TalvexLibraryData *libData, mint argc, void **, void *) noexcept {
  if (argc != 0) return TALVEX_NAMED_ERR_ARGUMENTS;
  TalvexScratchState *scratch = support::scratchStateOf(libData);
  if (scratch == nullptr) return TALVEX_ERR_NUMERICAL;
  // 5 when the snapshot could not be pushed: a block that would not
  // restore must not look like one that does.
  return rng::RandomState_blockBegin(&scratch->randomBlocks);
}

mint handleBlockRandomEnd(TalvexLibraryData *libData, mint argc, void **, void *) noexcept {
  if (argc != 0) return TALVEX_NAMED_ERR_ARGUMENTS;
  TalvexScratchState *scratch = support::scratchStateOf(libData);
  if (scratch == nullptr) return TALVEX_ERR_NUMERICAL;
  rng::RandomState_blockEnd(&scratch->randomBlocks);
  return TALVEX_OK;
}

mint handleRandom(TalvexLibraryData *, mint, void **, void *) noexcept {
  return TALVEX_NAMED_RANDOM;
}

}  // namespace talvex::rng
