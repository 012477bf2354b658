// Edge cases of the real and complex binary kernels, one table row each:
// the finite and tiny checks with each pair's exemption, the domain
// failures that hold whatever the flag word, and the documented values.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <cstring>
#include <limits>
#include <vector>

#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace {

namespace mf = talvex::mf;

// Runs each row of kEdges as a one-element kernel call and compares the return code, the value and
// the bytes around it with the row. Operands go from Value through store into byte buffers, the
// kernel writes a third buffer, and load turns the result back into a Value for matches. One Value
// type thus serves integer, real and complex operands. The RealIntPow tests at the end use vectors
// instead, because they concern an exponent passed with stride 0 and the position at which a
// vector stops.
constexpr mint kUnit[3] = {1, 1, 1};
// The tiny check rejects a nonzero result below the smallest normal double, about 2.2e-308, and
// the finite check rejects infinities and NaN. Which parts are checked and which zeros are exempt
// differs between kernels, and that is what many of the rows pin down.
constexpr unsigned kTiny = MF_CHECK_UNDERFLOW;
constexpr unsigned kFin = MF_CHECK_OVERFLOW;
constexpr unsigned kBoth = kTiny | kFin;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Rows with tolerance 0 compare with this value exactly, for example the angle of (-1, 0), so it
// has to be the double nearest to pi.
constexpr double kPi = 3.141592653589793;
constexpr int I = 2, D = 3, C = 4;  // element type codes

// The zero defaults let a row write {2} for a real or integer operand and {} for a result that is
// not looked at. The two doubles must stay adjacent and in this order, because store and load copy
// the struct as a complex element.
struct Value {
  double re = 0, im = 0;
};

// Rows are filled by position, so a reordered or inserted member shifts the meaning of the whole
// table.
struct Edge {
  const char *name;
  MachBinaryFn fn;
  // These must agree with the signature of fn, which takes untyped pointers: a wrong code makes
  // store lay out the operand, or load read the result, in another format without a compile error.
  int ta, tb, tr;  // operand and result types
  Value x, y;
  // The same operands often appear under several words to show what a check changes. 1e308 + 1e308
  // returns infinity under 0 and fails under kFin, while a real divided by integer 0 fails even
  // under 0.
  unsigned flags;
  // With a single element the 1-based failure position can only be 1, so this is 0 for success and
  // 1 for failure.
  mint rc;
  Value want;     // unused when rc is 1
  // Multiplied by the magnitude of the whole expected value, not of each part.
  double relTol;  // 0: exact (NaN matches NaN)
};

// GoogleTest prints this when a row fails. Seventeen digits are enough to tell any two doubles
// apart, which matters for operands such as 0.5 - 0x1p-52, which would otherwise print as 0.5.
void PrintTo(const Edge &e, std::ostream *os) {
  *os << std::setprecision(17) << e.name << "((" << e.x.re << "," << e.x.im << "), (" << e.y.re << "," << e.y.im
      << ")) flags " << e.flags;
}

std::size_t sizeOf(int t) { return t == I ? 4 : t == D ? 8 : 16; }

// Only the bytes of the element's own type are written: 4, 8 or 16. The imaginary part is dropped
// for integer and real operands, and the cast to mint needs a value within its range.
void store(unsigned char *p, int t, Value v) {
  if (t == I) {
    const mint i = static_cast<mint>(v.re);
    std::memcpy(p, &i, 4);
  } else if (t == D) {
    std::memcpy(p, &v.re, 8);
  } else {
    std::memcpy(p, &v, 16);
  }
}

Value load(const unsigned char *p, int t) {
  // The imaginary part stays 0 for integer and real results. Since want.im also defaults to 0 in
  // their rows, the test can compare both parts without looking at the type.
  Value v = {0, 0};
  if (t == I) {
    mint i;
    std::memcpy(&i, p, 4);
    v.re = i;
  } else if (t == D) {
    std::memcpy(&v.re, p, 8);
  } else {
    std::memcpy(&v, p, 16);
  }
  return v;
}

// Exact when tol is 0; otherwise within tol of the magnitude of the whole
// expected value, so a part that should be 0 may carry rounding noise.
bool matches(double got, double want, double tol, double scale) {
  // Has to come first, because NaN compares unequal to everything, itself included, and would fail
  // both tests below.
  if (std::isnan(want)) return std::isnan(got);
  // An expected infinity needs equality even when a tolerance is given, since infinity minus
  // infinity is NaN and would fail the comparison below. Equality treats 0.0 and -0.0 as the same,
  // so a row that wants 0 accepts either.
  if (tol == 0 || std::isinf(want)) return got == want;
  // Example: (-1) to the power 0.5 should be (0, 1), so the scale is 1 and with tolerance 1e-15
  // the real part may be off by 1e-15. Scaled by its own expected value of 0, it would be allowed
  // no error at all. A NaN result fails here, as the comparison is then false.
  return std::fabs(got - want) <= tol * scale;
}

// Some rows traced: 3e-308 - 2e-308 = 1e-308 is nonzero and below the smallest normal, so kTiny
// rejects it, while 1.5 - 1.5 is an exact zero and passes. Real mod floors: -5.5 / 2 = -2.75 goes
// to -3, leaving -5.5 + 6 = 0.5. Complex mod rounds each part, ties to even: (5 + 3i) / 2 = 2.5 +
// 1.5i goes to 2 + 2i, leaving 1 - i. Complex relerr of (4, 5) and (0, 2) is |(4, 3)| / 2 = 2.5.
const Edge kEdges[] = {
    // plus and subtract
    {"dd_plus", machfunc_dd_plus, D, D, D, {1e308}, {1e308}, kFin, 1, {}, 0},
    {"dd_plus", machfunc_dd_plus, D, D, D, {1e308}, {1e308}, 0, 0, {kInf}, 0},
    {"dd_plus", machfunc_dd_plus, D, D, D, {3e-308}, {-2e-308}, kTiny, 1, {}, 0},
    {"dd_plus", machfunc_dd_plus, D, D, D, {1.5}, {-1.5}, kTiny, 0, {0}, 0},
    {"id_plus", machfunc_id_plus, I, D, D, {2}, {0.5}, kBoth, 0, {2.5}, 0},
    {"di_plus", mf::di_plus, D, I, D, {1e308}, {2147483647}, kFin, 0, {1e308}, 0},
    {"dc_plus", machfunc_dc_plus, D, C, C, {1}, {2, 1e-310}, kTiny, 0, {3, 1e-310}, 0},
    {"dc_plus", machfunc_dc_plus, D, C, C, {1e308}, {1e308, 1}, kFin, 1, {}, 0},
    {"cd_plus", mf::cd_plus, C, D, C, {1, kInf}, {2}, kFin, 0, {3, kInf}, 0},  // copy unchecked
    {"ic_plus", machfunc_ic_plus, I, C, C, {3}, {0.5, 2}, kBoth, 0, {3.5, 2}, 0},
    {"ci_plus", mf::ci_plus, C, I, C, {-3, 2}, {3}, kTiny, 0, {0, 2}, 0},
    {"dd_subtract", machfunc_dd_subtract, D, D, D, {3e-308}, {2e-308}, kTiny, 1, {}, 0},
    {"di_subtract", machfunc_di_subtract, D, I, D, {1.5}, {2}, kBoth, 0, {-0.5}, 0},
    {"dc_subtract", machfunc_dc_subtract, D, C, C, {5}, {2, 3}, kBoth, 0, {3, -3}, 0},
    {"ic_subtract", mf::ic_subtract, I, C, C, {5}, {2, -3}, kBoth, 0, {3, 3}, 0},
    {"cd_subtract", machfunc_cd_subtract, C, D, C, {5, 1}, {2}, kBoth, 0, {3, 1}, 0},
    {"ci_subtract", mf::ci_subtract, C, I, C, {-1e308, 1}, {2147483647}, kFin, 0, {-1e308, 1}, 0},
    // times
    {"dd_times", machfunc_dd_times, D, D, D, {1e-200}, {1e-200}, kTiny, 1, {}, 0},
    {"dd_times", machfunc_dd_times, D, D, D, {1e-200}, {1e-200}, 0, 0, {0}, 0},
    {"dd_times", machfunc_dd_times, D, D, D, {0}, {1e-200}, kTiny, 0, {0}, 0},
    {"dd_times", machfunc_dd_times, D, D, D, {1e-200}, {0}, kTiny, 0, {0}, 0},
    {"dd_times", machfunc_dd_times, D, D, D, {1e-160}, {1e-160}, kTiny, 1, {}, 0},
    {"dd_times", machfunc_dd_times, D, D, D, {1e200}, {1e200}, kFin, 1, {}, 0},
    {"id_times", machfunc_id_times, I, D, D, {1}, {1e-310}, kTiny, 0, {1e-310}, 0},
    {"di_times", mf::di_times, D, I, D, {1e308}, {10}, kFin, 1, {}, 0},
    {"ic_times", machfunc_ic_times, I, C, C, {3}, {1, -2}, kBoth, 0, {3, -6}, 0},
    {"ci_times", mf::ci_times, C, I, C, {1e308, 1}, {10}, kFin, 1, {}, 0},
    {"dc_times", machfunc_dc_times, D, C, C, {1e-200}, {1e-200, 0}, kTiny, 1, {}, 0},
    {"dc_times", machfunc_dc_times, D, C, C, {1e-200}, {0, 1}, kTiny, 0, {0, 1e-200}, 0},
    {"cd_times", machfunc_cd_times, C, D, C, {1, 1e-200}, {1e-200}, kTiny, 1, {}, 0},
    {"cd_times", machfunc_cd_times, C, D, C, {1, 1e-200}, {0}, kTiny, 0, {0, 0}, 0},
    {"cd_times", machfunc_cd_times, C, D, C, {2, -3}, {1.5}, kBoth, 0, {3, -4.5}, 0},
    // div
    {"dd_div", machfunc_dd_div, D, D, D, {1}, {0}, 0, 0, {kInf}, 0},
    {"dd_div", machfunc_dd_div, D, D, D, {1}, {0}, kFin, 1, {}, 0},
    {"dd_div", machfunc_dd_div, D, D, D, {1e-300}, {1e10}, kTiny, 1, {}, 0},
    {"dd_div", machfunc_dd_div, D, D, D, {0}, {1e10}, kTiny, 0, {0}, 0},
    {"di_div", machfunc_di_div, D, I, D, {1.5}, {0}, 0, 1, {}, 0},
    {"di_div", machfunc_di_div, D, I, D, {1.5}, {0}, kBoth, 1, {}, 0},
    {"di_div", machfunc_di_div, D, I, D, {3}, {-2}, kBoth, 0, {-1.5}, 0},
    {"di_div", machfunc_di_div, D, I, D, {1e-308}, {1000}, kTiny, 1, {}, 0},
    {"ci_div", machfunc_ci_div, C, I, C, {1, 1}, {0}, kFin, 0, {kInf, kInf}, 0},
    {"ci_div", machfunc_ci_div, C, I, C, {1e-308, 0}, {1000}, kTiny, 1, {}, 0},
    {"ci_div", machfunc_ci_div, C, I, C, {0, 4}, {2}, kTiny, 0, {0, 2}, 0},
    {"id_div", machfunc_id_div, I, D, D, {0}, {2.5}, kTiny, 0, {0}, 0},
    {"id_div", machfunc_id_div, I, D, D, {1}, {0}, kFin, 1, {}, 0},
    {"cd_div", machfunc_cd_div, C, D, C, {1, 0}, {0}, kFin, 1, {}, 0},
    {"cd_div", machfunc_cd_div, C, D, C, {0, 1e-300}, {1e10}, kTiny, 1, {}, 0},
    {"cd_div", machfunc_cd_div, C, D, C, {0, 3}, {2}, kTiny, 0, {0, 1.5}, 0},
    {"ic_div", machfunc_ic_div, I, C, C, {1}, {0, 2}, kBoth, 0, {0, -0.5}, 0},
    {"dc_div", machfunc_dc_div, D, C, C, {2}, {1, 1}, kBoth, 0, {1, -1}, 0},
    {"dc_div", machfunc_dc_div, D, C, C, {1}, {0, 0}, kFin, 1, {}, 0},
    // mod: the real one floors, the complex one is a Gaussian remainder
    {"dd_mod", machfunc_dd_mod, D, D, D, {5.5}, {2}, kBoth, 0, {1.5}, 0},
    {"dd_mod", machfunc_dd_mod, D, D, D, {-5.5}, {2}, kBoth, 0, {0.5}, 0},
    {"dd_mod", machfunc_dd_mod, D, D, D, {5.5}, {-2}, kBoth, 0, {-0.5}, 0},
    {"dd_mod", machfunc_dd_mod, D, D, D, {-4}, {2}, kBoth, 0, {0}, 0},
    {"dd_mod", machfunc_dd_mod, D, D, D, {1e300}, {3}, kBoth, 0, {0}, 0},
    {"dd_mod", machfunc_dd_mod, D, D, D, {1.5}, {0}, 0, 1, {}, 0},
    {"dd_mod", machfunc_dd_mod, D, D, D, {kInf}, {3}, 0, 0, {kNaN}, 0},  // not 0
    {"dd_mod", machfunc_dd_mod, D, D, D, {kInf}, {3}, kFin, 1, {}, 0},
    {"dd_mod", machfunc_dd_mod, D, D, D, {1e300}, {kInf}, 0, 0, {1e300}, 0},
    {"id_mod", mf::id_mod, I, D, D, {-7}, {2.5}, kBoth, 0, {0.5}, 0},
    {"di_mod", mf::di_mod, D, I, D, {-5.5}, {2}, 0, 0, {0.5}, 0},
    {"di_mod", mf::di_mod, D, I, D, {5.5}, {-2}, 0, 0, {-0.5}, 0},
    {"di_mod", mf::di_mod, D, I, D, {1e300}, {3}, 0, 0, {0}, 0},
    {"di_mod", mf::di_mod, D, I, D, {5.5}, {0}, 0, 1, {}, 0},
    {"cc_mod", mf::cc_mod, C, C, C, {5, 3}, {2, 0}, kBoth, 0, {1, -1}, 0},
    {"cc_mod", mf::cc_mod, C, C, C, {-5.5, 0}, {2, 0}, kBoth, 0, {0.5, 0}, 0},
    {"cc_mod", mf::cc_mod, C, C, C, {5, 3}, {0, 0}, 0, 1, {}, 0},
    {"cc_mod", mf::cc_mod, C, C, C, {1e300, 1e300}, {1, 1}, 0, 1, {}, 0},  // round out of range
    {"ci_mod", mf::ci_mod, C, I, C, {5, 3}, {2}, kBoth, 0, {1, -1}, 0},
    {"dc_mod", mf::dc_mod, D, C, C, {5}, {2, 1}, kBoth, 0, {0, 0}, 0},  // 5/(2+i) = 2-i exactly
    {"dc_mod", mf::dc_mod, D, C, C, {5}, {3, 1}, kBoth, 0, {-1, -2}, 0},  // (1.5, -0.5) rounds to (2, 0)
    {"cd_mod", mf::cd_mod, C, D, C, {-5.5, 0}, {2}, kBoth, 0, {0.5, 0}, 0},
    {"ic_mod", mf::ic_mod, I, C, C, {7}, {0, 0}, 0, 1, {}, 0},
    // quotient: mint results
    {"dd_quotient", machfunc_dd_quotient, D, D, I, {-7.5}, {2}, kBoth, 0, {-4}, 0},
    {"dd_quotient", machfunc_dd_quotient, D, D, I, {1}, {0}, 0, 1, {}, 0},
    {"dd_quotient", machfunc_dd_quotient, D, D, I, {1}, {0}, kFin, 1, {}, 0},
    {"dd_quotient", machfunc_dd_quotient, D, D, I, {0}, {0}, 0, 1, {}, 0},
    {"dd_quotient", machfunc_dd_quotient, D, D, I, {2147483646.5}, {1}, 0, 0, {2147483646}, 0},
    {"dd_quotient", machfunc_dd_quotient, D, D, I, {2147483647}, {1}, 0, 1, {}, 0},
    {"dd_quotient", machfunc_dd_quotient, D, D, I, {-2147483647}, {1}, 0, 0, {-2147483647}, 0},
    {"dd_quotient", machfunc_dd_quotient, D, D, I, {-2147483647.5}, {1}, 0, 1, {}, 0},
    {"id_quotient", mf::id_quotient, I, D, I, {7}, {-2}, 0, 0, {-4}, 0},
    {"di_quotient", mf::di_quotient, D, I, I, {7.5}, {2}, 0, 0, {3}, 0},
    {"di_quotient", mf::di_quotient, D, I, I, {7.5}, {0}, 0, 1, {}, 0},
    // pow
    {"dd_pow", machfunc_dd_pow, D, D, D, {2}, {0.5}, kBoth, 0, {1.4142135623730951}, 0},
    {"dd_pow", machfunc_dd_pow, D, D, D, {0}, {0}, 0, 1, {}, 0},
    {"dd_pow", machfunc_dd_pow, D, D, D, {-1}, {2}, 0, 1, {}, 0},
    {"dd_pow", machfunc_dd_pow, D, D, D, {-2}, {2}, kBoth, 0, {4}, 0},
    {"dd_pow", machfunc_dd_pow, D, D, D, {-8}, {1.0 / 3}, 0, 0, {kNaN}, 0},
    {"dd_pow", machfunc_dd_pow, D, D, D, {-8}, {1.0 / 3}, kFin, 1, {}, 0},
    {"dd_pow", machfunc_dd_pow, D, D, D, {1e-200}, {2}, kTiny, 1, {}, 0},
    {"dd_pow", machfunc_dd_pow, D, D, D, {1e-200}, {2}, 0, 0, {0}, 0},
    {"dd_pow", machfunc_dd_pow, D, D, D, {0}, {2}, kTiny, 0, {0}, 0},  // base 0: exact zero
    // A negative base underflows exactly as its magnitude does.
    {"dd_pow", machfunc_dd_pow, D, D, D, {-1e-200}, {2}, kTiny, 1, {}, 0},
    {"dd_pow", machfunc_dd_pow, D, D, D, {-1e-160}, {2}, kTiny, 1, {}, 0},  // subnormal
    {"dd_pow", machfunc_dd_pow, D, D, D, {-1e-200}, {2}, kFin, 0, {0}, 0},
    {"dd_pow", machfunc_dd_pow, D, D, D, {-1e-100}, {3}, kBoth, 0, {-1e-300}, 1e-15},
    {"dd_pow", machfunc_dd_pow, D, D, D, {-0.0}, {3}, kTiny, 0, {-0.0}, 0},
    {"id_pow", mf::id_pow, I, D, D, {-2}, {-1100}, kTiny, 1, {}, 0},
    {"id_pow", mf::id_pow, I, D, D, {4}, {0.5}, kBoth, 0, {2}, 0},
    {"id_pow", mf::id_pow, I, D, D, {0}, {0}, 0, 1, {}, 0},
    {"di_pow", machfunc_di_pow, D, I, D, {2}, {-2}, kBoth, 0, {0.25}, 0},
    {"di_pow", machfunc_di_pow, D, I, D, {0}, {0}, 0, 1, {}, 0},
    {"di_pow", machfunc_di_pow, D, I, D, {0}, {-3}, 0, 1, {}, 0},
    {"di_pow", machfunc_di_pow, D, I, D, {0}, {3}, kBoth, 0, {0}, 0},
    {"di_pow", machfunc_di_pow, D, I, D, {kNaN}, {0}, kBoth, 0, {1}, 0},
    {"di_pow", machfunc_di_pow, D, I, D, {-3}, {5}, kBoth, 0, {-243}, 0},
    {"di_pow", machfunc_di_pow, D, I, D, {1e-200}, {2}, kTiny, 1, {}, 0},
    {"di_pow", machfunc_di_pow, D, I, D, {10}, {400}, kFin, 1, {}, 0},
    {"di_pow", machfunc_di_pow, D, I, D, {1}, {-2147483647 - 1}, kBoth, 0, {1}, 0},
    {"di_pow", machfunc_di_pow, D, I, D, {-1}, {-2147483647}, kBoth, 0, {-1}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {0, 2}, {3}, kBoth, 0, {0, -8}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {0, 2}, {-1}, kBoth, 0, {0, -0.5}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {0, 2}, {2}, kBoth, 0, {-4, 0}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {0, 2}, {-3}, kBoth, 0, {0, 0.125}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {0, 2}, {4}, kBoth, 0, {16, 0}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {-2, 0}, {3}, kBoth, 0, {-8, 0}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {1, 1}, {2}, kBoth, 0, {0, 2}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {1, 1}, {-2}, kBoth, 0, {0, -0.5}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {1, 2}, {3}, kBoth, 0, {-11, -2}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {0, 0}, {0}, 0, 1, {}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {0, 0}, {2}, kBoth, 0, {0, 0}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {3, 4}, {0}, kBoth, 0, {1, 0}, 0},
    // (1e-200 (1 + i))^2 = 2e-400 i: both parts vanish, one by underflow
    {"ci_pow", machfunc_ci_pow, C, I, C, {1e-200, 1e-200}, {2}, kTiny, 1, {}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {1e-200, 1e-200}, {2}, 0, 0, {0, 0}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {1e200, 1e200}, {2}, kFin, 1, {}, 0},
    // (2 + 2i)^2000 overflows to NaN parts, so its reciprocal, far below the
    // threshold, must not pass the tiny check as NaN.
    {"ci_pow", machfunc_ci_pow, C, I, C, {2, 2}, {-2000}, kTiny, 1, {}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {2, 2}, {-2000}, kFin, 1, {}, 0},
    {"ci_pow", machfunc_ci_pow, C, I, C, {2, 2}, {-500}, kBoth, 0, {-0x1p-750, 0}, 1e-13},
    {"cc_pow", mf::cc_pow, C, C, C, {0, 0}, {2, 0}, kBoth, 0, {0, 0}, 0},
    {"cc_pow", mf::cc_pow, C, C, C, {0, 0}, {0, 1}, 0, 1, {}, 0},
    {"cc_pow", mf::cc_pow, C, C, C, {0, 1}, {2, 0}, 0, 0, {-1, 0}, 1e-15},
    {"dc_pow", machfunc_dc_pow, D, C, C, {0}, {1, 5}, kBoth, 0, {0, 0}, 0},
    {"dc_pow", machfunc_dc_pow, D, C, C, {0}, {0, 5}, 0, 1, {}, 0},
    {"dc_pow", machfunc_dc_pow, D, C, C, {-1}, {0.5, 0}, 0, 0, {0, 1}, 1e-15},
    {"ic_pow", mf::ic_pow, I, C, C, {2}, {3, 0}, kBoth, 0, {8, 0}, 1e-15},
    {"cd_pow", machfunc_cd_pow, C, D, C, {0, 0}, {0.5}, kBoth, 0, {0, 0}, 0},
    {"cd_pow", machfunc_cd_pow, C, D, C, {0, 0}, {0}, 0, 1, {}, 0},
    {"cd_pow", machfunc_cd_pow, C, D, C, {-4, 0}, {0.5}, 0, 0, {0, 2}, 1e-15},
    // logbase: base first
    {"dd_logbase", mf::dd_logbase, D, D, D, {2}, {8}, kBoth, 0, {3}, 1e-15},
    {"dd_logbase", mf::dd_logbase, D, D, D, {1}, {8}, kFin, 1, {}, 0},
    {"dd_logbase", mf::dd_logbase, D, D, D, {1}, {8}, 0, 0, {kInf}, 0},
    {"dd_logbase", mf::dd_logbase, D, D, D, {-2}, {8}, 0, 1, {}, 0},
    {"dd_logbase", mf::dd_logbase, D, D, D, {2}, {0}, 0, 1, {}, 0},
    {"dd_logbase", mf::dd_logbase, D, D, D, {2}, {1}, kTiny, 0, {0}, 0},
    {"id_logbase", mf::id_logbase, I, D, D, {10}, {1000}, kBoth, 0, {3}, 1e-15},
    {"di_logbase", mf::di_logbase, D, I, D, {0.5}, {-4}, 0, 1, {}, 0},
    {"cc_logbase", mf::cc_logbase, C, C, C, {2, 0}, {8, 0}, kBoth, 0, {3, 0}, 1e-15},
    {"dc_logbase", mf::dc_logbase, D, C, C, {-2}, {8, 0}, kBoth, 0, {0.1392609706362244, -0.6311808726237906}, 1e-15},
    {"cd_logbase", mf::cd_logbase, C, D, C, {0, 0}, {8}, 0, 1, {}, 0},
    {"ic_logbase", mf::ic_logbase, I, C, C, {1}, {8, 0}, kFin, 1, {}, 0},
    {"ci_logbase", mf::ci_logbase, C, I, C, {0, 2}, {0}, 0, 1, {}, 0},
    // atantwo: abscissa first, ordinate second
    {"dd_atantwo", mf::dd_atantwo, D, D, D, {1}, {1}, kBoth, 0, {kPi / 4}, 0},
    {"dd_atantwo", mf::dd_atantwo, D, D, D, {-1}, {0}, kBoth, 0, {kPi}, 0},
    {"dd_atantwo", mf::dd_atantwo, D, D, D, {0}, {0}, 0, 1, {}, 0},
    {"dd_atantwo", mf::dd_atantwo, D, D, D, {1}, {0}, 0, 0, {0}, 0},
    {"dd_atantwo", mf::dd_atantwo, D, D, D, {1}, {0}, kTiny, 1, {}, 0},
    {"dd_atantwo", mf::dd_atantwo, D, D, D, {0}, {-2}, kBoth, 0, {-kPi / 2}, 0},
    {"dd_atantwo", mf::dd_atantwo, D, D, D, {-1}, {-0.0}, kBoth, 0, {kPi}, 0},  // in (-pi, pi]
    {"id_atantwo", mf::id_atantwo, I, D, D, {0}, {2}, 0, 1, {}, 0},
    {"di_atantwo", mf::di_atantwo, D, I, D, {2}, {0}, 0, 1, {}, 0},
    {"di_atantwo", mf::di_atantwo, D, I, D, {-1}, {-1}, kBoth, 0, {-3 * kPi / 4}, 0},
    {"cc_atantwo", mf::cc_atantwo, C, C, C, {1, 0}, {1, 0}, kBoth, 0, {kPi / 4, 0}, 1e-15},
    {"cc_atantwo", mf::cc_atantwo, C, C, C, {-1, 0}, {1, 0}, kBoth, 0, {3 * kPi / 4, 0}, 1e-15},
    {"cc_atantwo", mf::cc_atantwo, C, C, C, {0, 0}, {1, 0}, 0, 1, {}, 0},
    // A zero ordinate: the angle of the abscissa, as for two reals.
    {"cc_atantwo", mf::cc_atantwo, C, C, C, {1, 0}, {0, 0}, 0, 0, {0, 0}, 0},
    {"cc_atantwo", mf::cc_atantwo, C, C, C, {1, 0}, {0, 0}, kTiny, 1, {}, 0},
    {"cc_atantwo", mf::cc_atantwo, C, C, C, {-2, 1}, {0, 0}, kTiny, 0, {kPi, 0}, 0},
    {"cd_atantwo", mf::cd_atantwo, C, D, C, {3, 0}, {0}, 0, 0, {0, 0}, 0},
    {"dc_atantwo", mf::dc_atantwo, D, C, C, {2}, {-2, 0}, kBoth, 0, {-kPi / 4, 0}, 1e-15},
    {"ic_atantwo", mf::ic_atantwo, I, C, C, {0}, {1, 0}, 0, 1, {}, 0},
    {"ci_atantwo", mf::ci_atantwo, C, I, C, {1, 0}, {0}, 0, 1, {}, 0},
    {"ci_atantwo", mf::ci_atantwo, C, I, C, {1, 0}, {-1}, kBoth, 0, {-kPi / 4, 0}, 1e-15},
    // chop: the second operand is the tolerance
    {"dd_chop", mf::dd_chop, D, D, D, {1e-12}, {1e-10}, kBoth, 0, {0}, 0},
    {"dd_chop", mf::dd_chop, D, D, D, {-0.5}, {0.1}, kBoth, 0, {-0.5}, 0},
    {"dd_chop", mf::dd_chop, D, D, D, {0.1}, {0.1}, kBoth, 0, {0.1}, 0},
    {"dd_chop", mf::dd_chop, D, D, D, {0.1}, {-1}, 0, 1, {}, 0},
    {"dd_chop", mf::dd_chop, D, D, D, {1e-320}, {0}, kBoth, 0, {1e-320}, 0},  // no flag checks
    {"cd_chop", mf::cd_chop, C, D, C, {1e-12, 3}, {1e-10}, kBoth, 0, {0, 3}, 0},
    {"cd_chop", mf::cd_chop, C, D, C, {2, -1e-11}, {1e-10}, kBoth, 0, {2, 0}, 0},
    {"cd_chop", mf::cd_chop, C, D, C, {2, 1}, {-1}, 0, 1, {}, 0},
    // abserr, relerr: mreal results
    {"dd_abserr", machfunc_dd_abserr, D, D, D, {1}, {3.5}, kBoth, 0, {2.5}, 0},
    {"dd_abserr", machfunc_dd_abserr, D, D, D, {1e308}, {-1e308}, kFin, 1, {}, 0},
    {"dd_abserr", machfunc_dd_abserr, D, D, D, {3e-308}, {2e-308}, kTiny, 1, {}, 0},
    {"id_abserr", mf::id_abserr, I, D, D, {1}, {1}, kBoth, 0, {0}, 0},
    {"di_abserr", mf::di_abserr, D, I, D, {-1.5}, {2}, kBoth, 0, {3.5}, 0},
    {"cc_abserr", machfunc_cc_abserr, C, C, C - 1, {4, 1}, {1, 5}, kBoth, 0, {5}, 0},
    {"cc_abserr", machfunc_cc_abserr, C, C, D, {1e308, 1e308}, {-1e308, -1e308}, kFin, 1, {}, 0},
    {"cc_abserr", machfunc_cc_abserr, C, C, D, {1.5e308, 1.5e308}, {0, 0}, kFin, 1, {}, 0},  // hypot
    {"cc_abserr", machfunc_cc_abserr, C, C, D, {1e308, 1e308}, {0, 0}, kFin, 0, {1.4142135623730951e308}, 1e-15},
    {"dc_abserr", mf::dc_abserr, D, C, D, {4}, {1, 4}, kBoth, 0, {5}, 0},
    {"cd_abserr", mf::cd_abserr, C, D, D, {1, kInf}, {1}, kFin, 1, {}, 0},
    {"ic_abserr", mf::ic_abserr, I, C, D, {4}, {1, -4}, kBoth, 0, {5}, 0},
    {"ci_abserr", mf::ci_abserr, C, I, D, {1, 3}, {5}, kBoth, 0, {5}, 0},
    {"dd_relerr", machfunc_dd_relerr, D, D, D, {1.1}, {1}, kBoth, 0, {0.1}, 1e-14},
    {"dd_relerr", machfunc_dd_relerr, D, D, D, {1}, {0}, 0, 1, {}, 0},
    {"dd_relerr", machfunc_dd_relerr, D, D, D, {-3}, {-2}, kBoth, 0, {0.5}, 0},
    {"dd_relerr", machfunc_dd_relerr, D, D, D, {2}, {2}, kBoth, 0, {0}, 0},
    {"dd_relerr", machfunc_dd_relerr, D, D, D, {1e300}, {1e-300}, kFin, 1, {}, 0},
    {"di_relerr", mf::di_relerr, D, I, D, {3}, {0}, 0, 1, {}, 0},
    {"di_relerr", mf::di_relerr, D, I, D, {kInf}, {2}, kTiny, 0, {kInf}, 0},  // no finite check
    {"id_relerr", mf::id_relerr, I, D, D, {3}, {2}, kBoth, 0, {0.5}, 0},
    {"cc_relerr", machfunc_cc_relerr, C, C, D, {4, 5}, {0, 2}, kBoth, 0, {2.5}, 0},
    {"cc_relerr", machfunc_cc_relerr, C, C, D, {4, 5}, {0, 0}, 0, 0, {kInf}, 0},
    {"cc_relerr", machfunc_cc_relerr, C, C, D, {4, 5}, {0, 0}, kFin, 1, {}, 0},
    {"cd_relerr", mf::cd_relerr, C, D, D, {5, 4}, {2}, kBoth, 0, {2.5}, 0},
    {"cd_relerr", mf::cd_relerr, C, D, D, {5, 4}, {0}, 0, 1, {}, 0},
    {"ci_relerr", mf::ci_relerr, C, I, D, {5, 4}, {-2}, kBoth, 0, {4.031128874149275}, 1e-15},
    {"ci_relerr", mf::ci_relerr, C, I, D, {5, 4}, {0}, 0, 1, {}, 0},
    {"dc_relerr", mf::dc_relerr, D, C, D, {5}, {1, 1}, kBoth, 0, {2.9154759474226504}, 1e-15},
    {"ic_relerr", mf::ic_relerr, I, C, D, {2}, {2, 0}, kBoth, 0, {0}, 0},
    // maxabs
    {"dd_maxabs", machfunc_dd_maxabs, D, D, D, {-3}, {2}, kBoth, 0, {3}, 0},
    {"dd_maxabs", machfunc_dd_maxabs, D, D, D, {1}, {-kInf}, kBoth, 0, {kInf}, 0},
    {"cc_maxabs", machfunc_cc_maxabs, C, C, D, {3, 4}, {0, -6}, kBoth, 0, {6}, 0},
    {"cc_maxabs", machfunc_cc_maxabs, C, C, D, {3, kInf}, {0, -6}, kFin, 1, {}, 0},
    // absatleast: mint 0/1; magnitudes within 7 bits of t count as t
    {"dd_absatleast", mf::dd_absatleast, D, D, I, {0.5}, {0.5}, 0, 0, {1}, 0},
    {"dd_absatleast", mf::dd_absatleast, D, D, I, {0.4}, {0.5}, 0, 0, {0}, 0},
    {"dd_absatleast", mf::dd_absatleast, D, D, I, {-0.6}, {0.5}, 0, 0, {1}, 0},
    {"dd_absatleast", mf::dd_absatleast, D, D, I, {0.5 - 0x1p-52}, {0.5}, 0, 0, {1}, 0},
    {"dd_absatleast", mf::dd_absatleast, D, D, I, {0.5 - 0x1p-40}, {0.5}, 0, 0, {0}, 0},
    {"dd_absatleast", mf::dd_absatleast, D, D, I, {0.4}, {0}, 0, 1, {}, 0},
    {"dd_absatleast", mf::dd_absatleast, D, D, I, {0.4}, {-1}, 0, 1, {}, 0},
    {"dd_absatleast", mf::dd_absatleast, D, D, I, {0.4}, {kNaN}, 0, 1, {}, 0},
    {"cd_absatleast", mf::cd_absatleast, C, D, I, {3, 4}, {5}, 0, 0, {1}, 0},
    {"cd_absatleast", mf::cd_absatleast, C, D, I, {3, 4}, {5.5}, 0, 0, {0}, 0},
    {"cd_absatleast", mf::cd_absatleast, C, D, I, {3, 4}, {0}, 0, 1, {}, 0},
    {"cd_absatleast", mf::cd_absatleast, C, D, I, {kInf, 4}, {5}, kFin, 1, {}, 0},
};

// Holds no state: each test gets its row from GetParam and keeps its buffers on the stack.
class BinaryEdge : public ::testing::TestWithParam<Edge> {};

TEST_P(BinaryEdge, Element) {
  const Edge &e = GetParam();
  // Sixteen bytes hold the largest element, a complex one; smaller types use the front and leave
  // the rest unused.
  unsigned char x[16], y[16], out[16];
  store(x, e.ta, e.x);
  store(y, e.tb, e.y);
  // Must precede the call. The fill serves two checks: that a failed element is not written, and
  // that a successful one does not spill past its own size.
  std::memset(out, 0xA5, sizeof out);
  ASSERT_EQ(e.fn(out, x, y, 1, kUnit, e.flags), e.rc);
  // A failing row has no expected value, so the test ends after checking that all sixteen bytes
  // still hold the fill. Reading the result here would only decode that pattern.
  if (e.rc != 0) {
    for (unsigned char c : out) ASSERT_EQ(c, 0xA5) << "a failed element was written";
    return;
  }
  const Value got = load(out, e.tr);
  // For (3, 4) this is 5. It becomes NaN or infinite when the expected value does, which is
  // harmless because matches returns before using it in those cases.
  const double scale = std::hypot(e.want.re, e.want.im);
  EXPECT_TRUE(matches(got.re, e.want.re, e.relTol, scale)) << got.re << " want " << e.want.re;
  EXPECT_TRUE(matches(got.im, e.want.im, e.relTol, scale)) << got.im << " want " << e.want.im;
  // Covers bytes 4 to 15 for an integer result and 8 to 15 for a real one. A complex result fills
  // the buffer, so the loop has nothing to check.
  for (std::size_t i = sizeOf(e.tr); i < sizeof out; ++i) ASSERT_EQ(out[i], 0xA5);
}

// No name generator is given because many rows share a name, such as dd_plus, and GoogleTest
// requires unique ones. Tests are therefore numbered by position in the table, and the printed row
// identifies them.
INSTANTIATE_TEST_SUITE_P(Table, BinaryEdge, ::testing::ValuesIn(kEdges));

// A constant exponent of -1 is a plain reciprocal: the same bits as the
// reciprocal kernel for nonzero bases, in every stride shape.
TEST(RealIntPow, ConstantMinusOneMatchesReciprocal) {
  // The operands give both checks something to reject at different places: 1 / 1e-310 overflows to
  // infinity, and 1 / 7e307, about 1.4e-308, falls below the smallest normal. Zero is left out
  // because the two kernels need not agree there; the next test covers it.
  std::vector<double> x = {3.0, -0.5, 1e-310, 7e307, -kInf, 1.0 / 3, 2.0, -1e300};
  const mint n = static_cast<mint>(x.size());
  const mint e = -1;
  for (const unsigned flags : {0u, kFin, kTiny, kBoth}) {
    // Both outputs start from the same value, so after an early stop the elements that were not
    // written compare equal too, and one comparison can span the whole vector.
    std::vector<double> got(n, -9), want(n, -9);
    // Stride 0 for the exponent is required, not just convenient: e is a single variable, and any
    // other stride would read past it.
    const mint s[3] = {1, 1, 0};
    const mint rcGot = machfunc_di_pow(got.data(), x.data(), &e, n, s, flags);
    const mint rcWant = machfunc_d_recip(want.data(), x.data(), n, s, flags);
    ASSERT_EQ(rcGot, rcWant) << flags;
    // Compares bits rather than values, so it also sees the sign of a zero: the reciprocal of
    // -infinity is -0.0, which == would accept as 0.0.
    ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof(double) * n), 0) << flags;
  }
}

// A zero base with the constant exponent -1 still fails, as 0 to any
// exponent below 1 does, even where the reciprocal would give infinity.
TEST(RealIntPow, ConstantMinusOneZeroBaseFails) {
  // The zero sits third, between valid bases, so the test sees both sides of the stop: 1/2 and 1/4
  // are written, position 3 is returned, and the last two outputs keep -9 although 8 alone would
  // be a valid base. The flag word is 0, so the failure cannot come from the finite check.
  const double x[4] = {2.0, 4.0, 0.0, 8.0};
  const mint e = -1;
  const mint s[3] = {1, 1, 0};
  double out[4] = {-9, -9, -9, -9};
  ASSERT_EQ(machfunc_di_pow(out, x, &e, 4, s, 0), 3);
  EXPECT_EQ(out[0], 0.5);
  EXPECT_EQ(out[1], 0.25);
  EXPECT_EQ(out[2], -9);
  EXPECT_EQ(out[3], -9);
  ASSERT_EQ(machfunc_di_pow(out, x, &e, 1, s, 0), 0);  // one element, no shortcut needed
}

// A constant exponent takes the same values as the per-element exponent.
TEST(RealIntPow, ConstantExponentMatchesPerElement) {
  std::vector<double> x;
  // Gives 41 bases from -7.4 to 7.4, negative ones to exercise the sign for odd and even
  // exponents, and an exact 0.0 as the twenty-first.
  for (int i = -20; i <= 20; ++i) x.push_back(i * 0.37);
  const mint n = static_cast<mint>(x.size());
  // For exponents of 0 and below the zero base fails, so both calls should stop at position 21;
  // the positive ones run through all 41 elements. The last value is the smallest 32-bit integer,
  // whose negation does not fit in the type; it is written as a subtraction because 2147483648 is
  // not an int literal.
  for (const mint e : {-7, -2, 0, 1, 2, 3, 10, 31, 1000, -2147483647 - 1}) {
    // Parentheses make this n copies of e; braces would make a vector of the two numbers n and e.
    std::vector<mint> ev(n, e);
    std::vector<double> a(n, -9), b(n, -9);
    // The arrays differ only in the exponent stride: s0 rereads the single e, while s1 steps
    // through ev, which holds the same value n times.
    const mint s0[3] = {1, 1, 0}, s1[3] = {1, 1, 1};
    // Flag word 0 lets results such as 7.4 to the power 1000, which is infinite, through, so the
    // comparison reaches past them.
    const mint ra = machfunc_di_pow(a.data(), x.data(), &e, n, s0, 0);
    const mint rb = machfunc_di_pow(b.data(), x.data(), ev.data(), n, s1, 0);
    // The positions are compared first: a different stop would also make the outputs differ, and
    // this message names the cause.
    ASSERT_EQ(ra, rb) << e;
    ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * n), 0) << e;
  }
}

}  // namespace
