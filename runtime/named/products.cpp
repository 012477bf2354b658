// Dot, outer and cross products and the small cofactor determinant.
//
// Tensors are dense and row-major. BLAS works on column-major matrices, so
// the row-major C = A B (A of M x K, B of K x N) is handed over as the
// column-major C^T = B^T A^T. Sizes decide between the direct kernels and
// BLAS: vector dots above 50 pairs, matrix-vector products with a matrix
// extent above 16, matrix products beyond 8000 multiply-adds or an extent
// above 1024. Integer products always go through the checked machine
// functions with the caller's flag word, so overflow detection matches
// compiled arithmetic. Leading dimensions handed to BLAS are at least 1 and
// empty operands never reach it, so BLAS never sees an argument error.
#include <cstdint>
#include <cstring>

#include "runtime/machfunc/machfunc.h"
#include "runtime/named/named_internal.hpp"
#include "runtime/named/products.hpp"
#include "runtime/support/abort_poll.hpp"
#include "runtime/support/alloc.hpp"
#include "runtime/support/scratch_state.hpp"
#include "runtime/tensor/result_slot.hpp"
#include "runtime/tensor/tensor_access.hpp"

extern "C" {
// The reference Fortran interface: every argument by pointer. gfortran
// returns COMPLEX*16 like a C complex double, which GCC's __complex__
// reproduces on both the 64-bit and the 32-bit ABI.
double ddot_(const int *n, const double *x, const int *incx, const double *y, const int *incy);
__complex__ double zdotu_(const int *n, const void *x, const int *incx, const void *y,
                          const int *incy);
void dgemv_(const char *trans, const int *m, const int *n, const double *alpha, const double *a,
            const int *lda, const double *x, const int *incx, const double *beta, double *y,
            const int *incy);
void zgemv_(const char *trans, const int *m, const int *n, const void *alpha, const void *a,
            const int *lda, const void *x, const int *incx, const void *beta, void *y,
            const int *incy);
void dgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
            const double *alpha, const double *a, const int *lda, const double *b,
            const int *ldb, const double *beta, double *c, const int *ldc);
void zgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
            const void *alpha, const void *a, const int *lda, const void *b, const int *ldb,
            const void *beta, void *c, const int *ldc);
}

namespace talvex::named {
namespace {

using tensor::elementsOf;

constexpr mint I = TALVEX_TYPE_INTEGER;
constexpr mint R = TALVEX_TYPE_REAL;
constexpr mint C = TALVEX_TYPE_COMPLEX;

constexpr mint kDotBlasAbove = 50;
constexpr mint kGemvBlasAbove = 16;
constexpr std::int64_t kDirectMaxOps = 8000;
constexpr mint kDirectMaxExtent = 1024;

constexpr mint kUnitStrides[3] = {1, 1, 1};
constexpr mint kBroadcastStrides[3] = {1, 0, 1};  // scalar first operand over a vector
constexpr mint kScalarStrides[4] = {0, 0, 0, 0};

using tensor::dimsOf;
using tensor::rankOf;
using tensor::typeOf;
inline MTensor tensorArg(void **args, mint i) noexcept { return *static_cast<MTensor *>(args[i]); }
inline mint mintArg(void **args, mint i) noexcept { return *static_cast<const mint *>(args[i]); }

using tensor::ResultSlot;
// Result ranks follow from the arguments, so a rank above 32 answers 2.
constexpr const tensor::FailureCodes &kProductCodes = tensor::kSharedCodesRankLimited;

// Base of a BLAS-style strided vector: a negative stride starts at element
// (1 - n) * stride.
template <class T>
inline const T *strideBase(const void *p, mint n, mint s) noexcept {
  const T *base = static_cast<const T *>(p);
  return s < 0 && n > 0 ? base + static_cast<std::ptrdiff_t>(1 - n) * s : base;
}

// True when some element is an infinity or a NaN. Reads the exponent bits,
// so the reduction vectorises at baseline SSE2.
bool anyNonFinite(const double *x, std::size_t count) noexcept {
  constexpr std::uint64_t kExponent = 0x7FF0000000000000ull;
  std::uint64_t bad = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, x + i, sizeof bits);
    bad |= static_cast<std::uint64_t>((bits & kExponent) == kExponent);
  }
  return bad != 0;
}
bool nonFiniteElements(mint type, const void *data, mint count) noexcept {
  if (type == R) return anyNonFinite(static_cast<const double *>(data), count);
  if (type == C) return anyNonFinite(static_cast<const double *>(data), 2 * std::size_t(count));
  return false;
}
inline bool finite(double x) noexcept { return !anyNonFinite(&x, 1); }

// ---- vector dots ------------------------------------------------------------

// Σ a_k b_k in one checked fused call: the output and the addend are the
// same single accumulator.
mint integerDot(mint n, const void *a, mint sa, const void *b, mint sb, unsigned flags,
                mint *out) noexcept {
  mint acc = 0;
  if (n > 0) {
    const mint strides[4] = {0, sa, sb, 0};
    if (machfunc_iii_axpy(&acc, strideBase<mint>(a, n, sa), strideBase<mint>(b, n, sb), &acc, n,
                          strides, flags) != 0)
      return TALVEX_NAMED_ERR_OVERFLOW;
  }
  *out = acc;
  return TALVEX_OK;
}

// Direct real dot: complete groups of four added left to right, then the
// rest one by one.
double realDotDirect(mint n, const double *x, std::ptrdiff_t sx, const double *y,
                     std::ptrdiff_t sy) noexcept {
  double sum = 0.0;
  mint k = 0;
  for (; k + 4 <= n; k += 4, x += 4 * sx, y += 4 * sy)
    sum = sum + x[0] * y[0] + x[sx] * y[sy] + x[2 * sx] * y[2 * sy] + x[3 * sx] * y[3 * sy];
  for (; k < n; ++k, x += sx, y += sy) sum = sum + x[0] * y[0];
  return sum;
}

// Direct complex dot without conjugation: real and imaginary parts summed
// separately, in groups of four, then one by one.
mcomplex complexDotDirect(mint n, const mcomplex *x, std::ptrdiff_t sx, const mcomplex *y,
                          std::ptrdiff_t sy) noexcept {
  double re = 0.0, im = 0.0;
  mint k = 0;
  for (; k + 4 <= n; k += 4, x += 4 * sx, y += 4 * sy) {
    const mcomplex &a0 = x[0], &a1 = x[sx], &a2 = x[2 * sx], &a3 = x[3 * sx];
    const mcomplex &b0 = y[0], &b1 = y[sy], &b2 = y[2 * sy], &b3 = y[3 * sy];
    re = re + (a0.re * b0.re - a0.im * b0.im) + (a1.re * b1.re - a1.im * b1.im) +
         (a2.re * b2.re - a2.im * b2.im) + (a3.re * b3.re - a3.im * b3.im);
    im = im + (a0.re * b0.im + a0.im * b0.re) + (a1.re * b1.im + a1.im * b1.re) +
         (a2.re * b2.im + a2.im * b2.re) + (a3.re * b3.im + a3.im * b3.re);
  }
  for (; k < n; ++k, x += sx, y += sy) {
    re = re + (x->re * y->re - x->im * y->im);
    im = im + (x->re * y->im + x->im * y->re);
  }
  return mcomplex{re, im};
}

// ---- integer products --------------------------------------------------------

// One output element of an integer product with alpha 1 and beta 0: the
// checked accumulation, the scaling by alpha and the store of
// beta * C + accumulator, each a machine-function call. Beta is 0, so the
// old C (uninitialised in a fresh result) is not read: 0 * C is 0 whatever C.
mint integerDotStore(mint n, const mint *a, mint sa, const mint *b, mint sb, unsigned flags,
                     mint *out) noexcept {
  mint acc = 0;
  if (integerDot(n, a, sa, b, sb, flags, &acc) != TALVEX_OK) return TALVEX_NAMED_ERR_OVERFLOW;
  constexpr mint kAlpha = 1, kBeta = 0, kOldC = 0;
  if (machfunc_ii_times(&acc, &kAlpha, &acc, 1, kScalarStrides, flags) != 0)
    return TALVEX_NAMED_ERR_OVERFLOW;
  if (machfunc_iii_axpy(out, &kBeta, &kOldC, &acc, 1, kScalarStrides, flags) != 0)
    return TALVEX_NAMED_ERR_OVERFLOW;
  return TALVEX_OK;
}

// C (M x N) = A (M x K) B (K x N), row-major integers.
mint integerMatrixProduct(mint M, mint K, mint N, const mint *a, const mint *b, mint *c,
                          unsigned flags) noexcept {
  for (mint i = 0; i < M; ++i)
    for (mint j = 0; j < N; ++j)
      if (integerDotStore(K, a + std::ptrdiff_t(i) * K, 1, b + j, N, flags,
                          c + std::ptrdiff_t(i) * N + j) != TALVEX_OK)
        return TALVEX_NAMED_ERR_OVERFLOW;
  return TALVEX_OK;
}

// ---- matrix products ----------------------------------------------------------

bool directApplicable(mint type, mint M, mint K, mint N) noexcept {
  return (type == R || type == C) && M <= kDirectMaxExtent && K <= kDirectMaxExtent &&
         N <= kDirectMaxExtent && std::int64_t{M} * K * N <= kDirectMaxOps;
}

// Every C[i][j] = Σ_k A[i][k] B[k][j] with k ascending. The row of C is
// the accumulator, so the j loop is unit stride and vectorises while each
// element still sums in k order from 0.
void realDirectProduct(mint M, mint K, mint N, const double *__restrict a,
                       const double *__restrict b, double *__restrict c) noexcept {
  for (mint i = 0; i < M; ++i) {
    double *__restrict row = c + std::ptrdiff_t(i) * N;
    for (mint j = 0; j < N; ++j) row[j] = 0.0;
    for (mint k = 0; k < K; ++k) {
      const double aik = a[std::ptrdiff_t(i) * K + k];
      const double *__restrict bk = b + std::ptrdiff_t(k) * N;
      for (mint j = 0; j < N; ++j) row[j] = row[j] + aik * bk[j];
    }
  }
}
void complexDirectProduct(mint M, mint K, mint N, const mcomplex *__restrict a,
                          const mcomplex *__restrict b, mcomplex *__restrict c) noexcept {
  for (mint i = 0; i < M; ++i) {
    mcomplex *__restrict row = c + std::ptrdiff_t(i) * N;
    for (mint j = 0; j < N; ++j) row[j] = mcomplex{0.0, 0.0};
    for (mint k = 0; k < K; ++k) {
      const mcomplex aik = a[std::ptrdiff_t(i) * K + k];
      const mcomplex *__restrict bk = b + std::ptrdiff_t(k) * N;
      for (mint j = 0; j < N; ++j) {
        row[j].re = row[j].re + (aik.re * bk[j].re - aik.im * bk[j].im);
        row[j].im = row[j].im + (aik.re * bk[j].im + aik.im * bk[j].re);
      }
    }
  }
}

// C = A B for row-major matrices of one type. The direct kernel checks its
// result always; the other paths check when alwaysCheck is set or flag bit
// 2 asks. 0 or 1001; 1 for a type without a product.
mint matrixProduct(mint type, mint M, mint K, mint N, const void *a, const void *b, void *c,
                   unsigned flags, bool alwaysCheck) noexcept {
  const std::int64_t count = std::int64_t{M} * N;
  if (count == 0) return TALVEX_OK;
  if (type != I && type != R && type != C) return TALVEX_ERR_TYPE;
  // An empty inner extent makes every element an empty sum; the operands
  // then have no elements, and their element pointers may be null, so no
  // path below may offset them.
  if (K == 0) {
    std::memset(c, 0, static_cast<std::size_t>(count) * tensor::elementSize(type));
    return TALVEX_OK;
  }
  if (directApplicable(type, M, K, N)) {
    if (type == R)
      realDirectProduct(M, K, N, static_cast<const double *>(a), static_cast<const double *>(b),
                        static_cast<double *>(c));
    else
      complexDirectProduct(M, K, N, static_cast<const mcomplex *>(a),
                           static_cast<const mcomplex *>(b), static_cast<mcomplex *>(c));
    return nonFiniteElements(type, c, static_cast<mint>(count)) ? mint{TALVEX_NAMED_ERR_OVERFLOW}
                                                                 : mint{TALVEX_OK};
  }
  if (type == I)
    return integerMatrixProduct(M, K, N, static_cast<const mint *>(a),
                                static_cast<const mint *>(b), static_cast<mint *>(c), flags);
  const int ldb = N, lda = K > 1 ? K : 1, ldc = N;
  if (type == R) {
    const double one = 1.0, zero = 0.0;
    dgemm_("N", "N", &N, &M, &K, &one, static_cast<const double *>(b), &ldb,
           static_cast<const double *>(a), &lda, &zero, static_cast<double *>(c), &ldc);
  } else {
    const mcomplex one{1.0, 0.0}, zero{0.0, 0.0};
    zgemm_("N", "N", &N, &M, &K, &one, b, &ldb, a, &lda, &zero, c, &ldc);
  }
  if ((alwaysCheck || (flags & MF_CHECK_OVERFLOW) != 0) &&
      nonFiniteElements(type, c, static_cast<mint>(count)))
    return TALVEX_NAMED_ERR_OVERFLOW;
  return TALVEX_OK;
}

// y = A x (A of m x k, rows dotted with x) when byRows, else y = x A (A of
// m x k, x of m, columns dotted with x). Alpha 1, beta 0.
mint matrixVector(mint type, bool byRows, mint m, mint k, const void *a, const void *x, void *y,
                  unsigned flags) noexcept {
  const mint outCount = byRows ? m : k;
  const mint inner = byRows ? k : m;
  if (outCount == 0) return TALVEX_OK;
  if (type != I && type != R && type != C) return TALVEX_ERR_TYPE;
  // An empty inner extent: every dot is an empty sum, and the empty
  // operand's element pointer may be null, so nothing may offset it.
  if (inner == 0) {
    std::memset(y, 0, static_cast<std::size_t>(outCount) * tensor::elementSize(type));
    return TALVEX_OK;
  }
  if (type == I) {
    const mint *A = static_cast<const mint *>(a);
    const mint *X = static_cast<const mint *>(x);
    mint *Y = static_cast<mint *>(y);
    for (mint i = 0; i < outCount; ++i) {
      const mint *row = byRows ? A + std::ptrdiff_t(i) * k : A + i;
      if (integerDotStore(inner, row, byRows ? 1 : k, X, 1, flags, Y + i) != TALVEX_OK)
        return TALVEX_NAMED_ERR_OVERFLOW;
    }
    return TALVEX_OK;
  }
  if (m > kGemvBlasAbove || k > kGemvBlasAbove) {
    // Row-major m x k is column-major k x m: its transpose dots the rows.
    const char *trans = byRows ? "T" : "N";
    const int one1 = 1, lda = k;
    if (type == R) {
      const double one = 1.0, zero = 0.0;
      dgemv_(trans, &k, &m, &one, static_cast<const double *>(a), &lda,
             static_cast<const double *>(x), &one1, &zero, static_cast<double *>(y), &one1);
    } else {
      const mcomplex one{1.0, 0.0}, zero{0.0, 0.0};
      zgemv_(trans, &k, &m, &one, a, &lda, x, &one1, &zero, y, &one1);
    }
  } else if (type == R) {
    const double *A = static_cast<const double *>(a);
    const double *X = static_cast<const double *>(x);
    double *Y = static_cast<double *>(y);
    constexpr double kAlpha = 1.0;
    for (mint i = 0; i < outCount; ++i) {
      const double *line = byRows ? A + std::ptrdiff_t(i) * k : A + i;
      Y[i] = 0.0;
      Y[i] = Y[i] + kAlpha * realDotDirect(inner, line, byRows ? 1 : k, X, 1);
    }
  } else {
    const mcomplex *A = static_cast<const mcomplex *>(a);
    const mcomplex *X = static_cast<const mcomplex *>(x);
    mcomplex *Y = static_cast<mcomplex *>(y);
    for (mint i = 0; i < outCount; ++i) {
      const mcomplex *line = byRows ? A + std::ptrdiff_t(i) * k : A + i;
      const mcomplex d = complexDotDirect(inner, line, byRows ? 1 : k, X, 1);
      Y[i] = mcomplex{0.0 + d.re, 0.0 + d.im};
    }
  }
  if ((flags & MF_CHECK_OVERFLOW) != 0 && nonFiniteElements(type, y, outCount))
    return TALVEX_NAMED_ERR_OVERFLOW;
  return TALVEX_OK;
}

// A handler's code for a kernel's: a failed step is a numerical failure.
inline mint kernelCode(mint rc) noexcept {
  return rc == TALVEX_NAMED_ERR_OVERFLOW ? TALVEX_ERR_NUMERICAL : rc;
}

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

inline const char *typeWord(mint type) noexcept {
  return type == I ? "int" : type == R ? "real" : "complex";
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
    if (!tensorArgumentOk(tensorArg(args, k))) return TALVEX_ERR_TYPE;
  for (mint k = 0; k < n; ++k) {
    const mint level = mintArg(args, n + k);
    if (level < 0) return TALVEX_ERR_NUMERICAL;
    if (level > rankOf(tensorArg(args, k))) return TALVEX_ERR_DIMENSION;
  }
  const MTensor t1 = tensorArg(args, 0);
  const mint l1 = mintArg(args, n);
  plan.type = typeOf(t1);
  plan.elementRank = rankOf(t1) - l1;
  plan.elementDims = dimsOf(t1) + l1;
  for (mint k = 1; k < n; ++k) {
    const MTensor t = tensorArg(args, k);
    const mint l = mintArg(args, n + k);
    if (rankOf(t) - l != plan.elementRank ||
        EquivalentDimensions(plan.elementRank, dimsOf(t) + l, plan.elementDims) == 0)
      return TALVEX_ERR_DIMENSION;
  }
  for (mint k = 1; k < n; ++k)
    if (typeOf(tensorArg(args, k)) != plan.type) return TALVEX_ERR_NUMERICAL;
  for (mint d = 0; d < plan.elementRank; ++d) plan.blockElements *= plan.elementDims[d];
  // Outer extents of every operand, then n (lists of two or more), then the
  // element shape.
  const bool withCount = list && n >= 2;
  std::int64_t rank = plan.elementRank + (withCount ? 1 : 0) + (list && n == 1 ? 1 : 0);
  for (mint k = 0; k < n; ++k) rank += mintArg(args, n + k);
  if (rank > TENSOR_MAX_RANK) return TALVEX_ERR_RANK;
  mint r = 0;
  for (mint k = 0; k < n; ++k) {
    const MTensor t = tensorArg(args, k);
    for (mint d = 0; d < mintArg(args, n + k); ++d) plan.resultDims[r++] = dimsOf(t)[d];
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
  const MTensor t = tensorArg(args, k);
  std::int64_t c = 1;
  for (mint d = 0; d < mintArg(args, n + k); ++d) c *= dimsOf(t)[d];
  return static_cast<mint>(c);
}

inline char *bytesOf(MTensor t) noexcept { return static_cast<char *>(elementsOf(t)); }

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
    const char *x = bytesOf(tensorArg(args, 0)), *y = bytesOf(tensorArg(args, 1));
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
  const std::size_t indexBytes = (2 * static_cast<std::size_t>(n) * sizeof(mint) + 15) & ~15u;
  tensor::ScratchArray<char> block;
  if (!block.reserve(std::uint64_t{indexBytes} + prefixBytes)) return TALVEX_ERR_MEMORY;
  char *scratch = block.data();
  mint *idx = reinterpret_cast<mint *>(scratch);
  mint *count = idx + n;
  char *prefix = scratch + indexBytes;
  for (mint k = 0; k < n; ++k) {
    idx[k] = 0;
    count[k] = outerCount(args, n, k);
  }
  const char *label =
      kOuterListLabels[type - I][E == 1 ? 2 : (blockBytes > bulkAbove(type) ? 1 : 0)]
                      [prefixBytes > bulkAbove(type) ? 1 : 0];
  const char *last = bytesOf(tensorArg(args, n - 1));
  const mint cn = count[n - 1];
  mint from = 0;
  for (;;) {
    for (mint k = from; k < n - 1; ++k)
      copyBlock(type, prefix + k * blockBytes,
                bytesOf(tensorArg(args, k)) + static_cast<std::size_t>(idx[k]) * blockBytes, E);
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
    const char *x = bytesOf(tensorArg(args, 0));
    const char *y = bytesOf(tensorArg(args, 1));
    const mint c1 = outerCount(args, n, 0), c2 = outerCount(args, n, 1);
    for (mint i = 0; i < c1; ++i, x += es, out += c2 * es) {
      if (support::abortRequested(labels[2])) return TALVEX_OK;
      if (fn(out, x, y, c2, kBroadcastStrides, flags) != 0) return TALVEX_ERR_NUMERICAL;
    }
    return TALVEX_OK;
  }
  // Scratch: odometer, counts, then the partial results P_2 .. P_(n-1).
  const std::size_t indexBytes = (2 * static_cast<std::size_t>(n) * sizeof(mint) + 15) & ~15u;
  tensor::ScratchArray<char> block;
  if (!block.reserve(std::uint64_t{indexBytes} + static_cast<std::uint64_t>(n - 2) * blockBytes))
    return TALVEX_ERR_MEMORY;
  char *scratch = block.data();
  mint *idx = reinterpret_cast<mint *>(scratch);
  mint *count = idx + n;
  char *partials = scratch + indexBytes;
  for (mint k = 0; k < n; ++k) {
    idx[k] = 0;
    count[k] = outerCount(args, n, k);
  }
  auto partial = [&](mint k) -> const char * {  // P_(k+1), 0-based k < n - 1
    return k == 0 ? bytesOf(tensorArg(args, 0)) + static_cast<std::size_t>(idx[0]) * blockBytes
                  : partials + static_cast<std::size_t>(k - 1) * blockBytes;
  };
  const char *last = bytesOf(tensorArg(args, n - 1));
  const mint cn = count[n - 1];
  mint rc = TALVEX_OK;
  mint from = 1;
  for (;;) {
    for (mint k = from; k < n - 1 && rc == TALVEX_OK; ++k) {
      const char *operand =
          bytesOf(tensorArg(args, k)) + static_cast<std::size_t>(idx[k]) * blockBytes;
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
  const unsigned flags = list ? 0u : static_cast<unsigned>(mintArg(args, argc - 1));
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
      copyBlock(plan.type, elementsOf(out), elementsOf(tensorArg(args, 0)),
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

// ---- small determinant -------------------------------------------------------------

// Cofactor expansion along the first column. `rows` holds m row pointers
// of the current minor; `scratch` has room for the row pointers of every
// deeper minor, (m - 1) + (m - 2) + ... + 1 of them, so no element moves.
double cofactorDet(const double *const *rows, mint m, const double **scratch) noexcept {
  if (m == 0) return 0.0;
  if (m == 1) return rows[0][0];
  if (m == 2) return rows[0][0] * rows[1][1] - rows[0][1] * rows[1][0];
  const double **minor = scratch;
  double det = 0.0;
  for (mint i = 0; i < m; ++i) {
    for (mint r = 0, w = 0; r < m; ++r)
      if (r != i) minor[w++] = rows[r] + 1;
    const double sign = (i % 2 == 0) ? 1.0 : -1.0;
    det = det + sign * rows[i][0] * cofactorDet(minor, m - 1, scratch + (m - 1));
  }
  return det;
}

}  // namespace

mint vectorDot(mint type, mint n, const void *a, mint sa, const void *b, mint sb, unsigned flags,
               void *out) noexcept {
  if (n < 0) n = 0;
  if (type == I) return integerDot(n, a, sa, b, sb, flags, static_cast<mint *>(out));
  if (type == R) {
    double sum;
    if (n > kDotBlasAbove) {
      sum = ddot_(&n, static_cast<const double *>(a), &sa, static_cast<const double *>(b), &sb);
    } else {
      sum = realDotDirect(n, strideBase<double>(a, n, sa), sa, strideBase<double>(b, n, sb), sb);
    }
    if ((flags & MF_CHECK_OVERFLOW) != 0 && !finite(sum)) return TALVEX_NAMED_ERR_OVERFLOW;
    *static_cast<double *>(out) = sum;
    return TALVEX_OK;
  }
  if (type == C) {
    mcomplex sum;
    if (n > kDotBlasAbove) {
      const __complex__ double z = zdotu_(&n, a, &sa, b, &sb);
      sum = mcomplex{__real__ z, __imag__ z};
    } else {
      sum = complexDotDirect(n, strideBase<mcomplex>(a, n, sa), sa, strideBase<mcomplex>(b, n, sb),
                             sb);
    }
    if ((flags & MF_CHECK_OVERFLOW) != 0 && (!finite(sum.re) || !finite(sum.im)))
      return TALVEX_NAMED_ERR_OVERFLOW;
    *static_cast<mcomplex *>(out) = sum;
    return TALVEX_OK;
  }
  return TALVEX_ERR_TYPE;
}

mint dotVVHandler(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 3) return TALVEX_NAMED_ERR_ARGUMENTS;
  const MTensor a = tensorArg(args, 0), b = tensorArg(args, 1);
  const unsigned flags = static_cast<unsigned>(mintArg(args, 2));
  if (!tensorArgumentOk(a) || !tensorArgumentOk(b)) return TALVEX_ERR_TYPE;
  if (rankOf(a) != 1 || rankOf(b) != 1) return TALVEX_ERR_RANK;
  if (a->length != b->length) return TALVEX_ERR_DIMENSION;
  // Both operands are read as a's type, so they must have it.
  if (typeOf(b) != typeOf(a)) return TALVEX_ERR_TYPE;
  // The sum goes to a local first: the result is written only on success.
  union {
    mint i;
    double r;
    mcomplex c;
  } sum;
  const mint rc = vectorDot(typeOf(a), a->length, elementsOf(a), 1, elementsOf(b), 1, flags, &sum);
  if (rc != TALVEX_OK) return kernelCode(rc);
  std::memcpy(result, &sum, tensor::elementSize(typeOf(a)));
  return TALVEX_OK;
}

mint dotHandler(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 3) return TALVEX_NAMED_ERR_ARGUMENTS;
  const MTensor a = tensorArg(args, 0), b = tensorArg(args, 1);
  const unsigned flags = static_cast<unsigned>(mintArg(args, 2));
  if (!tensorArgumentOk(a) || !tensorArgumentOk(b)) return TALVEX_ERR_TYPE;
  const mint ra = rankOf(a), rb = rankOf(b);
  if (ra + rb <= 2 || ra == 0 || rb == 0) return TALVEX_ERR_RANK;
  const mint K = dimsOf(a)[ra - 1];
  if (K != dimsOf(b)[0]) return TALVEX_ERR_DIMENSION;
  const mint type = typeOf(a);
  if (typeOf(b) != type) return TALVEX_ERR_TYPE;
  if (ra + rb - 2 > TENSOR_MAX_RANK) return TALVEX_ERR_RANK;

  mint dims[TENSOR_MAX_RANK];
  mint rank = 0;
  for (mint d = 0; d + 1 < ra; ++d) dims[rank++] = dimsOf(a)[d];
  for (mint d = 1; d < rb; ++d) dims[rank++] = dimsOf(b)[d];
  ResultSlot slot(result, kProductCodes);
  if (const mint rc = slot.allocate(type, rank, dims); rc != TALVEX_OK) return rc;
  MTensor out = slot.tensor();
  mint rc;
  if (ra <= 2 && rb <= 2) {
    if (rb == 1)
      rc = matrixVector(type, true, dimsOf(a)[0], K, elementsOf(a), elementsOf(b), elementsOf(out),
                        flags);
    else if (ra == 1)
      rc = matrixVector(type, false, K, dimsOf(b)[1], elementsOf(b), elementsOf(a),
                        elementsOf(out), flags);
    else
      rc = matrixProduct(type, dimsOf(a)[0], K, dimsOf(b)[1], elementsOf(a), elementsOf(b),
                         elementsOf(out), flags, true);
  } else if (out->length == 0) {
    rc = TALVEX_OK;
  } else {
    // The result has elements, so M and N, each at most its length, fit.
    std::int64_t M = 1, N = 1;
    for (mint d = 0; d + 1 < ra; ++d) M *= dimsOf(a)[d];
    for (mint d = 1; d < rb; ++d) N *= dimsOf(b)[d];
    rc = matrixProduct(type, static_cast<mint>(M), K, static_cast<mint>(N), elementsOf(a),
                       elementsOf(b), elementsOf(out), flags, false);
  }
  if (rc != TALVEX_OK) return kernelCode(rc);
  return slot.commit();
}

mint outerListHandler(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return outerProduct(Outer::List, argc, args, result);
}
mint outerPlusHandler(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return outerProduct(Outer::Plus, argc, args, result);
}
mint outerTimesHandler(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return outerProduct(Outer::Times, argc, args, result);
}

mint crossHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept {
  if (argc != 1 && argc != 2) return TALVEX_NAMED_ERR_ARGUMENTS;
  const TalvexScratchState *scratch = support::scratchStateOf(libData);
  const unsigned flags = scratch != nullptr ? static_cast<unsigned>(scratch->optionBits) & 7u : 0u;
  const MTensor a = tensorArg(args, 0);
  const MTensor b = argc == 2 ? tensorArg(args, 1) : a;
  if (!tensorArgumentOk(a) || !tensorArgumentOk(b)) return TALVEX_ERR_TYPE;
  if (rankOf(a) != 1 || rankOf(b) != 1) return TALVEX_ERR_RANK;
  if (a->length != argc + 1 || b->length != argc + 1) return TALVEX_ERR_DIMENSION;
  const mint type = typeOf(a);
  if (typeOf(b) != type) return TALVEX_ERR_TYPE;
  const std::size_t es = tensor::elementSize(type);
  // Computed into locals first, so a result variable holding an operand is
  // safe to reallocate.
  alignas(16) unsigned char value[3 * sizeof(mcomplex)];
  const char *x = bytesOf(a), *y = bytesOf(b);
  if (argc == 1) {
    if (type == I) {
      const mint v1 = reinterpret_cast<const mint *>(x)[1];
      const mint negated = static_cast<mint>(0u - static_cast<std::uint32_t>(v1));  // not checked
      std::memcpy(value, &negated, es);
    } else if (type == R) {
      const double negated = -reinterpret_cast<const double *>(x)[1];
      std::memcpy(value, &negated, es);
    } else {
      const mcomplex v1 = reinterpret_cast<const mcomplex *>(x)[1];
      const mcomplex negated{-v1.re, -v1.im};
      std::memcpy(value, &negated, es);
    }
    std::memcpy(value + es, x, es);
  } else {
    // (a1 b2 - a2 b1, a2 b0 - a0 b2, a0 b1 - a1 b0): the left and right
    // products of all three components, then the three differences.
    alignas(16) unsigned char l[3 * sizeof(mcomplex)], r[3 * sizeof(mcomplex)];
    alignas(16) unsigned char lf[3 * sizeof(mcomplex)], rf[3 * sizeof(mcomplex)];
    alignas(16) unsigned char ls[3 * sizeof(mcomplex)], rs[3 * sizeof(mcomplex)];
    static constexpr int kLeftA[3] = {1, 2, 0}, kLeftB[3] = {2, 0, 1};
    static constexpr int kRightA[3] = {2, 0, 1}, kRightB[3] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
      std::memcpy(lf + i * es, x + kLeftA[i] * es, es);
      std::memcpy(ls + i * es, y + kLeftB[i] * es, es);
      std::memcpy(rf + i * es, x + kRightA[i] * es, es);
      std::memcpy(rs + i * es, y + kRightB[i] * es, es);
    }
    static constexpr MachBinaryFn kTimes[3] = {machfunc_ii_times, machfunc_dd_times,
                                               machfunc_cc_times};
    static constexpr MachBinaryFn kSubtract[3] = {machfunc_ii_subtract, machfunc_dd_subtract,
                                                  machfunc_cc_subtract};
    if (kTimes[type - I](l, lf, ls, 3, kUnitStrides, flags) != 0 ||
        kTimes[type - I](r, rf, rs, 3, kUnitStrides, flags) != 0 ||
        kSubtract[type - I](value, l, r, 3, kUnitStrides, flags) != 0)
      return TALVEX_ERR_NUMERICAL;
  }
  const mint dims[1] = {argc + 1};
  ResultSlot slot(result, kProductCodes);
  if (const mint rc = slot.allocate(type, 1, dims); rc != TALVEX_OK) return rc;
  std::memcpy(elementsOf(slot.tensor()), value, (argc + 1) * es);
  return slot.commit();
}

mint smallDetHandler(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 1) return TALVEX_NAMED_ERR_ARGUMENTS;
  const MTensor a = tensorArg(args, 0);
  if (!tensorArgumentOk(a)) return TALVEX_ERR_TYPE;
  if (rankOf(a) != 2) return TALVEX_ERR_RANK;
  const mint n = dimsOf(a)[0];
  if (dimsOf(a)[1] != n) return TALVEX_ERR_DIMENSION;
  if (typeOf(a) != R) return TALVEX_ERR_TYPE;
  // n row pointers of the matrix, then n(n - 1)/2 for the minors: n(n+1)/2.
  const std::size_t pointers = static_cast<std::size_t>(n) * (n + 1) / 2;
  tensor::ScratchArray<const double *> rows;
  if (!rows.reserve(pointers)) return TALVEX_ERR_MEMORY;
  const double *data = static_cast<const double *>(elementsOf(a));
  for (mint i = 0; i < n; ++i) rows[i] = data + std::ptrdiff_t(i) * n;
  const double det = cofactorDet(rows.data(), n, rows.data() + n);
  *static_cast<mreal *>(result) = det;
  return TALVEX_OK;
}

}  // namespace talvex::named
