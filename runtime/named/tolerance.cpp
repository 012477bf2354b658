// Tolerance comparison of reals: a tolerance counts the trailing mantissa
// bits in which two reals of one sign may differ and still compare equal.
//
// The factor cache saves recomputing 2^(t - 53) when one tolerance is used
// over and over. It is kept per thread, so a comparison never pairs one
// tolerance with the factor of another and no lock is needed. Answers never
// depend on the cache: the quick "clearly different" test runs only for
// tolerances up to 52, where it agrees with the full test (the factor is at
// most 1/2 there); above 52 the full test always decides.
#include <cmath>

#include "runtime/named/named.h"
#include "runtime/named/named_internal.hpp"

namespace talvex::named {
namespace {

struct FactorCache {
  mreal tolerance;
  mreal factor;
};
thread_local FactorCache tCache = {53.0, 1.0};

// Far enough out that ldexp already answers 0 or infinity, and small enough
// to convert to a mint without overflow.
constexpr mreal kExponentClamp = 4000.0;

}  // namespace
}  // namespace talvex::named

using namespace talvex::named;

extern "C" mreal ToleranceShiftFactor(mreal t) noexcept {
  if (std::isnan(t)) return t;
  mreal f = std::floor(t);
  const mreal b = (t == f) ? 1.0 : std::pow(2.0, t - f);
  // An infinite or huge tolerance must not reach the mint conversion.
  if (f > kExponentClamp) f = kExponentClamp;
  if (f < -kExponentClamp) f = -kExponentClamp;
  return std::ldexp(b, static_cast<mint>(f) - 53);
}

extern "C" mint CompareMRealMReal(mreal t, mreal x, mreal y) noexcept {
  if (x == y) return 0;  // includes 0 against -0
  if (x == 0.0) return y < 0.0 ? 1 : -1;
  if (y == 0.0 || (x < 0.0) != (y < 0.0)) return x < 0.0 ? -1 : 1;
  const mint r = x > y ? 1 : -1;
  if (t <= 0.0) return r;
  if (t >= 53.0) return 0;
  const mreal g = x > y ? x - y : y - x;
  const mreal d = std::fmax(std::fabs(x), std::fabs(y));
  if (g == d) return r;
  FactorCache &cache = tCache;
  mreal factor;
  if (t == cache.tolerance) {
    factor = cache.factor;
  } else {
    if (t <= 52.0 && (d < 1.0 ? d <= 2.0 * g : g >= d * 0.5)) return r;
    factor = ToleranceShiftFactor(t);
    cache = {t, factor};
  }
  // Multiply for large magnitudes and divide for small ones, so neither the
  // scaled magnitude nor the scaled gap underflows.
  if (d >= 1.0) return d * factor > g ? 0 : r;
  return d > g / factor ? 0 : r;
}

namespace talvex::named {

// Waits for the tensor core's element access.
mint compareTensor(TalvexLibraryData *, mint argc, void **, void *) noexcept {
  if (argc < 2) return TALVEX_NAMED_ERR_ARGUMENTS;
  return TALVEX_ERR_UNAVAILABLE;
}

}  // namespace talvex::named
