// Level permutations of a tensor, with optional complex conjugation.
//
// A permutation p of length g sends level k of T to level p_k of the
// result; levels g + 1 .. rank keep their order behind. A target named by
// several levels takes their common diagonal. Four strategies, every one
// moving whole element blocks (the trailing levels left in place):
//   - sharing T's data when no element moves;
//   - a tiled transposition for a swap of two levels (reals in 16 x 16
//     tiles of 2 x 2 register transposes, other blocks 64 source columns
//     at a time), also batched over a leading level left in place;
//   - a chunked strided copy for other permutations, after levels of
//     extent 1 are dropped and levels that stay adjacent are fused;
//   - an in-place transposition when the result variable holds T.
// Blocks above 68, 144 or 640 bytes (integer, real, complex) move by bulk
// copy, smaller ones element by element. T is only read, except by the
// in-place path, which makes T's data its own before writing.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/machfunc/machfunc.h"
#include "runtime/named/handler_args.hpp"
#include "runtime/named/named_internal.hpp"
#include "runtime/named/transpose.hpp"
#include "runtime/support/alloc.hpp"
#include "runtime/support/support.h"
#include "runtime/tensor/result_slot.hpp"
#include "runtime/tensor/tensor_access.hpp"
#include "runtime/tensor/tensor_kernels.hpp"

namespace talvex::named {

using ::talvex::named::args::mintAt;
using ::talvex::named::args::tensorAt;
namespace {

using tensor::ResultSlot;
constexpr const tensor::FailureCodes &kTransposeCodes = tensor::kSharedCodesRankLimited;

using tensor::elementsOf;

constexpr mint kTile = 64;

using tensor::dimsOf;
using tensor::rankOf;
using tensor::typeOf;


// ---- block movers ---------------------------------------------------------------

template <class T>
constexpr std::size_t kBulkAboveBytes = sizeof(T) == 4 ? 68 : sizeof(T) == 8 ? 144 : 640;

// c elements from src to dst (never overlapping).
template <class T>
[[gnu::always_inline]] inline void moveBlock(T *__restrict dst, const T *__restrict src,
                                             std::size_t c) noexcept {
  if (c == 1) {
    *dst = *src;
  } else if (c * sizeof(T) > kBulkAboveBytes<T>) {
    std::memcpy(dst, src, c * sizeof(T));
  } else {
    for (std::size_t i = 0; i < c; ++i) dst[i] = src[i];
  }
}

// dst (K x R blocks) = transpose of src (R x K blocks of c elements). The
// source columns are taken 64 at a time, so at most 64 destination rows are
// being written while a tile is walked. Single elements walk the rows of a
// tile eight at a time, column by column, so that each destination row
// receives a run of eight consecutive elements (a cache line of reals)
// instead of one element per source row.
// Eight-byte elements (reals) move in 16 x 16 tiles of 2 x 2 register
// transposes: two source rows are read two elements at a time and give two
// destination rows two elements each. A tile's 16 source and 16 destination
// rows stay cached while it is walked, also for power-of-two row lengths,
// where longer tiles evict their own lines. The tiles are walked in
// 256 x 256 blocks, so the pages of a block's source and destination rows
// (one row each per page at large row lengths) stay in the address
// translation caches while the block is walked. The rows and columns beyond
// the last whole tile take the element loop.
//
// A large result is written with streaming stores: every destination line
// is filled whole within one tile, so nothing needs to be read into the
// cache before it is written, and the result (too large to stay cached
// until it is read) does not evict the source. That cuts the memory traffic
// to what a copy that streams needs. Streaming wants every destination row
// to start 16-byte aligned (an even row length on an aligned block).
constexpr std::size_t kPairTile = 16;
constexpr std::size_t kPairBlock = 256;
constexpr std::size_t kStreamFromBytes = std::size_t{4} << 20;
using Pair = double __attribute__((vector_size(16)));

template <bool Stream>
[[gnu::always_inline]] inline void storePair(double *to, Pair v) noexcept {
#if defined(__SSE2__)
  if constexpr (Stream) {
    _mm_stream_pd(to, reinterpret_cast<__m128d>(v));
    return;
  }
#endif
  std::memcpy(to, &v, sizeof v);
}

// The whole tiles of rows [j0, j1) and columns [k0, k1), multiples of 16.
template <bool Stream>
[[gnu::always_inline]] inline void pairTiles(double *__restrict dst, const double *__restrict src,
                                             std::size_t R, std::size_t K, std::size_t j0,
                                             std::size_t j1, std::size_t k0,
                                             std::size_t k1) noexcept {
  for (std::size_t jt = j0; jt < j1; jt += kPairTile)
    for (std::size_t kt = k0; kt < k1; kt += kPairTile)
      for (std::size_t k = kt; k < kt + kPairTile; k += 2)
        for (std::size_t j = jt; j < jt + kPairTile; j += 2) {
          Pair a, b;
          std::memcpy(&a, src + j * K + k, sizeof a);
          std::memcpy(&b, src + (j + 1) * K + k, sizeof b);
          // __builtin_shufflevector: the one form both GCC (12 on) and clang take.
          storePair<Stream>(dst + k * R + j, __builtin_shufflevector(a, b, 0, 2));
          storePair<Stream>(dst + (k + 1) * R + j, __builtin_shufflevector(a, b, 1, 3));
        }
}

template <bool Stream>
void pairTiledBlocks(double *__restrict dst, const double *__restrict src, std::size_t R,
                     std::size_t K, std::size_t jBegin, std::size_t jEnd,
                     std::size_t K16) noexcept {
  for (std::size_t j0 = jBegin; j0 < jEnd; j0 += kPairBlock) {
    const std::size_t j1 = jEnd - j0 < kPairBlock ? jEnd : j0 + kPairBlock;
    for (std::size_t k0 = 0; k0 < K16; k0 += kPairBlock) {
      const std::size_t k1 = K16 - k0 < kPairBlock ? K16 : k0 + kPairBlock;
      pairTiles<Stream>(dst, src, R, K, j0, j1, k0, k1);
    }
  }
#if defined(__SSE2__)
  // Streaming stores are weakly ordered: they must reach memory before the
  // result is handed to anyone else.
  if constexpr (Stream) _mm_sfence();
#endif
}

template <class T>
void pairTiledTranspose(T *__restrict dst, const T *__restrict src, std::size_t R,
                        std::size_t K) noexcept {
  static_assert(sizeof(T) == sizeof(double));
  constexpr std::size_t kLine = 64;
  const std::size_t K16 = K - K % kPairTile;
  auto *to = reinterpret_cast<double *>(dst);
  const auto *from = reinterpret_cast<const double *>(src);
  const auto at = reinterpret_cast<std::uintptr_t>(to);
  const bool stream =
      R * K * sizeof(double) >= kStreamFromBytes && R % 2 == 0 && at % sizeof(Pair) == 0;
  // When every destination row starts at the same place in a cache line,
  // the tiles start at the first source row whose elements begin a line,
  // so each streamed row of a tile fills whole lines; a line the stores
  // fill only in part waits for the neighbouring tile, long after.
  constexpr std::size_t kPerLine = kLine / sizeof(double);
  const std::size_t jBegin =
      stream && R % kPerLine == 0 ? (kLine - at % kLine) % kLine / sizeof(double) : 0;
  const std::size_t jEnd = R < jBegin ? jBegin : jBegin + (R - jBegin) / kPairTile * kPairTile;
  if (stream)
    pairTiledBlocks<true>(to, from, R, K, jBegin, jEnd, K16);
  else
    pairTiledBlocks<false>(to, from, R, K, jBegin, jEnd, K16);
  // The rest element by element: the columns beyond the whole tiles in the
  // tiled rows, then the rows outside them.
  for (std::size_t j = jBegin; j < jEnd; ++j)
    for (std::size_t k = K16; k < K; ++k) dst[k * R + j] = src[j * K + k];
  for (std::size_t k = 0; k < K; ++k) {
    for (std::size_t j = 0; j < jBegin && j < R; ++j) dst[k * R + j] = src[j * K + k];
    for (std::size_t j = jEnd; j < R; ++j) dst[k * R + j] = src[j * K + k];
  }
}

template <class T>
void tiledTranspose(T *__restrict dst, const T *__restrict src, std::size_t R, std::size_t K,
                    std::size_t c) noexcept {
  if constexpr (sizeof(T) == sizeof(double)) {
    if (c == 1) {
      pairTiledTranspose(dst, src, R, K);
      return;
    }
  }
  constexpr std::size_t kRun = 8;
  for (std::size_t k0 = 0; k0 < K; k0 += kTile) {
    const std::size_t k1 = K - k0 < std::size_t(kTile) ? K : k0 + kTile;
    if (c == 1) {
      for (std::size_t j0 = 0; j0 < R; j0 += kRun) {
        const std::size_t j1 = R - j0 < kRun ? R : j0 + kRun;
        for (std::size_t k = k0; k < k1; ++k)
          for (std::size_t j = j0; j < j1; ++j) dst[k * R + j] = src[j * K + k];
      }
      continue;
    }
    for (std::size_t j = 0; j < R; ++j) {
      const T *row = src + (j * K) * c;
      for (std::size_t k = k0; k < k1; ++k) moveBlock(dst + (k * R + j) * c, row + k * c, c);
    }
  }
}

// ---- in place -------------------------------------------------------------------

// Swaps blocks (i, j) and (j, i) of an n x n matrix of c-element blocks.
// `tmp` holds one block (unused when c is 1).
template <class T>
void squareSwap(T *data, std::size_t n, std::size_t c, T *tmp) noexcept {
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      T *x = data + (i * n + j) * c;
      T *y = data + (j * n + i) * c;
      if (c == 1) {
        const T t = *x;
        *x = *y;
        *y = t;
      } else {
        moveBlock(tmp, x, c);
        moveBlock(x, y, c);
        moveBlock(y, tmp, c);
      }
    }
}

// Transposes an R x K matrix of c-element blocks in place by following the
// cycles of the permutation: destination position o (of K x R) receives
// source position o / R + (o mod R) K. One bit per position marks the done
// ones: `done` has room for R K bits, all clear, and is left dirty.
template <class T>
void cycleFollow(T *data, std::size_t R, std::size_t K, std::size_t c, T *tmp,
                 umint *done) noexcept {
  const std::size_t n = R * K;
  if (n < 2) return;
  T single;
  T *saved = c == 1 ? &single : tmp;
  for (std::size_t o = 0; o < n; ++o) {
    if (BV_SetQ(done, static_cast<mint>(o)) != 0) continue;
    moveBlock(saved, data + o * c, c);
    std::size_t pos = o;
    for (;;) {
      BV_Mark(done, static_cast<mint>(pos));
      const std::size_t from = pos / R + (pos % R) * K;
      if (from == o) {
        moveBlock(data + pos * c, saved, c);
        break;
      }
      moveBlock(data + pos * c, data + from * c, c);
      pos = from;
    }
  }
}

// The in-place strategies for an R x K matrix of c-element blocks. 0 or 5.
template <class T>
mint transposeInPlace(T *data, std::size_t R, std::size_t K, std::size_t c,
                      bool complexElements) noexcept {
  if (R == 0 || K == 0) return TALVEX_OK;
  // One temporary block: c elements, or a half row for the complex
  // strategies that move rows of R or K elements at once.
  std::size_t tmpCount = c > 1 ? c : 0;
  if (complexElements && c == 1 && (K == 2 * R || R == 2 * K)) tmpCount = K < R ? K : R;
  // Every scratch block is had before the first element moves, so a
  // failure leaves the data as found. The cycle passes need one bit per
  // block position: R K of them at most.
  const bool halves = complexElements && c == 1 && (K == 2 * R || R == 2 * K);
  umint *done = nullptr;
  if (R != K) {
    done = New_BV(static_cast<mint>(halves ? 2 * (K < R ? K : R) : R * K));
    if (done == nullptr) return TALVEX_ERR_MEMORY;
  }
  tensor::ScratchArray<T> block;
  if (tmpCount > 0 && !block.reserve(tmpCount)) {
    mem::release(done);
    return TALVEX_ERR_MEMORY;
  }
  T *tmp = block.data();
  if (R == K) {
    squareSwap(data, R, c, tmp);
  } else if (halves && K == 2 * R) {
    // Rows [A_j | B_j]: first gather A and B as whole R x R matrices, then
    // transpose each.
    cycleFollow(data, R, 2, R, tmp, done);
    squareSwap(data, R, 1, tmp);
    squareSwap(data + R * R, R, 1, tmp);
  } else if (halves) {
    // [A; B] stacked: transpose each half, then interleave their rows.
    squareSwap(data, K, 1, tmp);
    squareSwap(data + K * K, K, 1, tmp);
    cycleFollow(data, 2, K, K, tmp, done);
  } else {
    cycleFollow(data, R, K, c, tmp, done);
  }
  mem::release(done);
  return TALVEX_OK;
}

// ---- general permutations ----------------------------------------------------------

struct Level {
  std::size_t dim;
  mint target;  // 0-based
};

// Drops levels of extent 1, fuses source-adjacent levels whose targets are
// adjacent in the same order, and absorbs a last level that maps to the
// last target into the block. Targets stay 0-based and consecutive.
void simplify(Level *levels, mint &count, std::size_t &block) noexcept {
  mint n = 0;
  for (mint i = 0; i < count; ++i)
    if (levels[i].dim != 1) levels[n++] = levels[i];
  auto renumber = [&](mint m) {
    // Targets keep their relative order and become 0 .. m - 1.
    mint rank[TENSOR_MAX_RANK];
    for (mint i = 0; i < m; ++i) {
      rank[i] = 0;
      for (mint j = 0; j < m; ++j) rank[i] += levels[j].target < levels[i].target ? 1 : 0;
    }
    for (mint i = 0; i < m; ++i) levels[i].target = rank[i];
  };
  renumber(n);
  mint f = 0;
  for (mint i = 0; i < n; ++i) {
    if (f > 0 && levels[i].target == levels[f - 1].target + 1 &&
        levels[f - 1].dim != 0 && levels[i].dim != 0) {
      // The fused level keeps the outer level's target; the inner one's
      // target disappears, which renumbering closes up.
      levels[f - 1].dim *= levels[i].dim;
      levels[f - 1].target = levels[i].target;
    } else {
      levels[f++] = levels[i];
    }
  }
  // After a fusion the fused level carries the inner target; map every
  // target back to consecutive numbers.
  renumber(f);
  if (f > 0 && levels[f - 1].target == f - 1) {
    block *= levels[f - 1].dim;
    --f;
  }
  count = f;
}

// Copies src to dst (both dense) where source level i (extent dims[i])
// becomes destination level targets[i]: a true permutation of L >= 3
// simplified levels over blocks of c elements. A chunked level, picked by
// the cache rule below, and one partner level form a two-level inner loop;
// an odometer runs over the rest for every chunk.
template <class T>
void stridedPermute(T *__restrict dst, const T *__restrict src, const Level *levels, mint L,
                    std::size_t c) noexcept {
  std::size_t ss[TENSOR_MAX_RANK], ds[TENSOR_MAX_RANK], ddim[TENSOR_MAX_RANK];
  mint sourceOf[TENSOR_MAX_RANK];
  std::size_t s = c;
  for (mint i = L; i-- > 0;) {
    ss[i] = s;
    s *= levels[i].dim;
  }
  for (mint i = 0; i < L; ++i) {
    ddim[levels[i].target] = levels[i].dim;
    sourceOf[levels[i].target] = i;
  }
  std::size_t dstride[TENSOR_MAX_RANK];
  s = c;
  for (mint t = L; t-- > 0;) {
    dstride[t] = s;
    s *= ddim[t];
  }
  for (mint i = 0; i < L; ++i) ds[i] = dstride[levels[i].target];

  // Cache rule: walk the source levels from the innermost outward,
  // multiplying their extents into A; w is the product of the destination's
  // innermost levels that are all among the walked ones. The first level
  // where A / w exceeds 32 is cut into chunks of about 64 / (A / (w d))
  // indices; without one, the innermost level is a single chunk.
  mint h = L - 1;
  std::size_t chunk = levels[L - 1].dim;
  std::size_t A = 1, w = 1;
  mint destWalked = L;  // destination levels destWalked .. L-1 are in w
  for (mint i = L; i-- > 0;) {
    A *= levels[i].dim;
    while (destWalked > 0 && sourceOf[destWalked - 1] >= i) {
      --destWalked;
      w *= ddim[destWalked];
    }
    if (w != 0 && A / w > 32) {
      const std::size_t d = levels[i].dim;
      const std::size_t den = w * d == 0 ? 1 : A / (w * d);
      const std::size_t per = den == 0 ? 64 : 64 / den;
      h = i;
      chunk = per < 1 ? 1 : (per < d ? per : d);
      break;
    }
  }
  const mint q = h == L - 1 ? L - 2 : L - 1;  // the partner level
  mint outer[TENSOR_MAX_RANK];
  mint nOuter = 0;
  for (mint i = 0; i < L; ++i)
    if (i != h && i != q) outer[nOuter++] = i;

  const std::size_t dh = levels[h].dim, dq = levels[q].dim;
  std::size_t idx[TENSOR_MAX_RANK];
  for (std::size_t start = 0; start < dh; start += chunk) {
    const std::size_t stop = dh - start < chunk ? dh : start + chunk;
    for (mint k = 0; k < nOuter; ++k) idx[k] = 0;
    std::size_t so = 0, dof = 0;
    for (;;) {
      for (std::size_t jq = 0; jq < dq; ++jq) {
        const T *sp = src + so + jq * ss[q] + start * ss[h];
        T *dp = dst + dof + jq * ds[q] + start * ds[h];
        for (std::size_t jh = start; jh < stop; ++jh, sp += ss[h], dp += ds[h])
          moveBlock(dp, sp, c);
      }
      mint k = nOuter - 1;
      for (; k >= 0; --k) {
        const mint lv = outer[k];
        so += ss[lv];
        dof += ds[lv];
        if (++idx[k] < levels[lv].dim) break;
        so -= ss[lv] * idx[k];
        dof -= ds[lv] * idx[k];
        idx[k] = 0;
      }
      if (k < 0) break;
    }
  }
}

// The diagonal copy: for every index tuple of the first m result levels in
// row-major order, the source index at level k is the result index at level
// p_k; one block of `block` elements is copied per tuple.
template <class T>
void diagonalCopy(T *__restrict dst, const T *__restrict src, const mint *sourceDims,
                  const mint *targets, mint g, const mint *resultDims, mint m,
                  std::size_t block) noexcept {
  std::size_t ss[TENSOR_MAX_RANK];
  std::size_t s = block;
  for (mint k = g; k-- > 0;) {
    ss[k] = s;
    s *= static_cast<std::size_t>(sourceDims[k]);
  }
  // Source stride of every result level: the sum over the levels sent there.
  std::size_t rs[TENSOR_MAX_RANK] = {};
  for (mint k = 0; k < g; ++k) rs[targets[k]] += ss[k];
  std::size_t total = 1;
  for (mint j = 0; j < m; ++j) total *= static_cast<std::size_t>(resultDims[j]);
  if (total == 0) return;
  std::size_t idx[TENSOR_MAX_RANK] = {};
  std::size_t offset = 0;
  for (std::size_t n = 0; n < total; ++n, dst += block) {
    moveBlock(dst, src + offset, block);
    for (mint j = m; j-- > 0;) {
      offset += rs[j];
      if (++idx[j] < static_cast<std::size_t>(resultDims[j])) break;
      offset -= rs[j] * idx[j];
      idx[j] = 0;
    }
  }
}

// ---- dispatch by element type ------------------------------------------------------

template <class F>
auto byType(mint type, F &&f) noexcept {
  if (type == TALVEX_TYPE_INTEGER) return f(mint{});
  if (type == TALVEX_TYPE_REAL) return f(double{});
  return f(mcomplex{});
}

// Conjugates a complex tensor in place through the tensor-level unary
// kernel; integer and real tensors are left alone. 0, 4 when the kernel
// does not report complete success, 5 when shared data cannot be made own.
mint conjugate(MTensor t) noexcept {
  if (typeOf(t) != TALVEX_TYPE_COMPLEX || t->length == 0) return TALVEX_OK;
  if (MTensor_makeDataUniqueCommon(t, TENSOR_MODE_TRUSTED) != TALVEX_OK) return TALVEX_ERR_MEMORY;
  return tensor::unaryKernel(MF_CONJ, 0, t, t) < tensor::kKernelMissing ? TALVEX_OK : TALVEX_ERR_NUMERICAL;
}

// The result shares T's data under new extents. 0 or 5.
mint shareWithDims(MTensor *result, MTensor t, mint rank, const mint *dims) noexcept {
  if (*result != t) {
    const bool created = *result == nullptr;
    if (MTensor_makeCopy(result, t) == nullptr) return TALVEX_ERR_MEMORY;
    if (MTensor_resetDimensions(*result, rank, dims) == nullptr) {
      if (created) {
        MTensor_delete(*result);
        *result = nullptr;
      }
      return TALVEX_ERR_MEMORY;
    }
    return TALVEX_OK;
  }
  return MTensor_resetDimensions(t, rank, dims) == nullptr ? TALVEX_ERR_MEMORY : TALVEX_OK;
}

// Levels 1 and 2 exchanged (rank >= 2).
mint twoLevel(MTensor t, MTensor *result, bool conj) noexcept {
  const mint rank = rankOf(t);
  const mint type = typeOf(t);
  const std::size_t R = static_cast<std::size_t>(dimsOf(t)[0]);
  const std::size_t K = static_cast<std::size_t>(dimsOf(t)[1]);
  std::size_t c = 1;
  for (mint d = 2; d < rank; ++d) c *= static_cast<std::size_t>(dimsOf(t)[d]);
  mint dims[TENSOR_MAX_RANK];
  for (mint d = 0; d < rank; ++d) dims[d] = dimsOf(t)[d];
  dims[0] = static_cast<mint>(K);
  dims[1] = static_cast<mint>(R);

  if (*result == t) {
    if (t->length > 0) {
      if (MTensor_makeDataUniqueCommon(t, TENSOR_MODE_TRUSTED) != TALVEX_OK)
        return TALVEX_ERR_MEMORY;
      const mint rc = byType(type, [&](auto zero) {
        using T = decltype(zero);
        return transposeInPlace(static_cast<T *>(elementsOf(t)), R, K, c,
                                type == TALVEX_TYPE_COMPLEX);
      });
      if (rc != TALVEX_OK) return rc;
    }
    // Same element count, so the extents array is rewritten in place.
    t->properties->dimensions[0] = static_cast<mint>(K);
    t->properties->dimensions[1] = static_cast<mint>(R);
    return conj ? conjugate(t) : TALVEX_OK;
  }
  if ((rank < 3 || c == 1) && (R == 1 || K == 1) && !conj && type != TALVEX_TYPE_COMPLEX)
    return shareWithDims(result, t, rank, dims);
  if (const mint rc = tensor::translate(
          kTransposeCodes, MTensor_allocateCommon(result, type, rank, dims, TENSOR_MODE_CHECKED));
      rc != TALVEX_OK)
    return rc;
  if ((*result)->length > 0)
    byType(type, [&](auto zero) {
      using T = decltype(zero);
      tiledTranspose(static_cast<T *>(elementsOf(*result)),
                     static_cast<const T *>(elementsOf(t)), R, K, c);
      return 0;
    });
  return conj ? conjugate(*result) : TALVEX_OK;
}

// A copy with its own data (the identity permutation).
mint identityCopy(MTensor t, MTensor *result, bool conj) noexcept {
  if (*result == t) {
    if (MTensor_makeDataUniqueCommon(t, TENSOR_MODE_TRUSTED) != TALVEX_OK)
      return TALVEX_ERR_MEMORY;
  } else {
    const bool created = *result == nullptr;
    if (created && (*result = MTensor_new()) == nullptr) return TALVEX_ERR_MEMORY;
    const mint rc = tensor::translate(kTransposeCodes,
                                      MTensor_copyUniqueCommon(*result, t, TENSOR_MODE_CHECKED));
    if (rc != TALVEX_OK) {
      if (created) {
        MTensor_delete(*result);
        *result = nullptr;
      }
      return rc;
    }
  }
  return conj ? conjugate(*result) : TALVEX_OK;
}

enum class Kind { Invalid, Identity, Swap, General };

Kind classify(MTensor p) noexcept {
  if (!tensorArgumentOk(p) || rankOf(p) != 1) return Kind::Invalid;
  const mint g = p->length;
  if (g == 0) return Kind::Identity;
  if (typeOf(p) != TALVEX_TYPE_INTEGER) return Kind::Invalid;
  const mint *e = static_cast<const mint *>(elementsOf(p));
  if (g == 1) return e[0] == 1 ? Kind::Identity : Kind::Invalid;
  bool identity = true, swap = e[0] == 2 && e[1] == 1;
  for (mint i = 0; i < g; ++i) identity &= e[i] == i + 1;
  for (mint i = 2; i < g; ++i) swap &= e[i] == i + 1;
  return identity ? Kind::Identity : swap ? Kind::Swap : Kind::General;
}

// A permutation of kind general. Codes as handleTranspose lists them.
mint generalPermutation(MTensor t, MTensor perm, MTensor *result, bool conj) noexcept {
  const mint rank = rankOf(t), type = typeOf(t);
  const mint g = perm->length;
  mint targets[TENSOR_MAX_RANK];
  const mint *e = static_cast<const mint *>(elementsOf(perm));
  mint m = 0;
  for (mint k = 0; k < g; ++k) {
    if (e[k] < 1) return TALVEX_ERR_NUMERICAL;
    if (e[k] > rank) return TALVEX_ERR_RANK;
    targets[k] = e[k] - 1;
    if (e[k] > m) m = e[k];
  }
  // Every target needs a source level; levels sent to one target must agree.
  mint dims[TENSOR_MAX_RANK];
  for (mint j = 0; j < m; ++j) dims[j] = -1;
  for (mint k = 0; k < g; ++k) {
    mint &d = dims[targets[k]];
    if (d >= 0 && d != dimsOf(t)[k]) return TALVEX_ERR_NUMERICAL;
    d = dimsOf(t)[k];
  }
  for (mint j = 0; j < m; ++j)
    if (dims[j] < 0) return TALVEX_ERR_NUMERICAL;
  const mint resultRank = m + rank - g;
  for (mint d = g; d < rank; ++d) dims[m + d - g] = dimsOf(t)[d];
  std::size_t block = 1;
  for (mint d = g; d < rank; ++d) block *= static_cast<std::size_t>(dimsOf(t)[d]);

  Level levels[TENSOR_MAX_RANK];
  mint L = g;
  std::size_t c = block;
  if (m == g) {
    for (mint k = 0; k < g; ++k) levels[k] = Level{static_cast<std::size_t>(dimsOf(t)[k]), targets[k]};
    simplify(levels, L, c);
    if (L == 0) {
      // Nothing moves: the data stays where it is under the new extents.
      const mint rc = shareWithDims(result, t, resultRank, dims);
      if (rc != TALVEX_OK) return rc;
      return conj ? conjugate(*result) : TALVEX_OK;
    }
  }

  // Built aside when the result variable holds T, handed over at the end.
  MTensor aside = nullptr;
  MTensor *target = *result == t ? &aside : result;
  if (const mint rc = tensor::translate(
          kTransposeCodes,
          MTensor_allocateCommon(target, type, resultRank, dims, TENSOR_MODE_CHECKED));
      rc != TALVEX_OK)
    return rc;
  MTensor out = *target;
  if (out->length > 0)
    byType(type, [&](auto zero) {
      using T = decltype(zero);
      T *dst = static_cast<T *>(elementsOf(out));
      const T *src = static_cast<const T *>(elementsOf(t));
      if (m < g) {
        diagonalCopy(dst, src, dimsOf(t), targets, g, dims, m, block);
      } else if (L == 2) {
        tiledTranspose(dst, src, levels[0].dim, levels[1].dim, c);
      } else if (L == 3 && levels[0].target == 0) {
        const std::size_t step = levels[1].dim * levels[2].dim * c;
        for (std::size_t i = 0; i < levels[0].dim; ++i)
          tiledTranspose(dst + i * step, src + i * step, levels[1].dim, levels[2].dim, c);
      } else {
        stridedPermute(dst, src, levels, L, c);
      }
      return 0;
    });
  if (aside != nullptr) {
    const bool handed = MTensor_copy(*result, aside) != nullptr;
    MTensor_delete(aside);
    if (!handed) return TALVEX_ERR_MEMORY;
  }
  return conj ? conjugate(*result) : TALVEX_OK;
}

mint transposeCommon(mint argc, void **args, void *result, bool conj) noexcept {
  if (argc != 1 && argc != 3) return TALVEX_NAMED_ERR_ARGUMENTS;
  const MTensor t = tensorAt(args, 0);
  if (!tensorArgumentOk(t)) return TALVEX_ERR_TYPE;
  // A variable that holds T is transposed in place, which leaves T whole
  // when memory runs out; any other result is built in the slot.
  ResultSlot slot(result, kTransposeCodes);
  auto *caller = static_cast<MTensor *>(result);
  MTensor *out = caller != nullptr && *caller == t ? caller : slot.target();
  if (argc == 1) {
    if (rankOf(t) < 2) return TALVEX_ERR_RANK;
    // A variable holding another tensor of the result's type and shape is
    // written in place: its storage is kept and nothing is allocated. Not
    // for a vector-like matrix, whose result shares the argument's data.
    mint dims[TENSOR_MAX_RANK];
    for (mint d = 0; d < rankOf(t); ++d) dims[d] = dimsOf(t)[d];
    dims[0] = dimsOf(t)[1];
    dims[1] = dimsOf(t)[0];
    if (out != caller && dims[0] > 1 && dims[1] > 1 &&
        slot.holdsReusable(typeOf(t), rankOf(t), dims))
      out = caller;
    return slot.finish(twoLevel(t, out, conj));
  }
  const MTensor perm = tensorAt(args, 1);
  const mint expectedRank = mintAt(args, 2);
  const Kind kind = classify(perm);
  if (kind == Kind::Invalid) return TALVEX_ERR_NUMERICAL;
  if (perm->length > rankOf(t)) return TALVEX_ERR_DIMENSION;
  mint rc;
  if (kind == Kind::Identity)
    rc = identityCopy(t, out, conj);
  else if (kind == Kind::Swap)
    rc = twoLevel(t, out, conj);
  else
    rc = generalPermutation(t, perm, out, conj);
  if (rc != TALVEX_OK) return rc;
  // A result of another rank than expected is still handed over.
  const mint rankRc = rankOf(*out) == expectedRank ? mint{TALVEX_OK} : mint{TALVEX_ERR_RANK};
  slot.commit();
  return rankRc;
}

}  // namespace

mint handleTranspose(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return transposeCommon(argc, args, result, false);
}

mint handleConjugateTranspose(TalvexLibraryData *, mint argc, void **args,
                               void *result) noexcept {
  return transposeCommon(argc, args, result, true);
}

}  // namespace talvex::named
