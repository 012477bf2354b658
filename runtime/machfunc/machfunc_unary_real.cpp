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

}  // namespace
}  // namespace talvex::mf

using namespace talvex::mf;

// ---- exported kernels ---- (ORDER: as declared in machfunc.h)
MF_EXPORT_UNARY(machfunc_d_round, RealRound)
MF_EXPORT_UNARY(machfunc_d_floor, RealFloor)
MF_EXPORT_UNARY(machfunc_d_ceiling, RealCeiling)
MF_EXPORT_UNARY(machfunc_d_intpart, RealIntPart)
