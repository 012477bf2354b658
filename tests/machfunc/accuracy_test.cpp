// Accuracy of the unary real and complex kernels against high-precision
// references (tests/machfunc/data/accuracy_refs.tsv, written by
// tools/accuracy_refs.py from 200-bit values): every row carries the ulp
// bound of its kernel's region. Regions where a kernel takes a more accurate
// form assert that form's few ulp part by part; elsewhere the bound is
// 2^-40 relative (normwise for complex results, and part-wise for parts not
// tiny against the other).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/machfunc/machfunc.h"

namespace {

constexpr mint kUnit[2] = {1, 1};
constexpr double kTinyPart = 0x1p-30;  // a part below this share of the other is tiny

mint logNoFlag(void *o, const void *a, mint n, const mint *s, unsigned) noexcept {
  return machfunc_c_log(o, a, n, s);
}
mint log1pNoFlag(void *o, const void *a, mint n, const mint *s, unsigned) noexcept {
  return machfunc_c_log1p(o, a, n, s);
}
mint argNoFlag(void *o, const void *a, mint n, const mint *s, unsigned) noexcept {
  return machfunc_c_arg(o, a, n, s);
}

const std::map<std::string, MachUnaryFn> &kernels() {
  static const std::map<std::string, MachUnaryFn> k = {
      {"d/exp", machfunc_d_exp}, {"d/log", machfunc_d_log}, {"d/logtwo", machfunc_d_logtwo},
      {"d/logten", machfunc_d_logten}, {"d/sin", machfunc_d_sin}, {"d/cos", machfunc_d_cos},
      {"d/tan", machfunc_d_tan}, {"d/asin", machfunc_d_asin}, {"d/acos", machfunc_d_acos},
      {"d/atan", machfunc_d_atan}, {"d/sinh", machfunc_d_sinh}, {"d/cosh", machfunc_d_cosh},
      {"d/tanh", machfunc_d_tanh}, {"d/asinh", machfunc_d_asinh}, {"d/acosh", machfunc_d_acosh},
      {"d/atanh", machfunc_d_atanh}, {"d/sqrt", machfunc_d_sqrt},
      {"d/invsqrt", machfunc_d_invsqrt}, {"d/square", machfunc_d_square},
      {"d/recip", machfunc_d_recip}, {"d/sinc", machfunc_d_sinc},
      {"d/haversine", machfunc_d_haversine}, {"d/inversehaversine", machfunc_d_inversehaversine},
      {"d/gudermannian", machfunc_d_gudermannian},
      {"d/inversegudermannian", machfunc_d_inversegudermannian}, {"d/erf", machfunc_d_erf},
      {"d/erfc", machfunc_d_erfc}, {"d/fibonacci", machfunc_d_fibonacci},
      {"d/lucasl", machfunc_d_lucasl}, {"c/exp", machfunc_c_exp}, {"c/log", logNoFlag},
      {"c/log1p", log1pNoFlag}, {"c/sqrt", machfunc_c_sqrt}, {"c/invsqrt", machfunc_c_invsqrt},
      {"c/square", machfunc_c_square}, {"c/recip", machfunc_c_recip},
      {"cr/abs", machfunc_c_abs}, {"cr/abssquare", machfunc_c_abssquare},
      {"cr/arg", argNoFlag}, {"c/logtwo", machfunc_c_logtwo}, {"c/logten", machfunc_c_logten},
      {"c/sin", machfunc_c_sin}, {"c/cos", machfunc_c_cos}, {"c/tan", machfunc_c_tan},
      {"c/sinh", machfunc_c_sinh}, {"c/cosh", machfunc_c_cosh}, {"c/tanh", machfunc_c_tanh},
      {"c/asin", machfunc_c_asin}, {"c/acos", machfunc_c_acos}, {"c/atan", machfunc_c_atan},
      {"c/asinh", machfunc_c_asinh}, {"c/acosh", machfunc_c_acosh},
      {"c/atanh", machfunc_c_atanh}, {"c/sinc", machfunc_c_sinc},
      {"c/fibonacci", machfunc_c_fibonacci}, {"c/lucasl", machfunc_c_lucasl},
  };
  return k;
}

struct Row {
  std::string kind, kernel, region;
  double bound, x, y, refRe, refIm;
};

std::vector<Row> readRows() {
  std::vector<Row> rows;
  std::ifstream in(TALVEX_MACHFUNC_DATA_DIR "/accuracy_refs.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    Row r;
    std::string b, x, y, re, im;
    f >> r.kind >> r.kernel >> r.region >> b >> x >> y >> re >> im;
    r.bound = std::strtod(b.c_str(), nullptr);
    r.x = std::strtod(x.c_str(), nullptr);
    r.y = std::strtod(y.c_str(), nullptr);
    r.refRe = std::strtod(re.c_str(), nullptr);
    r.refIm = std::strtod(im.c_str(), nullptr);
    rows.push_back(r);
  }
  return rows;
}

double ulpOf(double v) {
  const double a = std::fabs(v);
  if (a < TALVEX_TINY) return 0x1p-1074;
  int e = 0;
  std::frexp(a, &e);
  return std::ldexp(1.0, e - 53);
}

double partError(double got, double ref) {
  if (!std::isfinite(got)) return HUGE_VAL;
  return std::fabs(got - ref) / ulpOf(ref);
}

// The error of one row in ulps: normwise and part by part (all parts in the
// regions with tight bounds, parts not tiny against the other elsewhere).
double rowError(const Row &r, const double *got, bool failed) {
  if (failed) return HUGE_VAL;
  if (r.kind != "c") return partError(got[0], r.refRe);
  if (!std::isfinite(got[0]) || !std::isfinite(got[1])) return HUGE_VAL;
  const double big = std::fmax(std::fabs(r.refRe), std::fabs(r.refIm));
  double e = std::hypot(got[0] - r.refRe, got[1] - r.refIm) / ulpOf(big);
  const bool everyPart = r.bound < 4096;
  if (everyPart || std::fabs(r.refRe) >= kTinyPart * std::fabs(r.refIm))
    e = std::fmax(e, partError(got[0], r.refRe));
  if (everyPart || std::fabs(r.refIm) >= kTinyPart * std::fabs(r.refRe))
    e = std::fmax(e, partError(got[1], r.refIm));
  return e;
}

TEST(Accuracy, EveryKernelWithinTheBoundOfItsRegion) {
  const std::vector<Row> rows = readRows();
  ASSERT_GT(rows.size(), 2000u) << "reference file missing or short";
  struct Worst {
    double err = 0, bound = 0, x = 0, y = 0;
    int count = 0;
  };
  std::map<std::string, Worst> worst;
  for (const Row &r : rows) {
    const auto it = kernels().find(r.kind + "/" + r.kernel);
    ASSERT_NE(it, kernels().end()) << r.kind << " " << r.kernel;
    double in[2] = {r.x, r.y};
    double out[2] = {0, 0};
    const bool failed = it->second(out, in, 1, kUnit, 0u) != 0;
    const double e = rowError(r, out, failed);
    Worst &w = worst[r.kind + "/" + r.kernel + "/" + r.region];
    ++w.count;
    w.bound = r.bound;
    if (!(e <= w.err)) w = Worst{e, r.bound, r.x, r.y, w.count};
  }
  // Every kernel of the table has rows.
  for (const auto &[name, fn] : kernels()) {
    bool seen = false;
    for (const auto &[key, w] : worst) seen |= key.rfind(name + "/", 0) == 0;
    EXPECT_TRUE(seen) << name;
  }
  for (const auto &[key, w] : worst) {
    char arg[96];
    std::snprintf(arg, sizeof arg, "(%.17g, %.17g)", w.x, w.y);
    EXPECT_LE(w.err, w.bound) << key << ": worst at " << arg << " of " << w.count << " rows";
  }
}

}  // namespace

namespace {

// Finite true values come out finite, also where an intermediate of the
// plain formula overflows; a NaN operand still gives NaN.
TEST(Accuracy, FiniteTrueValuesAreNeverAnsweredNonFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *name;
    MachUnaryFn fn;
    double x, y;
    bool nanOut;
  };
  const Case cases[] = {
      {"square of a NaN", machfunc_c_square, nan, nan, true},
      {"tan, huge real part", machfunc_c_tan, 1.7e308, 3.0, false},
      {"tan, huge real part, huge imaginary part", machfunc_c_tan, 1.7e308, 1e300, false},
      {"tanh, huge imaginary part", machfunc_c_tanh, -2.0, -1.7e308, false},
      {"tan at the pole", machfunc_c_tan, 1.5707963267948966, 0.0, false},
      {"sqrt, subnormal parts", machfunc_c_sqrt, 4.9e-324, -4.9e-324, false},
  };
  for (const Case &c : cases) {
    double in[2] = {c.x, c.y}, out[2] = {0, 0};
    ASSERT_EQ(c.fn(out, in, 1, kUnit, 0u), 0) << c.name;
    if (c.nanOut) {
      EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1])) << c.name;
    } else {
      EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << c.name;
    }
  }
  double in[2] = {1e300, 1e300}, out[2] = {1, 1};
  ASSERT_EQ(machfunc_c_log1p(out, in, 1, kUnit), 0);
  EXPECT_TRUE(std::isfinite(out[0]));
  // x^2 truly overflows, 2xy does not.
  double big[2] = {1.5861e308, -2.55e-14};
  ASSERT_EQ(machfunc_c_square(out, big, 1, kUnit, 0u), 0);
  EXPECT_NEAR(out[1], -8.08911e294, 1e289);
  // Equal huge parts: x + y overflows, but the real part is an exact 0 (the
  // imaginary part truly overflows).
  double sq[2] = {1.6e308, 1.6e308};
  ASSERT_EQ(machfunc_c_square(out, sq, 1, kUnit, 0u), 0);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_FALSE(std::signbit(out[0]));  // (x - y)(x + y) = (+0)(+)
}

}  // namespace
