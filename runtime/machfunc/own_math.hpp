// The runtime's own real log1p, inverse hyperbolic and error functions.
//
// They are rational approximations near 0 and logarithmic formulas
// elsewhere, evaluated with fixed coefficients and Horner's rule, so every
// platform computes the same bits (the standard library's versions differ
// between systems). Outside their domains acosh and atanh set errno to EDOM
// and answer 0; the kernels test the domain first and never get there.
#pragma once

#include "runtime/support/support.h"

namespace talvex::mf {

[[nodiscard]] double ownLog1p(double a) noexcept;
[[nodiscard]] double ownAsinh(double a) noexcept;
[[nodiscard]] double ownAcosh(double a) noexcept;   // domain a >= 1
[[nodiscard]] double ownAtanh(double a) noexcept;   // domain |a| < 1

// The shared error-function evaluation for x with magnitude a. Region 0
// (a <= 0.5): v is erf(x). Regions +1 / -1 (a > 0.5, by the sign of x): v is
// erfc(a). In those regions the exponential factor is checked under `flags`
// (finite; tiny without exemption); ok is false when it fails.
struct ErfParts {
  double v;
  int region;
  bool ok;
};
[[nodiscard]] ErfParts erfEvaluate(double x, unsigned flags) noexcept;

}  // namespace talvex::mf
