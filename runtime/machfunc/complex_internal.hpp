// Per-element operations of the elementary complex kernels, shared by the
// elementary family (which instantiates them as kernels) and the composite
// complex functions (which apply them to one local value, exactly as a call
// with count 1 and the caller's flag word would).
//
// Every apply reads its operand by value before it assigns `out`, assigns
// `out` on every path, and answers its verdict (false, or a nonzero mask,
// when the element fails); the checks are the standard finite and tiny
// checks of element_checks.hpp, each with the exemption written next to it.
// Three loops serve them: the blocked unaryLoop for cheap operations, a
// screened variant of it, and an element-by-element loop for operations
// that call the math library.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "runtime/machfunc/kernel_loops.hpp"
#include "runtime/machfunc/own_math.hpp"
#include "runtime/support/support.h"

namespace talvex::mf::cx {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kLn2 = 0.6931471805599453;
inline constexpr double kSqrtHalf = 0.7071067811865476;

// ---- loops --------------------------------------------------------------------

// Library-call operations use the shared unaryLoopOnePass.

// For cheap operations whose exact verdict costs more than the operation:
// Op::screen(a, flags) answers 0 only for elements that certainly pass (a
// superset test of failure). Each unit-stride block is screened in one
// vectorised pass; a clean block is computed and stored in a second, and a
// block that the screen flags is redone element by element with the exact
// verdict, which either stops at the first failure or carries on.
template <class Op>
mint unaryScreenedLoop(void *out, const void *a, mint n, const mint *s, unsigned flags) noexcept {
  using Out = typename Op::Out;
  auto *o = static_cast<Out *>(out);
  auto *x = static_cast<const typename Op::A *>(a);
  if (n == 1) {
    Out r;
    if (failOf(Op::apply(*x, flags, r)) != 0) return 1;
    *o = r;
    return 0;
  }
  if (n <= 0) return 0;
  if (s[0] != 1 || s[1] != 1) return unaryStrided<Op>(o, x, n, s[0], s[1], flags);
  for (mint base = 0; base < n; base += kBlock) {
    const mint m = n - base < kBlock ? n - base : kBlock;
    const typename Op::A *xb = x + base;
    Out *ob = o + base;
    std::uint64_t suspect = 0;
    for (mint i = 0; i < m; ++i) suspect |= Op::screen(xb[i], flags);
    if (suspect != 0) {
      const mint k = unaryStrided<Op>(ob, xb, m, 1, 1, flags);
      if (k != 0) return base + k;
      continue;
    }
    for (mint i = 0; i < m; ++i) (void)Op::apply(xb[i], flags, ob[i]);
  }
  return 0;
}

// ---- logarithms -------------------------------------------------------------

// Exact products and sums (Dekker's split, Knuth's two-sum): plain double
// arithmetic, so the 64-bit and the 32-bit SSE2 builds round alike. The
// split needs |a| below about 2^996.
struct TwoDoubles {
  double hi, lo;
};
[[gnu::always_inline]] inline TwoDoubles exactProduct(double a, double b) noexcept {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ta = kSplit * a, tb = kSplit * b;
  const double ah = ta - (ta - a), al = a - ah;
  const double bh = tb - (tb - b), bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}
[[gnu::always_inline]] inline TwoDoubles exactSum(double a, double b) noexcept {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Double-double arithmetic on those pairs (about 104 bits), for the few
// places where a result is a small difference of large terms.
[[gnu::always_inline]] inline TwoDoubles ddNorm(double hi, double lo) noexcept {
  return exactSum(hi, lo);
}
[[gnu::always_inline]] inline TwoDoubles ddAdd(TwoDoubles a, TwoDoubles b) noexcept {
  const TwoDoubles s = exactSum(a.hi, b.hi), t = exactSum(a.lo, b.lo);
  const TwoDoubles u = ddNorm(s.hi, s.lo + t.hi);
  return ddNorm(u.hi, u.lo + t.lo);
}
[[gnu::always_inline]] inline TwoDoubles ddNeg(TwoDoubles a) noexcept { return {-a.hi, -a.lo}; }
[[gnu::always_inline]] inline TwoDoubles ddMul(TwoDoubles a, TwoDoubles b) noexcept {
  const TwoDoubles p = exactProduct(a.hi, b.hi);
  return ddNorm(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}
[[gnu::always_inline]] inline TwoDoubles ddMul(TwoDoubles a, double b) noexcept {
  const TwoDoubles p = exactProduct(a.hi, b);
  return ddNorm(p.hi, p.lo + a.lo * b);
}

// a^2 + b^2 - c for moderate a, b (c is 0 or a small multiple of x), rounded
// once at the end of an exact-enough sum: no cancellation between the
// squares and c survives.
[[gnu::always_inline]] inline double sumSquaresMinus(double a, double b, double c) noexcept {
  const TwoDoubles aa = exactProduct(a, a), bb = exactProduct(b, b);
  const TwoDoubles s = exactSum(aa.hi, -c);
  const TwoDoubles t = exactSum(s.hi, bb.hi);
  return t.hi + (((s.lo + aa.lo) + bb.lo) + t.lo);
}

// ln|x + iy| where the plain forms lose their digits: |z| within 2^-11 of 1
// (ln |z| = log1p(x^2 + y^2 - 1) / 2 with that difference formed exactly),
// and parts so small that the hypotenuse would be subnormal (scaled by 2^600
// first, 600 ln 2 = 415.888... taken off after).
[[gnu::always_inline]] inline double logMagnitudeNearOne(double x, double y) noexcept {
  return 0.5 * ownLog1p(sumSquaresMinus(x, y, 1.0));
}
[[gnu::always_inline]] inline double logMagnitudeTiny(double x, double y) noexcept {
  constexpr double kUp = 0x1p600, kUpLog = 415.88830833596717;
  return std::log(std::hypot(x * kUp, y * kUp)) - kUpLog;
}

// ln z. Fails only for z = 0; no flag checks. Near 1 the real part goes
// through log1p of |z| - 1 written without cancellation; a hypotenuse that
// overflows is rescaled by 2 instead. Where those cancel after all (|z| very
// near 1) or the hypotenuse would be subnormal, the forms above take over.
[[nodiscard, gnu::always_inline]] inline bool logValue(mcomplex z, mcomplex &out) noexcept {
  const double x = z.re, y = z.im;
  if (y == 0.0) {
    out.re = std::log(std::fabs(x));
    out.im = x < 0.0 ? kPi : 0.0;
    return x != 0.0;
  }
  const double u = x - 1.0;
  if (std::fabs(y) < 0.1 && std::fabs(u) < 0.1) {
    const double num = (u + 2.0) * u + y * y;
    out.re = std::fabs(num) < 0x1p-10 * (2.0 * std::fabs(u) + y * y)
                 ? logMagnitudeNearOne(x, y)
                 : ownLog1p(num / (std::sqrt(x * x + y * y) + 1.0));
  } else {
    const double h = std::hypot(x, y);
    if (notFinite(h)) out.re = std::log(std::hypot(x / 2.0, y / 2.0)) + kLn2;
    else if (std::fabs(h - 1.0) < 0x1p-11) out.re = logMagnitudeNearOne(x, y);
    else if (h < 0x1p-1021) out.re = logMagnitudeTiny(x, y);
    else out.re = std::log(h);
  }
  out.im = std::atan2(y, x);
  return true;
}

// ln(1 + t) for t = x + iy, never failing and unchecked. The direct form
// divides |1 + t|^2 - 1 by |1 + t| + 1; it is kept where that difference
// does not cancel, |1 + t| is not tiny and t^2 cannot overflow. Elsewhere
// the difference 2x + x^2 + y^2 is formed exactly (|1 + t| near 1), or the
// real part is that of ln(1 + t) itself, whose 1 + x is exact (x near -1)
// or harmlessly rounded (t huge).
[[gnu::always_inline]] inline mcomplex log1pValue(mcomplex t) noexcept {
  const double x = t.re, y = t.im;
  const double xp = x + 1.0;
  mcomplex r;
  const double big = std::fabs(x) > std::fabs(y) ? std::fabs(x) : std::fabs(y);
  const double num = (x + 2.0) * x + y * y;
  const double root = std::sqrt(xp * xp + y * y);
  if (!(big < 0x1p500) || root < 0x1p-6) {
    mcomplex l;
    (void)logValue(mcomplex{xp, y}, l);  // only its real part; 1 + t = 0 gives -inf
    r.re = l.re;
  } else if (std::fabs(num) < 0x1p-10 * (std::fabs((x + 2.0) * x) + y * y)) {
    r.re = 0.5 * ownLog1p(sumSquaresMinus(x, y, -2.0 * x));
  } else {
    r.re = ownLog1p(num / (root + 1.0));
  }
  r.im = std::atan2(y, xp);
  return r;
}

struct Log {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned, mcomplex &out) noexcept { return logValue(z, out); }
};

struct Log1p {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned, mcomplex &out) noexcept {
    out = log1pValue(z);
    return true;
  }
};

// ---- exponential ------------------------------------------------------------

struct Exp {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    const double m = std::exp(z.re);
    out.re = m * std::cos(z.im);
    out.im = m * std::sin(z.im);
    // exp is never 0, so a magnitude that underflowed fails even at 0.
    const bool magnitudeOk = tinyOk(m, false, flags);
    return magnitudeOk & finiteOk(out.re, flags) & finiteOk(out.im, flags) &
           tinyOk(out.re, out.re == 0.0, flags) & tinyOk(out.im, out.im == 0.0, flags);
  }
};

// ---- square roots -----------------------------------------------------------

// sqrt((h + |x|) / 2) for the hypotenuse h of x + iy: the larger part of
// the square root, formed without cancellation or overflow.
[[gnu::always_inline]] inline double halfSumRoot(double h, double x) noexcept {
  return std::sqrt(h / 2.0 + std::fabs(x) / 2.0);
}

// The principal square root part by part: t = halfSumRoot is the larger
// part and |y| / (2t) the other, so a small part keeps its digits. For
// z != 0 whose hypotenuse is normal.
[[gnu::always_inline]] inline mcomplex sqrtByHalfSum(mcomplex z) noexcept {
  const double x = z.re, y = z.im;
  const double t = halfSumRoot(std::hypot(x, y), x);
  const double other = std::fabs(y) / (2.0 * t);
  return x >= 0.0 ? mcomplex{t, std::copysign(other, y)} : mcomplex{other, std::copysign(t, y)};
}

// Principal square root; a hypotenuse that overflows is rescaled rather than
// failed, so every finite z has a finite root. Parts so small that the
// hypotenuse would be subnormal are scaled up by 2^104 first (exactly; the
// root comes back down by 2^52). Close to the negative real axis the half
// angle is too near pi/2 for its cosine to keep the small real part; there
// the root is taken part by part.
[[gnu::always_inline]] inline mcomplex sqrtOfNormal(mcomplex z) noexcept {
  const double x = z.re, y = z.im;
  mcomplex r;
  if (x == 0.0) {
    const double s = std::sqrt(std::fabs(y) / 2.0);
    r.re = y == 0.0 ? 0.0 : s;
    r.im = y == 0.0 ? 0.0 : (y > 0.0 ? s : -s);
    return r;
  }
  if (y == 0.0 && x > 0.0) return mcomplex{std::sqrt(x), 0.0};
  if (y == 0.0 && x < 0.0) return mcomplex{0.0, std::sqrt(-x)};
  const double h = std::hypot(y, x);
  if (x < 0.0 && std::fabs(y) < 0x1p-8 * -x) return sqrtByHalfSum(z);
  double m;
  if (!notFinite(h)) {
    m = std::sqrt(h);
  } else {
    const double d = std::fabs(y) / 2.0 + std::fabs(x) / 2.0;
    m = std::sqrt(std::hypot(y / d, x / d)) * std::sqrt(d);
  }
  const double a = std::atan2(y, x) / 2.0;
  r.re = m * std::cos(a);
  r.im = m * std::sin(a);
  return r;
}
template <mcomplex (*Root)(mcomplex)>
[[gnu::always_inline]] inline mcomplex sqrtScaled(mcomplex z) noexcept {
  if (std::fabs(z.re) < 0x1p-1020 && std::fabs(z.im) < 0x1p-1020 && (z.re != 0.0 || z.im != 0.0)) {
    const mcomplex s = Root(mcomplex{z.re * 0x1p104, z.im * 0x1p104});
    return mcomplex{s.re * 0x1p-52, s.im * 0x1p-52};
  }
  return Root(z);
}
[[gnu::always_inline]] inline mcomplex sqrtValue(mcomplex z) noexcept {
  return sqrtScaled<sqrtOfNormal>(z);
}
// The part-by-part root everywhere, for the forms that need each part of
// the root to its own precision (z = 0 gives 0).
[[gnu::always_inline]] inline mcomplex sqrtPartwise(mcomplex z) noexcept {
  if (z.re == 0.0 && z.im == 0.0) return mcomplex{0.0, z.im};
  return sqrtScaled<sqrtByHalfSum>(z);
}

// The checked complex square root: finite and tiny checks of both parts.
struct Sqrt {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    out = sqrtValue(z);
    return checkComplex(out, flags);
  }
};

// 1 / sqrt z. Fails on 0 and when |z| overflows (no rescaling here); finite
// check of both parts, no tiny check.
struct InvSqrt {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    const double x = z.re, y = z.im;
    if (x == 0.0) {
      const double g = kSqrtHalf / std::sqrt(std::fabs(y));
      out.re = g;
      out.im = y < 0.0 ? g : -g;
      if (y == 0.0) return false;
    } else if (y == 0.0 && x < 0.0) {
      out.re = 0.0;
      out.im = -1.0 / std::sqrt(-x);
    } else if (y == 0.0 && x > 0.0) {
      out.re = 1.0 / std::sqrt(x);
      out.im = 0.0;
    } else if (x < 0.0 && std::fabs(y) < 0x1p-8 * -x) {
      // Near the negative real axis the half angle is too near pi/2 for its
      // cosine to keep the small real part. There z is scaled by an even
      // power of 2 to |x| in [1, 4); with t = halfSumRoot the parts are
      // |y| / (2 t |z|) and -t / |z| (the sign of y's opposite).
      const int k = std::ilogb(x) & ~1;
      const double xs = std::ldexp(x, -k), ys = std::ldexp(y, -k);
      const double hs = std::hypot(ys, xs);
      const double t = halfSumRoot(hs, xs);
      out.re = std::ldexp(std::fabs(ys) / (2.0 * t * hs), -k / 2);
      out.im = std::ldexp(-std::copysign(t, ys) / hs, -k / 2);
      if (notFinite(std::hypot(y, x))) return false;
    } else {
      const double h = std::hypot(y, x);
      const double a = -std::atan2(y, x) / 2.0;
      const double sh = std::sqrt(h);
      out.re = std::cos(a) / sh;
      out.im = std::sin(a) / sh;
      if (notFinite(h)) return false;
    }
    return finiteOk(out.re, flags) & finiteOk(out.im, flags);
  }
};

// ---- square and reciprocal --------------------------------------------------

// a where mask is all ones, b where it is 0: a select the vectoriser keeps
// as data, not control flow.
[[gnu::always_inline]] inline double pick(std::uint64_t mask, double a, double b) noexcept {
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) |
                               (std::bit_cast<std::uint64_t>(b) & ~mask));
}

// (x - y)(x + y) + 2xy i. A zero part passes the tiny check only where it is
// exact: the real part when |x| = |y|, the imaginary part when x or y is 0.
struct Square {
  using A = mcomplex; using Out = mcomplex;
  static std::uint64_t screen(mcomplex z, unsigned flags) noexcept {
    const double x = z.re, y = z.im;
    const std::uint64_t any = checksReals(flags);
    return any & (exceptional((x - y) * (x + y)) | exceptional(2.0 * x * y));
  }
  static Fail64 apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    const double x = z.re, y = z.im;
    const std::uint64_t ax = absBits(x), ay = absBits(y);
    // When |x| = |y| the real part is an exact zero, also where x + y
    // overflows; 2 scales the smaller part, so 2xy overflows only when the
    // product does (the rounding is the same as that of (2x)y).
    const double dif = x - y, sum = x + y;
    const std::uint64_t same =
        0u - (isZero64(ax ^ ay) & ((ax - 0x7FF0000000000000ull) >> 63));  // finite too
    out.re = pick(same, std::copysign(0.0, dif) * std::copysign(1.0, sum), dif * sum);
    const std::uint64_t xBigger = 0u - ((ay - ax) >> 63);
    out.im = pick(xBigger, x * (2.0 * y), 2.0 * x * y);
    const std::uint64_t reExact = isZero64(absBits(out.re)) & isZero64(ax ^ ay);
    const std::uint64_t imExact = isZero64(absBits(out.im)) & (isZero64(ax) | isZero64(ay));
    return {finiteFail(out.re, flags) | finiteFail(out.im, flags) |
            tinyFail(out.re, reExact, flags) | tinyFail(out.im, imExact, flags)};
  }
};

// 1 / z by Smith's method, so no intermediate overflows needlessly. z = 0
// gives NaN parts, which only the finite check rejects. The two branches
// are merged by selects; each keeps its own roundings, and f is a rounded
// double before use.
struct Recip {
  using A = mcomplex; using Out = mcomplex;
  static Fail64 apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    const double x = z.re, y = z.im;
    // All ones when |x| > |y| (the magnitudes' bit patterns order alike).
    const std::uint64_t xBigger = 0u - ((absBits(y) - absBits(x)) >> 63);
    const double num = pick(xBigger, y, x), den = pick(xBigger, x, y);
    const double r = num / den;
    const double f = den + num * r;
    const double q = 1.0 / f, rq = r / f;
    // |x| > |y|: (1 / f, -(y / x) / f); otherwise ((x / y) / f, -1 / f).
    out.re = pick(xBigger, q, rq);
    out.im = -pick(xBigger, rq, q);
    return {finiteFail(out.re, flags) | finiteFail(out.im, flags) |
            tinyFail(out.re, isZero64(absBits(x)), flags) |
            tinyFail(out.im, isZero64(absBits(y)), flags)};
  }
};

// ---- magnitudes and parts ---------------------------------------------------

struct Abs {
  using A = mcomplex; using Out = mreal;
  static bool apply(mcomplex z, unsigned flags, mreal &out) noexcept {
    out = std::hypot(z.re, z.im);
    return finiteOk(out, flags);
  }
};

struct AbsSquare {
  using A = mcomplex; using Out = mreal;
  static std::uint64_t screen(mcomplex z, unsigned flags) noexcept {
    const std::uint64_t any = checksReals(flags);
    return any & exceptional(z.im * z.im + z.re * z.re);
  }
  static Fail64 apply(mcomplex z, unsigned flags, mreal &out) noexcept {
    const double yy = z.im * z.im;
    const double xx = z.re * z.re;
    out = yy + xx;
    // Only z = 0 has a true result of 0; any other tiny value underflowed.
    const std::uint64_t zero = isZero64(absBits(z.re) | absBits(z.im));
    return {finiteFail(out, flags) | tinyFail(out, zero, flags)};
  }
};

struct Arg {
  using A = mcomplex; using Out = mreal;
  static bool apply(mcomplex z, unsigned, mreal &out) noexcept {
    // On the real axis the answer is exact and ignores the sign of a zero.
    out = z.im == 0.0 ? (z.re < 0.0 ? kPi : 0.0) : std::atan2(z.im, z.re);
    return true;
  }
};

struct Re {
  using A = mcomplex; using Out = mreal;
  static bool apply(mcomplex z, unsigned, mreal &out) noexcept {
    out = z.re;
    return true;
  }
};

struct Im {
  using A = mcomplex; using Out = mreal;
  static bool apply(mcomplex z, unsigned, mreal &out) noexcept {
    out = z.im;
    return true;
  }
};

struct Conj {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned, mcomplex &out) noexcept {
    out.re = z.re;
    out.im = -z.im;
    return true;
  }
};

struct Minus {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned, mcomplex &out) noexcept {
    out.re = -z.re;
    out.im = -z.im;
    return true;
  }
};

struct Copy {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned, mcomplex &out) noexcept {
    out = z;
    return true;
  }
};

// z / |z|, and 0 for z = 0. A part of z that is 0 gives an exact 0.
struct Sign {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned flags, mcomplex &out) noexcept {
    const double h = std::hypot(z.re, z.im);
    const bool zero = h == 0.0;
    out.re = zero ? 0.0 : z.re / h;
    out.im = zero ? 0.0 : z.im / h;
    return tinyOk(out.re, z.re == 0.0, flags) & tinyOk(out.im, z.im == 0.0, flags);
  }
};

// Fractional part toward zero of each part; it keeps the part's sign.
struct FracPart {
  using A = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex z, unsigned, mcomplex &out) noexcept {
    out.re = z.re - std::trunc(z.re);
    out.im = z.im - std::trunc(z.im);
    return true;
  }
};

struct NonZero {
  using A = mcomplex; using Out = mint;
  static bool apply(mcomplex z, unsigned, mint &out) noexcept {
    out = static_cast<mint>((z.re != 0.0) | (z.im != 0.0));
    return true;
  }
};

}  // namespace talvex::mf::cx

namespace talvex::mf::cx {

// True when a verdict of either kind lets the element pass.
template <class V>
[[gnu::always_inline]] inline bool passes(V verdict) noexcept {
  return failOf(verdict) == 0;
}

}  // namespace talvex::mf::cx
