// "RandomNormal" and "RandomBeta" through the registry: the Box-Muller
// values against a recomputation from the same uniforms, the closed-form
// beta against its inverse, moments of every beta method with fixed seeds
// and generous bounds, bad shapes, and allocation failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <numbers>
#include <vector>

#include "runtime/support/alloc_testing.hpp"
#include "tests/support/generators.hpp"

namespace {

using namespace talvex::testing;

// Expected values rest on a stream that can be rewound: draw the uniforms first, reseed() to
// return to the start, then make the named call. This works because the fixture leaves the stream
// where reseed() puts it.
class Distributions : public NamedRandom {};

constexpr double kTwoPi = 2.0 * std::numbers::pi;

TEST_F(Distributions, NormalScalarFromTwoUniforms) {
  const auto u = drawReals(2);
  reseed();
  mreal mu = 1.5, sigma = 0.25, x = 0;
  ASSERT_EQ(call("RandomNormal", {&mu, &sigma}, &x), 0);
  // Box-Muller: u[0] gives the radius and u[1] the angle, so swapping the two uniforms changes the
  // value. The comparison allows a few units in the last place, since the factors may be
  // multiplied in another order.
  EXPECT_DOUBLE_EQ(x, std::cos(kTwoPi * u[1]) * std::sqrt(-2.0 * std::log(u[0])) * sigma + mu);
  // Exactly two uniforms were used.
  const auto next = drawReals(1);
  reseed();
  EXPECT_EQ(drawReals(3)[2], next[0]);
}

// Three values take two pairs of uniforms. The first pair fills v[0] with its cosine and v[1] with
// its sine; the second gives v[2] its cosine, and its sine has no place in the result.
TEST_F(Distributions, NormalOddTensorWritesCosSinCos) {
  const auto u = drawReals(4);
  const auto after = drawReals(1);
  reseed();
  mreal mu = -2.0, sigma = 3.0;
  Owned dims(newTensor<mint>({3}));
  Owned out;
  ASSERT_EQ(call("RandomNormal", {&mu, &sigma, dims.address()}, out.address()), 0);
  const auto v = valuesOf<mreal>(out.get());
  const double t0 = std::sqrt(-2.0 * std::log(u[0])) * sigma;
  const double t1 = std::sqrt(-2.0 * std::log(u[2])) * sigma;
  EXPECT_DOUBLE_EQ(v[0], std::cos(u[1] * kTwoPi) * t0 + mu);
  EXPECT_DOUBLE_EQ(v[1], std::sin(u[1] * kTwoPi) * t0 + mu);
  EXPECT_DOUBLE_EQ(v[2], std::cos(u[3] * kTwoPi) * t1 + mu);
  EXPECT_EQ(drawReals(1)[0], after[0]);  // four uniforms, no more
}

TEST_F(Distributions, NormalMoments) {
  // An even and an odd length, so that the unpaired last value is covered too. The bounds are
  // several standard errors wide: for the mean, 3 / sqrt(20000) is about 0.021 against the 0.1
  // allowed.
  for (mint n : {20000, 20001}) {
    mreal mu = 2.0, sigma = 3.0;
    Owned dims(newTensor<mint>({n}));
    Owned out;
    ASSERT_EQ(call("RandomNormal", {&mu, &sigma, dims.address()}, out.address()), 0);
    double s = 0, s2 = 0, within = 0;
    for (double x : valuesOf<mreal>(out.get())) {
      s += x;
      s2 += x * x;
      within += std::fabs(x - mu) < sigma ? 1 : 0;
    }
    const double mean = s / n, var = s2 / n - mean * mean;
    EXPECT_NEAR(mean, 2.0, 0.1);
    EXPECT_NEAR(var, 9.0, 0.5);
    // A normal value falls within one sigma of its mean with probability 0.6827; this catches a
    // wrong shape that still has the right mean and variance.
    EXPECT_NEAR(within / n, 0.6827, 0.02);
  }
}

// With both shapes 1 the uniforms must come back bit for bit, in element order; going through 1 -
// (1 - u) could round away low bits and fail.
TEST_F(Distributions, BetaOneOneReturnsTheUniforms) {
  const auto u = drawReals(9);
  reseed();
  mreal a = 1.0, b = 1.0;
  Owned dims(newTensor<mint>({3, 3}));
  Owned out;
  ASSERT_EQ(call("RandomBeta", {&a, &b, dims.address()}, out.address()), 0);
  EXPECT_EQ(dimsOf(out.get()), (std::vector<mint>{3, 3}));
  EXPECT_EQ(valuesOf<mreal>(out.get()), u);
}

// The distribution functions are 1 - (1 - x)^3 and x^3, inverted at one uniform per call, so the
// second call must find u[1]. For example u[0] = 0.875 gives x = 1 - 0.125^(1/3) = 0.5.
TEST_F(Distributions, BetaClosedFormsInvertTheUniforms) {
  const auto u = drawReals(2);
  reseed();
  mreal one = 1.0, three = 3.0, x = 0, y = 0;
  ASSERT_EQ(call("RandomBeta", {&one, &three}, &x), 0);
  ASSERT_EQ(call("RandomBeta", {&three, &one}, &y), 0);
  EXPECT_DOUBLE_EQ(x, 1.0 - std::pow(1.0 - u[0], 1.0 / 3.0));
  EXPECT_DOUBLE_EQ(y, std::pow(u[1], 1.0 / 3.0));
}

struct BetaCase {
  mreal a, b;
};
void PrintTo(const BetaCase &c, std::ostream *os) { *os << "a " << c.a << " b " << c.b; }
class BetaMoments : public NamedRandom, public ::testing::WithParamInterface<BetaCase> {};

// Every method: Johnk (both below 1), Cheng (both above, either order),
// switching (one on each side, either order), the closed forms.
TEST_P(BetaMoments, MeanAndVarianceMatch) {
  const BetaCase c = GetParam();
  mreal a = c.a, b = c.b;
  constexpr mint kN = 40000;
  Owned dims(newTensor<mint>({kN}));
  Owned out;
  ASSERT_EQ(call("RandomBeta", {&a, &b, dims.address()}, out.address()), 0);
  double s = 0, s2 = 0;
  for (double x : valuesOf<mreal>(out.get())) {
    ASSERT_TRUE(x >= 0.0 && x <= 1.0) << x;
    s += x;
    s2 += x * x;
  }
  const double mean = s / kN, var = s2 / kN - mean * mean;
  // For a = 2 and b = 5, m is 2 / 7 = 0.286 and v is 10 / (49 * 8) = 0.0255, which makes the
  // allowance for the mean about 0.0048.
  const double m = a / (a + b), v = a * b / ((a + b) * (a + b) * (a + b + 1));
  // Standard error of the mean is sqrt(v / kN) < 0.0025; allow six of them.
  EXPECT_NEAR(mean, m, 6 * std::sqrt(v / kN)) << a << " " << b;
  EXPECT_NEAR(var, v, 0.08 * v + 1e-4) << a << " " << b;
}

INSTANTIATE_TEST_SUITE_P(Shapes, BetaMoments,
                         ::testing::Values(BetaCase{0.5, 0.5}, BetaCase{0.2, 0.7},
                                           BetaCase{2.0, 5.0}, BetaCase{5.0, 2.0},
                                           BetaCase{30.0, 40.0}, BetaCase{0.5, 3.0},
                                           BetaCase{3.0, 0.5}, BetaCase{0.9, 1.1},
                                           BetaCase{1.0, 4.0}, BetaCase{2.5, 1.0}));

TEST_F(Distributions, BetaMirrorImages) {
  // Beta(5, 2) is 1 - Beta(2, 5): their empirical quartiles mirror.
  auto quartiles = [&](mreal a, mreal b) {
    Owned dims(newTensor<mint>({20000}));
    Owned out;
    EXPECT_EQ(call("RandomBeta", {&a, &b, dims.address()}, out.address()), 0);
    auto v = valuesOf<mreal>(out.get());
    std::sort(v.begin(), v.end());
    return std::vector<double>{v[5000], v[10000], v[15000]};
  };
  const auto p = quartiles(2.0, 5.0), q = quartiles(5.0, 2.0);
  // Mirroring reverses the order, hence 2 - i: the lower quartile of one sample meets the upper
  // quartile of the other. The samples use different parts of the stream, so they agree only
  // approximately.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], 1.0 - q[2 - i], 0.01);
}

TEST_F(Distributions, BetaScalarUsesTheSameMethods) {
  Owned dims(newTensor<mint>({1}));
  for (BetaCase c : {BetaCase{0.5, 0.5}, BetaCase{2.0, 5.0}, BetaCase{0.5, 3.0}}) {
    reseed(9);
    mreal x = -1;
    ASSERT_EQ(call("RandomBeta", {&c.a, &c.b}, &x), 0);
    reseed(9);
    Owned out;
    ASSERT_EQ(call("RandomBeta", {&c.a, &c.b, dims.address()}, out.address()), 0);
    EXPECT_EQ(valuesOf<mreal>(out.get())[0], x);
  }
}

TEST_F(Distributions, BetaRejectsShapesNoMethodServes) {
  const mreal nan = std::nan(""), inf = INFINITY;
  Owned dims(newTensor<mint>({4}));
  for (BetaCase c : {BetaCase{0.0, 1.0}, BetaCase{-1.0, -2.0}, BetaCase{2.0, nan},
                     BetaCase{inf, 2.0}}) {
    mreal x = -1;
    MTensor out = nullptr;
    EXPECT_EQ(call("RandomBeta", {&c.a, &c.b}, &x), TALVEX_ERR_NUMERICAL);
    EXPECT_EQ(call("RandomBeta", {&c.a, &c.b, dims.address()}, &out), TALVEX_ERR_NUMERICAL);
    EXPECT_EQ(out, nullptr);
  }
}

// Ends the process if a draw has not returned in time: a draw that never
// ends fails the test instead of hanging the suite.
class Watchdog {
 public:
  explicit Watchdog(int seconds)
      : thread_([this, seconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The predicate covers a notification sent before the wait begins and a wakeup without
          // cause: the wait returns false only when the time is up and finished_ is still unset.
          if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) {
            std::fprintf(stderr, "watchdog: a draw did not return within %d s\n", seconds);
            // The thread stuck in a draw cannot be stopped from here, so the whole process ends,
            // with no destructors or exit handlers run.
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      // The lock is held just for the flag. Kept through join(), it would block the watching
      // thread, which needs the mutex to leave its wait, and neither would finish.
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  // Declared last because members are initialised in this order: the thread uses the mutex, the
  // condition and the flag as soon as it starts.
  std::thread thread_;
};

// Shapes at the ends of the range: sampled by a method that ends, or
// refused at once. Johnk's powers both underflow for tiny shapes (the
// ratio then comes from logarithms); Cheng's constants overflow for huge
// ones (refused).
struct ExtremeBeta {
  mreal a, b;
  mint rc;
};
void PrintTo(const ExtremeBeta &c, std::ostream *os) { *os << "a " << c.a << " b " << c.b; }
class ExtremeBetaShapes : public NamedRandom, public ::testing::WithParamInterface<ExtremeBeta> {};

TEST_P(ExtremeBetaShapes, EndWithValuesOrAnswerFourAtOnce) {
  ExtremeBeta c = GetParam();
  Watchdog watchdog(60);
  mreal x = -1;
  EXPECT_EQ(call("RandomBeta", {&c.a, &c.b}, &x), c.rc);
  Owned dims(newTensor<mint>({2000}));
  Owned out;
  ASSERT_EQ(call("RandomBeta", {&c.a, &c.b, dims.address()}, out.address()), c.rc);
  if (c.rc != 0) {
    EXPECT_EQ(x, -1);
    EXPECT_EQ(out.get(), nullptr);
    return;
  }
  EXPECT_TRUE(x >= 0.0 && x <= 1.0) << x;
  double mean = 0;
  for (double v : valuesOf<mreal>(out.get())) {
    ASSERT_TRUE(v >= 0.0 && v <= 1.0) << v;
    mean += v / 2000;
  }
  // The widest case puts half the mass at each end: standard error sqrt(0.25 / 2000), about 0.011,
  // against 0.05. Subnormal shapes still give an exact expectation: 1.5e-323 is three times the
  // smallest double 5e-324, so that ratio is 1 / 4.
  EXPECT_NEAR(mean, c.a / (c.a + c.b), 0.05);
}

// Sizes on both sides of the refusal: 1e200 * 1e200 is past the largest double, while 1e100 *
// 1e100 is 1e200 and fits.
INSTANTIATE_TEST_SUITE_P(
    Ends, ExtremeBetaShapes,
    ::testing::Values(ExtremeBeta{1.79769e308, 4, TALVEX_ERR_NUMERICAL},
                      ExtremeBeta{4, 1.79769e308, TALVEX_ERR_NUMERICAL},
                      ExtremeBeta{1e308, 1e308, TALVEX_ERR_NUMERICAL},
                      ExtremeBeta{1e200, 1e200, TALVEX_ERR_NUMERICAL},
                      ExtremeBeta{1e-300, 1e-300, 0},  // mass at 0 and 1, a / (a + b) at 1
                      ExtremeBeta{1e-300, 3e-300, 0}, ExtremeBeta{1e-20, 1e-20, 0},
                      // Subnormal shapes: 1 / a overflows.
                      ExtremeBeta{5e-324, 5e-324, 0}, ExtremeBeta{5e-324, 1.5e-323, 0},
                      ExtremeBeta{5e-324, 0.5, 0}, ExtremeBeta{1e-310, 1e-300, 0},
                      ExtremeBeta{1e100, 1e100, 0}, ExtremeBeta{1e-300, 1e300, 0},
                      ExtremeBeta{0.5, 1e300, 0}, ExtremeBeta{1e300, 1e-300, 0}));

TEST_F(Distributions, ReusedResultAndDimensionErrors) {
  mreal mu = 0, sigma = 1;
  Owned dims(newTensor<mint>({2, 2}));
  Owned out(newTensor<mint>({1, 2, 3}));
  ASSERT_EQ(call("RandomNormal", {&mu, &sigma, dims.address()}, out.address()), 0);
  EXPECT_EQ(typeOf(out.get()), TALVEX_TYPE_REAL);
  EXPECT_EQ(dimsOf(out.get()), (std::vector<mint>{2, 2}));
  Owned negative(newTensor<mint>({-3}));
  MTensor none = nullptr;
  EXPECT_EQ(call("RandomNormal", {&mu, &sigma, negative.address()}, &none), TENSOR_ERR_EXTENT);
  // Here mu = 0 serves as shape a, so the shape error is reported although the extent is bad too;
  // with usable shapes the same dimensions give the extent error.
  EXPECT_EQ(call("RandomBeta", {&mu, &sigma, negative.address()}, &none), TALVEX_ERR_NUMERICAL);
  mreal a = 2, b = 3;
  EXPECT_EQ(call("RandomBeta", {&a, &b, negative.address()}, &none), TENSOR_ERR_EXTENT);
  EXPECT_EQ(none, nullptr);
}

TEST_F(Distributions, AllocationFailureLeaksNothing) {
  mreal mu = 0, sigma = 1, a = 2, b = 3, half = 0.5;
  Owned odd(newTensor<mint>({5}));
  struct Case {
    const char *name;
    std::vector<void *> args;
  };
  // The three cases take different paths: normal pairs with an odd length, Cheng's method for (2,
  // 3) and the switching method for (0.5, 3).
  const Case cases[] = {{"RandomNormal", {&mu, &sigma, odd.address()}},
                        {"RandomBeta", {&a, &b, odd.address()}},
                        {"RandomBeta", {&half, &b, odd.address()}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(walkResult([&](MTensor *out) { return call(c.name, c.args, out); },
                         {TENSOR_ERR_SIZE}),
              20);
  }
  mreal x = 0;  // the scalar forms of the rejection methods need their pair block
  {
    talvex::mem::FailAllocationAfter fault(0);
    EXPECT_EQ(call("RandomBeta", {&a, &b}, &x), TENSOR_ERR_SIZE);
  }
}

}  // namespace
