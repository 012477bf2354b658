// The example module diffnorm through a host's record, against an
// independent reference: the differences of the sorted values and the root
// of their sum of squares, in long double (wide enough in range that no
// square of a double difference overflows or underflows).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "examples/diffnorm/diffnorm_module.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kUntouched = -12345.0;

double reference(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  long double sum = 0.0L;
  for (std::size_t k = 1; k < v.size(); ++k) {
    const long double d = static_cast<long double>(v[k]) - v[k - 1];
    sum += d * d;
  }
  return static_cast<double>(std::sqrt(sum));
}

class Diffnorm : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = TalvexLibraryData_new(1);
    ASSERT_NE(lib_, nullptr);
    ASSERT_EQ(Initialize_diffnorm(lib_), 0);
  }
  void TearDown() override {
    Uninitialize_diffnorm(lib_);
    TalvexLibraryData_free(lib_);
  }
  MTensor realVector(const std::vector<double> &values) {
    MTensor t = nullptr;
    const mint n = static_cast<mint>(values.size());
    EXPECT_EQ(lib_->callbacks.tensorNew(TALVEX_TYPE_REAL, 1, &n, &t), 0);
    for (mint i = 1; i <= n; ++i) EXPECT_EQ(lib_->callbacks.tensorSetReal(t, &i, values[i - 1]), 0);
    return t;
  }
  // Runs the function; checks that the argument is unchanged and that the
  // evaluation left no scratch tensors behind.
  mint run(const std::vector<double> &values, double *result) {
    MTensor v = realVector(values);
    const mint rc = diffnorm(lib_, v, result);
    const auto *data = static_cast<const double *>(lib_->callbacks.tensorRealData(v));
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_TRUE(data[i] == values[i] || (std::isnan(data[i]) && std::isnan(values[i])));
    EXPECT_EQ(lib_->scratch->tensorVectors, nullptr);
    lib_->callbacks.tensorFree(v);
    return rc;
  }
  TalvexLibraryData *lib_ = nullptr;
};

TEST_F(Diffnorm, RandomVectorsMatchTheReference) {
  std::mt19937 gen(20261226);
  std::uniform_real_distribution<double> uniform(-1000.0, 1000.0);
  for (int n : {0, 1, 2, 3, 7, 64, 257, 1000}) {
    SCOPED_TRACE(n);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double &x : v) x = uniform(gen);
    double r = kUntouched;
    ASSERT_EQ(run(v, &r), 0);
    const double want = reference(v);
    EXPECT_LE(std::fabs(r - want), 1e-14 * want) << r << " vs " << want;
  }
}

struct Case {
  const char *what;
  std::vector<double> values;
  mint rc;
};

// Squares that overflow or underflow take the scaled path (BLAS's norm, so a
// few units in the last place) and still match; a non-finite difference
// answers 4 and leaves the result untouched.
const Case kCases[] = {
    {"duplicates", {2.0, 2.0, 2.0}, 0},
    {"huge differences", {1e200, -1e200, 0.0}, 0},
    {"huge beside ordinary", {1.0, 3e170, 2.0, -4e170}, 0},
    {"tiny differences", {0.0, 3e-200, 1e-200}, 0},
    {"subnormal differences", {5e-324, 0.0, 2e-323}, 0},
    {"infinite element", {1.0, kInf, 2.0}, TALVEX_ERR_NUMERICAL},
    {"NaN element", {kNaN, 1.0}, TALVEX_ERR_NUMERICAL},
    {"difference beyond the largest double", {1.7e308, -1.7e308}, TALVEX_ERR_NUMERICAL},
    {"norm beyond the largest double", {-1.6e308, 0.0, 1.6e308, 1e308}, TALVEX_ERR_NUMERICAL},
};

TEST_F(Diffnorm, EdgeCases) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    double r = kUntouched;
    ASSERT_EQ(run(c.values, &r), c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(r, kUntouched);
      continue;
    }
    const double want = reference(c.values);
    EXPECT_LE(std::fabs(r - want), 1e-14 * want) << r << " vs " << want;
  }
}

TEST_F(Diffnorm, RefusesOtherTypesAndRanks) {
  MTensor t = nullptr;
  const mint dims[2] = {2, 2};
  double r = kUntouched;
  ASSERT_EQ(lib_->callbacks.tensorNew(TALVEX_TYPE_INTEGER, 1, dims, &t), 0);
  EXPECT_EQ(diffnorm(lib_, t, &r), TALVEX_ERR_TYPE);
  lib_->callbacks.tensorFree(t);
  t = nullptr;
  ASSERT_EQ(lib_->callbacks.tensorNew(TALVEX_TYPE_REAL, 2, dims, &t), 0);
  EXPECT_EQ(diffnorm(lib_, t, &r), TALVEX_ERR_RANK);
  lib_->callbacks.tensorFree(t);
  EXPECT_EQ(r, kUntouched);
}

// One evaluation after another on the same record, with initialisation a
// no-op the second time.
TEST_F(Diffnorm, RepeatedEvaluations) {
  EXPECT_EQ(Initialize_diffnorm(lib_), 0);
  for (int i = 0; i < 3; ++i) {
    double r = kUntouched;
    ASSERT_EQ(run({3.0, 1.0, 2.0}, &r), 0);
    EXPECT_EQ(r, std::sqrt(2.0));
  }
}

}  // namespace
