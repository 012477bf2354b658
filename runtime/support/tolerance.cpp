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

#include "runtime/support/support.h"

namespace talvex::support {
namespace {

struct FactorCache {
  mreal tolerance;
  mreal factor;
};
thread_local FactorCache tCache = {53.0, 1.0};

// Far enough out that ldexp already answers 0 or infinity, and small enough
// to convert to a mint without overflow.
constexpr mreal kExponentClamp = 4000.0;

// 2^(j/32) for j = 0..32 as an unevaluated sum hi + lo (|lo| < ulp(hi)/2).
struct DoubleDouble {
  double hi, lo;
};
constexpr DoubleDouble kTwoToJ32[33] = {
    {0x1p+0, 0x0p+0},  // 2^(0/32)
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},  // 2^(1/32)
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},  // 2^(2/32)
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},  // 2^(3/32)
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},  // 2^(4/32)
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},  // 2^(5/32)
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},  // 2^(6/32)
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},  // 2^(7/32)
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},  // 2^(8/32)
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},  // 2^(9/32)
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},  // 2^(10/32)
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80dp-59},  // 2^(11/32)
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},  // 2^(12/32)
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},  // 2^(13/32)
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},  // 2^(14/32)
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},  // 2^(15/32)
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},  // 2^(16/32)
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},  // 2^(17/32)
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},  // 2^(18/32)
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},  // 2^(19/32)
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},  // 2^(20/32)
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},  // 2^(21/32)
    {0x1.9c49182a3f09p+0, 0x1.c7c46b071f2bep-56},  // 2^(22/32)
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},  // 2^(23/32)
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},  // 2^(24/32)
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},  // 2^(25/32)
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},  // 2^(26/32)
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},  // 2^(27/32)
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},  // 2^(28/32)
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},  // 2^(29/32)
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},  // 2^(30/32)
    {0x1.f50765b6e454p+0, 0x1.9d3e12dd8a18bp-54},  // 2^(31/32)
    {0x1p+1, 0x0p+0},  // 2^(32/32)
};
constexpr double kLn2Hi = 0x1.62e42fefa39efp-1;
constexpr double kLn2Lo = 0x1.abc9e3b39803fp-56;

// 2^f for 0 < f < 1, rounded to nearest but in about one case in 10^5. The
// system pow differs in the last bit between platforms (and misses the
// nearest double more often), which would make the factor, and so the
// comparisons at the edge of a fractional tolerance, depend on the build.
// Only correctly rounded operations are used: + - * and fma. With
// f = j/32 + r, |r| <= 1/64: 2^f = 2^(j/32) * e^x, x = r ln 2, the table
// entry and 1 + x carried as double-doubles, the small rest of e^x - 1 - x
// by its Taylor polynomial (terms to x^8; the next is below 2^-76).
double twoToFraction(double f) noexcept {
  const int j = static_cast<int>(f * 32.0 + 0.5);
  const double r = f - j * 0.03125;  // exact: f and j/32 are close
  const double xh = r * kLn2Hi;
  const double xl = std::fma(r, kLn2Hi, -xh) + r * kLn2Lo;
  double q = 1.0 / 40320;
  q = q * xh + 1.0 / 5040;
  q = q * xh + 1.0 / 720;
  q = q * xh + 1.0 / 120;
  q = q * xh + 1.0 / 24;
  q = q * xh + 1.0 / 6;
  q = q * xh + 0.5;
  q = q * xh * xh + xh * xl;
  const double sh = 1.0 + xh;
  const double sl = (1.0 - sh) + xh + (xl + q);  // (1 - sh) + xh is exact
  const DoubleDouble &p = kTwoToJ32[j];
  const double hi = p.hi * sh;
  return hi + (std::fma(p.hi, sh, -hi) + (p.hi * sl + p.lo * sh));
}

}  // namespace
}  // namespace talvex::support

using namespace talvex::support;

extern "C" mreal ToleranceShiftFactor(mreal t) noexcept {
  if (std::isnan(t)) return t;
  mreal f = std::floor(t);
  const mreal b = (t == f) ? 1.0 : twoToFraction(t - f);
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
