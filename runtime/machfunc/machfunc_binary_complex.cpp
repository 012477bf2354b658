// Binary kernels with at least one complex operand.
//
// A real or integer operand acts as a complex number with imaginary part 0,
// but no kernel computes with that zero where a result part is a plain copy
// of the complex operand's part. Each element's operands are read in full
// before its output is written, so the output may alias either operand
// (the composite kernels rely on this when they call the plain ones on a
// local value that is operand and result at once).
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "runtime/machfunc/kernel_loops.hpp"
#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"
#include "runtime/support/support.h"

namespace talvex::mf {
namespace {

constexpr mint kOne[3] = {1, 1, 1};  // strides of a one-element call
constexpr double kPi = 3.141592653589793;

// Operand conversion: a real or integer operand is a complex number with
// imaginary part 0.
[[gnu::always_inline]] inline mcomplex toComplex(mcomplex z) noexcept { return z; }
[[gnu::always_inline]] inline mcomplex toComplex(mreal x) noexcept { return {x, 0.0}; }
[[gnu::always_inline]] inline mcomplex toComplex(mint x) noexcept {
  return {static_cast<double>(x), 0.0};
}
template <class T>
inline constexpr bool isComplex = std::is_same_v<T, mcomplex>;
template <class T>
inline constexpr bool isInteger = std::is_same_v<T, mint>;

template <class X, class Y, class O = mcomplex>
struct Pair {
  using A = X; using B = Y; using Out = O;
};

// ---- plus and subtract ------------------------------------------------------

struct CcPlus : Pair<mcomplex, mcomplex> {
  [[gnu::always_inline]] static Fail64 apply(mcomplex x, mcomplex y, unsigned flags,
                                             mcomplex &out) noexcept {
    out.re = x.re + y.re;
    out.im = x.im + y.im;
    return complexFail(out, flags);
  }
};

struct CcSubtract : Pair<mcomplex, mcomplex> {
  [[gnu::always_inline]] static Fail64 apply(mcomplex x, mcomplex y, unsigned flags,
                                             mcomplex &out) noexcept {
    out.re = x.re - y.re;
    out.im = x.im - y.im;
    return complexFail(out, flags);
  }
};

// One complex operand: the real parts are combined and checked; the
// imaginary part is the complex operand's (negated when it is subtracted),
// a copy that is not checked.
template <class X, class Y, bool Minus>
struct MixedPlusMinus : Pair<X, Y> {
  [[gnu::always_inline]] static Fail64 apply(X x, Y y, unsigned flags, mcomplex &out) noexcept {
    const mcomplex a = toComplex(x), b = toComplex(y);
    out.re = Minus ? a.re - b.re : a.re + b.re;
    if constexpr (isComplex<X>) {
      out.im = a.im;
    } else {
      out.im = Minus ? -b.im : b.im;
    }
    return realFail(out.re, flags);
  }
};

// ---- times ------------------------------------------------------------------

// (a + bi)(c + di). A part below the threshold fails when it is nonzero, or
// when it is zero although one of its products flushed to zero from two
// nonzero factors; zeros from cancellation or zero factors pass.
//
// The tiny test works on sign bits so that one shift ends it: with
// m(v) = |bits(v)| - 1, the sign bit of m(v) says v is 0; that of
// |bits(v)| - 2^52 says |v| is below the smallest normal. A product p of x
// and y flushed when m(p) has its sign bit and neither m(x) nor m(y) has.
[[gnu::always_inline]] inline Fail64 ccTimes(mcomplex x, mcomplex y, unsigned flags,
                                             mcomplex &out) noexcept {
  const double ac = x.re * y.re, bd = x.im * y.im;
  const double ad = x.re * y.im, bc = x.im * y.re;
  const double re = ac - bd, im = ad + bc;
  out.re = re;
  out.im = im;
  const auto m = [](double v) noexcept { return absBits(v) - 1u; };
  const std::uint64_t ma = m(x.re), mb = m(x.im), mc = m(y.re), md = m(y.im);
  const std::uint64_t flushedRe = (m(ac) & ~(ma | mc)) | (m(bd) & ~(mb | md));
  const std::uint64_t flushedIm = (m(ad) & ~(ma | md)) | (m(bc) & ~(mb | mc));
  // below the threshold, and nonzero or flushed
  const std::uint64_t tinyRe = (absBits(re) - kSmallestNormalBits) & (~m(re) | flushedRe);
  const std::uint64_t tinyIm = (absBits(im) - kSmallestNormalBits) & (~m(im) | flushedIm);
  const std::uint64_t fin = finiteFail(re, flags) | finiteFail(im, flags);
  return Fail64{fin | (tinyBit(flags) & ((tinyRe | tinyIm) >> 63))};
}

struct CcTimes : Pair<mcomplex, mcomplex> {
  [[gnu::always_inline]] static Fail64 apply(mcomplex x, mcomplex y, unsigned flags,
                                             mcomplex &out) noexcept {
    return ccTimes(x, y, flags, out);
  }
};

// Complex by integer: a factor of magnitude 1 or more cannot make a normal
// part tiny, so only the finite checks apply.
template <class X, class Y>
struct IntTimesComplex : Pair<X, Y> {
  [[gnu::always_inline]] static Fail64 apply(X x, Y y, unsigned flags, mcomplex &out) noexcept {
    mcomplex z;
    double r;
    if constexpr (isComplex<X>) {
      z = x;
      r = static_cast<double>(y);
    } else {
      z = y;
      r = static_cast<double>(x);
    }
    out.re = z.re * r;
    out.im = z.im * r;
    return Fail64{finiteFail(out.re, flags) | finiteFail(out.im, flags)};
  }
};

// Complex by real r: a part below the threshold fails when r and the
// corresponding part of the complex operand are both nonzero.
template <class X, class Y>
struct RealTimesComplex : Pair<X, Y> {
  [[gnu::always_inline]] static Fail64 apply(X x, Y y, unsigned flags, mcomplex &out) noexcept {
    mcomplex z;
    double r;
    if constexpr (isComplex<X>) {
      z = x;
      r = y;
    } else {
      z = y;
      r = x;
    }
    out.re = z.re * r;
    out.im = z.im * r;
    const std::uint64_t rZero = zeroMask(r);
    return complexFail(out, rZero | zeroMask(z.re), rZero | zeroMask(z.im), flags);
  }
};

// ---- div --------------------------------------------------------------------

// Smith's method: scale by the larger part of the divisor so that neither
// |c|^2 nor |d|^2 is formed. Ties take the second branch. Both branches are
// selected rather than jumped to, so the blocked loop stays branch-free;
// each numerator is rounded once before its division. A zero divisor gives
// NaN parts (r = 0/0).
struct SmithQuotient {
  mcomplex q;
  double reNum, imNum;
};

[[gnu::always_inline]] inline SmithQuotient smithDivide(double a, double b, double c,
                                                        double d) noexcept {
  const bool big = std::fabs(c) > std::fabs(d);
  const double p = big ? c : d;  // the larger part
  const double q = big ? d : c;
  const double r = q / p;
  const double den = p + q * r;
  // big: (a + b r, b - a r); otherwise (a r + b, b r - a).
  const double u = big ? a : b;
  const double v = big ? b : a;
  const double reNum = u + v * r;
  const double ur = u * r;
  const double imNum = big ? v - ur : ur - v;
  return {{reNum / den, imNum / den}, reNum, imNum};
}

// The division checks: finite check of both parts; tiny check per part,
// waived when that part's numerator is 0.
[[gnu::always_inline]] inline Fail64 smithChecked(double a, double b, double c, double d,
                                                  unsigned flags, mcomplex &out) noexcept {
  const SmithQuotient s = smithDivide(a, b, c, d);
  out = s.q;
  return complexFail(s.q, zeroMask(s.reNum), zeroMask(s.imNum), flags);
}

// Dividend of any type by a complex divisor.
template <class X>
struct DivByComplex : Pair<X, mcomplex> {
  [[gnu::always_inline]] static Fail64 apply(X x, mcomplex y, unsigned flags,
                                             mcomplex &out) noexcept {
    const mcomplex a = toComplex(x);
    return smithChecked(a.re, a.im, y.re, y.im, flags, out);
  }
};

// Complex by real: finite check of both parts; tiny check per part, waived
// when that part of the dividend is 0.
struct CdDiv : Pair<mcomplex, mreal> {
  [[gnu::always_inline]] static Fail64 apply(mcomplex x, mreal y, unsigned flags,
                                             mcomplex &out) noexcept {
    out.re = x.re / y;
    out.im = x.im / y;
    return complexFail(out, zeroMask(x.re), zeroMask(x.im), flags);
  }
};

// Complex by integer: no zero test and no finite check (a nonzero integer
// cannot make a finite part overflow, and 0 gives the IEEE infinities);
// only the tiny check per part.
struct CiDiv : Pair<mcomplex, mint> {
  [[gnu::always_inline]] static Fail64 apply(mcomplex x, mint y, unsigned flags,
                                             mcomplex &out) noexcept {
    const double r = static_cast<double>(y);
    out.re = x.re / r;
    out.im = x.im / r;
    return complexFail(out, zeroMask(x.re), zeroMask(x.im), flags & MF_CHECK_UNDERFLOW);
  }
};

// ---- calls of other kernels on one local value ------------------------------

// Each is the kernel called with count 1, strides (1, 1, 1) and the caller's
// flag word; true when it succeeded.
[[gnu::always_inline]] inline bool callOk(mint rc) noexcept { return rc == 0; }

inline bool cLog(mcomplex z, mcomplex &out) noexcept {
  return callOk(machfunc_c_log(&out, &z, 1, kOne));
}
inline bool cExp(mcomplex z, unsigned flags, mcomplex &out) noexcept {
  return callOk(machfunc_c_exp(&out, &z, 1, kOne, flags));
}
inline bool cUnary(MachUnaryFn fn, mcomplex z, unsigned flags, mcomplex &out) noexcept {
  return callOk(fn(&out, &z, 1, kOne, flags));
}
inline bool times(mcomplex x, mcomplex y, unsigned flags, mcomplex &out) noexcept {
  return failOf(ccTimes(x, y, flags, out)) == 0;
}

// ---- mod ----------------------------------------------------------------------

// Real operands (both imaginary parts 0) take the real flooring mod, with
// the sign of the divisor. Otherwise the Gaussian remainder
// x - y round(x / y), each part of the quotient rounded to the nearest
// integer (ties to even) by the rounding kernel, which fails outside the
// mint range.
template <class X, class Y>
struct ComplexMod : Pair<X, Y> {
  static bool apply(X xa, Y ya, unsigned flags, mcomplex &out) noexcept {
    const mcomplex x = toComplex(xa), y = toComplex(ya);
    out = {0.0, 0.0};
    if (x.im == 0.0 && y.im == 0.0) return realMod(x.re, y.re, flags, out.re);
    if (y.re == 0.0 && y.im == 0.0) return false;  // zero divisor
    mcomplex q;
    if (failOf(smithChecked(x.re, x.im, y.re, y.im, flags, q)) != 0) return false;
    mint nr = 0, ni = 0;
    if (!callOk(machfunc_d_round(&nr, &q.re, 1, kOne, flags)) ||
        !callOk(machfunc_d_round(&ni, &q.im, 1, kOne, flags)))
      return false;
    mcomplex t;
    if (!times(y, {static_cast<double>(nr), static_cast<double>(ni)}, flags, t)) return false;
    mcomplex r;
    if (failOf(CcSubtract::apply(x, t, flags, r)) != 0) return false;
    out = r;
    return true;
  }
};

// ---- pow ----------------------------------------------------------------------

// Complex base z, integer exponent n.
struct CiPow : Pair<mcomplex, mint> {
  static bool apply(mcomplex z, mint n, unsigned flags, mcomplex &out) noexcept {
    out = {0.0, 0.0};
    if (z.re == 0.0 && z.im == 0.0) return n >= 1;
    if (n == 0) {
      out = {1.0, 0.0};
      return true;
    }
    if (z.im == 0.0) return realPowInt(z.re, n, flags, out.re);
    const std::uint32_t m =
        n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
    if (z.re == 0.0) {
      // (bi)^n = b^n i^n, placed by n mod 4 with the sign of n.
      double p;
      if (!realPowInt(z.im, n, flags, p)) return false;
      switch (m & 3u) {
        case 0: out = {p, 0.0}; break;
        case 1: out = {0.0, n > 0 ? p : -p}; break;
        case 2: out = {-p, 0.0}; break;
        default: out = {0.0, n > 0 ? -p : p}; break;
      }
      return true;
    }
    mcomplex r = powBits(z, m);
    const bool overflowed = notFinite(r.re) || notFinite(r.im);
    if ((flags & MF_CHECK_OVERFLOW) && overflowed) return false;
    if (flags & MF_CHECK_UNDERFLOW) {
      // A finite base whose power of |n| overflowed (to infinite or, once
      // squared, NaN parts) has |z^n| below 2^-1023: for a negative n that
      // is an underflow, which the reciprocal of NaN parts would not show.
      if (n < 0 && overflowed && !notFinite(z.re) && !notFinite(z.im)) return false;
      if (subnormal(r.re) || subnormal(r.im)) return false;
      // An exact zero part may hide an underflow: redo the power with the
      // checked square and product, which tell the two apart.
      if ((r.re == 0.0 || r.im == 0.0) && !checkedPowBits(z, m, flags, r)) return false;
    }
    if (n < 0 && !cUnary(machfunc_c_recip, r, flags, r)) return false;
    out = r;
    return true;
  }

 private:
  // Binary exponentiation from the top bit, with the square
  // (a - b)(a + b) + 2ab i and the plain complex product.
  static mcomplex powBits(mcomplex z, std::uint32_t m) noexcept {
    mcomplex r = {1.0, 0.0};
    for (int k = std::bit_width(m) - 1; k >= 0; --k) {
      const double a = r.re, b = r.im;
      r = {(a - b) * (a + b), 2.0 * a * b};
      if ((m >> k) & 1u) r = {r.re * z.re - r.im * z.im, r.re * z.im + r.im * z.re};
    }
    return r;
  }
  static bool checkedPowBits(mcomplex z, std::uint32_t m, unsigned flags, mcomplex &out) noexcept {
    mcomplex r = {1.0, 0.0};
    for (int k = std::bit_width(m) - 1; k >= 0; --k) {
      if (!cUnary(machfunc_c_square, r, flags, r)) return false;
      if (((m >> k) & 1u) && !times(r, z, flags, r)) return false;
    }
    out = r;
    return true;
  }
};

// Real base x, complex exponent w: exp(w (ln|x| + i arg x)).
template <class X>
struct RealPowComplex : Pair<X, mcomplex> {
  static bool apply(X xa, mcomplex w, unsigned flags, mcomplex &out) noexcept {
    const double x = static_cast<double>(xa);
    out = {0.0, 0.0};
    if (x == 0.0) return w.re > 0.0;
    mcomplex q = {std::log(std::fabs(x)), x < 0.0 ? kPi : 0.0};
    return times(q, w, flags, q) && cExp(q, flags, out);
  }
};

// Complex base z, real exponent y: exp(y log z).
struct CdPow : Pair<mcomplex, mreal> {
  static bool apply(mcomplex z, mreal y, unsigned flags, mcomplex &out) noexcept {
    out = {0.0, 0.0};
    if (z.re == 0.0 && z.im == 0.0) return y > 0.0;
    mcomplex l;
    if (!cLog(z, l)) return false;
    mcomplex q;
    if (failOf(RealTimesComplex<mcomplex, mreal>::apply(l, y, flags, q)) != 0) return false;
    return cExp(q, flags, out);
  }
};

// Complex base and exponent: exp(w log z), exponent first in the product.
struct CcPow : Pair<mcomplex, mcomplex> {
  static bool apply(mcomplex z, mcomplex w, unsigned flags, mcomplex &out) noexcept {
    out = {0.0, 0.0};
    if (z.re == 0.0 && z.im == 0.0) return w.re > 0.0;
    mcomplex l, q, r;
    if (!cLog(z, l) || !times(w, l, flags, q) || !cExp(q, flags, r)) return false;
    // Both parts tiny from a base off the imaginary axis and a truly complex
    // exponent: the power underflowed.
    if ((flags & MF_CHECK_UNDERFLOW) && z.re != 0.0 && w.im != 0.0 &&
        std::fabs(r.re) < TALVEX_TINY && std::fabs(r.im) < TALVEX_TINY)
      return false;
    if (!(finiteOk(r.re, flags) & finiteOk(r.im, flags))) return false;
    out = r;
    return true;
  }
};

// ---- logbase ------------------------------------------------------------------

// log(x) / log(b), base first; both operands taken as complex.
template <class X, class Y>
struct ComplexLogBase : Pair<X, Y> {
  static bool apply(X base, Y arg, unsigned flags, mcomplex &out) noexcept {
    out = {0.0, 0.0};
    mcomplex lb, lx;
    if (!cLog(toComplex(base), lb) || !cLog(toComplex(arg), lx)) return false;
    mcomplex q;
    if (failOf(smithChecked(lx.re, lx.im, lb.re, lb.im, flags, q)) != 0) return false;
    if (!(finiteOk(q.re, flags) & finiteOk(q.im, flags))) return false;
    out = q;
    return true;
  }
};

// ---- atantwo ------------------------------------------------------------------

// First operand the abscissa x, second the ordinate y:
// atan2(y, x) = -i log((x + iy) / sqrt((x - iy)(x + iy))).
template <class X, class Y>
struct ComplexAtanTwo : Pair<X, Y> {
  static bool apply(X xa, Y ya, unsigned flags, mcomplex &out) noexcept {
    out = {0.0, 0.0};
    if constexpr (isInteger<X>) {
      if (xa == 0) return false;
    }
    if constexpr (isInteger<Y>) {
      if (ya == 0) return false;
    }
    const mcomplex x = toComplex(xa), y = toComplex(ya);
    if (x.re == 0.0 && x.im == 0.0) return false;
    if (y.re == 0.0 && y.im == 0.0) {
      // On the abscissa the angle is 0, or pi left of the imaginary axis,
      // as for two reals; and as there, a zero angle from a nonzero
      // abscissa counts as an underflow under the tiny check.
      out = {x.re < 0.0 ? kPi : 0.0, 0.0};
      return !((flags & MF_CHECK_UNDERFLOW) && out.re == 0.0);
    }
    const mcomplex u = {x.re - y.im, x.im + y.re};  // x + iy
    const mcomplex s = {x.re + y.im, x.im - y.re};  // x - iy
    mcomplex p, v, l;
    if (!times(s, u, flags, p) || !cUnary(machfunc_c_invsqrt, p, flags, p) ||
        !times(u, p, flags, v) || !cLog(v, l))
      return false;
    out = {l.im, -l.re};
    return true;
  }
};

// ---- chop, abserr, relerr, maxabs, absatleast ----------------------------------

// Parts below the tolerance become 0; a magnitude equal to it is kept.
struct CdChop : Pair<mcomplex, mreal> {
  static bool apply(mcomplex x, mreal t, unsigned, mcomplex &out) noexcept {
    out.re = std::fabs(x.re) < t ? 0.0 : x.re;
    out.im = std::fabs(x.im) < t ? 0.0 : x.im;
    return !(t < 0.0);
  }
};

// x - y part by part. The real part is checked; the imaginary part only when
// both operands are complex (in a mixed pair it is a copy of one operand's).
template <class X, class Y>
[[gnu::always_inline]] inline bool difference(X xa, Y ya, unsigned flags, mcomplex &d) noexcept {
  const mcomplex x = toComplex(xa), y = toComplex(ya);
  d.re = x.re - y.re;
  if constexpr (isComplex<X> && isComplex<Y>) {
    d.im = x.im - y.im;
    return checkComplex(d, flags);
  } else {
    d.im = isComplex<X> ? x.im : -y.im;
    return checkReal(d.re, flags);
  }
}

template <class X, class Y>
struct ComplexAbsErr : Pair<X, Y, mreal> {
  static bool apply(X x, Y y, unsigned flags, mreal &out) noexcept {
    mcomplex d;
    const bool ok = difference(x, y, flags, d);
    out = std::hypot(d.re, d.im);
    return ok && failOf(Fail64{finiteFail(out, flags)}) == 0;
  }
};

// y is the reference. A real or integer reference must not be 0, and the
// result is |d / y|; a complex reference divides the magnitudes (a zero one
// gives an infinite or NaN quotient that only the finite check rejects).
// With an integer reference the quotient cannot exceed |d|: no finite check.
template <class X, class Y>
struct ComplexRelErr : Pair<X, Y, mreal> {
  static bool apply(X x, Y y, unsigned flags, mreal &out) noexcept {
    out = 0.0;
    mcomplex d;
    if (!difference(x, y, flags, d)) return false;
    const double n = std::hypot(d.re, d.im);
    if (finiteFail(n, flags)) return false;
    double q;
    if constexpr (isComplex<Y>) {
      const double m = std::hypot(y.re, y.im);
      if (finiteFail(m, flags)) return false;
      q = n / m;
    } else {
      const double r = static_cast<double>(y);
      if (r == 0.0) return false;
      q = std::hypot(d.re / r, d.im / r);
    }
    out = q;
    const bool dZero = d.re == 0.0 && d.im == 0.0;
    if (!isInteger<Y> && finiteFail(q, flags)) return false;
    return !((flags & MF_CHECK_UNDERFLOW) && q < TALVEX_TINY && !dZero);
  }
};

struct CcMaxAbs : Pair<mcomplex, mcomplex, mreal> {
  [[gnu::always_inline]] static Fail64 apply(mcomplex x, mcomplex y, unsigned flags,
                                             mreal &out) noexcept {
    const double ax = std::hypot(x.re, x.im), ay = std::hypot(y.re, y.im);
    out = ax > ay ? ax : ay;
    return Fail64{finiteFail(ax, flags) | finiteFail(ay, flags)};
  }
};

// 1 unless |x| is below t by the tolerance comparison with 7 bits of slack.
// A tolerance that is not positive (NaN included) fails.
struct CdAbsAtLeast : Pair<mcomplex, mreal, mint> {
  static bool apply(mcomplex x, mreal t, unsigned flags, mint &out) noexcept {
    out = 0;
    double a;
    if (!(t > 0.0) || !callOk(machfunc_c_abs(&a, &x, 1, kOne, flags))) return false;
    out = CompareMRealMReal(7.0, a, t) == -1 ? 0 : 1;
    return true;
  }
};

// Instantiations named once, so that each list line reads as pair and operation.
using PlusDC = MixedPlusMinus<mreal, mcomplex, false>;
using PlusIC = MixedPlusMinus<mint, mcomplex, false>;
using PlusCD = MixedPlusMinus<mcomplex, mreal, false>;
using PlusCI = MixedPlusMinus<mcomplex, mint, false>;
using SubtractDC = MixedPlusMinus<mreal, mcomplex, true>;
using SubtractIC = MixedPlusMinus<mint, mcomplex, true>;
using SubtractCD = MixedPlusMinus<mcomplex, mreal, true>;
using SubtractCI = MixedPlusMinus<mcomplex, mint, true>;
using TimesDC = RealTimesComplex<mreal, mcomplex>;
using TimesCD = RealTimesComplex<mcomplex, mreal>;
using TimesIC = IntTimesComplex<mint, mcomplex>;
using TimesCI = IntTimesComplex<mcomplex, mint>;
using DivIC = DivByComplex<mint>;
using DivDC = DivByComplex<mreal>;
using DivCC = DivByComplex<mcomplex>;
using ModIC = ComplexMod<mint, mcomplex>;
using ModDC = ComplexMod<mreal, mcomplex>;
using ModCI = ComplexMod<mcomplex, mint>;
using ModCD = ComplexMod<mcomplex, mreal>;
using ModCC = ComplexMod<mcomplex, mcomplex>;
using PowIC = RealPowComplex<mint>;
using PowDC = RealPowComplex<mreal>;
using LogBaseIC = ComplexLogBase<mint, mcomplex>;
using LogBaseDC = ComplexLogBase<mreal, mcomplex>;
using LogBaseCI = ComplexLogBase<mcomplex, mint>;
using LogBaseCD = ComplexLogBase<mcomplex, mreal>;
using LogBaseCC = ComplexLogBase<mcomplex, mcomplex>;
using AtanTwoIC = ComplexAtanTwo<mint, mcomplex>;
using AtanTwoDC = ComplexAtanTwo<mreal, mcomplex>;
using AtanTwoCI = ComplexAtanTwo<mcomplex, mint>;
using AtanTwoCD = ComplexAtanTwo<mcomplex, mreal>;
using AtanTwoCC = ComplexAtanTwo<mcomplex, mcomplex>;
using AbsErrIC = ComplexAbsErr<mint, mcomplex>;
using AbsErrDC = ComplexAbsErr<mreal, mcomplex>;
using AbsErrCI = ComplexAbsErr<mcomplex, mint>;
using AbsErrCD = ComplexAbsErr<mcomplex, mreal>;
using AbsErrCC = ComplexAbsErr<mcomplex, mcomplex>;
using RelErrIC = ComplexRelErr<mint, mcomplex>;
using RelErrDC = ComplexRelErr<mreal, mcomplex>;
using RelErrCI = ComplexRelErr<mcomplex, mint>;
using RelErrCD = ComplexRelErr<mcomplex, mreal>;
using RelErrCC = ComplexRelErr<mcomplex, mcomplex>;

}  // namespace

MF_KERNEL_BINARY(MF_TABLE_ONLY, ci_plus, binaryLoop, PlusCI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, cd_plus, binaryLoop, PlusCD)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ic_subtract, binaryLoop, SubtractIC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ci_subtract, binaryLoop, SubtractCI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ci_times, binaryLoop, TimesCI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ic_mod, binaryLoop, ModIC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, dc_mod, binaryLoop, ModDC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ci_mod, binaryLoop, ModCI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, cd_mod, binaryLoop, ModCD)
MF_KERNEL_BINARY(MF_TABLE_ONLY, cc_mod, binaryLoop, ModCC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ic_pow, binaryLoop, PowIC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, cc_pow, binaryLoop, CcPow)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ic_logbase, binaryLoop, LogBaseIC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, dc_logbase, binaryLoop, LogBaseDC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ci_logbase, binaryLoop, LogBaseCI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, cd_logbase, binaryLoop, LogBaseCD)
MF_KERNEL_BINARY(MF_TABLE_ONLY, cc_logbase, binaryLoop, LogBaseCC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ic_atantwo, binaryLoop, AtanTwoIC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, dc_atantwo, binaryLoop, AtanTwoDC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ci_atantwo, binaryLoop, AtanTwoCI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, cd_atantwo, binaryLoop, AtanTwoCD)
MF_KERNEL_BINARY(MF_TABLE_ONLY, cc_atantwo, binaryLoop, AtanTwoCC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, cd_chop, binaryLoop, CdChop)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ic_abserr, binaryLoop, AbsErrIC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, dc_abserr, binaryLoop, AbsErrDC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ci_abserr, binaryLoop, AbsErrCI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, cd_abserr, binaryLoop, AbsErrCD)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ic_relerr, binaryLoop, RelErrIC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, dc_relerr, binaryLoop, RelErrDC)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ci_relerr, binaryLoop, RelErrCI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, cd_relerr, binaryLoop, RelErrCD)
MF_KERNEL_BINARY(MF_TABLE_ONLY, cd_absatleast, binaryLoop, CdAbsAtLeast)
}  // namespace talvex::mf

using namespace talvex::mf;


MF_KERNEL_BINARY(MF_EXPORTED, machfunc_cc_plus, binaryLoopFlagDriven, CcPlus)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ic_plus, binaryLoopFlagDriven, PlusIC)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dc_plus, binaryLoopFlagDriven, PlusDC)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_cc_subtract, binaryLoopFlagDriven, CcSubtract)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_cd_subtract, binaryLoopFlagDriven, SubtractCD)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dc_subtract, binaryLoopFlagDriven, SubtractDC)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_cc_times, binaryLoopFlagDriven, CcTimes)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dc_times, binaryLoopFlagDriven, TimesDC)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_cd_times, binaryLoopFlagDriven, TimesCD)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ic_times, binaryLoopFlagDriven, TimesIC)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_cc_div, binaryLoopFlagDriven, DivCC)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ic_div, binaryLoopFlagDriven, DivIC)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dc_div, binaryLoopFlagDriven, DivDC)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_cd_div, binaryLoopFlagDriven, CdDiv)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ci_div, binaryLoopFlagDriven, CiDiv)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ci_pow, binaryLoop, CiPow)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dc_pow, binaryLoop, PowDC)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_cd_pow, binaryLoop, CdPow)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_cc_abserr, binaryLoop, AbsErrCC)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_cc_relerr, binaryLoop, RelErrCC)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_cc_maxabs, binaryLoop, CcMaxAbs)