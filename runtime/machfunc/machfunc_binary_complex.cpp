// Binary kernels with at least one complex operand.
//
// A real or integer operand acts as a complex number with imaginary part 0,
// but no kernel computes with that zero where a result part is a plain copy
// of the complex operand's part. Each element's operands are read in full
// before its output is written, so the output may alias either operand
// (the composite kernels rely on this when they call the plain ones on a
// local value that is operand and result at once).
#include <cmath>

#include "runtime/machfunc/kernel_loops.hpp"
#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace talvex::mf {
namespace {

[[gnu::always_inline]] inline bool tinyOn(unsigned flags) noexcept {
  return (flags & MF_CHECK_UNDERFLOW) != 0;
}

[[gnu::always_inline]] inline bool finiteBad(double v, unsigned flags) noexcept {
  return (flags & MF_CHECK_OVERFLOW) && notFinite(v);
}

// Below the smallest normal double, zero included.
[[gnu::always_inline]] inline bool belowTiny(double v) noexcept {
  return std::fabs(v) < TALVEX_TINY;
}

// A product that came out zero although neither factor is zero.
[[gnu::always_inline]] inline bool flushedProduct(double p, double x, double y) noexcept {
  return (p == 0.0) & (x != 0.0) & (y != 0.0);
}

// ---- plus and subtract ------------------------------------------------------

struct CcPlus {
  using A = mcomplex; using B = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex x, mcomplex y, unsigned flags, mcomplex &out) noexcept {
    out.re = x.re + y.re;
    out.im = x.im + y.im;
    return checkComplex(out, flags);
  }
};

struct CcSubtract {
  using A = mcomplex; using B = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex x, mcomplex y, unsigned flags, mcomplex &out) noexcept {
    out.re = x.re - y.re;
    out.im = x.im - y.im;
    return checkComplex(out, flags);
  }
};

// ---- times ------------------------------------------------------------------

// (a + bi)(c + di). A part below the threshold fails when it is nonzero, or
// when it is zero although one of its products flushed to zero from two
// nonzero factors; zeros from cancellation or zero factors pass.
struct CcTimes {
  using A = mcomplex; using B = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex x, mcomplex y, unsigned flags, mcomplex &out) noexcept {
    const double ac = x.re * y.re, bd = x.im * y.im;
    const double ad = x.re * y.im, bc = x.im * y.re;
    const double re = ac - bd, im = ad + bc;
    out.re = re;
    out.im = im;
    const bool badFinite = finiteBad(re, flags) | finiteBad(im, flags);
    const bool reTiny = belowTiny(re) &
                        ((re != 0.0) | flushedProduct(ac, x.re, y.re) | flushedProduct(bd, x.im, y.im));
    const bool imTiny = belowTiny(im) &
                        ((im != 0.0) | flushedProduct(ad, x.re, y.im) | flushedProduct(bc, x.im, y.re));
    return !(badFinite | (tinyOn(flags) & (reTiny | imTiny)));
  }
};

// ---- div --------------------------------------------------------------------

// Smith's method: scale by the larger part of the divisor so that neither
// |c|^2 nor |d|^2 is formed. Ties take the second branch. Both branches are
// computed and selected so that the blocked loop stays branch-free; each
// numerator is rounded once before its division. A zero divisor gives NaN
// parts (0/0 for r).
struct SmithQuotient {
  double re, im, reNum, imNum;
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
  return {reNum / den, imNum / den, reNum, imNum};
}

// The division checks: finite check of both parts; tiny check per part,
// exempt when that part's numerator is 0.
[[gnu::always_inline]] inline bool checkQuotient(const SmithQuotient &q, unsigned flags) noexcept {
  const bool badFinite = finiteBad(q.re, flags) | finiteBad(q.im, flags);
  const bool badTiny = (belowTiny(q.re) & (q.reNum != 0.0)) | (belowTiny(q.im) & (q.imNum != 0.0));
  return !(badFinite | (tinyOn(flags) & badTiny));
}

struct CcDiv {
  using A = mcomplex; using B = mcomplex; using Out = mcomplex;
  static bool apply(mcomplex x, mcomplex y, unsigned flags, mcomplex &out) noexcept {
    const SmithQuotient q = smithDivide(x.re, x.im, y.re, y.im);
    out.re = q.re;
    out.im = q.im;
    return checkQuotient(q, flags);
  }
};

}  // namespace
}  // namespace talvex::mf

using namespace talvex::mf;

// ORDER: the exported complex kernels, as declared in machfunc.h.
MF_EXPORT_BINARY(machfunc_cc_plus, CcPlus)
MF_EXPORT_BINARY(machfunc_cc_subtract, CcSubtract)
MF_EXPORT_BINARY(machfunc_cc_times, CcTimes)
MF_EXPORT_BINARY(machfunc_cc_div, CcDiv)
