// Vector, matrix and tensor dot products ("DotVV", "Dot").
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
#include "runtime/named/products_common.hpp"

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

using namespace product;

constexpr mint kScalarStrides[4] = {0, 0, 0, 0};
constexpr mint kDotBlasAbove = 50;
constexpr mint kGemvBlasAbove = 16;
constexpr std::int64_t kDirectMaxOps = 8000;
constexpr mint kDirectMaxExtent = 1024;

// Base of a BLAS-style strided vector: a negative stride starts at element
// (1 - n) * stride.
template <class T>
inline const T *strideBase(const void *p, mint n, mint s) noexcept {
  const T *base = static_cast<const T *>(p);
  return s < 0 && n > 0 ? base + static_cast<std::ptrdiff_t>(1 - n) * s : base;
}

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

mint handleDotVV(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 3) return TALVEX_NAMED_ERR_ARGUMENTS;
  const MTensor a = tensorAt(args, 0), b = tensorAt(args, 1);
  const unsigned flags = static_cast<unsigned>(mintAt(args, 2));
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

mint handleDot(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 3) return TALVEX_NAMED_ERR_ARGUMENTS;
  const MTensor a = tensorAt(args, 0), b = tensorAt(args, 1);
  const unsigned flags = static_cast<unsigned>(mintAt(args, 2));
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
  if (const mint rc = slot.allocateOrReuse(type, rank, dims, {a, b}); rc != TALVEX_OK) return rc;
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

}  // namespace talvex::named
