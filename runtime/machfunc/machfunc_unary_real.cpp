// Unary machine functions on real operands: the rounding family, fractional
// parts, the library-backed elementary functions with their domain failures
// and checks, the runtime's own inverse hyperbolics and error functions, and
// the small real kernels.
//
// Every operation is a per-element `apply` run by unaryLoop. `apply` reads
// its operand once into a local before anything else and always assigns
// `out`, so each kernel may run in place and the blocked path vectorises.
// Domain failures do not depend on the flag word; the finite and tiny checks
// do.
#include <cerrno>
#include <cmath>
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
// does anything at or below -2147483648 (and NaN). The floors below are exact
// for every double and use only a truncating int32 conversion, which SSE2
// vectorises; a value too large for it is passed on unchanged, and the range
// test rejects it.

inline constexpr double kIntHigh = 2147483647.0;   // first value that fails above
inline constexpr double kIntLow = -2147483648.0;   // first value that fails below

[[gnu::always_inline]] inline bool inIntRange(double d) noexcept {
  return d < kIntHigh && d > kIntLow;  // false for NaN
}

// The truncation toward zero of x when |x| < 2^31, else x itself.
[[gnu::always_inline]] inline double truncNear(double x) noexcept {
  const bool fits = x < 2147483648.0 && x > -2147483649.0;
  const double xc = fits ? x : 0.0;
  const double t = static_cast<double>(static_cast<mint>(xc));
  return fits ? t : x;
}

[[gnu::always_inline]] inline double floorNear(double x) noexcept {
  const double t = truncNear(x);
  return t - (x < t ? 1.0 : 0.0);  // x < t only for a negative non-integer
}

[[gnu::always_inline]] inline double ceilNear(double x) noexcept {
  const double t = truncNear(x);
  return t + (x > t ? 1.0 : 0.0);
}

// The range test and the conversion: d is integral; out gets 0 on failure.
[[gnu::always_inline]] inline bool toMint(double d, mint &out) noexcept {
  const bool ok = inIntRange(d);
  out = static_cast<mint>(ok ? d : 0.0);
  return ok;
}

// Nearest integer, ties to even. First the nearest with ties toward zero,
// which is where the range test is made; then a tie whose candidate is odd
// moves one step toward x. The step can leave the range only from
// -2147483647 to -2147483648 (x = -2147483647.5), which fails as well: the
// result must stay inside the symmetric range.
struct RealRound {
  using A = mreal; using Out = mint;
  static bool apply(mreal x, unsigned, mint &out) noexcept {
    const bool neg = x < 0.0;
    const double f = floorNear(neg ? x + 0.5 : 0.5 - x);
    const double d = neg ? f : -f;
    const bool ok = inIntRange(d);
    const mint n = static_cast<mint>(ok ? d : 0.0);
    const double diff = x - d;  // exact: d is within one of x
    const mint odd = n & 1;
    const mint up = static_cast<mint>(diff > 0.5) | (static_cast<mint>(diff == 0.5) & odd);
    const mint down = static_cast<mint>(diff < -0.5) | (static_cast<mint>(diff == -0.5) & odd);
    // Unsigned arithmetic: n - 1 for n = -2147483647 must not be signed overflow.
    const mint r = static_cast<mint>(static_cast<umint>(n) + static_cast<umint>(up) -
                                     static_cast<umint>(down));
    out = r;
    return ok & (r != INT32_MIN);
  }
};

struct RealFloor {
  using A = mreal; using Out = mint;
  static bool apply(mreal x, unsigned, mint &out) noexcept { return toMint(floorNear(x), out); }
};

struct RealCeiling {
  using A = mreal; using Out = mint;
  static bool apply(mreal x, unsigned, mint &out) noexcept { return toMint(ceilNear(x), out); }
};

// Toward zero; the magnitude 2147483647 fails on both sides.
struct RealIntPart {
  using A = mreal; using Out = mint;
  static bool apply(mreal x, unsigned, mint &out) noexcept {
    const double t = truncNear(x);
    const bool ok = std::fabs(t) < kIntHigh;
    out = static_cast<mint>(ok ? t : 0.0);
    return ok;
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

struct Eval {
  double value;
  double checked;
  bool inDomain;
  bool tinyExempt;
};

[[gnu::always_inline]] inline Eval plain(double v) noexcept { return {v, v, true, false}; }
[[gnu::always_inline]] inline Eval domain(double v, bool ok) noexcept { return {v, v, ok, false}; }

template <class F>
struct RealFn {
  using A = mreal; using Out = mreal;
  static bool apply(mreal x, unsigned flags, mreal &out) noexcept {
    const Eval e = F::eval(x);
    out = e.value;
    const bool badFinite =
        (F::kChecks & kFinite) && (flags & MF_CHECK_OVERFLOW) && notFinite(e.checked);
    const bool badTiny = (F::kChecks & kTiny) && (flags & MF_CHECK_UNDERFLOW) &&
                         std::fabs(e.checked) < TALVEX_TINY && !e.tinyExempt;
    return e.inDomain & !badFinite & !badTiny;
  }
};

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
    return {std::asin(ok ? c : 0.0), c, ok, false};
  } };
struct Asec { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept {
    const double c = 1 / x;
    const bool ok = !(std::fabs(c) > 1);
    return {std::acos(ok ? c : 0.0), c, ok, false};
  } };
// At x = 0 (either sign) the value is +pi/2 and 1/x is not checked.
struct Acot { static constexpr unsigned kChecks = kTiny;
  static Eval eval(double x) noexcept {
    const bool zero = x == 0;
    const double c = 1 / (zero ? 1.0 : x);
    return {zero ? kHalfPi : std::atan(c), zero ? 1.0 : c, true, false};
  } };

// Inverse hyperbolic functions by the runtime's own approximations.
struct Asinh { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { return plain(ownAsinh(x)); } };
struct Acosh { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { const bool ok = !(x < 1); return domain(ownAcosh(ok ? x : 1.0), ok); } };
struct Atanh { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { const bool ok = !(std::fabs(x) >= 1); return domain(ownAtanh(ok ? x : 0.0), ok); } };
struct Acsch { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept { const double c = 1 / x; return {ownAsinh(c), c, true, false}; } };
struct Asech { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept {
    const bool ok = !(x <= 0 || x > 1);
    return domain(ownAcosh(1 / (ok ? x : 1.0)), ok);
  } };
struct Acoth { static constexpr unsigned kChecks = kTiny;
  static Eval eval(double x) noexcept {
    const bool ok = !(std::fabs(x) <= 1);
    const double c = 1 / (ok ? x : 2.0);
    return {ownAtanh(c), c, ok, false};
  } };

// Powers, roots and the other elementary kernels.
struct Sqrt { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { const bool ok = !(x < 0); return domain(std::sqrt(ok ? x : 0.0), ok); } };
struct InvSqrt { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { const bool ok = !(x <= 0); return domain(1 / std::sqrt(ok ? x : 1.0), ok); } };
struct Square { static constexpr unsigned kChecks = kFiniteTiny;
  static Eval eval(double x) noexcept { const double v = x * x; return {v, v, true, x == 0}; } };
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
    return {v, v, true, v == 0};
  } };
struct InverseHaversine { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept {
    const double r = std::sqrt(x < 0 ? 0.0 : x);
    const bool ok = !(x < 0) && !(r > 1);
    return domain(x == 0 ? 0.0 : 2 * std::asin(ok ? r : 0.0), ok);
  } };
struct Gudermannian { static constexpr unsigned kChecks = kFinite;
  static Eval eval(double x) noexcept {
    const double t = std::tanh(x / 2);
    return {x == 0 ? 0.0 : 2 * std::atan(t), t, true, false};
  } };
struct InverseGudermannian { static constexpr unsigned kChecks = kFinite;
  static Eval eval(double x) noexcept {
    const double t = std::tan(x / 2);
    const bool ok = !(std::fabs(t) >= 1);
    return {x == 0 ? 0.0 : 2 * ownAtanh(ok ? t : 0.0), t, ok, false};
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

// Fibonacci and Lucas numbers of a real index, by Binet's formula with
// p = phi^x; cos(pi x) carries the sign pattern of negative indices.
struct Fibonacci { static constexpr unsigned kChecks = kFinite;
  static Eval eval(double x) noexcept {
    const double p = std::pow(kPhi, x);
    return plain((p - std::cos(kPi * x) / p) / kSqrt5);
  } };
struct Lucas { static constexpr unsigned kChecks = kFinite;
  static Eval eval(double x) noexcept {
    const double p = std::pow(kPhi, x);
    return plain(p + std::cos(kPi * x) / p);
  } };

// Fractional parts; no checks.
struct FracPart { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { return plain(x - std::trunc(x)); } };
struct Mod1 { static constexpr unsigned kChecks = kNoCheck;
  static Eval eval(double x) noexcept { return plain(x - std::floor(x)); } };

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
  static bool apply(mreal x, unsigned, mint &out) noexcept {
    out = P::of(x);
    return true;
  }
};

// 0 only for x = 0 (either sign); NaN counts as not negative.
struct SignOf { static mint of(double x) noexcept { return x == 0 ? 0 : (x < 0 ? -1 : 1); } };
struct IsPositive { static mint of(double x) noexcept { return x > 0; } };
struct IsNegative { static mint of(double x) noexcept { return x < 0; } };
struct IsNonPositive { static mint of(double x) noexcept { return x <= 0; } };
struct IsNonNegative { static mint of(double x) noexcept { return x >= 0; } };
struct IsNonZero { static mint of(double x) noexcept { return x != 0; } };

}  // namespace

MF_INTERNAL_UNARY(d_csc, RealFn<Csc>)
MF_INTERNAL_UNARY(d_sec, RealFn<Sec>)
MF_INTERNAL_UNARY(d_cot, RealFn<Cot>)
MF_INTERNAL_UNARY(d_csch, RealFn<Csch>)
MF_INTERNAL_UNARY(d_sech, RealFn<Sech>)
MF_INTERNAL_UNARY(d_coth, RealFn<Coth>)
MF_INTERNAL_UNARY(d_acsc, RealFn<Acsc>)
MF_INTERNAL_UNARY(d_asec, RealFn<Asec>)
MF_INTERNAL_UNARY(d_acot, RealFn<Acot>)
MF_INTERNAL_UNARY(d_acsch, RealFn<Acsch>)
MF_INTERNAL_UNARY(d_asech, RealFn<Asech>)
MF_INTERNAL_UNARY(d_acoth, RealFn<Acoth>)
MF_INTERNAL_UNARY(d_abs, RealFn<Magnitude>)
MF_INTERNAL_UNARY(d_arg, RealFn<Arg>)
MF_INTERNAL_UNARY(d_sign, RealPredicate<SignOf>)
MF_INTERNAL_UNARY(d_positive, RealPredicate<IsPositive>)
MF_INTERNAL_UNARY(d_negative, RealPredicate<IsNegative>)
MF_INTERNAL_UNARY(d_nonpositive, RealPredicate<IsNonPositive>)
MF_INTERNAL_UNARY(d_nonnegative, RealPredicate<IsNonNegative>)
MF_INTERNAL_UNARY(d_nonzero, RealPredicate<IsNonZero>)

}  // namespace talvex::mf

using namespace talvex::mf;

extern "C" mreal log2abs(mreal x) noexcept {
  const double m = std::fabs(x);
  if (m == 0) return -HUGE_VAL;  // ln 0
  int e = 0;
  const double f = std::frexp(m, &e);  // m = f * 2^e, f in [0.5, 1)
  if (f == 0.5) return static_cast<double>(e - 1);
  return std::log(f) / 0.6931471805599453 + e;
}

// ---- exported kernels ---- (ORDER: as declared in machfunc.h)
MF_EXPORT_UNARY(machfunc_d_round, RealRound)
MF_EXPORT_UNARY(machfunc_d_floor, RealFloor)
MF_EXPORT_UNARY(machfunc_d_ceiling, RealCeiling)
MF_EXPORT_UNARY(machfunc_d_intpart, RealIntPart)
MF_EXPORT_UNARY(machfunc_d_fracpart, RealFn<FracPart>)
MF_EXPORT_UNARY(machfunc_d_mod1, RealFn<Mod1>)
MF_EXPORT_UNARY(machfunc_d_exp, RealFn<Exp>)
MF_EXPORT_UNARY(machfunc_d_log, RealFn<Log>)
MF_EXPORT_UNARY(machfunc_d_logtwo, RealFn<LogTwo>)
MF_EXPORT_UNARY(machfunc_d_logten, RealFn<LogTen>)
MF_EXPORT_UNARY(machfunc_d_sin, RealFn<Sin>)
MF_EXPORT_UNARY(machfunc_d_cos, RealFn<Cos>)
MF_EXPORT_UNARY(machfunc_d_tan, RealFn<Tan>)
MF_EXPORT_UNARY(machfunc_d_asin, RealFn<Asin>)
MF_EXPORT_UNARY(machfunc_d_acos, RealFn<Acos>)
MF_EXPORT_UNARY(machfunc_d_atan, RealFn<Atan>)
MF_EXPORT_UNARY(machfunc_d_sinh, RealFn<Sinh>)
MF_EXPORT_UNARY(machfunc_d_cosh, RealFn<Cosh>)
MF_EXPORT_UNARY(machfunc_d_tanh, RealFn<Tanh>)
MF_EXPORT_UNARY(machfunc_d_asinh, RealFn<Asinh>)
MF_EXPORT_UNARY(machfunc_d_acosh, RealFn<Acosh>)
MF_EXPORT_UNARY(machfunc_d_atanh, RealFn<Atanh>)
MF_EXPORT_UNARY(machfunc_d_sqrt, RealFn<Sqrt>)
MF_EXPORT_UNARY(machfunc_d_invsqrt, RealFn<InvSqrt>)
MF_EXPORT_UNARY(machfunc_d_square, RealFn<Square>)
MF_EXPORT_UNARY(machfunc_d_recip, RealFn<Recip>)
MF_EXPORT_UNARY(machfunc_d_sinc, RealFn<Sinc>)
MF_EXPORT_UNARY(machfunc_d_haversine, RealFn<Haversine>)
MF_EXPORT_UNARY(machfunc_d_inversehaversine, RealFn<InverseHaversine>)
MF_EXPORT_UNARY(machfunc_d_gudermannian, RealFn<Gudermannian>)
MF_EXPORT_UNARY(machfunc_d_inversegudermannian, RealFn<InverseGudermannian>)
MF_EXPORT_UNARY(machfunc_d_erf, ErrorFn<false>)
MF_EXPORT_UNARY(machfunc_d_erfc, ErrorFn<true>)
MF_EXPORT_UNARY(machfunc_d_set, RealFn<Copy>)
MF_EXPORT_UNARY(machfunc_d_minus, RealFn<Negate>)
MF_EXPORT_UNARY(machfunc_d_fibonacci, RealFn<Fibonacci>)
MF_EXPORT_UNARY(machfunc_d_lucasl, RealFn<Lucas>)
