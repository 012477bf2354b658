// Unary machine functions on real operands: the rounding family, fractional
// parts, the library-backed elementary functions with their domain failures
// and checks, the runtime's own inverse hyperbolics and error functions, and
// the small real kernels.
//
// Every operation is a per-element `apply`: the cheap ones (rounding, copies,
// signs, square, reciprocal) run the shared blocked loop, which vectorises
// them; those whose element is a library call run a one-pass element loop.
// `apply` takes its operand by value and always assigns `out`, so each kernel
// may run in place. Domain failures do not depend on the flag word; the
// finite and tiny checks do. Arguments outside a domain are replaced by a
// harmless one before the library is called, so a failing element leaves
// errno and the floating-point flags as they were.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "runtime/machfunc/kernel_loops.hpp"
#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"
#include "runtime/machfunc/own_math.hpp"

namespace talvex::mf {
namespace {

// ---- rounding to integers ---------------------------------------------------
//
// Integer results lie in -2147483647..2147483646: 2147483647 itself fails, as
// does anything at or below -2147483648 (and NaN). Everything here is
// branch-free and vectorises at baseline SSE2: the nearest integer comes from
// the classic 1.5 * 2^52 addition (exact for |x| < 2^51; larger magnitudes
// fail anyway, and stay far outside the range), floor and ceiling correct it
// by the sign of the exact difference, and the range test is a clamp into
// -2147483648..2147483647 followed by a look at the two end values, which
// also catches NaN (the clamp turns it into -2147483648).

inline constexpr double kRoundMagic = 6755399441055744.0;  // 1.5 * 2^52
inline constexpr std::uint64_t kSignBit = 0x8000000000000000ull;
inline constexpr std::uint64_t kOneBits = 0x3FF0000000000000ull;  // 1.0

// Nearest integer, ties to even, in the default rounding mode.
[[gnu::always_inline]] inline double nearestEven(double x) noexcept {
  return (x + kRoundMagic) - kRoundMagic;
}

// 1.0 when v is negative (sign bit set), else 0.0; integer form.
[[gnu::always_inline]] inline double oneIfNegative(double v) noexcept {
  const std::uint64_t sign = std::bit_cast<std::uint64_t>(v) >> 63;
  return std::bit_cast<double>((0 - sign) & kOneBits);
}

// ceil(x) for |x| < 2^51: r - x is exact and negative exactly when r < x.
// r is never -0.0 (a zero sum rounds to +0.0), so r - x has its sign bit set
// only when it is truly negative.
[[gnu::always_inline]] inline double ceilNear(double x) noexcept {
  const double r = nearestEven(x);
  return r + oneIfNegative(r - x);
}

// floor(x) = -ceil(-x). The direct form r - [x - r < 0] would take x = -0.0
// to -1, because -0.0 - +0.0 is -0.0.
[[gnu::always_inline]] inline double floorNear(double x) noexcept { return -ceilNear(-x); }

// The range test and the conversion of an integral d: out gets the clamped
// value; the verdict fails it at either end of the clamp.
[[gnu::always_inline]] inline Fail32 toMint(double d, double low, double high,
                                            mint &out) noexcept {
  const double up = d > low ? d : low;  // maxsd: NaN becomes low
  const double both = up < high ? up : high;
  const mint n = static_cast<mint>(both);
  out = n;
  const mint lowInt = static_cast<mint>(low), highInt = static_cast<mint>(high);
  return Fail32{static_cast<std::uint32_t>(n == lowInt) | static_cast<std::uint32_t>(n == highInt)};
}

// Nearest integer, ties to even. The result equals the two-step rule "nearest
// with ties toward zero, then an odd tie moves one step toward x"; the range
// test is made on the final value, so -2147483647.5 (whose even neighbour is
// -2147483648) fails too: a result must stay inside the symmetric range.
struct RealRound {
  using A = mreal; using Out = mint;
  static Fail32 apply(mreal x, unsigned, mint &out) noexcept {
    return toMint(nearestEven(x), -2147483648.0, 2147483647.0, out);
  }
};

struct RealFloor {
  using A = mreal; using Out = mint;
  static Fail32 apply(mreal x, unsigned, mint &out) noexcept {
    return toMint(floorNear(x), -2147483648.0, 2147483647.0, out);
  }
};

struct RealCeiling {
  using A = mreal; using Out = mint;
  static Fail32 apply(mreal x, unsigned, mint &out) noexcept {
    return toMint(ceilNear(x), -2147483648.0, 2147483647.0, out);
  }
};

// Toward zero: the floor of the magnitude with the sign of x; the magnitude
// 2147483647 fails on both sides.
struct RealIntPart {
  using A = mreal; using Out = mint;
  static Fail32 apply(mreal x, unsigned, mint &out) noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const double magnitude = floorNear(std::bit_cast<double>(bits & ~kSignBit));
    const double t = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | (bits & kSignBit));
    return toMint(t, -2147483647.0, 2147483647.0, out);
  }
};

// ---- real functions with domain failures and checks ------------------------
//
// One template owns every real-to-real kernel. An evaluation F answers the
// value, the value the checks look at (the result, or the intermediate 1/x
// for the inverse reciprocal kernels), whether the argument is in the domain,
// and whether a tiny checked value is exempt. Out-of-domain arguments are
// replaced by a harmless one before a library call, so the kernels leave
// errno and the floating-point exception flags alone where they fail anyway.

enum : unsigned { kNoCheck = 0, kFinite = 1, kTiny = 2, kFiniteTiny = 3 };

// `outside` and `tinyExempt` are 0 or 1 (integers, so that the kernels the
// blocked loop runs keep their verdicts in vector lanes).
struct Eval {
  double value;
  double checked;
  std::uint64_t outside;     // 1: the argument is outside the domain
  std::uint64_t tinyExempt;  // 1: a tiny checked value passes
};

[[gnu::always_inline]] inline Eval plain(double v) noexcept { return {v, v, 0, 0}; }
[[gnu::always_inline]] inline Eval domain(double v, bool ok) noexcept { return {v, v, !ok, 0}; }
[[gnu::always_inline]] inline Eval checkedOn(double v, double c, bool ok) noexcept {
  return {v, c, !ok, 0};
}

template <class F>
struct RealFn {
  using A = mreal; using Out = mreal;
  static Fail64 apply(mreal x, unsigned flags, mreal &out) noexcept {
    const Eval e = F::eval(x);
    out = e.value;
    const std::uint64_t badFinite = (F::kChecks & kFinite) ? finiteFail(e.checked, flags) : 0u;
    const std::uint64_t badTiny =
        (F::kChecks & kTiny) ? tinyFail(e.checked, e.tinyExempt, flags) : 0u;
    return Fail64{e.outside | badFinite | badTiny};
  }
};

// Library-call kernels take the one-pass loop (the call dominates and does
// not vectorise); the others the shared blocked one.

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kPhi = 1.618033988749895;
inline constexpr double kSqrt5 = 2.23606797749979;

// Exponential and logarithms.
struct Exp { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept { return plain(std::exp(x)); } };
struct Log { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { const bool ok = !(x <= 0); return domain(std::log(ok ? x : 1.0), ok); } };
struct LogTwo { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { const bool ok = !(x <= 0); return domain(log2abs(ok ? x : 1.0), ok); } };
struct LogTen { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { const bool ok = !(x <= 0); return domain(std::log10(ok ? x : 1.0), ok); } };

// Trigonometric and hyperbolic functions and their reciprocals.
struct Sin { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { return plain(std::sin(x)); } };
struct Cos { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { return plain(std::cos(x)); } };
struct Tan { static constexpr unsigned kChecks = kFinite;
  static Eval eval(double x) noexcept { return plain(std::tan(x)); } };
struct Csc { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept { return plain(1 / std::sin(x)); } };
struct Sec { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept { return plain(1 / std::cos(x)); } };
struct Cot { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept { return plain(1 / std::tan(x)); } };
struct Sinh { static constexpr unsigned kChecks = kFinite;
  static Eval eval(double x) noexcept { return plain(std::sinh(x)); } };
struct Cosh { static constexpr unsigned kChecks = kFinite;
  static Eval eval(double x) noexcept { return plain(std::cosh(x)); } };
struct Tanh { static constexpr unsigned kChecks = kFinite;
  static Eval eval(double x) noexcept { return plain(std::tanh(x)); } };
struct Csch { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept { return plain(1 / std::sinh(x)); } };
struct Sech { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept { return plain(1 / std::cosh(x)); } };
struct Coth { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept { return plain(1 / std::tanh(x)); } };

// Inverse trigonometric functions; the reciprocal ones check c = 1/x.
struct Asin { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { const bool ok = !(std::fabs(x) > 1); return domain(std::asin(ok ? x : 0.0), ok); } };
struct Acos { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { const bool ok = !(std::fabs(x) > 1); return domain(std::acos(ok ? x : 0.0), ok); } };
struct Atan { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { return plain(std::atan(x)); } };
struct Acsc { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept {
    const double c = 1 / x;
    const bool ok = !(std::fabs(c) > 1);
    return checkedOn(std::asin(ok ? c : 0.0), c, ok);
  } };
struct Asec { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept {
    const double c = 1 / x;
    const bool ok = !(std::fabs(c) > 1);
    return checkedOn(std::acos(ok ? c : 0.0), c, ok);
  } };
// At x = 0 (either sign) the value is +pi/2 and 1/x is not checked.
struct Acot { static constexpr unsigned kChecks = kTiny;
  static Eval eval(double x) noexcept {
    const bool zero = x == 0;
    const double c = 1 / (zero ? 1.0 : x);
    return checkedOn(zero ? kHalfPi : std::atan(c), zero ? 1.0 : c, true);
  } };

// Inverse hyperbolic functions by the runtime's own approximations.
struct Asinh { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { return plain(ownAsinh(x)); } };
struct Acosh { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { const bool ok = !(x < 1); return domain(ownAcosh(ok ? x : 1.0), ok); } };
struct Atanh { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { const bool ok = !(std::fabs(x) >= 1); return domain(ownAtanh(ok ? x : 0.0), ok); } };
struct Acsch { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept { const double c = 1 / x; return checkedOn(ownAsinh(c), c, true); } };
struct Asech { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept {
    const bool ok = !(x <= 0 || x > 1);
    return domain(ownAcosh(1 / (ok ? x : 1.0)), ok);
  } };
struct Acoth { static constexpr unsigned kChecks = kTiny;
  static Eval eval(double x) noexcept {
    const bool ok = !(std::fabs(x) <= 1);
    const double c = 1 / (ok ? x : 2.0);
    return checkedOn(ownAtanh(c), c, ok);
  } };

// Powers, roots and the other elementary kernels.
struct Sqrt { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { const bool ok = !(x < 0); return domain(std::sqrt(ok ? x : 0.0), ok); } };
struct InvSqrt { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { const bool ok = !(x <= 0); return domain(1 / std::sqrt(ok ? x : 1.0), ok); } };
struct Square { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept {
    const double v = x * x;
    const std::uint64_t magnitude = std::bit_cast<std::uint64_t>(x) & 0x7FFFFFFFFFFFFFFFull;
    return {v, v, 0, (magnitude - 1) >> 63};  // exempt exactly when x is 0
  } };
struct Recip { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept { return plain(1 / x); } };
struct Sinc { static constexpr unsigned kChecks = kTiny;
  static Eval eval(double x) noexcept {
    const bool zero = x == 0;
    return plain(zero ? 1.0 : std::sin(x) / (zero ? 1.0 : x));
  } };
struct Haversine { static constexpr unsigned kChecks = kTiny;
  static Eval eval(double x) noexcept {
    const double s = std::sin(x / 2);
    const double v = x == 0 ? 0.0 : s * s;
    return {v, v, 0, v == 0};
  } };
// Near x = 1 the arcsine of a rounded root near 1 loses half its digits;
// 2 atan2(sqrt x, sqrt(1 - x)) keeps them (1 - x is exact there).
struct InverseHaversine { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept {
    const double r = std::sqrt(x < 0 ? 0.0 : x);
    const bool ok = !(x < 0) && !(r > 1);
    const double v = ok ? r : 0.0;
    if (ok && x > 1 - 0x1p-20) return domain(2 * std::atan2(v, std::sqrt(1 - x)), ok);
    return domain(x == 0 ? 0.0 : 2 * std::asin(v), ok);
  } };
struct Gudermannian { static constexpr unsigned kChecks = kFinite;
  static Eval eval(double x) noexcept {
    const double t = std::tanh(x / 2);
    return checkedOn(x == 0 ? 0.0 : 2 * std::atan(t), t, true);
  } };
// Near +-pi/2 tan(x/2) is near +-1, where atanh magnifies its rounding;
// asinh(tan x) is the same function without that.
struct InverseGudermannian { static constexpr unsigned kChecks = kFinite;
  static Eval eval(double x) noexcept {
    const double t = std::tan(x / 2);
    const bool ok = !(std::fabs(t) >= 1);
    if (ok && std::fabs(x) > kHalfPi - 0x1p-12) return checkedOn(ownAsinh(std::tan(x)), t, ok);
    return checkedOn(x == 0 ? 0.0 : 2 * ownAtanh(ok ? t : 0.0), t, ok);
  } };

// Error functions: one shared evaluation, two ways of combining it.
template <bool Complement>
struct ErrorFn {
  using A = mreal; using Out = mreal;
  static bool apply(mreal x, unsigned flags, mreal &out) noexcept {
    const ErfParts p = erfEvaluate(x, flags);
    if constexpr (Complement)
      out = p.region == 0 ? 1 - p.v : (p.region > 0 ? p.v : 2 - p.v);
    else
      out = p.region == 0 ? p.v : (p.region > 0 ? 1 - p.v : p.v - 1);
    return p.ok;
  }
};

// cos(pi x) with the argument reduced exactly: r = |x| mod 2, then the
// nearest quarter turn q/2 is taken off, so the library sees pi t with
// |t| <= 1/4 and a result near a zero keeps its digits. For |x| < 2^52
// (binet never asks beyond: there phi^x is 0 or infinite).
[[gnu::always_inline]] inline double cosPi(double x) noexcept {
  const double a = std::fabs(x);
  const double r = a - 2 * std::floor(a / 2);
  const double q = std::nearbyint(2 * r);
  const double t = r - q / 2;
  switch (static_cast<int>(q)) {
    case 1: return -std::sin(kPi * t);
    case 2: return -std::cos(kPi * t);
    case 3: return std::sin(kPi * t);
    default: return std::cos(kPi * t);
  }
}

// Fibonacci and Lucas numbers of a real index, by Binet's formula with
// p = phi^x; cos(pi x) carries the sign pattern of negative indices. Where
// the rounding of pi x in that cosine would show in the result (negative x
// near a half-integer, where the cosine is small but divided by a small p)
// the cosine is reduced exactly instead.
template <int kSign>
[[gnu::always_inline]] inline double binet(double x, double p) noexcept {
  const double v = p + kSign * (std::cos(kPi * x) / p);
  if (!(std::fabs(x) > 0x1p6 * std::fabs(v) * p)) return v;
  return p + kSign * (cosPi(x) / p);
}

// Near the zero at 0 the difference cancels; there it is written as
// 2 sinh(x ln phi) + 2 phi^-x sin^2(pi x / 2), exactly equal and without
// cancellation for |x| < 2^-10.
struct Fibonacci { static constexpr unsigned kChecks = kFinite;
  static Eval eval(double x) noexcept {
    const double p = std::pow(kPhi, x);
    if (std::fabs(x) < 0x1p-10) {
      constexpr double kLnPhi = 0.48121182505960347;
      const double s = std::sin(kHalfPi * x);
      return plain((2 * std::sinh(kLnPhi * x) + 2 * (s * s) / p) / kSqrt5);
    }
    return plain(binet<-1>(x, p) / kSqrt5);
  } };
struct Lucas { static constexpr unsigned kChecks = kFinite;
  static Eval eval(double x) noexcept {
    const double p = std::pow(kPhi, x);
    return plain(binet<1>(x, p));
  } };

// Fractional parts; no checks. x - trunc(x) is exact. x - floor(x) is exact
// too except for tiny negative x, where it rounds up to 1: the result is kept
// below 1 (the largest double under 1), as mod 1 promises.
inline constexpr double kBelowOne = 0x1.fffffffffffffp-1;
struct FracPart { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { return plain(x - std::trunc(x)); } };
struct Mod1 { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept {
    const double r = x - std::floor(x);
    return plain(r < kBelowOne ? r : (r == r ? kBelowOne : r));  // NaN stays NaN
  } };

// Copies and signs of reals; they never fail.
struct Copy { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { return plain(x); } };
struct Negate { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { return plain(-x); } };
struct Magnitude { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { return plain(std::fabs(x)); } };
struct Arg { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { return plain(x >= 0 ? 0.0 : kPi); } };

// ---- real predicates: mint results, never fail --------------------------------

template <class P>
struct RealPredicate {
  using A = mreal; using Out = mint;
  static Fail32 apply(mreal x, unsigned, mint &out) noexcept {
    out = static_cast<mint>(static_cast<std::uint32_t>(P::of(x)));
    return Fail32{0};
  }
};

// The classes come from the bits, 0 or 1 in 64-bit integer lanes, the form
// in which these kernels vectorise at baseline SSE2 (comparisons of doubles
// do not, once their truth values become integers).
struct Classes {
  std::uint64_t sign;  // sign bit set (also -0.0 and some NaNs)
  std::uint64_t zero;  // +0.0 or -0.0
  std::uint64_t nan;
};
[[gnu::always_inline]] inline Classes classify(double x) noexcept {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const std::uint64_t magnitude = bits & ~kSignBit;
  return {bits >> 63, (magnitude - 1) >> 63, (0x7FF0000000000000ull - magnitude) >> 63};
}

// x > 0, x < 0, x <= 0, x >= 0, x != 0 as IEEE comparisons (NaN compares false
// except for !=). The sign is 0 only for a zero of either sign, -1 below
// zero, and 1 otherwise, NaN included.
struct SignOf {
  static std::uint64_t of(double x) noexcept {
    const Classes c = classify(x);
    const std::uint64_t below = c.sign & (c.zero ^ 1u) & (c.nan ^ 1u);
    return (1u - c.zero) - 2u * below;  // wraps to -1 in the low 32 bits
  }
};
struct IsPositive {
  static std::uint64_t of(double x) noexcept {
    const Classes c = classify(x);
    return (c.sign | c.zero | c.nan) ^ 1u;
  }
};
struct IsNegative {
  static std::uint64_t of(double x) noexcept {
    const Classes c = classify(x);
    return c.sign & (c.zero ^ 1u) & (c.nan ^ 1u);
  }
};
struct IsNonPositive {
  static std::uint64_t of(double x) noexcept {
    const Classes c = classify(x);
    return (c.sign | c.zero) & (c.nan ^ 1u);
  }
};
struct IsNonNegative {
  static std::uint64_t of(double x) noexcept {
    const Classes c = classify(x);
    return ((c.sign ^ 1u) | c.zero) & (c.nan ^ 1u);
  }
};
struct IsNonZero { static std::uint64_t of(double x) noexcept { return classify(x).zero ^ 1u; } };

}  // namespace

MF_KERNEL_UNARY(MF_TABLE_ONLY, d_csc, unaryLoopOnePass, RealFn<Csc>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_sec, unaryLoopOnePass, RealFn<Sec>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_cot, unaryLoopOnePass, RealFn<Cot>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_csch, unaryLoopOnePass, RealFn<Csch>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_sech, unaryLoopOnePass, RealFn<Sech>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_coth, unaryLoopOnePass, RealFn<Coth>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_acsc, unaryLoopOnePass, RealFn<Acsc>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_asec, unaryLoopOnePass, RealFn<Asec>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_acot, unaryLoopOnePass, RealFn<Acot>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_acsch, unaryLoopOnePass, RealFn<Acsch>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_asech, unaryLoopOnePass, RealFn<Asech>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_acoth, unaryLoopOnePass, RealFn<Acoth>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_abs, unaryLoop, RealFn<Magnitude>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_arg, unaryLoop, RealFn<Arg>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_sign, unaryLoop, RealPredicate<SignOf>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_positive, unaryLoop, RealPredicate<IsPositive>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_negative, unaryLoop, RealPredicate<IsNegative>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_nonpositive, unaryLoop, RealPredicate<IsNonPositive>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_nonnegative, unaryLoop, RealPredicate<IsNonNegative>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, d_nonzero, unaryLoop, RealPredicate<IsNonZero>)
}  // namespace talvex::mf

using namespace talvex::mf;

extern "C" mreal log2abs(mreal x) noexcept {
  const double m = std::fabs(x);
  if (m == 0) return -HUGE_VAL;  // ln 0
  int e = 0;
  const double f = std::frexp(m, &e);  // m = f * 2^e, f in [0.5, 1)
  if (f == 0.5) return static_cast<double>(e - 1);
  // Just above 1 the sum ln(m / 2) / ln 2 + 1 cancels; the library's base-2
  // logarithm keeps the digits there.
  if (e == 1 && f < 0.50390625) return std::log2(m);
  return std::log(f) / 0.6931471805599453 + e;
}

// ---- exported kernels ---- (ORDER: as declared in machfunc.h)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_round, unaryLoop, RealRound)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_floor, unaryLoop, RealFloor)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_ceiling, unaryLoop, RealCeiling)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_intpart, unaryLoop, RealIntPart)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_fracpart, unaryLoopOnePass, RealFn<FracPart>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_mod1, unaryLoopOnePass, RealFn<Mod1>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_exp, unaryLoopOnePass, RealFn<Exp>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_log, unaryLoopOnePass, RealFn<Log>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_logtwo, unaryLoopOnePass, RealFn<LogTwo>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_logten, unaryLoopOnePass, RealFn<LogTen>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_sin, unaryLoopOnePass, RealFn<Sin>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_cos, unaryLoopOnePass, RealFn<Cos>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_tan, unaryLoopOnePass, RealFn<Tan>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_asin, unaryLoopOnePass, RealFn<Asin>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_acos, unaryLoopOnePass, RealFn<Acos>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_atan, unaryLoopOnePass, RealFn<Atan>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_sinh, unaryLoopOnePass, RealFn<Sinh>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_cosh, unaryLoopOnePass, RealFn<Cosh>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_tanh, unaryLoopOnePass, RealFn<Tanh>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_asinh, unaryLoopOnePass, RealFn<Asinh>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_acosh, unaryLoopOnePass, RealFn<Acosh>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_atanh, unaryLoopOnePass, RealFn<Atanh>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_sqrt, unaryLoopOnePass, RealFn<Sqrt>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_invsqrt, unaryLoopOnePass, RealFn<InvSqrt>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_square, unaryLoop, RealFn<Square>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_recip, unaryLoop, RealFn<Recip>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_sinc, unaryLoopOnePass, RealFn<Sinc>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_haversine, unaryLoopOnePass, RealFn<Haversine>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_inversehaversine, unaryLoopOnePass, RealFn<InverseHaversine>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_gudermannian, unaryLoopOnePass, RealFn<Gudermannian>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_inversegudermannian, unaryLoopOnePass, RealFn<InverseGudermannian>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_erf, unaryLoopOnePass, ErrorFn<false>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_erfc, unaryLoopOnePass, ErrorFn<true>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_set, unaryLoop, RealFn<Copy>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_minus, unaryLoop, RealFn<Negate>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_fibonacci, unaryLoopOnePass, RealFn<Fibonacci>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_d_lucasl, unaryLoopOnePass, RealFn<Lucas>)