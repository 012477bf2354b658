// Composite unary complex functions: base-2 and base-10 logarithms, the n-th
// root, the trigonometric and hyperbolic functions with their reciprocals
// and inverses, sinc, and the Fibonacci and Lucas functions.
//
// They are built from the elementary operations of complex_internal.hpp and
// from the complex binary kernels, each applied to one local value with the
// caller's flag word; a failure of such a step fails the caller's element.
// Extreme arguments are handled where the mathematics allows: inverse
// functions of huge arguments take asymptotic forms, arguments near 0 go
// through log1p, and a part that is exactly 0 in theory is forced to 0.
#include <cmath>

#include "runtime/machfunc/complex_internal.hpp"
#include "runtime/machfunc/kernel_loops.hpp"
#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace talvex::mf::cx {
namespace {

inline constexpr double kLn10 = 2.302585092994046;
inline constexpr double kPiOverLn2 = 4.532360141827194;
inline constexpr double kPiOverLn10 = 1.3643763538418412;
inline constexpr double kPhi = 1.618033988749895;
inline constexpr double kSqrt5 = 2.23606797749979;

// ---- one-element calls of the binary kernels --------------------------------

inline constexpr mint kUnitStrides[3] = {1, 1, 1};

[[gnu::always_inline]] inline bool callBinary(MachBinaryFn f, const void *a, const void *b,
                                              unsigned flags, mcomplex &out) noexcept {
  mcomplex r{0.0, 0.0};
  const bool ok = f(&r, a, b, 1, kUnitStrides, flags) == 0;
  out = r;
  return ok;
}
[[nodiscard]] inline bool plus(mcomplex a, mcomplex b, unsigned flags, mcomplex &out) noexcept {
  return callBinary(machfunc_cc_plus, &a, &b, flags, out);
}
[[nodiscard]] inline bool subtract(mcomplex a, mcomplex b, unsigned flags, mcomplex &out) noexcept {
  return callBinary(machfunc_cc_subtract, &a, &b, flags, out);
}
[[nodiscard]] inline bool times(mcomplex a, mcomplex b, unsigned flags, mcomplex &out) noexcept {
  return callBinary(machfunc_cc_times, &a, &b, flags, out);
}
[[nodiscard]] inline bool divide(mcomplex a, mcomplex b, unsigned flags, mcomplex &out) noexcept {
  return callBinary(machfunc_cc_div, &a, &b, flags, out);
}
[[nodiscard]] inline bool divideReal(mcomplex a, double b, unsigned flags, mcomplex &out) noexcept {
  return callBinary(machfunc_cd_div, &a, &b, flags, out);
}
[[nodiscard]] inline bool powRealBase(double a, mcomplex b, unsigned flags, mcomplex &out) noexcept {
  return callBinary(machfunc_dc_pow, &a, &b, flags, out);
}
[[nodiscard]] inline bool powRealExponent(mcomplex a, double b, unsigned flags, mcomplex &out) noexcept {
  return callBinary(machfunc_cd_pow, &a, &b, flags, out);
}

[[gnu::always_inline]] inline mcomplex neg(mcomplex z) noexcept { return mcomplex{-z.re, -z.im}; }
// i z
[[gnu::always_inline]] inline mcomplex timesI(mcomplex z) noexcept { return mcomplex{-z.im, z.re}; }

// ---- logarithms to a base ---------------------------------------------------

// On the real axis the logarithm is taken of the magnitude directly, so that
// powers of the base come out exact; elsewhere ln z is divided by ln base.
template <bool kTwo>
struct LogBase {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    if (z.im == 0.0) {
      out.re = kTwo ? log2abs(z.re) : std::log10(std::fabs(z.re));
      out.im = z.re < 0.0 ? (kTwo ? kPiOverLn2 : kPiOverLn10) : 0.0;
      return z.re != 0.0;
    }
    mcomplex l;
    if (!logValue(z, l)) {
      out = l;
      return false;
    }
    return divideReal(l, kTwo ? kLn2 : kLn10, flags, out);
  }
};

// ---- trigonometric and hyperbolic functions ---------------------------------

// Tiny checks of both parts with their exemptions, then finite checks.
[[gnu::always_inline]] inline bool trigChecks(mcomplex v, bool exemptRe, bool exemptIm,
                                              unsigned flags) noexcept {
  return tinyOk(v.re, exemptRe, flags) & tinyOk(v.im, exemptIm, flags) &
         finiteOk(v.re, flags) & finiteOk(v.im, flags);
}

struct Sin {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    const double sx = std::sin(z.re), cx = std::cos(z.re);
    const double shy = std::sinh(z.im), chy = std::cosh(z.im);
    out.re = sx * chy;
    out.im = cx * shy;
    return trigChecks(out, sx == 0.0, cx == 0.0 || shy == 0.0, flags);
  }
};

struct Cos {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    const double sx = std::sin(z.re), cx = std::cos(z.re);
    const double shy = std::sinh(z.im), chy = std::cosh(z.im);
    out.re = cx * chy;
    out.im = -(sx * shy);
    return trigChecks(out, cx == 0.0, sx == 0.0 || shy == 0.0, flags);
  }
};

// tan(x + iy) = sin 2x / (cos 2x + cosh 2y) + i sinh 2y / (cos 2x + cosh 2y).
// Once cosh 2y overflows the quotient of the two infinities would be NaN
// although tan z is within an ulp of +-i there; the imaginary part is then
// the sign of y. The denominator cancels near the poles (x near pi/2 + k pi,
// y small) and 2x overflows for |x| >= 2^1023; there the parts are
// sin x cos x / (cos^2 x + sinh^2 y) and sinh y cosh y / (the same), whose
// denominator is a sum of squares, and for |y| > 20 (tanh y = +-1 to double
// precision) 4 sin x cos x e^(-2|y|) and the sign of y.
// Tanh is the same function with the parts exchanged: tanh(x + iy) has the
// parts of tan(y + ix) in the other order.
struct TanParts {
  mcomplex v;
  bool exemptRe, exemptIm;
};
[[gnu::always_inline]] inline TanParts tanParts(double x, double y) noexcept {
  const double s2x = std::sin(2.0 * x);
  const double sh2y = std::sinh(2.0 * y), ch2y = std::cosh(2.0 * y);
  const double d = std::cos(2.0 * x) + ch2y;
  TanParts t;
  if (!(std::fabs(x) >= 0x1p1023) && !(d < 0x1p-6)) {
    t.v.re = s2x / d;
    t.v.im = notFinite(ch2y) && !std::isnan(ch2y) ? std::copysign(1.0, y) : sh2y / d;
    t.exemptRe = s2x == 0.0;
    t.exemptIm = sh2y == 0.0;
    return t;
  }
  const double sx = std::sin(x), cx = std::cos(x);
  const double sc = sx * cx;
  if (std::fabs(y) > 20.0) {
    t.v.re = 4.0 * sc * std::exp(-2.0 * std::fabs(y));
    t.v.im = std::copysign(1.0, y);
  } else {
    const double shy = std::sinh(y), chy = std::cosh(y);
    const double den = cx * cx + shy * shy;
    t.v.re = sc / den;
    t.v.im = shy * chy / den;
  }
  t.exemptRe = sc == 0.0;
  t.exemptIm = y == 0.0;
  return t;
}

struct Tan {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    const TanParts t = tanParts(z.re, z.im);
    out = t.v;
    return trigChecks(out, t.exemptRe, t.exemptIm, flags);
  }
};

struct Sinh {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    const double shx = std::sinh(z.re), chx = std::cosh(z.re);
    const double sy = std::sin(z.im), cy = std::cos(z.im);
    out.re = shx * cy;
    out.im = chx * sy;
    return trigChecks(out, cy == 0.0 || shx == 0.0, sy == 0.0, flags);
  }
};

struct Cosh {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    const double shx = std::sinh(z.re), chx = std::cosh(z.re);
    const double sy = std::sin(z.im), cy = std::cos(z.im);
    out.re = chx * cy;
    out.im = shx * sy;
    return trigChecks(out, cy == 0.0, sy == 0.0 || shx == 0.0, flags);
  }
};

struct Tanh {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    const TanParts t = tanParts(z.im, z.re);
    out = mcomplex{t.v.im, t.v.re};
    return trigChecks(out, t.exemptIm, t.exemptRe, flags);
  }
};

// 1 / f(z): f computed and checked as its own kernel, then the checked
// reciprocal of the result.
template <class F>
struct Reciprocal {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    mcomplex v;
    const bool ok = F::apply(z, flags, v);
    return ok & passes(Recip::apply(v, flags, out));
  }
};

// sin z / z, and 1 at 0.
struct Sinc {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    if (z.re == 0.0 && z.im == 0.0) {
      out = mcomplex{1.0, 0.0};
      return true;
    }
    mcomplex s;
    Sin::apply(z, 0u, s);  // only the finite check applies to sin z here
    if (!(finiteOk(s.re, flags) & finiteOk(s.im, flags))) {
      out = s;
      return false;
    }
    return divide(s, z, flags, out);
  }
};

// ---- inverse hyperbolic functions -------------------------------------------

// The scale 2^k' of the larger part: k is the larger binary exponent of the
// nonzero parts (0 when both are 0), moved 5 towards 0 when its magnitude
// exceeds 10. A zero part takes no part in it: were it to count as exponent
// 0, every real or imaginary argument would have scale 1 and asinh of a
// small real x would be ln(x + sqrt(x^2 + 1)), which loses all of x below
// 1e-16 (asinh 1e-30 would come out 0); with the nonzero part alone such
// arguments take the log1p form that keeps them.
[[gnu::always_inline]] inline double scaleOf(mcomplex w) noexcept {
  int ex = 0, ey = 0;
  std::frexp(w.re, &ex);
  std::frexp(w.im, &ey);
  int k = w.re == 0.0 ? ey : (w.im == 0.0 ? ex : (ex > ey ? ex : ey));
  if (k < -10) k += 5;
  else if (k > 10) k -= 5;
  return std::ldexp(1.0, k);
}

// Where the logarithmic forms below cancel: near the branch points, where
// z^2 + 1 or 1 - 1/z^2 loses its digits, and near the cuts' axes, where a
// part that is tiny against the other is left as rounding noise. There the
// inverse functions take Kahan's forms through square roots of 1 +- z,
// written for the closed first quadrant, where no product below cancels
// (its two terms have one sign); the quadrant's signs are put back after.
struct RootPair {
  mcomplex m, p;  // sqrt(1 - z), sqrt(1 + z) for z = x + i|y|
};
[[gnu::always_inline]] inline RootPair rootsOfOnePlusMinus(double x, double y) noexcept {
  const double b = std::fabs(y);
  return {sqrtPartwise(mcomplex{1.0 - x, -b}), sqrtPartwise(mcomplex{1.0 + x, b})};
}

// asin z = atan(x / Re(sqrt(1 - z) sqrt(1 + z))) + i asinh(Im(conj(sqrt(1 - z)) sqrt(1 + z))).
[[gnu::always_inline]] inline mcomplex asinNearCuts(double x, double y) noexcept {
  const RootPair r = rootsOfOnePlusMinus(std::fabs(x), y);
  const double re = std::atan2(std::fabs(x), std::fabs(r.m.re * r.p.re) + std::fabs(r.m.im * r.p.im));
  const double im = ownAsinh(std::fabs(r.m.re * r.p.im) + std::fabs(r.m.im * r.p.re));
  return mcomplex{std::copysign(re, x), std::copysign(im, y)};
}

// asinh w = -i asin(iw). On the cut (w.re = +-0, |w.im| > 1) the real part
// takes the sign of w.im whatever the zero's sign, as the logarithmic form
// does.
[[gnu::always_inline]] inline mcomplex asinhNearCuts(mcomplex w) noexcept {
  const mcomplex a = asinNearCuts(std::fabs(w.im), std::fabs(w.re));
  return mcomplex{std::copysign(a.im, w.re == 0.0 ? w.im : w.re), std::copysign(a.re, w.im)};
}

// Re acos z = 2 atan2(Re sqrt(1 - z), Re sqrt(1 + z)).
[[gnu::always_inline]] inline double acosRealNearCuts(mcomplex z) noexcept {
  const RootPair r = rootsOfOnePlusMinus(z.re, z.im);
  return 2.0 * std::atan2(r.m.re, r.p.re);
}

// acosh z = asinh(Re(conj(sqrt(z - 1)) sqrt(z + 1))) + 2i atan2(Im sqrt(z - 1), Re sqrt(z + 1)).
[[gnu::always_inline]] inline mcomplex acoshNearCuts(mcomplex z) noexcept {
  const double b = std::fabs(z.im);
  const mcomplex m = sqrtPartwise(mcomplex{z.re - 1.0, b}), p = sqrtPartwise(mcomplex{z.re + 1.0, b});
  const double re = ownAsinh(std::fabs(m.re * p.re) + std::fabs(m.im * p.im));
  return mcomplex{re, std::copysign(2.0 * std::atan2(std::fabs(m.im), p.re), z.im)};
}

// Re atanh w = log1p(4x / ((1 - x)^2 + y^2)) / 4, for moderate w.
[[gnu::always_inline]] inline double atanhRealNearAxis(mcomplex w) noexcept {
  const double u = 1.0 - w.re;
  return 0.25 * ownLog1p(4.0 * w.re / (u * u + w.im * w.im));
}

// A part below 2^-10 of the other: the logarithmic forms keep it only as
// noise of the other's size.
[[gnu::always_inline]] inline bool tinyAgainst(double part, double other) noexcept {
  return std::fabs(part) < 0x1p-10 * std::fabs(other);
}

[[nodiscard]] bool asinhValue(mcomplex z, unsigned flags, mcomplex &out) noexcept {
  const double s = scaleOf(z);
  // asinh is odd; large arguments are moved to the right half-plane.
  const bool flip = s >= 1.0 && (z.re < 0.0 || (z.re == 0.0 && z.im < 0.0));
  const mcomplex w = flip ? neg(z) : z;
  mcomplex r{0.0, 0.0};
  if (s > 1e20) {
    // asinh w = ln 2w to double precision; w is far from 0, so ln succeeds.
    (void)logValue(w, r);
    r.re += kLn2;
    out = flip ? neg(r) : r;
    return true;
  }
  mcomplex q, root;
  if (!passes(Square::apply(w, flags, q)) ||
      !Sqrt::apply(mcomplex{q.re + 1.0, q.im}, flags, root)) {
    out = r;
    return false;
  }
  mcomplex t;
  if (s >= 1.0) {
    if (!plus(w, root, flags, t) || !logValue(t, r)) {
      out = r;
      return false;
    }
  } else {
    // t = sqrt(w^2 + 1) - 1 + w, written as w^2 / (sqrt(w^2 + 1) + 1) + w.
    mcomplex v;
    if (!divide(q, mcomplex{root.re + 1.0, root.im}, flags, v) || !plus(w, v, flags, t)) {
      out = r;
      return false;
    }
    r = log1pValue(t);
  }
  if (flip) r = neg(r);
  if (std::fabs(q.re + 1.0) + std::fabs(q.im) < 0x1p-6 || (z.re != 0.0 && tinyAgainst(r.re, r.im)))
    r = asinhNearCuts(z);
  if (z.im == 0.0) r.im = 0.0;
  if (z.re == 0.0 && std::fabs(z.im) <= 1.0) r.re = 0.0;
  out = r;
  return true;
}

[[nodiscard]] bool acoshValue(mcomplex z, unsigned flags, mcomplex &out) noexcept {
  const double x = z.re, y = z.im;
  mcomplex r{0.0, 0.0};
  if (std::fabs(x) < 0.5 && std::fabs(y) < 0.5) {
    // acosh z = +-(asinh(iz) - i pi/2) near 0.
    mcomplex w;
    if (!asinhValue(timesI(z), flags, w)) {
      out = w;
      return false;
    }
    r = mcomplex{w.re, w.im - kHalfPi};
    out = y >= 0.0 ? neg(r) : r;
    return true;
  }
  if (scaleOf(z) > 1e20) {
    (void)logValue(z, r);  // z is far from 0
    r.re += kLn2;
    out = r;
    return true;
  }
  // acosh z = ln(z (1 + sqrt(1 - 1/z^2))).
  mcomplex q, inv, root, t;
  if (!passes(Square::apply(z, flags, q)) || !passes(Recip::apply(q, flags, inv)) ||
      !Sqrt::apply(mcomplex{1.0 - inv.re, -inv.im}, flags, root) ||
      !times(mcomplex{root.re + 1.0, root.im}, z, flags, t) || !logValue(t, r)) {
    out = r;
    return false;
  }
  if (std::fabs(1.0 - inv.re) + std::fabs(inv.im) < 0x1p-6 || (y != 0.0 && tinyAgainst(r.re, r.im)))
    r = acoshNearCuts(z);
  r.im = std::copysign(r.im, y);
  if (y == 0.0) {
    if (x >= 1.0) r.im = 0.0;
    else if (x >= -1.0) r.re = 0.0;
  }
  out = r;
  return true;
}

[[nodiscard]] bool atanhValue(mcomplex z, unsigned flags, mcomplex &out) noexcept {
  const double x = z.re, y = z.im;
  const double a = std::fabs(x), b = std::fabs(y);
  mcomplex r{0.0, 0.0};
  if (a >= 2.0 || b >= 2.0 || (a <= 0.5 && b <= 0.5)) {
    // Outside the unit square atanh z = atanh(1/z) +- i pi/2.
    mcomplex w = z;
    double correction = 0.0;
    if (a > 1.0 || b > 1.0) {
      if (!passes(Recip::apply(z, flags, w))) {
        out = w;
        return false;
      }
      correction = (y > 0.0 || (y == 0.0 && x <= 0.0)) ? kHalfPi : -kHalfPi;
    }
    if (scaleOf(w) <= 1e-20) {
      r = w;  // atanh w = w to double precision
    } else {
      // atanh w = log1p(2w(1 + w) / (1 - w^2 + (1 + w) sqrt(1 - w^2))).
      const mcomplex p{w.re + 1.0, w.im};
      mcomplex sq, root, rp, den, d, wd;
      if (!passes(Square::apply(w, flags, sq))) {
        out = sq;
        return false;
      }
      const mcomplex q{1.0 - sq.re, -sq.im};
      if (!Sqrt::apply(q, flags, root) || !times(root, p, flags, rp) ||
          !plus(q, rp, flags, den) || !divide(p, den, flags, d) || !times(w, d, flags, wd)) {
        out = r;
        return false;
      }
      const mcomplex v{2.0 * wd.re, 2.0 * wd.im};
      if (!(finiteOk(v.re, flags) & finiteOk(v.im, flags))) {
        out = v;
        return false;
      }
      r = log1pValue(v);
      if (tinyAgainst(r.re, r.im)) r.re = atanhRealNearAxis(w);
    }
    r.im += correction;
  } else {
    // Near the branch points: atanh z = ln((1 + z) / sqrt((1 - z)(1 + z))),
    // taken for the right half-plane and mirrored for the left.
    if (y == 0.0 && a == 1.0) {
      out = r;
      return false;
    }
    const mcomplex onePlus{1.0 + x, y}, oneMinus{1.0 - x, -y};
    const mcomplex p = x < 0.0 ? oneMinus : onePlus;
    const mcomplex qz = x < 0.0 ? onePlus : oneMinus;
    mcomplex q, inv, t;
    if (!times(qz, p, flags, q) || !InvSqrt::apply(q, flags, inv) || !times(inv, p, flags, t) ||
        !logValue(t, r)) {
      out = r;
      return false;
    }
    if (x < 0.0) r = neg(r);
    if (tinyAgainst(r.re, r.im)) r.re = atanhRealNearAxis(z);
  }
  if (y == 0.0 && a < 1.0) r.im = 0.0;
  if (x == 0.0) r.re = 0.0;
  out = r;
  return true;
}

struct Asinh {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    return asinhValue(z, flags, out);
  }
};

struct Acosh {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    return acoshValue(z, flags, out);
  }
};

struct Atanh {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    return atanhValue(z, flags, out);
  }
};

// ---- inverse trigonometric functions ----------------------------------------

// asin z = -i asinh(iz)
struct Asin {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    mcomplex w;
    const bool ok = asinhValue(timesI(z), flags, w);
    out = mcomplex{w.im, -w.re};
    return ok;
  }
};

// acos z = pi/2 - asin z; where the difference cancels (acos z small, z
// near the real axis right of 0) the real part takes Kahan's form.
struct Acos {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    mcomplex w;
    const bool ok = asinhValue(timesI(z), flags, w);
    out = mcomplex{kHalfPi - w.im, w.re};
    if (ok && std::fabs(out.re) < 0x1p-8) out.re = acosRealNearCuts(z);
    return ok;
  }
};

// atan z = -i atanh(iz)
struct Atan {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    mcomplex w;
    const bool ok = atanhValue(timesI(z), flags, w);
    out = mcomplex{w.im, -w.re};
    return ok;
  }
};

// f(1 / z), the reciprocal checked first.
template <class F>
struct OfReciprocal {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    mcomplex inv;
    if (!passes(Recip::apply(z, flags, inv))) {
      out = inv;
      return false;
    }
    return F::apply(inv, flags, out);
  }
};

// ---- Fibonacci and Lucas functions ------------------------------------------

// Double-double elementary functions for the parts of F and L that cancel:
// plain arithmetic without library calls, so every build computes the same
// bits. Each is accurate to about 2^-95 on the arguments used below.
inline constexpr TwoDoubles kDdOne{1.0, 0.0};
inline constexpr TwoDoubles kDdLnPhi{0x1.ecc2caec5160ap-2, -0x1.ad07ef7ed5a5dp-56};
inline constexpr TwoDoubles kDdPi{0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
inline constexpr TwoDoubles kDdHalfPi{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
inline constexpr TwoDoubles kDdLn2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
inline constexpr TwoDoubles kDdInvSqrt5{0x1.c9f25c5bfedd9p-2, 0x1.ab294a33804a5p-57};

// 1 / n! for n = 0 .. 29.
inline constexpr TwoDoubles kDdInvFactorial[30] = {
    {0x1.0000000000000p+0, 0x0.0p+0}, {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0000000000000p-1, 0x0.0p+0}, {0x1.5555555555555p-3, 0x1.5555555555555p-57},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59}, {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65}, {0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76}, {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {0x1.27e4fb7789f5cp-22, 0x1.cbbc05b4fa99ap-76}, {0x1.ae64567f544e4p-26, -0x1.c062e06d1f209p-80},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83}, {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {0x1.93974a8c07c9dp-37, 0x1.05d6f8a2efd1fp-92}, {0x1.ae7f3e733b81fp-41, 0x1.1d8656b0ee8cbp-97},
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101}, {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
    {0x1.6827863b97d97p-53, 0x1.eec01221a8b0bp-107}, {0x1.2f49b46814157p-57, 0x1.2650f61dbdcb4p-112},
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120}, {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
    {0x1.0ce396db7f853p-70, -0x1.aebcdbd20331cp-124}, {0x1.761b41316381ap-75, -0x1.3423c7d91404fp-130},
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135}, {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
    {0x1.88e85fc6a4e5ap-89, -0x1.71c37ebd16540p-143}, {0x1.d1ab1c2dccea3p-94, 0x1.054d0c78aea14p-149},
    {0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153}, {0x1.259f98b4358adp-103, 0x1.eaf8c39dd9bc5p-157},
};

[[gnu::always_inline]] inline TwoDoubles ddHalf(TwoDoubles a) noexcept { return {0.5 * a.hi, 0.5 * a.lo}; }

// e^r - 1 for |r| <= 1/2: the Taylor series of s = r / 2^9 (|s| <= 2^-10,
// ten terms), then nine doublings through e^2s - 1 = t (2 + t).
TwoDoubles ddExpm1Small(TwoDoubles r) noexcept {
  const TwoDoubles s{r.hi * 0x1p-9, r.lo * 0x1p-9};
  TwoDoubles t = kDdInvFactorial[10];
  for (int n = 9; n >= 1; --n) t = ddAdd(kDdInvFactorial[n], ddMul(t, s));
  t = ddMul(t, s);
  for (int i = 0; i < 9; ++i) t = ddMul(t, ddAdd({2.0, 0.0}, t));
  return t;
}

// e^u for |u| below about 700: u = k ln 2 + r with |r| <= 0.35.
TwoDoubles ddExp(TwoDoubles u) noexcept {
  const double k = std::nearbyint(u.hi / kDdLn2.hi);
  const TwoDoubles e = ddAdd(kDdOne, ddExpm1Small(ddAdd(u, ddNeg(ddMul(kDdLn2, k)))));
  const int n = static_cast<int>(k);
  return {std::ldexp(e.hi, n), std::ldexp(e.lo, n)};
}

// 1 / a: the double quotient and one correction from the exact remainder.
TwoDoubles ddRecip(TwoDoubles a) noexcept {
  const double q = 1.0 / a.hi;
  const TwoDoubles r = ddAdd(kDdOne, ddNeg(ddMul(a, q)));
  return ddNorm(q, r.hi / a.hi);
}

struct DdSinCos {
  TwoDoubles s, c;
};
// sin r and cos r for |r| <= pi/4 (Taylor series to r^29 and r^28), then
// turned by q quarter turns.
DdSinCos ddSinCos(TwoDoubles r, int q) noexcept {
  const TwoDoubles r2 = ddNeg(ddMul(r, r));
  TwoDoubles s = kDdInvFactorial[29], c = kDdInvFactorial[28];
  for (int k = 13; k >= 0; --k) {
    s = ddAdd(kDdInvFactorial[2 * k + 1], ddMul(s, r2));
    c = ddAdd(kDdInvFactorial[2 * k], ddMul(c, r2));
  }
  s = ddMul(s, r);
  switch (q & 3) {
    case 1: return {c, ddNeg(s)};
    case 2: return {ddNeg(s), ddNeg(c)};
    case 3: return {ddNeg(c), s};
    default: return {s, c};
  }
}

// sin(pi x), cos(pi x): |x| mod 2 and the nearest quarter turn come off
// exactly, as in the real kernels' reduction.
DdSinCos ddSinCosPi(double x) noexcept {
  const double a = std::fabs(x);
  const double r = a - 2 * std::floor(a / 2);
  const double q = std::nearbyint(2 * r);
  DdSinCos v = ddSinCos(ddMul(kDdPi, r - q / 2), static_cast<int>(q));
  if (x < 0) v.s = ddNeg(v.s);
  return v;
}

// sinh u and cosh u; for |u| <= 1/2 from e^u - 1 and e^-u - 1, whose
// difference does not cancel.
DdSinCos ddSinhCosh(TwoDoubles u) noexcept {
  if (std::fabs(u.hi) <= 0.5) {
    const TwoDoubles m = ddExpm1Small(u), n = ddExpm1Small(ddNeg(u));
    return {ddHalf(ddAdd(m, ddNeg(n))), ddAdd(kDdOne, ddHalf(ddAdd(m, n)))};
  }
  const TwoDoubles e = ddExp(u), f = ddRecip(e);
  return {ddHalf(ddAdd(e, ddNeg(f))), ddHalf(ddAdd(e, f))};
}

// The accurate form's domain: ln phi |x| and pi |y| up to 688 keep every
// factor below 2^993 (the split of the exact products needs 2^996); their
// products stay finite where the plain formula's did, and imaginary parts
// stay well above the subnormals.
inline constexpr double kDdMaxExponent = 688.0, kDdMinIm = 0x1p-960;

// F(z) or L(z) in double-double, with p = phi^z = e^a (cos b + i sin b),
// a + ib = z ln phi, cos(pi z) = C - iS (C = cos(pi x) cosh(pi y),
// S = sin(pi x) sinh(pi y)) and
//   q = cos(pi z) / p = e^-a ((C cos b - S sin b) - i (C sin b + S cos b)).
// The factor 1 / sqrt 5 goes on e^a and e^-a, so no product exceeds the
// result. Near 0 (|x|, |y| < 2^-20), where the terms are about 1 and F about
// z, F sqrt 5 comes from its series to z^5 instead (the rest is 2^-100 of it).
template <bool kFibonacci>
void binetDd(double x, double y, TwoDoubles &re, TwoDoubles &im) noexcept {
  if (kFibonacci && std::fabs(x) < 0x1p-20 && std::fabs(y) < 0x1p-20) {
    constexpr TwoDoubles kSeries[5] = {
        {0x1.ecc2caec5160ap-1, -0x1.ad07ef7ed5a5dp-55}, {0x1.3bd3cc9be45dep+2, 0x1.692b71366cc04p-52},
        {-0x1.2b348d575df0cp+1, 0x1.23a3492f2986cp-54}, {-0x1.be61725278539p+1, -0x1.26ae69ae68f22p-55},
        {0x1.dca4428621762p+0, -0x1.d87b625debd53p-54}};
    TwoDoubles wr = kSeries[4], wi{0.0, 0.0};
    for (int k = 3; k >= -1; --k) {  // w = c_k + z w, and last z w
      const TwoDoubles r = ddAdd(ddMul(wr, x), ddNeg(ddMul(wi, y)));
      wi = ddAdd(ddMul(wi, x), ddMul(wr, y));
      wr = k >= 0 ? ddAdd(kSeries[k], r) : r;
    }
    re = ddMul(wr, kDdInvSqrt5), im = ddMul(wi, kDdInvSqrt5);
    return;
  }
  const TwoDoubles a = ddMul(kDdLnPhi, x), b = ddMul(kDdLnPhi, y);
  TwoDoubles e = ddExp(a), f = ddRecip(e);
  if (kFibonacci) e = ddMul(e, kDdInvSqrt5), f = ddNeg(ddMul(f, kDdInvSqrt5));
  const double k = std::nearbyint(b.hi / kDdHalfPi.hi);
  const DdSinCos t = ddSinCos(ddAdd(b, ddNeg(ddMul(kDdHalfPi, k))), static_cast<int>(k));
  const DdSinCos u = ddSinCosPi(x);
  const DdSinCos h = ddSinhCosh(ddMul(kDdPi, y));
  const TwoDoubles c = ddMul(u.c, h.c), s = ddMul(u.s, h.s);
  re = ddAdd(ddMul(e, t.c), ddMul(f, ddAdd(ddMul(c, t.c), ddNeg(ddMul(s, t.s)))));
  im = ddAdd(ddMul(e, t.s), ddNeg(ddMul(f, ddAdd(ddMul(c, t.s), ddMul(s, t.c)))));
}

// F(z) = (phi^z - cos(pi z) / phi^z) / sqrt 5, L(z) = phi^z + cos(pi z) / phi^z.
// A part of the difference (sum) that is small against the terms loses its
// digits to their rounding, which grows with |z| (pi z and z ln phi are
// rounded); the cosine's error is relative to |cos(pi z)| + 1, not to the
// cosine itself, which may be near a zero. Where a part falls below
// 2^-8 (1 + |x| + |y|) of |p| + (|cos(pi z)| + 1) / |p|, that part alone is
// taken from the double-double form (elsewhere the plain formula stays within
// about 2^-44); the plain formula's checks decide success.
template <bool kFibonacci>
struct FibonacciLike {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    mcomplex p, c, q, d;
    out = mcomplex{0.0, 0.0};
    if (!powRealBase(kPhi, z, flags, p) || !Cos::apply(mcomplex{kPi * z.re, kPi * z.im}, flags, c) ||
        !divide(c, p, flags, q))
      return false;
    if (kFibonacci) {
      if (!subtract(p, q, flags, d) || !divideReal(d, kSqrt5, flags, out)) return false;
    } else {
      if (!plus(p, q, flags, out)) return false;
      d = out;
    }
    const double pn = std::fabs(p.re) + std::fabs(p.im);
    const double terms = pn + (std::fabs(c.re) + std::fabs(c.im) + 1) / pn;
    const double small = terms * 0x1p-8 * (1 + std::fabs(z.re) + std::fabs(z.im));
    const bool fixRe = std::fabs(d.re) < small;
    const bool fixIm = std::fabs(d.im) < small && std::fabs(z.im) >= kDdMinIm;
    if (!(fixRe || fixIm) || !(kDdLnPhi.hi * std::fabs(z.re) <= kDdMaxExponent) ||
        !(kPi * std::fabs(z.im) <= kDdMaxExponent))
      return true;
    TwoDoubles re, im;
    binetDd<kFibonacci>(z.re, z.im, re, im);
    const double vRe = re.hi + re.lo, vIm = im.hi + im.lo;
    if (fixRe && std::isfinite(vRe)) out.re = vRe;
    if (fixIm && std::isfinite(vIm)) out.im = vIm;
    return true;
  }
};

// ---- n-th root --------------------------------------------------------------

// n is read from its one place for every element (it has no stride), so an
// output that overlays it changes the root of the later elements.
[[nodiscard]] bool rootOne(mcomplex z, mint n, unsigned flags, mcomplex &out) noexcept {
  switch (n) {
    case 1: out = z; return true;
    case 2: return Sqrt::apply(z, flags, out);
    case -2: return InvSqrt::apply(z, flags, out);
    case -1: return passes(Recip::apply(z, flags, out));
    default: return powRealExponent(z, 1.0 / static_cast<double>(n), flags, out);
  }
}

}  // namespace
}  // namespace talvex::mf::cx

namespace cx = talvex::mf::cx;
using talvex::mf::unaryLoopOnePass;

// ---- exported ----
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_logtwo, unaryLoopOnePass, cx::LogBase<true>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_logten, unaryLoopOnePass, cx::LogBase<false>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_sin, unaryLoopOnePass, cx::Sin)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_cos, unaryLoopOnePass, cx::Cos)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_tan, unaryLoopOnePass, cx::Tan)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_sinh, unaryLoopOnePass, cx::Sinh)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_cosh, unaryLoopOnePass, cx::Cosh)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_tanh, unaryLoopOnePass, cx::Tanh)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_asin, unaryLoopOnePass, cx::Asin)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_acos, unaryLoopOnePass, cx::Acos)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_atan, unaryLoopOnePass, cx::Atan)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_asinh, unaryLoopOnePass, cx::Asinh)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_acosh, unaryLoopOnePass, cx::Acosh)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_atanh, unaryLoopOnePass, cx::Atanh)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_sinc, unaryLoopOnePass, cx::Sinc)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_fibonacci, unaryLoopOnePass, cx::FibonacciLike<true>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_lucasl, unaryLoopOnePass, cx::FibonacciLike<false>)
extern "C" mint machfunc_c_root(void *out, const void *a, const mint *n, mint count,
                                const mint *s, unsigned flags) noexcept {
  auto *o = static_cast<mcomplex *>(out);
  auto *z = static_cast<const mcomplex *>(a);
  const mint *np = n;
  if (count == 1) {
    mcomplex r;
    if (!cx::rootOne(*z, *np, flags, r)) return 1;
    *o = r;
    return 0;
  }
  const std::ptrdiff_t so = count > 0 ? s[0] : 0, sz = count > 0 ? s[1] : 0;
  for (mint k = 0; k < count; ++k, o += so, z += sz) {
    mcomplex r;
    if (!cx::rootOne(*z, *np, flags, r)) return k + 1;
    *o = r;
  }
  return 0;
}

namespace talvex::mf {

// ---- internal: reciprocal functions and their inverses ----
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_csc, unaryLoopOnePass, cx::Reciprocal<cx::Sin>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_sec, unaryLoopOnePass, cx::Reciprocal<cx::Cos>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_cot, unaryLoopOnePass, cx::Reciprocal<cx::Tan>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_csch, unaryLoopOnePass, cx::Reciprocal<cx::Sinh>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_sech, unaryLoopOnePass, cx::Reciprocal<cx::Cosh>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_coth, unaryLoopOnePass, cx::Reciprocal<cx::Tanh>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_acsc, unaryLoopOnePass, cx::OfReciprocal<cx::Asin>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_asec, unaryLoopOnePass, cx::OfReciprocal<cx::Acos>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_acot, unaryLoopOnePass, cx::OfReciprocal<cx::Atan>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_acsch, unaryLoopOnePass, cx::OfReciprocal<cx::Asinh>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_asech, unaryLoopOnePass, cx::OfReciprocal<cx::Acosh>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_acoth, unaryLoopOnePass, cx::OfReciprocal<cx::Atanh>)
}  // namespace talvex::mf
