// Binary kernels on two reals, or a real and an integer (`dd`, `id`, `di`).
//
// An integer operand is converted exactly to a double before use. Every
// computed real passes the finite check and the tiny check with the
// exemption its operation names; the exemption is what tells an exact zero
// (or an exact tiny result) from one produced by underflow. All operands of
// an element are read before its output is written, so an output may alias
// an operand.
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

// Operands in the order of the pair's letters.
template <class X, class Y, class O = mreal>
struct Pair {
  using A = X; using B = Y; using Out = O;
};

// ---- plus, subtract, times, div --------------------------------------------

template <class X, class Y>
struct Plus : Pair<X, Y> {
  [[gnu::always_inline]] static Fail64 apply(X x, Y y, unsigned flags, mreal &out) noexcept {
    out = static_cast<double>(x) + static_cast<double>(y);
    return realFail(out, flags);
  }
};

template <class X, class Y>
struct Subtract : Pair<X, Y> {
  [[gnu::always_inline]] static Fail64 apply(X x, Y y, unsigned flags, mreal &out) noexcept {
    out = static_cast<double>(x) - static_cast<double>(y);
    return realFail(out, flags);
  }
};

// Two reals: a product below the threshold fails unless a factor is 0, so a
// product that underflows to zero from nonzero factors is caught.
struct DdTimes : Pair<mreal, mreal> {
  [[gnu::always_inline]] static Fail64 apply(mreal x, mreal y, unsigned flags,
                                             mreal &out) noexcept {
    out = x * y;
    // Sign bits: |v| below the threshold, and neither factor 0 (|bits| - 1
    // has its sign bit only for 0); one shift ends the test.
    const std::uint64_t tiny =
        ((absBits(out) - kSmallestNormalBits) & ~((absBits(x) - 1u) | (absBits(y) - 1u))) >> 63;
    return Fail64{finiteFail(out, flags) | (tinyBit(flags) & tiny)};
  }
};

// An integer factor of magnitude 1 or more cannot make a normal real tiny,
// so only the finite check applies.
template <class X, class Y>
struct MixedTimes : Pair<X, Y> {
  [[gnu::always_inline]] static Fail64 apply(X x, Y y, unsigned flags, mreal &out) noexcept {
    out = static_cast<double>(x) * static_cast<double>(y);
    return Fail64{finiteFail(out, flags)};
  }
};

template <class X>
struct RealDiv : Pair<X, mreal> {
  [[gnu::always_inline]] static Fail64 apply(X x, mreal y, unsigned flags, mreal &out) noexcept {
    const double xd = static_cast<double>(x);
    out = xd / y;  // a zero divisor is left to the finite check
    return realFail(out, zeroMask(xd), flags);
  }
};

// By an integer: a zero divisor fails always; a nonzero integer cannot make
// a finite dividend overflow, so there is no finite check.
struct DiDiv : Pair<mreal, mint> {
  static bool apply(mreal x, mint y, unsigned flags, mreal &out) noexcept {
    out = x / static_cast<double>(y);
    return (y != 0) & tinyOk(out, x == 0.0, flags);
  }
};

// ---- mod and quotient -------------------------------------------------------

template <class X>
struct RealModOp : Pair<X, mreal> {
  static bool apply(X x, mreal y, unsigned flags, mreal &out) noexcept {
    return realMod(static_cast<double>(x), y, flags, out);
  }
};

// Real by integer: floor division, the flag word is not consulted.
struct DiMod : Pair<mreal, mint> {
  static bool apply(mreal x, mint y, unsigned, mreal &out) noexcept {
    const double yd = static_cast<double>(y);
    const double q = std::floor(x / yd);
    out = std::fabs(q) > 2147483647.0 ? 0.0 : x - q * yd;
    return y != 0;
  }
};

// Floor of a checked quotient into a mint. The floor passes only inside
// -2147483647..2147483646, so 0/0 (NaN) and infinite quotients fail too.
template <class X, class Y>
struct Quotient : Pair<X, Y, mint> {
  static bool apply(X x, Y y, unsigned flags, mint &out) noexcept {
    const double xd = static_cast<double>(x);
    const double v = xd / static_cast<double>(y);
    const double f = std::floor(v);
    const bool inRange = (f > -2147483648.0) & (f < 2147483647.0);
    out = inRange ? static_cast<mint>(f) : 0;
    return checkReal(v, xd == 0.0, flags) & inRange;
  }
};

// ---- pow --------------------------------------------------------------------

template <class X>
struct RealPow : Pair<X, mreal> {
  static bool apply(X x, mreal y, unsigned flags, mreal &out) noexcept {
    const double b = static_cast<double>(x);
    out = std::pow(b, y);
    if (!finiteOk(out, flags)) return false;
    // A non-positive base whose power is exactly 1 means 0^0 or a negative
    // base's even root of 1: rejected always.
    if (b <= 0.0 && out == 1.0) return false;
    // A nonzero base never gives an exact 0: any result below the threshold
    // is an underflow. A negative base is included, since its power has the
    // magnitude of its magnitude's power (or is NaN, which is not tiny);
    // otherwise (-1e-200)^2 would pass where (1e-200)^2 fails. Only a zero
    // base gives a true 0.
    if (b != 0.0) return tinyOk(out, false, flags);
    return true;
  }
};

// The running value squared, then multiplied by the base where the bit is
// set, from the highest set bit of m down; bits = bit width of m.
[[gnu::always_inline]] inline double powBits(double x, std::uint32_t m, int bits) noexcept {
  double r = 1.0;
  for (int k = bits - 1; k >= 0; --k) {
    r = r * r;
    if ((m >> k) & 1u) r = r * x;
  }
  return r;
}

[[gnu::always_inline]] inline std::uint32_t magnitude(mint n) noexcept {
  return n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
}

// x to the integer n with its bit width known; see realPowInt.
[[gnu::always_inline]] inline bool powIntKnown(double x, mint n, int bits, unsigned flags,
                                               double &out) noexcept {
  if (x == 0.0) {
    out = 0.0;
    return n >= 1;
  }
  if (n == 0) {
    out = 1.0;
    return true;
  }
  double r = powBits(x, magnitude(n), bits);
  if (n < 0) r = 1.0 / r;
  out = r;
  // No exemption: a nonzero base never gives an exact 0.
  return checkReal(r, false, flags);
}

struct DiPow : Pair<mreal, mint> {
  static bool apply(mreal x, mint n, unsigned flags, mreal &out) noexcept {
    return realPowInt(x, n, flags, out);
  }
};

// The reciprocal shortcut of a constant exponent -1: 1/x with the checks of
// the reciprocal kernel, except that a zero base fails as every zero base
// with an exponent below 1 does.
struct RecipOfBase {
  using A = mreal; using Out = mreal;
  static bool apply(mreal x, unsigned flags, mreal &out) noexcept {
    out = 1.0 / x;
    return (x != 0.0) & checkReal(out, false, flags);
  }
};

// ---- logbase and atantwo ----------------------------------------------------

template <class X, class Y>
struct LogBase : Pair<X, Y> {
  static bool apply(X base, Y arg, unsigned flags, mreal &out) noexcept {
    const double b = static_cast<double>(base), x = static_cast<double>(arg);
    if (!(b > 0.0 && x > 0.0)) {
      out = 0.0;
      return false;
    }
    const double lx = std::log(x);
    out = lx / std::log(b);  // a base of 1 gives inf or NaN: the finite check
    return checkReal(out, lx == 0.0, flags);
  }
};

// First operand the abscissa x, second the ordinate y. Under the tiny check
// a result below the threshold fails unless x is 0, so atan2(0, x > 0) = 0
// counts as an underflow.
template <class X, class Y>
struct AtanTwo : Pair<X, Y> {
  static bool apply(X xa, Y ya, unsigned flags, mreal &out) noexcept {
    const double x = static_cast<double>(xa), y = static_cast<double>(ya);
    // y + 0 turns an ordinate of -0 into +0, so that the angle stays in
    // (-pi, pi]: atan2(-0, x < 0) would be -pi.
    out = std::atan2(y + 0.0, x);
    if (x == 0.0 && y == 0.0) return false;
    // An integer operand of 0 fails (only the mixed pairs have one).
    if constexpr (std::is_same_v<X, mint>) {
      if (xa == 0) return false;
    }
    if constexpr (std::is_same_v<Y, mint>) {
      if (ya == 0) return false;
    }
    return tinyOk(out, x == 0.0, flags);
  }
};

// ---- chop, abserr, relerr, maxabs, absatleast ------------------------------

struct DdChop : Pair<mreal, mreal> {
  static bool apply(mreal x, mreal t, unsigned, mreal &out) noexcept {
    out = std::fabs(x) < t ? 0.0 : x;  // a magnitude equal to t is kept
    return !(t < 0.0);
  }
};

template <class X, class Y>
struct AbsErr : Pair<X, Y> {
  static bool apply(X x, Y y, unsigned flags, mreal &out) noexcept {
    const double d = static_cast<double>(x) - static_cast<double>(y);
    out = std::fabs(d);
    return checkReal(d, d == 0.0, flags);  // |d| is finite exactly when d is
  }
};

// y is the reference and must not be 0. With an integer reference the
// quotient cannot exceed the difference, so it has no finite check.
template <class X, class Y>
struct RelErr : Pair<X, Y> {
  static bool apply(X x, Y y, unsigned flags, mreal &out) noexcept {
    const double yd = static_cast<double>(y);
    const double d = static_cast<double>(x) - yd;
    const double q = std::fabs(d / yd);
    out = q;
    const unsigned quotientFlags = std::is_same_v<Y, mint> ? flags & ~MF_CHECK_OVERFLOW : flags;
    return (yd != 0.0) & checkReal(d, d == 0.0, flags) & checkReal(q, d == 0.0, quotientFlags);
  }
};

struct DdMaxAbs : Pair<mreal, mreal> {
  [[gnu::always_inline]] static Fail64 apply(mreal x, mreal y, unsigned, mreal &out) noexcept {
    const double ax = std::fabs(x), ay = std::fabs(y);
    out = ax > ay ? ax : ay;
    return Fail64{0};
  }
};

// 1 unless |x| is below t by the tolerance comparison with 7 bits of slack,
// so magnitudes equal to t within that slack count as at least t. A
// tolerance that is not positive (NaN included) fails.
struct DdAbsAtLeast : Pair<mreal, mreal, mint> {
  static bool apply(mreal x, mreal t, unsigned, mint &out) noexcept {
    if (!(t > 0.0)) {
      out = 0;
      return false;
    }
    out = CompareMRealMReal(7.0, std::fabs(x), t) == -1 ? 0 : 1;
    return true;
  }
};

// Instantiations named once, so that each list line reads as pair and operation.
using PlusDI = Plus<mreal, mint>;
using MixedTimesDI = MixedTimes<mreal, mint>;
using RealModOpI = RealModOp<mint>;
using QuotientID = Quotient<mint, mreal>;
using QuotientDI = Quotient<mreal, mint>;
using RealPowI = RealPow<mint>;
using LogBaseID = LogBase<mint, mreal>;
using LogBaseDI = LogBase<mreal, mint>;
using LogBaseDD = LogBase<mreal, mreal>;
using AtanTwoID = AtanTwo<mint, mreal>;
using AtanTwoDI = AtanTwo<mreal, mint>;
using AtanTwoDD = AtanTwo<mreal, mreal>;
using AbsErrID = AbsErr<mint, mreal>;
using AbsErrDI = AbsErr<mreal, mint>;
using RelErrID = RelErr<mint, mreal>;
using RelErrDI = RelErr<mreal, mint>;
using PlusDD = Plus<mreal, mreal>;
using PlusID = Plus<mint, mreal>;
using SubtractDD = Subtract<mreal, mreal>;
using SubtractID = Subtract<mint, mreal>;
using SubtractDI = Subtract<mreal, mint>;
using MixedTimesID = MixedTimes<mint, mreal>;
using RealDivD = RealDiv<mreal>;
using RealDivI = RealDiv<mint>;
using RealModOpD = RealModOp<mreal>;
using QuotientDD = Quotient<mreal, mreal>;
using RealPowD = RealPow<mreal>;
using AbsErrDD = AbsErr<mreal, mreal>;
using RelErrDD = RelErr<mreal, mreal>;

}  // namespace

// ---- helpers shared with the complex family --------------------------------

// Real flooring mod: the result has the sign of y. When x's binary exponent
// exceeds y's by 54 or more the remainder is below x's precision and the
// result is 0; the exponent gap is only meaningful for finite operands
// (frexp leaves the exponent of infinities and NaNs unspecified), so those
// go through fmod and give NaN or x as IEEE says.
bool realMod(double x, double y, unsigned flags, double &out) noexcept {
  out = 0.0;
  if (y == 0.0) return false;
  if (std::isfinite(x) && std::isfinite(y)) {
    int ex = 0, ey = 0;
    (void)std::frexp(x, &ex);
    (void)std::frexp(y, &ey);
    if (ex - ey >= 54) return true;
  }
  double r = std::fmod(x, y);
  if (r != 0.0 && (std::signbit(r) != std::signbit(y))) {
    r = r + y;
    if (r == y) r = 0.0;
  }
  out = r;
  return checkReal(r, r == 0.0, flags);
}

// Real base, integer exponent, by binary exponentiation from the top bit;
// a negative exponent takes the reciprocal at the end. A zero base fails for
// an exponent below 1 and gives 0 otherwise; exponent 0 gives 1.
bool realPowInt(double x, mint n, unsigned flags, double &out) noexcept {
  return powIntKnown(x, n, std::bit_width(magnitude(n)), flags, out);
}

MF_KERNEL_BINARY(MF_TABLE_ONLY, di_plus, binaryLoop, PlusDI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, di_times, binaryLoop, MixedTimesDI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, id_mod, binaryLoop, RealModOpI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, di_mod, binaryLoop, DiMod)
MF_KERNEL_BINARY(MF_TABLE_ONLY, id_quotient, binaryLoop, QuotientID)
MF_KERNEL_BINARY(MF_TABLE_ONLY, di_quotient, binaryLoop, QuotientDI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, id_pow, binaryLoop, RealPowI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, id_logbase, binaryLoop, LogBaseID)
MF_KERNEL_BINARY(MF_TABLE_ONLY, di_logbase, binaryLoop, LogBaseDI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, dd_logbase, binaryLoop, LogBaseDD)
MF_KERNEL_BINARY(MF_TABLE_ONLY, id_atantwo, binaryLoop, AtanTwoID)
MF_KERNEL_BINARY(MF_TABLE_ONLY, di_atantwo, binaryLoop, AtanTwoDI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, dd_atantwo, binaryLoop, AtanTwoDD)
MF_KERNEL_BINARY(MF_TABLE_ONLY, dd_chop, binaryLoop, DdChop)
MF_KERNEL_BINARY(MF_TABLE_ONLY, id_abserr, binaryLoop, AbsErrID)
MF_KERNEL_BINARY(MF_TABLE_ONLY, di_abserr, binaryLoop, AbsErrDI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, id_relerr, binaryLoop, RelErrID)
MF_KERNEL_BINARY(MF_TABLE_ONLY, di_relerr, binaryLoop, RelErrDI)
MF_KERNEL_BINARY(MF_TABLE_ONLY, dd_absatleast, binaryLoop, DdAbsAtLeast)
}  // namespace talvex::mf

using namespace talvex::mf;


MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dd_plus, binaryLoopFlagDriven, PlusDD)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_id_plus, binaryLoopFlagDriven, PlusID)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dd_subtract, binaryLoopFlagDriven, SubtractDD)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_id_subtract, binaryLoopFlagDriven, SubtractID)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_di_subtract, binaryLoopFlagDriven, SubtractDI)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dd_times, binaryLoopFlagDriven, DdTimes)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_id_times, binaryLoopFlagDriven, MixedTimesID)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dd_div, binaryLoopFlagDriven, RealDivD)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_id_div, binaryLoopFlagDriven, RealDivI)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_di_div, binaryLoop, DiDiv)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dd_mod, binaryLoop, RealModOpD)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dd_quotient, binaryLoop, QuotientDD)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dd_pow, binaryLoop, RealPowD)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dd_abserr, binaryLoop, AbsErrDD)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dd_relerr, binaryLoop, RelErrDD)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_dd_maxabs, binaryLoop, DdMaxAbs)
// Real base, integer exponent. A constant exponent (stride 0) has its bit
// width worked out once; a constant -1 is a plain reciprocal.
extern "C" mint machfunc_di_pow(void *out, const void *a, const void *b, mint n, const mint *s,
                                unsigned flags) noexcept {
  if (n <= 0) return 0;
  if (n == 1 || s[2] != 0) return binaryLoop<DiPow>(out, a, b, n, s, flags);
  const mint e = *static_cast<const mint *>(b);
  if (e == -1) return unaryLoop<RecipOfBase>(out, a, n, s, flags);
  const int bits = std::bit_width(magnitude(e));
  auto *o = static_cast<mreal *>(out);
  auto *x = static_cast<const mreal *>(a);
  for (mint k = 0; k < n; ++k, o += s[0], x += s[1]) {
    double r;
    if (!powIntKnown(*x, e, bits, flags, r)) return k + 1;
    *o = r;
  }
  return 0;
}
