// Fused ternary kernels: x y + z (axpy), x y - z (axmy), z - x y (ymax),
// x / (y - z) (xdymz) and one step of compensated summation (compplus).
// One pass, one check per element. The real products-with-sum round once
// (a fused multiply-add), so results do not depend on the target.
// Exact zeros pass the tiny check; a nonzero subnormal fails it.
#include <bit>
#include <cmath>
#include <cstdint>

#include "runtime/machfunc/kernel_loops.hpp"
#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace talvex::mf {
namespace {

// ---- integer ------------------------------------------------------------------

// Product and sum wrap in 32 bits. A wrapped product or result of
// -2147483648 fails always; with flag bit 4 the exact product and the exact
// result must also lie in the symmetric range. The double product is exact
// whenever it could lie in range (below 2^53) and one beyond cannot round
// back into range, so it decides like the "small factors, else divide back"
// test without a division; the sum of an in-range product and a mint is
// exact in a double too. All of it vectorises in 32-bit lanes.
template <int ProductSign, int AddendSign>
struct IntFused {
  using A = mint; using B = mint; using C = mint; using Out = mint;
  static Fail32 apply(mint x, mint y, mint z, unsigned flags, mint &out) noexcept {
    const std::uint32_t ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
    const std::uint32_t uz = static_cast<std::uint32_t>(z);
    const std::uint32_t wp = ProductSign > 0 ? ux * uy : uy * (0u - ux);
    const std::uint32_t r = AddendSign > 0 ? wp + uz : wp + (0u - uz);
    out = static_cast<mint>(r);
    const double p = ProductSign * static_cast<double>(x) * static_cast<double>(y);
    const double e = p + AddendSign * static_cast<double>(z);
    const std::uint32_t outOfRange = static_cast<std::uint32_t>(
        (p > 2147483647.0) | (p < -2147483647.0) | (e > 2147483647.0) | (e < -2147483647.0));
    const std::uint32_t always =
        static_cast<std::uint32_t>(wp == 0x80000000u) | static_cast<std::uint32_t>(r == 0x80000000u);
    return Fail32{always | rangeFail(outOfRange, flags)};
  }
};
using IntAxpy = IntFused<1, 1>;
using IntAxmy = IntFused<1, -1>;
using IntYmax = IntFused<-1, 1>;  // y (-x) + z

// ---- NaN results ---------------------------------------------------------------

// Which NaN operand a NaN result carries is left open by IEEE 754; the
// processor takes it by operand position, and the compiler chooses the
// positions afresh for every loop (commutative products and sums, the three
// forms of a multiply-add), so a vector loop and the one-element path could
// disagree. A NaN result therefore carries the first NaN among the
// operands in the order given, quietened; with none (0 times infinity and
// the like) it stays the NaN the operation made. Selects only: it
// vectorises.
[[gnu::always_inline]] inline mreal firstNaNOf(mreal r) noexcept { return r; }
template <class... T>
[[gnu::always_inline]] inline mreal firstNaNOf(mreal r, mreal a, T... rest) noexcept {
  const mreal later = firstNaNOf(r, rest...);
  return a != a ? a : later;
}
template <class... T>
[[gnu::always_inline]] inline mreal withOperandNaN(mreal r, T... operands) noexcept {
  constexpr std::uint64_t kQuietBit = 0x0008000000000000ull;
  const mreal q =
      std::bit_cast<mreal>(std::bit_cast<std::uint64_t>(firstNaNOf(r, operands...)) | kQuietBit);
  return r != r ? q : r;
}

// ---- real ---------------------------------------------------------------------

// x y + s z with one rounding; a negated x gives z - x y.
template <int ProductSign, int AddendSign>
struct RealFused {
  using A = mreal; using B = mreal; using C = mreal; using Out = mreal;
  static Fail64 apply(mreal x, mreal y, mreal z, unsigned flags, mreal &out) noexcept {
    const mreal a = ProductSign > 0 ? x : -x, c = AddendSign > 0 ? z : -z;
    out = withOperandNaN(std::fma(a, y, c), a, y, c);
    return realFail(out, flags);
  }
};
using RealAxpy = RealFused<1, 1>;
using RealAxmy = RealFused<1, -1>;
using RealYmax = RealFused<-1, 1>;

struct RealXdymz {
  using A = mreal; using B = mreal; using C = mreal; using Out = mreal;
  static Fail64 apply(mreal x, mreal y, mreal z, unsigned flags, mreal &out) noexcept {
    out = x / (y - z);
    return realFail(out, flags);
  }
};

// Without -mfma the compiler calls the library's fma once per element; on a
// processor with FMA the same loop, compiled for it, becomes vector fused
// multiply-adds. fma is exactly rounded, so both give the same bits. This
// copy is the kernels' own wide variant, so the block loop is compiled into
// it rather than taken from the instruction-set variants.
template <class Op>
[[gnu::target("fma"), gnu::flatten]] mint ternaryLoopFma(void *out, const void *a, const void *b,
                                                         const void *c, mint n, const mint *s,
                                                         unsigned f) noexcept {
  return ternaryLoop<Op, false>(out, a, b, c, n, s, f);
}

// Every count takes the same copy, so that one element gives the bits it
// gives inside a vector.
template <class Op>
mint realFusedLoop(void *out, const void *a, const void *b, const void *c, mint n, const mint *s,
                   unsigned f) noexcept {
  if (__builtin_cpu_supports("fma")) return ternaryLoopFma<Op>(out, a, b, c, n, s, f);
  return ternaryLoop<Op>(out, a, b, c, n, s, f);
}

// ---- complex ------------------------------------------------------------------

// Operands by value: every part is read before the output is written, so
// the output may be any of the operand vectors.
// (a + bi)(c + di) + sign (e + fi), part by part, left to right.
template <int AddendSign, bool NegateProduct>
struct ComplexFused {
  using A = mcomplex; using B = mcomplex; using C = mcomplex; using Out = mcomplex;
  static Fail64 apply(mcomplex x, mcomplex y, mcomplex z, unsigned flags, mcomplex &out) noexcept {
    const mreal pr = x.re * y.re - x.im * y.im;
    const mreal pi = x.im * y.re + x.re * y.im;
    mreal re, im;
    if (NegateProduct) {
      re = z.re - pr;
      im = z.im - pi;
    } else {
      re = pr + AddendSign * z.re;
      im = pi + AddendSign * z.im;
    }
    out.re = withOperandNaN(re, x.re, x.im, y.re, y.im, z.re);
    out.im = withOperandNaN(im, x.re, x.im, y.re, y.im, z.im);
    return complexFail(out, flags);
  }
};
using ComplexAxpy = ComplexFused<1, false>;
using ComplexAxmy = ComplexFused<-1, false>;
using ComplexYmax = ComplexFused<1, true>;

// The division and its checks are those of the complex division kernel.
struct ComplexXdymz {
  using A = mcomplex; using B = mcomplex; using C = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex x, mcomplex y, mcomplex z, unsigned flags, mcomplex &out) noexcept {
    const mcomplex d{y.re - z.re, y.im - z.im};
    static constexpr mint kOne[3] = {1, 1, 1};
    mcomplex q{0.0, 0.0};
    const bool ok = machfunc_cc_div(&q, &x, &d, 1, kOne, flags) == 0;
    out = q;
    return ok;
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

MF_KERNEL_TERNARY(MF_EXPORTED, machfunc_iii_axpy, ternaryLoop, IntAxpy)
MF_KERNEL_TERNARY(MF_EXPORTED, machfunc_iii_axmy, ternaryLoop, IntAxmy)
MF_KERNEL_TERNARY(MF_EXPORTED, machfunc_iii_ymax, ternaryLoop, IntYmax)
MF_KERNEL_TERNARY(MF_EXPORTED, machfunc_ddd_axpy, realFusedLoop, RealAxpy)
MF_KERNEL_TERNARY(MF_EXPORTED, machfunc_ddd_axmy, realFusedLoop, RealAxmy)
MF_KERNEL_TERNARY(MF_EXPORTED, machfunc_ddd_ymax, realFusedLoop, RealYmax)
MF_KERNEL_TERNARY(MF_EXPORTED, machfunc_ddd_xdymz, ternaryLoop, RealXdymz)
MF_KERNEL_TERNARY(MF_EXPORTED, machfunc_ccc_axpy, ternaryLoop, ComplexAxpy)
MF_KERNEL_TERNARY(MF_EXPORTED, machfunc_ccc_axmy, ternaryLoop, ComplexAxmy)
MF_KERNEL_TERNARY(MF_EXPORTED, machfunc_ccc_ymax, ternaryLoop, ComplexYmax)
MF_KERNEL_TERNARY(MF_EXPORTED, machfunc_ccc_xdymz, ternaryLoop, ComplexXdymz)
extern "C" mint machfunc_ddd_compplus(void *out, const void *x, const void *y, void *z, mint n,
                                      const mint *s, unsigned f) noexcept {
  return compensatedLoop<RealCompStep>(out, x, y, z, n, s, f);
}
extern "C" mint machfunc_ccc_compplus(void *out, const void *x, const void *y, void *z, mint n,
                                      const mint *s, unsigned f) noexcept {
  return compensatedLoop<ComplexCompStep>(out, x, y, z, n, s, f);
}
