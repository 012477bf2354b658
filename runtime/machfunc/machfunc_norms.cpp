// Vector norms: the p-norm of a strided real or complex vector (p = 1, 2,
// infinity as 2147483647, or any other positive integer) and the scaled
// norm of an error vector against a real reference with absolute and
// relative tolerances. Each writes its one result only when it answers 0.
//
// The real p = 1, 2, infinity and the complex p = 2 norms are BLAS calls;
// every other order is an own loop in element order. A count or stride of
// 0 or less gives 0 for the BLAS orders; the own loops step by a stride of
// 0 as given, and a negative stride (which would walk before the first
// element) gives 0 like the BLAS orders.
#include <cmath>
#include <cstdint>

#include "runtime/machfunc/element_checks.hpp"
#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

// Reference BLAS interface: every argument by pointer.
extern "C" {
double dasum_(const int *n, const double *x, const int *incx);
double dnrm2_(const int *n, const double *x, const int *incx);
int idamax_(const int *n, const double *x, const int *incx);
double dznrm2_(const int *n, const void *x, const int *incx);
}

namespace {

inline constexpr mint kInfinityOrder = 2147483647;

// The larger of the running best and h; a NaN, once seen, stays the answer
// so that the final finite check reports it.
mreal maxKeepNaN(mreal best, mreal h) noexcept { return (h > best || h != h) ? h : best; }

// Scaled sum of powers: the running largest magnitude divides every term,
// so no power overflows or underflows needlessly. Powers go through the
// real power kernel; an underflowing ratio power only adds nothing to a sum
// that is at least 1, so its underflow check is switched off.
struct ScaledPowerSum {
  mint p;
  unsigned flags;
  mreal scale = 0.0;
  mreal sum = 1.0;

  // 0, or 1 when the power failed.
  mint add(mreal h) noexcept {
    if (h == 0.0) return 0;
    // An equal magnitude adds a ratio of exactly 1; dividing would turn two
    // infinite elements into infinity over infinity, a NaN.
    if (h == scale) {
      sum = sum + 1.0;
      return 0;
    }
    static constexpr mint kOne[3] = {1, 1, 1};
    const mreal ratio = scale < h ? scale / h : h / scale;
    mreal power = 0.0;
    if (machfunc_di_pow(&power, &ratio, &p, 1, kOne, flags & ~unsigned{MF_CHECK_UNDERFLOW}) != 0)
      return 1;
    if (scale < h) {
      sum = 1.0 + sum * power;
      scale = h;
    } else {
      sum = sum + power;
    }
    return 0;
  }
  mreal result() const noexcept { return std::pow(sum, 1.0 / p) * scale; }
};

template <class Magnitude, class T>
mint generalOrder(mreal &result, mint p, const T *x, mint n, mint stride, unsigned flags) noexcept {
  ScaledPowerSum acc{p, flags};
  for (mint k = 0; k < n; ++k) {
    if (acc.add(Magnitude::of(x[std::ptrdiff_t{k} * stride])) != 0) return k + 1;
  }
  result = acc.result();
  return 0;
}

struct RealMagnitude {
  static mreal of(mreal v) noexcept { return std::fabs(v); }
};
struct ComplexMagnitude {
  static mreal of(const mcomplex &v) noexcept { return std::hypot(v.re, v.im); }
};

mint finish(void *out, mreal v, unsigned flags) noexcept {
  if (!talvex::mf::finiteOk(v, flags)) return TALVEX_NAMED_ERR_OVERFLOW;
  *static_cast<mreal *>(out) = v;
  return 0;
}

}  // namespace

extern "C" mint machfunc_d_vectornorm(void *out, mint p, const void *data, mint n, mint stride,
                                      unsigned flags) noexcept {
  const auto *x = static_cast<const mreal *>(data);
  if (p <= 0) return TALVEX_NAMED_ERR_OVERFLOW;  // no such norm
  const bool empty = n <= 0 || stride < 0 || (stride == 0 && p <= 2) ||
                     (stride == 0 && p == kInfinityOrder);
  mreal v = 0.0;
  // Compiled scalar code: the 1-, 2- and infinity norms of one element are
  // its magnitude exactly, which is what the BLAS routines answer too.
  if (n == 1 && stride >= 1 && (p <= 2 || p == kInfinityOrder)) {
    v = std::fabs(x[0]);
    if (p == kInfinityOrder) {
      *static_cast<mreal *>(out) = v;
      return 0;
    }
    return finish(out, v, flags);
  }
  if (p == kInfinityOrder) {
    // No finite check for this order.
    if (!empty) {
      const int j = idamax_(&n, x, &stride);
      if (j >= 1) v = std::fabs(x[std::ptrdiff_t{j - 1} * stride]);
    }
    *static_cast<mreal *>(out) = v;
    return 0;
  }
  if (!empty) {
    if (p == 1) {
      v = dasum_(&n, x, &stride);
    } else if (p == 2) {
      v = dnrm2_(&n, x, &stride);
    } else {
      const mint rc = generalOrder<RealMagnitude>(v, p, x, n, stride, flags);
      if (rc != 0) return rc;
    }
  }
  return finish(out, v, flags);
}

extern "C" mint machfunc_c_vectornorm(void *out, mint p, const void *data, mint n, mint stride,
                                      unsigned flags) noexcept {
  const auto *x = static_cast<const mcomplex *>(data);
  if (p <= 0) return TALVEX_NAMED_ERR_OVERFLOW;
  mreal v = 0.0;
  if (n > 0 && stride >= 0) {
    if (p == 1) {
      for (mint k = 0; k < n; ++k) v += ComplexMagnitude::of(x[std::ptrdiff_t{k} * stride]);
    } else if (p == 2) {
      if (stride > 0) v = dznrm2_(&n, x, &stride);
    } else if (p == kInfinityOrder) {
      for (mint k = 0; k < n; ++k) v = maxKeepNaN(v, ComplexMagnitude::of(x[std::ptrdiff_t{k} * stride]));
    } else {
      const mint rc = generalOrder<ComplexMagnitude>(v, p, x, n, stride, flags);
      if (rc != 0) return rc;
    }
  }
  return finish(out, v, flags);  // the infinity norm is checked here too
}

namespace {

// q_i = |e_i| / (a + r |y_i|); the mean, root mean square, largest value or
// power mean of the q_i. A count of 0 gives 0/0 for the means.
template <class Magnitude, class T>
mint scaledNorm(void *out, mint p, const mreal *rel, const mreal *abs, const T *e,
                const mreal *y, mint n, unsigned flags) noexcept {
  if (p <= 0) return TALVEX_NAMED_ERR_OVERFLOW;
  if (n < 0) n = 0;
  const mreal r = *rel, a = *abs;
  mreal v = 0.0;
  if (p == kInfinityOrder) {
    for (mint i = 0; i < n; ++i) v = maxKeepNaN(v, Magnitude::of(e[i]) / (a + r * std::fabs(y[i])));
  } else {
    mreal sum = 0.0;
    if (p == 1) {
      for (mint i = 0; i < n; ++i) sum += Magnitude::of(e[i]) / (a + r * std::fabs(y[i]));
    } else if (p == 2) {
      for (mint i = 0; i < n; ++i) {
        const mreal q = Magnitude::of(e[i]) / (a + r * std::fabs(y[i]));
        sum += q * q;
      }
    } else {
      for (mint i = 0; i < n; ++i)
        sum += std::pow(Magnitude::of(e[i]) / (a + r * std::fabs(y[i])), p);
    }
    const mreal mean = sum / n;
    v = p == 1 ? mean : (p == 2 ? std::sqrt(mean) : std::pow(mean, 1.0 / p));
  }
  return finish(out, v, flags);
}

}  // namespace

extern "C" mint machfunc_d_scaledvectornorm(void *out, mint p, const mreal *r, const mreal *a,
                                            const void *e, const mreal *y, mint n,
                                            unsigned flags) noexcept {
  return scaledNorm<RealMagnitude>(out, p, r, a, static_cast<const mreal *>(e), y, n, flags);
}

extern "C" mint machfunc_c_scaledvectornorm(void *out, mint p, const mreal *r, const mreal *a,
                                            const void *e, const mreal *y, mint n,
                                            unsigned flags) noexcept {
  return scaledNorm<ComplexMagnitude>(out, p, r, a, static_cast<const mcomplex *>(e), y, n, flags);
}
