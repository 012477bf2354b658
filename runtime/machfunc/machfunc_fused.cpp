// Fused ternary kernels: x y + z (axpy), x y - z (axmy), z - x y (ymax),
// x / (y - z) (xdymz) and one step of compensated summation (compplus).
// One pass, one check per element. The real products-with-sum round once
// (a fused multiply-add), so results do not depend on the target.
#include <cmath>
#include <cstdint>

#include "runtime/machfunc/kernel_loops.hpp"
#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace talvex::mf {
namespace {

inline constexpr std::int64_t kMax = 2147483647;
inline constexpr mint kMintMin = static_cast<mint>(0x80000000u);

[[gnu::always_inline]] inline bool inSymmetricRange(std::int64_t v) noexcept {
  return v <= kMax && v >= -kMax;
}

// ---- integer ------------------------------------------------------------------

// Product and sum wrap in 32 bits. A wrapped product or result of
// -2147483648 fails always; with flag bit 4 the exact product and the exact
// result must also lie in the symmetric range. The 64-bit product is exact,
// which gives the verdict of the "small factors, else divide back" test
// without a division.
template <int ProductSign, int AddendSign>
struct IntFused {
  using A = mint; using B = mint; using C = mint; using Out = mint;
  static bool apply(mint x, mint y, mint z, unsigned flags, mint &out) noexcept {
    const std::int64_t product = std::int64_t{ProductSign} * x * y;
    const std::int64_t exact = product + std::int64_t{AddendSign} * z;
    const mint wrappedProduct = static_cast<mint>(static_cast<std::uint32_t>(product));
    out = static_cast<mint>(static_cast<std::uint32_t>(exact));
    const bool checked = (flags & MF_CHECK_INTEGER_OVERFLOW) != 0;
    const bool bad = (wrappedProduct == kMintMin) | (out == kMintMin) |
                     (checked & !(inSymmetricRange(product) & inSymmetricRange(exact)));
    return !bad;
  }
};
using IntAxpy = IntFused<1, 1>;
using IntAxmy = IntFused<1, -1>;
using IntYmax = IntFused<-1, 1>;  // y (-x) + z

// ---- real ---------------------------------------------------------------------

struct RealAxpy {
  using A = mreal; using B = mreal; using C = mreal; using Out = mreal;
  static bool apply(mreal x, mreal y, mreal z, unsigned flags, mreal &out) noexcept {
    out = std::fma(x, y, z);
    return checkReal(out, flags);
  }
};
struct RealAxmy {
  using A = mreal; using B = mreal; using C = mreal; using Out = mreal;
  static bool apply(mreal x, mreal y, mreal z, unsigned flags, mreal &out) noexcept {
    out = std::fma(x, y, -z);
    return checkReal(out, flags);
  }
};
struct RealYmax {
  using A = mreal; using B = mreal; using C = mreal; using Out = mreal;
  static bool apply(mreal x, mreal y, mreal z, unsigned flags, mreal &out) noexcept {
    out = std::fma(-x, y, z);
    return checkReal(out, flags);
  }
};
struct RealXdymz {
  using A = mreal; using B = mreal; using C = mreal; using Out = mreal;
  static bool apply(mreal x, mreal y, mreal z, unsigned flags, mreal &out) noexcept {
    out = x / (y - z);
    return checkReal(out, flags);
  }
};

// ---- complex ------------------------------------------------------------------

// (a + bi)(c + di) + sign (e + fi), part by part, left to right.
template <int AddendSign, bool NegateProduct>
struct ComplexFused {
  using A = mcomplex; using B = mcomplex; using C = mcomplex; using Out = mcomplex;
  static bool apply(const mcomplex &x, const mcomplex &y, const mcomplex &z, unsigned flags,
                    mcomplex &out) noexcept {
    mreal pr = x.re * y.re - x.im * y.im;
    mreal pi = x.im * y.re + x.re * y.im;
    if (NegateProduct) {
      out.re = z.re - pr;
      out.im = z.im - pi;
    } else {
      out.re = pr + AddendSign * z.re;
      out.im = pi + AddendSign * z.im;
    }
    return checkComplex(out, flags);
  }
};
using ComplexAxpy = ComplexFused<1, false>;
using ComplexAxmy = ComplexFused<-1, false>;
using ComplexYmax = ComplexFused<1, true>;

// The division and its checks are those of the complex division kernel.
struct ComplexXdymz {
  using A = mcomplex; using B = mcomplex; using C = mcomplex; using Out = mcomplex;
  static bool apply(const mcomplex &x, const mcomplex &y, const mcomplex &z, unsigned flags,
                    mcomplex &out) noexcept {
    const mcomplex d{y.re - z.re, y.im - z.im};
    static constexpr mint kOne[3] = {1, 1, 1};
    out = mcomplex{0.0, 0.0};
    return machfunc_cc_div(&out, &x, &d, 1, kOne, flags) == 0;
  }
};

// ---- compensated summation ----------------------------------------------------

// t = y + z; s = t + x; c = t + (x - s). The checks come before either
// write, and c goes to z before s goes to the output, so the output may be
// the running-sum vector x itself.
struct RealCompStep {
  using T = mreal;
  static bool apply(mreal x, mreal y, mreal z, unsigned flags, mreal &s, mreal &c) noexcept {
    const mreal t = y + z;
    s = t + x;
    c = t + (x - s);
    return checkReal(s, flags) && !((flags & MF_CHECK_OVERFLOW) && notFinite(c));
  }
};

// Real part of s, imaginary part of s, then both parts of c: all checks of
// one element, so a single combined verdict keeps the contract.
struct ComplexCompStep {
  using T = mcomplex;
  static bool apply(const mcomplex &x, const mcomplex &y, const mcomplex &z, unsigned flags,
                    mcomplex &s, mcomplex &c) noexcept {
    const mreal tre = y.re + z.re, tim = y.im + z.im;
    s = mcomplex{tre + x.re, tim + x.im};
    c = mcomplex{tre + (x.re - s.re), tim + (x.im - s.im)};
    const bool badC = (flags & MF_CHECK_OVERFLOW) && (notFinite(c.re) || notFinite(c.im));
    return checkReal(s.re, flags) && checkReal(s.im, flags) && !badC;
  }
};

template <class Step>
mint compensatedLoop(void *out, const void *a, const void *b, void *c, mint n, const mint *s,
                     unsigned flags) noexcept {
  using T = typename Step::T;
  auto *o = static_cast<T *>(out);
  auto *x = static_cast<const T *>(a);
  auto *y = static_cast<const T *>(b);
  auto *z = static_cast<T *>(c);
  if (n <= 0) return 0;
  const std::ptrdiff_t so = n == 1 ? 0 : s[0], sx = n == 1 ? 0 : s[1];
  const std::ptrdiff_t sy = n == 1 ? 0 : s[2], sz = n == 1 ? 0 : s[3];
  for (mint k = 0; k < n; ++k, o += so, x += sx, y += sy, z += sz) {
    T sum, comp;
    if (!Step::apply(*x, *y, *z, flags, sum, comp)) return k + 1;
    *z = comp;
    *o = sum;
  }
  return 0;
}

}  // namespace
}  // namespace talvex::mf

using namespace talvex::mf;

MF_EXPORT_TERNARY(machfunc_iii_axpy, IntAxpy)
MF_EXPORT_TERNARY(machfunc_iii_axmy, IntAxmy)
MF_EXPORT_TERNARY(machfunc_iii_ymax, IntYmax)
MF_EXPORT_TERNARY(machfunc_ddd_axpy, RealAxpy)
MF_EXPORT_TERNARY(machfunc_ddd_axmy, RealAxmy)
MF_EXPORT_TERNARY(machfunc_ddd_ymax, RealYmax)
MF_EXPORT_TERNARY(machfunc_ddd_xdymz, RealXdymz)
MF_EXPORT_TERNARY(machfunc_ccc_axpy, ComplexAxpy)
MF_EXPORT_TERNARY(machfunc_ccc_axmy, ComplexAxmy)
MF_EXPORT_TERNARY(machfunc_ccc_ymax, ComplexYmax)
MF_EXPORT_TERNARY(machfunc_ccc_xdymz, ComplexXdymz)

extern "C" mint machfunc_ddd_compplus(void *out, const void *x, const void *y, void *z, mint n,
                                      const mint *s, unsigned f) noexcept {
  return compensatedLoop<RealCompStep>(out, x, y, z, n, s, f);
}
extern "C" mint machfunc_ccc_compplus(void *out, const void *x, const void *y, void *z, mint n,
                                      const mint *s, unsigned f) noexcept {
  return compensatedLoop<ComplexCompStep>(out, x, y, z, n, s, f);
}
