// The runtime's own log1p, asinh, acosh, atanh and the error-function
// evaluation. Every polynomial is written and evaluated exactly in the nested
// order of its definition (Horner's rule, highest power first): changing the
// association of a single product changes the last bits, and these functions
// exist to give the same bits everywhere. The library is used only for
// ln, sqrt and exp of arguments where they are accurate.
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "runtime/machfunc/element_checks.hpp"
#include "runtime/machfunc/own_math.hpp"

namespace talvex::mf {
namespace {

inline constexpr double kLn2 = 0.6931471805599453;
// a * 2^-106 < 1 keeps a*a far from overflow; above it ln(2a) is exact enough.
inline constexpr double kTwoPowMinus106 = 0x1p-106;
inline constexpr double kSqrtPi = 1.772453850905516;

template <std::size_t N>
[[gnu::always_inline]] inline double horner(const double (&c)[N], double t) noexcept {
  double r = c[0];
  for (std::size_t i = 1; i < N; ++i) r = r * t + c[i];
  return r;
}

// Error-function coefficients, highest power first.
constexpr double kP0[] = {0.00014017286813308244, 0.003941213816429466, -0.006332238884195012,
                          0.03601399420216201,    0.0072566265675496405, 0.22702074278880982,
                          -0.3162752996345873,    1.1053055606729478};
constexpr double kQ0[] = {0.0006128269126069322, -0.0003247068735884401, 0.011825257053888295,
                          -0.006252459844311852, 0.10449898125086403,    -0.04515619994019381,
                          0.48875784252280713,   -0.12223730636530408,   1};
constexpr double kP1[] = {3.5277299409159644e-06, 8.404208620887335e-05, 0.0009237079677954207,
                          0.006107453181624272,   0.02657117748523711,   0.07804951957142468,
                          0.15193591393865016,    0.1809922493750984,    0.10365505125785508};
constexpr double kQ1[] = {6.252736477923816e-06, 0.00015208716741501384, 0.0017148349276801134,
                          0.011716731434093512,  0.05328759997219023,    0.16684063762172727,
                          0.3587914883756293,    0.5100380116976446,     0.43415719903325284,
                          0.1683558175558701};
constexpr double kP2[] = {1.3781202065653813e-07, 4.253042066722306e-06, 5.9439327909880785e-05,
                          0.0004906720179330437,  0.00261467659078068,   0.009207863065113208,
                          0.020937289408461603,   0.028144837001121793,  0.01717486993964178};
constexpr double kQ2[] = {2.442654466378017e-07, 8.026851687051092e-06, 0.00012055223982216493,
                          0.0010839253365056971, 0.006419285379715361,  0.025929856499471948,
                          0.07134872264334016,   0.1288133530110718,    0.13832142723897187,
                          0.06724808417962748};
constexpr double kP3[] = {362880,      4700064.55078125, 9560963.671875, 7113428.4375, 2513269.6875,
                          472597.125,  49481.25,         2865,           85,           1};
constexpr double kQ3[] = {1278767.724609375, 7672606.34765625, 12276170.15625, 8184113.4375,
                          2728037.8125,      496006.875,       50872.5,        2907,
                          85.5,              1};
static_assert(std::size(kP0) == 8 && std::size(kQ0) == 9 && std::size(kP1) == 9 &&
              std::size(kQ1) == 10 && std::size(kP2) == 9 && std::size(kQ2) == 10 &&
              std::size(kP3) == 10 && std::size(kQ3) == 10);

// The checks on the exponential factor: finite; tiny with no exemption.
[[gnu::always_inline]] inline bool expFactorOk(double e, unsigned flags) noexcept {
  return checkReal(e, false, flags);
}

}  // namespace

double ownLog1p(double a) noexcept {
  if (std::fabs(a) < 0.1) {
    const double num =
        a * (a * (a * (a * (a * (a * (a * 2.9985907613180347e-05 + 0.025242940038685765) +
                                 0.26400121971727775) +
                            0.8687301253925567) +
                       1.1250554186912793) +
                  0.5));
    const double den =
        a * (a * (a * (a * (a * 0.02650420836115619 + 0.3534960851471378) + 1.5909327452885622) +
                  3.18197858681793) +
             2.916777504049225) +
        1;
    return a - num / den;
  }
  return std::log(a + 1);
}

double ownAsinh(double a) noexcept {
  if (a < 0) return -ownAsinh(-a);
  if (a <= 0.1) {
    const double num =
        a * (a * (a * (a * (a * (a * (0.01456955796119389 - a * 0.004599210497255559) +
                                 0.1562800853706608) +
                            0.1505153922042344) +
                       0.9681873563650024) +
                  0.19278795838115909) +
             1);
    const double den =
        a * (a * (a * (a * (a * 0.030551580812837518 + 0.2704224225432471) + 0.1826467186010876) +
                  1.134854023031669) +
             0.19278795838115909) +
        1;
    return num / den;
  }
  if (a * kTwoPowMinus106 < 1) return std::log(a + std::sqrt(a * a + 1));
  return std::log(a) + kLn2;  // NaN also ends here and stays NaN
}

double ownAcosh(double a) noexcept {
  if (a < 1) {
    errno = EDOM;
    return 0;
  }
  if (a < 1.06) {
    const double b = a - 1;
    const double num =
        b * (b * (b * (b * 0.0023988527559007677 + 0.16848179563529983) + 1.2088004072517342) + 2);
    const double den =
        b * (b * (b * 0.009266768379697083 + 0.16830759842203968) + 0.7710668702925334) + 1;
    return std::sqrt(num / den);
  }
  if (a * kTwoPowMinus106 < 1) return std::log(a + std::sqrt(a * a - 1));
  return std::log(a) + kLn2;
}

double ownAtanh(double a) noexcept {
  if (a < 0) return -ownAtanh(-a);
  if (a >= 1) {
    errno = EDOM;
    return 0;
  }
  if (a <= 0.1) {
    const double num =
        a * (a * (a * (a * (a * (0.06718016636538182 - a * 0.12459120200765661) +
                            1.4621613475530322) -
                       0.7757327750362484) -
                  1.8995232637676538) +
             1);
    const double den =
        a * (a * (a * (a * (0.23686886931346218 - a * 0.44313181283435293) + 2.095335768806916) -
                  1.1090661083695688) -
             1.8995232637676538) +
        1;
    return num / den;
  }
  return 0.5 * std::log((1 + a) / (1 - a));
}

ErfParts erfEvaluate(double x, unsigned flags) noexcept {
  const double a = std::fabs(x);
  if (a <= 0.5) {
    const double d = a - 0.25;
    const double v = a * horner(kP0, d) / horner(kQ0, d);
    return {x < 0 ? -v : v, 0, true};
  }
  const int region = x > 0 ? 1 : -1;
  if (a <= 2) {
    const double e = std::exp(-(a * a));
    const double t = a - 0.5;
    return {e * horner(kP1, t) / horner(kQ1, t), region, expFactorOk(e, flags)};
  }
  if (a <= 5) {
    const double e = std::exp(-(a * a));
    const double t = a - 2;
    return {e * horner(kP2, t) / horner(kQ2, t), region, expFactorOk(e, flags)};
  }
  const double a2 = a * a;
  const double e = std::exp(a2);
  const double u = 1 / a2;
  const double g = horner(kP3, u) / horner(kQ3, u) / (a * kSqrtPi);
  if (!notFinite(e)) return {g / e, region, expFactorOk(e, flags)};
  if (a >= 28) return {0.0, region, expFactorOk(e, flags)};  // below half the least subnormal
  // exp(a^2) overflows while erfc(a) is still a subnormal: exp(-a^2) is
  // taken as exp(-s^2) exp(-(a - s)(a + s)) with s = a cut to 26 bits (s^2
  // and s^2 / 2 exact), and exp(-s^2) as two halves, so that only the final
  // product rounds into the subnormal range.
  const double s = std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) & 0xFFFFFFFFF8000000ull);
  const double half = std::exp(-(s * s) / 2);
  return {((g * std::exp(-((a - s) * (a + s)))) * half) * half, region, expFactorOk(e, flags)};
}

}  // namespace talvex::mf
