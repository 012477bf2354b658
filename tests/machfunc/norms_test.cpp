// Vector norms against naive sums, the documented values, strides, empty
// vectors and the result codes (failed power position, 1001).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "runtime/machfunc/machfunc.h"

namespace {

// Compares the real, complex and scaled vector norms with fixed values and with sums built in the
// tests. An output starts out as a negative marker, so a refused call, which must leave it alone,
// can be told from one that stored a result. Code 0 goes with a stored value, 1001 with a refused
// order or a checked result that is not finite, and a small positive code with the position of an
// element whose power failed. The real tests mostly go through one helper that derives the element
// count from the stride; the complex and scaled ones call the functions directly.
constexpr mint kInf = 2147483647;
// A norm cannot be negative, so finding this value in an output proves that nothing was stored
// there.
constexpr mreal kUntouched = -12345.0;

mreal dnorm(mint p, const std::vector<mreal> &x, mint stride = 1, unsigned flags = 0,
            mint *rc = nullptr) {
  mreal out = kUntouched;
  // The length counts visited elements, not stored ones: 9 values with stride 3 give n = 3. A
  // stride of 0 or less divides by 1, which avoids a division by zero.
  const mint n = static_cast<mint>(x.size()) / (stride > 0 ? stride : 1);
  const mint r = machfunc_d_vectornorm(&out, p, x.data(), n, stride, flags);
  if (rc) *rc = r;
  return out;
}

TEST(RealNorm, DocumentedValues) {
  const std::vector<mreal> v = {3, -4};
  EXPECT_EQ(dnorm(1, v), 7.0);
  EXPECT_EQ(dnorm(2, v), 5.0);
  EXPECT_EQ(dnorm(kInf, v), 4.0);
  // 27 + 64 = 91, and the cube root of 91 is about 4.49794.
  EXPECT_NEAR(dnorm(3, v), 4.497941445275415, 1e-15);
  // The square of 1e300 is beyond the double range, so a plain sum of squares would give infinity.
  // The tolerance of 1e285 is about 1e-15 relative to the result.
  EXPECT_NEAR(dnorm(2, {1e300, 1e300}), 1.4142135623730952e300, 1e285);
  EXPECT_NEAR(dnorm(7, {1e300, 1e300}), std::pow(2.0, 1.0 / 7) * 1e300, 1e286);
  // The opposite end: the cube of 1e-300 underflows to 0, so summing raw powers would lose the
  // whole norm.
  EXPECT_NEAR(dnorm(3, {1e-300, -1e-300}), std::cbrt(2.0) * 1e-300, 1e-314);
  // One element: its magnitude for every order.
  for (mint p : {1, 2, 3, 5, kInf}) EXPECT_EQ(dnorm(p, {-2.5}), 2.5) << p;
  mint rc = -1;
  // The NaN spreads into the sum, and the overflow check refuses any result that is not finite,
  // not just infinity.
  EXPECT_EQ(dnorm(2, {std::numeric_limits<mreal>::quiet_NaN()}, 1, MF_CHECK_OVERFLOW, &rc), kUntouched);
  EXPECT_EQ(rc, 1001);
  for (mint p : {1, 2, 3, 5, kInf}) {
    // An empty vector is a success that stores 0; the marker must not survive. A negative count is
    // treated like 0.
    mreal out = kUntouched;
    EXPECT_EQ(machfunc_d_vectornorm(&out, p, v.data(), 0, 1, 3), 0) << p;
    EXPECT_EQ(out, 0.0) << p;
    EXPECT_EQ(machfunc_d_vectornorm(&out, p, v.data(), -3, 1, 3), 0) << p;
    EXPECT_EQ(out, 0.0) << p;
    // Dividing by the largest magnitude would mean 0/0 here, yet the expected norm is a plain 0.
    EXPECT_EQ(dnorm(p, {0.0, -0.0, 0.0}), 0.0) << p;
  }
}

TEST(RealNorm, AgainstNaiveSumsOnRandomVectorsAndStrides) {
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<mreal> d(-100.0, 100.0);
  // The length 1001 has nothing to do with the result code of the same value.
  for (mint n : {1, 2, 3, 7, 64, 1001}) {
    for (mint stride : {1, 3}) {
      // The gaps between visited elements hold random values too, so a norm that ignored the
      // stride would come out wrong. With n = 7 and stride 3, indices 0, 3, up to 18 of 21 count.
      std::vector<mreal> x(static_cast<std::size_t>(n) * stride);
      for (auto &v : x) v = d(gen);
      mreal s1 = 0, s2 = 0, mx = 0;
      for (mint k = 0; k < n; ++k) {
        const mreal a = std::fabs(x[static_cast<std::size_t>(k) * stride]);
        s1 += a;
        s2 += a * a;
        mx = std::max(mx, a);
      }
      EXPECT_NEAR(dnorm(1, x, stride), s1, 1e-12 * s1);
      EXPECT_NEAR(dnorm(2, x, stride), std::sqrt(s2), 1e-12 * std::sqrt(s2));
      // Picking a maximum rounds nothing, so this one is compared exactly while the sums get a
      // relative tolerance.
      EXPECT_EQ(dnorm(kInf, x, stride), mx);
      for (mint p : {3, 4, 9}) {
        mreal sp = 0;
        // No scaling is needed in the reference: 100 to the ninth is 1e18, and 1001 such terms
        // stay near 1e21.
        for (mint k = 0; k < n; ++k) sp += std::pow(std::fabs(x[static_cast<std::size_t>(k) * stride]), p);
        const mreal want = std::pow(sp, 1.0 / p);
        EXPECT_NEAR(dnorm(p, x, stride), want, 1e-12 * want) << n << " " << p;
      }
    }
  }
}

TEST(RealNorm, NonFiniteResultsAndFailedPowers) {
  const mreal inf = std::numeric_limits<mreal>::infinity();
  const mreal nan = std::numeric_limits<mreal>::quiet_NaN();
  mint rc = -1;
  EXPECT_EQ(dnorm(2, {1.0, inf}, 1, MF_CHECK_OVERFLOW, &rc), kUntouched);
  EXPECT_EQ(rc, 1001);
  // Without the check the same kind of input succeeds and the infinity is handed back as the norm.
  EXPECT_EQ(dnorm(1, {1.0, inf}, 1, 0, &rc), inf);
  EXPECT_EQ(rc, 0);
  // The infinity norm is never checked.
  EXPECT_EQ(dnorm(kInf, {1.0, -inf}, 1, MF_CHECK_OVERFLOW, &rc), inf);
  EXPECT_EQ(rc, 0);
  // General p: an infinite element makes the scale infinite.
  EXPECT_EQ(dnorm(3, {1.0, inf, 2.0}, 1, MF_CHECK_OVERFLOW, &rc), kUntouched);
  EXPECT_EQ(rc, 1001);
  EXPECT_EQ(dnorm(3, {1.0, inf, 2.0}, 1, 0, &rc), inf);
  EXPECT_EQ(rc, 0);
  // Two infinite elements of the same magnitude: the norm is infinite, as for
  // p = 1 and 2, not the NaN of infinity over infinity.
  for (mint p : {3, 6}) {
    EXPECT_EQ(dnorm(p, {inf, 1.0, -inf}, 1, 0, &rc), inf) << p;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(dnorm(p, {inf, 1.0, -inf}, 1, MF_CHECK_OVERFLOW, &rc), kUntouched) << p;
    EXPECT_EQ(rc, 1001);
    // The first and last moduli are infinite although one component of each is 0, which gives the
    // complex version two infinite elements as well.
    const mcomplex c[] = {{inf, 0.0}, {1.0, 1.0}, {0.0, -inf}};
    mreal out = kUntouched;
    EXPECT_EQ(machfunc_c_vectornorm(&out, p, c, 3, 1, 0), 0) << p;
    EXPECT_EQ(out, inf) << p;
    // The call above stored infinity, so the marker must be put back before checking that the next
    // call writes nothing.
    out = kUntouched;
    EXPECT_EQ(machfunc_c_vectornorm(&out, p, c, 3, 1, MF_CHECK_OVERFLOW), 1001) << p;
    EXPECT_EQ(out, kUntouched);
  }
  // A NaN element fails its power under the finite check: its position.
  EXPECT_EQ(dnorm(3, {1.0, 2.0, nan, 4.0}, 1, MF_CHECK_OVERFLOW, &rc), kUntouched);
  // Positions count from 1, so the NaN at index 2 reports 3 rather than 1001.
  EXPECT_EQ(rc, 3);
  // Powers run without the underflow check: tiny ratios are harmless.
  EXPECT_NEAR(dnorm(5, {1.0, 1e-200}, 1, 3, &rc), 1.0, 1e-16);
  EXPECT_EQ(rc, 0);
  // No norm of order 0 or below.
  EXPECT_EQ(dnorm(0, {1.0}, 1, 0, &rc), kUntouched);
  EXPECT_EQ(rc, 1001);
  EXPECT_EQ(dnorm(-2, {1.0}, 1, 0, &rc), kUntouched);
  EXPECT_EQ(rc, 1001);
}

TEST(RealNorm, StrideZeroAndNegative) {
  // The two 100s are there to show up in the result if a stride of 0 moved on to them.
  const std::vector<mreal> x = {3.0, 100.0, 100.0};
  mreal out = kUntouched;
  // The BLAS orders give 0 for a stride of 0 or less.
  for (mint p : {1, 2, kInf}) {
    EXPECT_EQ(machfunc_d_vectornorm(&out, p, x.data(), 3, 0, 0), 0);
    EXPECT_EQ(out, 0.0) << p;
    EXPECT_EQ(machfunc_d_vectornorm(&out, p, x.data(), 3, -1, 0), 0);
    EXPECT_EQ(out, 0.0) << p;
  }
  // The own loop steps by 0 as given: three times the first element.
  EXPECT_EQ(machfunc_d_vectornorm(&out, 3, x.data(), 3, 0, 0), 0);
  // Three terms of 27 sum to 81, whose cube root is 3 times the cube root of 3, about 4.33.
  EXPECT_NEAR(out, 3.0 * std::cbrt(3.0), 1e-14);
  // A negative stride never walks before the first element.
  EXPECT_EQ(machfunc_d_vectornorm(&out, 3, x.data() , 3, -1, 0), 0);
  // The previous call left about 4.33 here, so the 0 must come from this call.
  EXPECT_EQ(out, 0.0);
}

TEST(ComplexNorm, DocumentedAndNaive) {
  // A single element of modulus 5 has norm 5 for every order.
  const mcomplex one[] = {{3, 4}};
  for (mint p : {1, 2, 3, 8, kInf}) {
    mreal out = kUntouched;
    EXPECT_EQ(machfunc_c_vectornorm(&out, p, one, 1, 1, 3), 0);
    EXPECT_NEAR(out, 5.0, 1e-15) << p;
  }
  std::mt19937_64 gen(8);
  std::uniform_real_distribution<mreal> d(-5.0, 5.0);
  for (mint n : {0, 1, 5, 300}) {
    // Stride 2 reaches index 2(n - 1) at most, and the extra element keeps the buffer nonempty
    // when n is 0.
    std::vector<mcomplex> x(2 * static_cast<std::size_t>(n) + 1);
    for (auto &v : x) v = {d(gen), d(gen)};
    for (mint stride : {1, 2}) {
      // For n = 0 these stay 0 and so do the tolerances derived from them, so the empty norms must
      // be exactly 0.
      mreal s1 = 0, s2 = 0, mx = 0, s3 = 0;
      for (mint k = 0; k < n; ++k) {
        const mcomplex &v = x[static_cast<std::size_t>(k) * stride];
        const mreal h = std::hypot(v.re, v.im);
        s1 += h;
        s2 += h * h;
        s3 += h * h * h;
        mx = std::max(mx, h);
      }
      mreal out = kUntouched;
      ASSERT_EQ(machfunc_c_vectornorm(&out, 1, x.data(), n, stride, 3), 0);
      EXPECT_EQ(out, s1);  // own loop in element order: the same sum
      ASSERT_EQ(machfunc_c_vectornorm(&out, 2, x.data(), n, stride, 3), 0);
      EXPECT_NEAR(out, std::sqrt(s2), 1e-12 * std::sqrt(s2));
      ASSERT_EQ(machfunc_c_vectornorm(&out, kInf, x.data(), n, stride, 3), 0);
      EXPECT_EQ(out, mx);
      ASSERT_EQ(machfunc_c_vectornorm(&out, 3, x.data(), n, stride, 3), 0);
      EXPECT_NEAR(out, std::cbrt(s3), 1e-12 * std::cbrt(s3));
    }
  }
  // The infinity norm of a complex vector is checked.
  const mcomplex bad[] = {{1, 0}, {0, std::numeric_limits<mreal>::infinity()}};
  mreal out = kUntouched;
  EXPECT_EQ(machfunc_c_vectornorm(&out, kInf, bad, 2, 1, MF_CHECK_OVERFLOW), 1001);
  EXPECT_EQ(out, kUntouched);
  EXPECT_EQ(machfunc_c_vectornorm(&out, kInf, bad, 2, 1, 0), 0);
  EXPECT_TRUE(std::isinf(out));
}

TEST(ScaledNorm, DocumentedValuesAndNaive) {
  // Each error is divided by a + r|y|. Both references are 2, so both divisors are 1 + 0.5 * 2 = 2
  // and the quotients are 0.5 and 1: mean 0.75, root mean square sqrt(0.625), maximum 1.
  const mreal r = 0.5, a = 1.0;
  const mreal e[] = {1, 2}, y[] = {2, 2};
  mreal out = kUntouched;
  ASSERT_EQ(machfunc_d_scaledvectornorm(&out, 1, &r, &a, e, y, 2, 3), 0);
  EXPECT_EQ(out, 0.75);
  ASSERT_EQ(machfunc_d_scaledvectornorm(&out, 2, &r, &a, e, y, 2, 3), 0);
  EXPECT_NEAR(out, 0.7905694150420949, 1e-16);
  ASSERT_EQ(machfunc_d_scaledvectornorm(&out, kInf, &r, &a, e, y, 2, 3), 0);
  EXPECT_EQ(out, 1.0);
  ASSERT_EQ(machfunc_d_scaledvectornorm(&out, 3, &r, &a, e, y, 2, 3), 0);
  EXPECT_NEAR(out, std::cbrt((0.125 + 1.0) / 2), 1e-15);
  // Complex errors: |e| by hypot, the reference stays real.
  const mcomplex ce[] = {{0.6, 0.8}, {0, 2}};
  ASSERT_EQ(machfunc_c_scaledvectornorm(&out, 1, &r, &a, ce, y, 2, 3), 0);
  EXPECT_EQ(out, 0.75);
  ASSERT_EQ(machfunc_c_scaledvectornorm(&out, kInf, &r, &a, ce, y, 2, 3), 0);
  EXPECT_EQ(out, 1.0);

  std::mt19937_64 gen(12);
  std::uniform_real_distribution<mreal> d(-3.0, 3.0);
  const mint n = 103;
  std::vector<mreal> ev(n), yv(n);
  for (mint k = 0; k < n; ++k) { ev[k] = d(gen); yv[k] = d(gen); }
  const mreal rr = 1e-3, aa = 1e-6;
  mreal s1 = 0, s2 = 0, s4 = 0, mx = 0;
  for (mint k = 0; k < n; ++k) {
    const mreal q = std::fabs(ev[k]) / (aa + rr * std::fabs(yv[k]));
    s1 += q;
    s2 += q * q;
    s4 += std::pow(q, 4);
    mx = std::max(mx, q);
  }
  ASSERT_EQ(machfunc_d_scaledvectornorm(&out, 1, &rr, &aa, ev.data(), yv.data(), n, 3), 0);
  // Exact equality ties the function to this element order and this quotient formula. Summing in
  // another order could change the last bits and fail the test.
  EXPECT_EQ(out, s1 / n);
  ASSERT_EQ(machfunc_d_scaledvectornorm(&out, 2, &rr, &aa, ev.data(), yv.data(), n, 3), 0);
  EXPECT_EQ(out, std::sqrt(s2 / n));
  ASSERT_EQ(machfunc_d_scaledvectornorm(&out, 4, &rr, &aa, ev.data(), yv.data(), n, 3), 0);
  // The exponent 1/4 is exact in binary, so both sides can take the same root.
  EXPECT_EQ(out, std::pow(s4 / n, 0.25));
  ASSERT_EQ(machfunc_d_scaledvectornorm(&out, kInf, &rr, &aa, ev.data(), yv.data(), n, 3), 0);
  EXPECT_EQ(out, mx);
}

TEST(ScaledNorm, EmptyAndNonFinite) {
  const mreal r = 0.0, a = 0.0, e[] = {1.0}, y[] = {1.0};
  mreal out = kUntouched;
  // n = 0: the means are 0/0.
  EXPECT_EQ(machfunc_d_scaledvectornorm(&out, 1, &r, &a, e, y, 0, 0), 0);
  EXPECT_TRUE(std::isnan(out));
  out = kUntouched;
  EXPECT_EQ(machfunc_d_scaledvectornorm(&out, 2, &r, &a, e, y, 0, MF_CHECK_OVERFLOW), 1001);
  EXPECT_EQ(out, kUntouched);
  // The maximum involves no division by n, so with no elements it is 0 and passes the check that
  // refuses the mean of none.
  EXPECT_EQ(machfunc_d_scaledvectornorm(&out, kInf, &r, &a, e, y, 0, MF_CHECK_OVERFLOW), 0);
  EXPECT_EQ(out, 0.0);
  // Zero tolerances: 1 / 0 is infinite.
  out = kUntouched;
  EXPECT_EQ(machfunc_d_scaledvectornorm(&out, 1, &r, &a, e, y, 1, MF_CHECK_OVERFLOW), 1001);
  EXPECT_EQ(out, kUntouched);
  EXPECT_EQ(machfunc_d_scaledvectornorm(&out, 1, &r, &a, e, y, 1, 0), 0);
  EXPECT_TRUE(std::isinf(out));
  // Order 0 is refused even with no check requested.
  EXPECT_EQ(machfunc_c_scaledvectornorm(&out, 0, &r, &a, e, y, 1, 0), 1001);
}

}  // namespace
