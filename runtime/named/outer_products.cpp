// Outer products of any number of tensors at chosen levels ("OuterList",
// "OuterPlus", "OuterTimes").
#include <cstdint>
#include <cstring>

#include "runtime/machfunc/machfunc.h"
#include "runtime/named/named_internal.hpp"
#include "runtime/named/products.hpp"
#include "runtime/named/products_common.hpp"
#include "runtime/support/abort_poll.hpp"

namespace talvex::named {
namespace {

using namespace product;

// ---- outer products -------------------------------------------------------------

// Bulk copies pay off above these block sizes in bytes (17 integers, 18
// reals, 40 complex numbers); smaller blocks are copied element by element.
inline std::size_t bulkAbove(mint type) noexcept {
  return type == TALVEX_TYPE_INTEGER ? 68 : type == TALVEX_TYPE_REAL ? 144 : 640;
}

template <class T>
inline void copyElements(T *__restrict dst, const T *__restrict src, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
}
void copyBlock(mint type, void *dst, const void *src, std::size_t elements) noexcept {
  const std::size_t bytes = elements * tensor::elementSize(type);
  if (bytes > bulkAbove(type)) {
    std::memcpy(dst, src, bytes);
  } else if (type == I) {
    copyElements(static_cast<mint *>(dst), static_cast<const mint *>(src), elements);
  } else {
    // Reals, and complex numbers as pairs of reals.
    copyElements(static_cast<double *>(dst), static_cast<const double *>(src),
                 type == C ? 2 * elements : elements);
  }
}

// Abort-poll labels, [type - 2][...].
constexpr const char *kOuterListLabels[3][3][2] = {
    // tn's block copied: by loop, by bulk copy, single element; then how the
    // scratch prefix is copied: loop, bulk.
    {{"MTensor_outerList int loop loop", "MTensor_outerList int loop mem"},
     {"MTensor_outerList int mem loop", "MTensor_outerList int mem mem"},
     {"MTensor_outerList int 1 loop", "MTensor_outerList int 1 mem"}},
    {{"MTensor_outerList real loop loop", "MTensor_outerList real loop mem"},
     {"MTensor_outerList real mem loop", "MTensor_outerList real mem mem"},
     {"MTensor_outerList real 1 loop", "MTensor_outerList real 1 mem"}},
    {{"MTensor_outerList complex loop loop", "MTensor_outerList complex loop mem"},
     {"MTensor_outerList complex mem loop", "MTensor_outerList complex mem mem"},
     {"MTensor_outerList complex 1 loop", "MTensor_outerList complex 1 mem"}},
};
constexpr const char *kOuterListPairLabels[3] = {
    "MTensor_outerList int 1 2", "MTensor_outerList real 1 2", "MTensor_outerList complex 1 2"};
// [plus, times][type - 2][clen > 1, clen = 1, 1 2]
constexpr const char *kOuterOpLabels[2][3][3] = {
    {{"MTensor_outerPlus int clen > 1", "MTensor_outerPlus int clen = 1",
      "MTensor_outerPlus int 1 2"},
     {"MTensor_outerPlus real clen > 1", "MTensor_outerPlus real clen = 1",
      "MTensor_outerPlus real 1 2"},
     {"MTensor_outerPlus complex clen > 1", "MTensor_outerPlus complex clen = 1",
      "MTensor_outerPlus complex 1 2"}},
    {{"MTensor_outerTimes int clen > 1", "MTensor_outerTimes int clen = 1",
      "MTensor_outerTimes int 1 2"},
     {"MTensor_outerTimes real clen > 1", "MTensor_outerTimes real clen = 1",
      "MTensor_outerTimes real 1 2"},
     {"MTensor_outerTimes complex clen > 1", "MTensor_outerTimes complex clen = 1",
      "MTensor_outerTimes complex 1 2"}},
};

enum class Outer { List, Plus, Times };

// What every outer product needs to know about its n operands: their
// outer position counts and the common element block. Per-tensor arrays
// live in one block from the runtime allocator.
struct OuterPlan {
  mint n = 0;
  mint type = 0;
  mint elementRank = 0;
  const mint *elementDims = nullptr;
  std::int64_t blockElements = 1;  // E
  mint resultRank = 0;
  mint resultDims[TENSOR_MAX_RANK];
};

// Checks the operands and fills the plan. Codes as the handlers list them.
mint planOuter(void **args, mint n, bool list, OuterPlan &plan) noexcept {
  plan.n = n;
  for (mint k = 0; k < n; ++k)
    if (!tensorArgumentOk(tensorAt(args, k))) return TALVEX_ERR_TYPE;
  for (mint k = 0; k < n; ++k) {
    const mint level = mintAt(args, n + k);
    if (level < 0) return TALVEX_ERR_NUMERICAL;
    if (level > rankOf(tensorAt(args, k))) return TALVEX_ERR_DIMENSION;
  }
  const MTensor t1 = tensorAt(args, 0);
  const mint l1 = mintAt(args, n);
  plan.type = typeOf(t1);
  plan.elementRank = rankOf(t1) - l1;
  plan.elementDims = dimsOf(t1) + l1;
  for (mint k = 1; k < n; ++k) {
    const MTensor t = tensorAt(args, k);
    const mint l = mintAt(args, n + k);
    if (rankOf(t) - l != plan.elementRank ||
        EquivalentDimensions(plan.elementRank, dimsOf(t) + l, plan.elementDims) == 0)
      return TALVEX_ERR_DIMENSION;
  }
  for (mint k = 1; k < n; ++k)
    if (typeOf(tensorAt(args, k)) != plan.type) return TALVEX_ERR_NUMERICAL;
  for (mint d = 0; d < plan.elementRank; ++d) plan.blockElements *= plan.elementDims[d];
  // Outer extents of every operand, then n (lists of two or more), then the
  // element shape.
  const bool withCount = list && n >= 2;
  std::int64_t rank = plan.elementRank + (withCount ? 1 : 0) + (list && n == 1 ? 1 : 0);
  for (mint k = 0; k < n; ++k) rank += mintAt(args, n + k);
  if (rank > TENSOR_MAX_RANK) return TALVEX_ERR_RANK;
  mint r = 0;
  for (mint k = 0; k < n; ++k) {
    const MTensor t = tensorAt(args, k);
    for (mint d = 0; d < mintAt(args, n + k); ++d) plan.resultDims[r++] = dimsOf(t)[d];
  }
  if (withCount) plan.resultDims[r++] = n;
  if (list && n == 1) plan.resultDims[r++] = 1;
  for (mint d = 0; d < plan.elementRank; ++d) plan.resultDims[r++] = plan.elementDims[d];
  plan.resultRank = r;
  return TALVEX_OK;
}

// Outer positions of operand k: the product of its first l_k extents. Only
// called once the result exists with elements, so it fits in a mint.
mint outerCount(void **args, mint n, mint k) noexcept {
  const MTensor t = tensorAt(args, k);
  std::int64_t c = 1;
  for (mint d = 0; d < mintAt(args, n + k); ++d) c *= dimsOf(t)[d];
  return static_cast<mint>(c);
}

// Scratch of the odometer over the operands' outer positions, in one block:
// n indices (all 0) and the n position counts, then tailBytes for the
// caller. Answers the tail, or null without memory.
char *reserveOdometer(tensor::ScratchArray<char> &block, void **args, mint n,
                      std::uint64_t tailBytes, mint *&idx, mint *&count) noexcept {
  const std::size_t indexBytes = (2 * static_cast<std::size_t>(n) * sizeof(mint) + 15) & ~15u;
  if (!block.reserve(std::uint64_t{indexBytes} + tailBytes)) return nullptr;
  char *scratch = block.data();
  idx = reinterpret_cast<mint *>(scratch);
  count = idx + n;
  for (mint k = 0; k < n; ++k) {
    idx[k] = 0;
    count[k] = outerCount(args, n, k);
  }
  return scratch + indexBytes;
}

// The list fill: for every outer position (i1, ..., in) in row-major order,
// n consecutive blocks t1[i1], ..., tn[in]. The blocks of the first n - 1
// operands wait in a scratch prefix that is refreshed from the index that
// advanced. 0, 5 without scratch memory; an abort leaves the rest unfilled
// and answers 0.
mint fillOuterList(void **args, const OuterPlan &plan, char *out) noexcept {
  const mint n = plan.n, type = plan.type;
  const std::size_t es = tensor::elementSize(type);
  const std::size_t E = static_cast<std::size_t>(plan.blockElements);
  const std::size_t blockBytes = E * es;
  if (n == 2 && E == 1) {
    const char *x = bytesOf(tensorAt(args, 0)), *y = bytesOf(tensorAt(args, 1));
    const mint c1 = outerCount(args, n, 0), c2 = outerCount(args, n, 1);
    for (mint i = 0; i < c1; ++i, x += es) {
      if (support::abortRequested(kOuterListPairLabels[type - I])) return TALVEX_OK;
      const char *yj = y;
      for (mint j = 0; j < c2; ++j, yj += es, out += 2 * es) {
        std::memcpy(out, x, es);
        std::memcpy(out + es, yj, es);
      }
    }
    return TALVEX_OK;
  }
  // Scratch: the index odometer and the position counts, then the prefix.
  const std::size_t prefixBytes = static_cast<std::size_t>(n - 1) * blockBytes;
  tensor::ScratchArray<char> block;
  mint *idx = nullptr, *count = nullptr;
  char *prefix = reserveOdometer(block, args, n, prefixBytes, idx, count);
  if (prefix == nullptr) return TALVEX_ERR_MEMORY;
  const char *label =
      kOuterListLabels[type - I][E == 1 ? 2 : (blockBytes > bulkAbove(type) ? 1 : 0)]
                      [prefixBytes > bulkAbove(type) ? 1 : 0];
  const char *last = bytesOf(tensorAt(args, n - 1));
  const mint cn = count[n - 1];
  mint from = 0;
  for (;;) {
    for (mint k = from; k < n - 1; ++k)
      copyBlock(type, prefix + k * blockBytes,
                bytesOf(tensorAt(args, k)) + static_cast<std::size_t>(idx[k]) * blockBytes, E);
    if (support::abortRequested(label)) break;
    const char *tn = last;
    for (mint j = 0; j < cn; ++j, tn += blockBytes) {
      copyBlock(type, out, prefix, (n - 1) * E);
      out += prefixBytes;
      copyBlock(type, out, tn, E);
      out += blockBytes;
    }
    mint k = n - 2;
    while (k >= 0 && ++idx[k] == count[k]) idx[k--] = 0;
    if (k < 0) break;
    from = k;
  }
  return TALVEX_OK;
}

MachBinaryFn outerOperation(Outer op, mint type) noexcept {
  static constexpr MachBinaryFn kPlus[3] = {machfunc_ii_plus, machfunc_dd_plus, machfunc_cc_plus};
  static constexpr MachBinaryFn kTimes[3] = {machfunc_ii_times, machfunc_dd_times,
                                             machfunc_cc_times};
  return op == Outer::Plus ? kPlus[type - I] : kTimes[type - I];
}

// The sum or product fill: the element at (i1, ..., in) is
// ((t1[i1] op t2[i2]) op ...) op tn[in]. Partial results P_k for the first
// n - 1 operands are kept (P_1 is t1's block itself) and recomputed from
// the index that advanced, so every output run costs one machine-function
// call per block. 0, 4 when a machine function fails, 5 without scratch.
mint fillOuterOperation(void **args, const OuterPlan &plan, Outer op, unsigned flags,
                        char *out) noexcept {
  const mint n = plan.n, type = plan.type;
  const MachBinaryFn fn = outerOperation(op, type);
  const std::size_t es = tensor::elementSize(type);
  const mint E = static_cast<mint>(plan.blockElements);
  const std::size_t blockBytes = static_cast<std::size_t>(E) * es;
  const char *const *labels = kOuterOpLabels[op == Outer::Plus ? 0 : 1][type - I];
  if (n == 2 && E == 1) {
    const char *x = bytesOf(tensorAt(args, 0));
    const char *y = bytesOf(tensorAt(args, 1));
    const mint c1 = outerCount(args, n, 0), c2 = outerCount(args, n, 1);
    for (mint i = 0; i < c1; ++i, x += es, out += c2 * es) {
      if (support::abortRequested(labels[2])) return TALVEX_OK;
      if (fn(out, x, y, c2, kBroadcastStrides, flags) != 0) return TALVEX_ERR_NUMERICAL;
    }
    return TALVEX_OK;
  }
  // Scratch: odometer, counts, then the partial results P_2 .. P_(n-1).
  tensor::ScratchArray<char> block;
  mint *idx = nullptr, *count = nullptr;
  char *partials = reserveOdometer(block, args, n, static_cast<std::uint64_t>(n - 2) * blockBytes,
                                   idx, count);
  if (partials == nullptr) return TALVEX_ERR_MEMORY;
  auto partial = [&](mint k) -> const char * {  // P_(k+1), 0-based k < n - 1
    return k == 0 ? bytesOf(tensorAt(args, 0)) + static_cast<std::size_t>(idx[0]) * blockBytes
                  : partials + static_cast<std::size_t>(k - 1) * blockBytes;
  };
  const char *last = bytesOf(tensorAt(args, n - 1));
  const mint cn = count[n - 1];
  mint rc = TALVEX_OK;
  mint from = 1;
  for (;;) {
    for (mint k = from; k < n - 1 && rc == TALVEX_OK; ++k) {
      const char *operand =
          bytesOf(tensorAt(args, k)) + static_cast<std::size_t>(idx[k]) * blockBytes;
      if (fn(partials + static_cast<std::size_t>(k - 1) * blockBytes, partial(k - 1), operand, E,
             kUnitStrides, flags) != 0)
        rc = TALVEX_ERR_NUMERICAL;
    }
    if (rc != TALVEX_OK) break;
    if (support::abortRequested(labels[E > 1 ? 0 : 1])) break;
    const char *p = partial(n - 2);
    if (E == 1) {
      if (fn(out, p, last, cn, kBroadcastStrides, flags) != 0) rc = TALVEX_ERR_NUMERICAL;
      out += static_cast<std::size_t>(cn) * es;
    } else {
      const char *tn = last;
      for (mint j = 0; j < cn && rc == TALVEX_OK; ++j, tn += blockBytes, out += blockBytes)
        if (fn(out, p, tn, E, kUnitStrides, flags) != 0) rc = TALVEX_ERR_NUMERICAL;
    }
    if (rc != TALVEX_OK) break;
    mint k = n - 2;
    while (k >= 0 && ++idx[k] == count[k]) idx[k--] = 0;
    if (k < 0) break;
    from = k < 1 ? 1 : k;
  }
  return rc;
}

// The three outer handlers: t1..tn, l1..ln [, flags].
mint outerProduct(Outer op, mint argc, void **args, void *result) noexcept {
  const bool list = op == Outer::List;
  const mint tensorsAndLevels = list ? argc : argc - 1;
  if (tensorsAndLevels < 2 || tensorsAndLevels % 2 != 0) return TALVEX_NAMED_ERR_ARGUMENTS;
  const mint n = tensorsAndLevels / 2;
  const unsigned flags = list ? 0u : static_cast<unsigned>(mintAt(args, argc - 1));
  OuterPlan plan;
  if (const mint rc = planOuter(args, n, list, plan); rc != TALVEX_OK) return rc;
  ResultSlot slot(result, kProductCodes);
  const mint dims = slot.allocate(plan.type, plan.resultRank, plan.resultDims);
  if (dims != TALVEX_OK) return dims;
  MTensor out = slot.tensor();
  mint rc = TALVEX_OK;
  if (out->length > 0) {
    if (n == 1) {
      // A copy of t1 (with a unit level inserted for a list).
      copyBlock(plan.type, elementsOf(out), elementsOf(tensorAt(args, 0)),
                static_cast<std::size_t>(out->length));
    } else if (list) {
      rc = fillOuterList(args, plan, bytesOf(out));
    } else {
      rc = fillOuterOperation(args, plan, op, flags, bytesOf(out));
    }
  }
  if (rc != TALVEX_OK) return rc;
  return slot.commit();
}

}  // namespace

mint handleOuterList(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return outerProduct(Outer::List, argc, args, result);
}
mint handleOuterPlus(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return outerProduct(Outer::Plus, argc, args, result);
}
mint handleOuterTimes(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return outerProduct(Outer::Times, argc, args, result);
}

}  // namespace talvex::named
