// Fused ternary kernels: documented rows, 64-bit and long-double-free
// references, failure positions, broadcasting, in-place use and the
// compensated summation step.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "runtime/machfunc/machfunc.h"
#include "tests/support/isa_variants.hpp"

namespace {

constexpr mint kUntouched = 123456789;
constexpr mint kOnes[4] = {1, 1, 1, 1};
constexpr unsigned kInt = MF_CHECK_INTEGER_OVERFLOW;

struct IntRow {
  MachTernaryFn fn;
  mint x, y, z;
  unsigned flags;
  mint rc, out;
};

TEST(IntFused, EdgeRows) {
  const IntRow rows[] = {
      {machfunc_iii_axpy, 46341, 46341, 0, kInt, 1, 0},
      {machfunc_iii_axpy, 46341, 46341, 0, 0, 0, static_cast<mint>(46341u * 46341u)},
      {machfunc_iii_axpy, 65536, 32768, 0, 0, 1, 0},  // product -2147483648 always fails
      {machfunc_iii_axpy, 65536, 32768, 0, kInt, 1, 0},
      {machfunc_iii_axpy, 3, 4, 5, kInt, 0, 17},
      {machfunc_iii_axmy, 3, 4, 5, kInt, 0, 7},
      {machfunc_iii_ymax, 3, 4, 5, kInt, 0, -7},
      {machfunc_iii_axpy, 2147483647, 1, 1, kInt, 1, 0},
      {machfunc_iii_axpy, 2147483647, 1, 1, 0, 1, 0},  // wrapped result -2147483648
      {machfunc_iii_axpy, 2147483647, 1, 2, 0, 0, -2147483647},
      {machfunc_iii_axpy, -2147483647, 1, -1, kInt, 1, 0},
      {machfunc_iii_axmy, -2147483647, 1, 1, 0, 1, 0},
      {machfunc_iii_ymax, 46340, 46340, 0, kInt, 0, -2147395600},
      {machfunc_iii_ymax, -1, 2147483647, 0, kInt, 0, 2147483647},
      {machfunc_iii_axpy, 100000, 100000, 0, kInt, 1, 0},
      // A product out of range with flag 4 fails even when the sum would fit.
      {machfunc_iii_axpy, 65536, 65536, 0, kInt, 1, 0},
  };
  for (const auto &r : rows) {
    mint out = kUntouched;
    EXPECT_EQ(r.fn(&out, &r.x, &r.y, &r.z, 1, kOnes, r.flags), r.rc) << r.x << " " << r.y << " " << r.z;
    EXPECT_EQ(out, r.rc == 0 ? r.out : kUntouched) << r.x << " " << r.y << " " << r.z;
  }
}

// Reference: exact 64-bit product and sum, with the documented verdicts.
bool intReference(int kind, mint x, mint y, mint z, unsigned flags, mint &out) {
  const std::int64_t p = kind == 2 ? -std::int64_t{x} * y : std::int64_t{x} * y;
  const std::int64_t e = kind == 1 ? p - z : p + z;
  const mint wp = static_cast<mint>(static_cast<std::uint32_t>(p));
  out = static_cast<mint>(static_cast<std::uint32_t>(e));
  if (wp == INT32_MIN || out == INT32_MIN) return false;
  if (flags & kInt) {
    if (p > 2147483647 || p < -2147483647 || e > 2147483647 || e < -2147483647) return false;
  }
  return true;
}

TEST(IntFused, VectorsAgainstReferenceWithFailurePosition) {
  const MachTernaryFn fns[] = {machfunc_iii_axpy, machfunc_iii_axmy, machfunc_iii_ymax};
  std::mt19937 gen(13);
  for (int kind = 0; kind < 3; ++kind)
    for (unsigned flags : {0u, kInt})
      for (int trial = 0; trial < 50; ++trial) {
        const mint n = 1 + static_cast<mint>(gen() % 600);
        std::vector<mint> x(n), y(n), z(n), out(n, kUntouched);
        for (mint k = 0; k < n; ++k) {
          // Mostly small factors; an occasional large one overflows.
          x[k] = static_cast<mint>(gen() % 60001) - 30000;
          y[k] = static_cast<mint>(gen() % 60001) - 30000;
          z[k] = static_cast<mint>(gen()) >> 2;
          if (gen() % 500 == 0) x[k] = static_cast<mint>(gen());
        }
        mint expectRc = 0;
        std::vector<mint> want(n, kUntouched);
        for (mint k = 0; k < n; ++k) {
          mint v;
          if (!intReference(kind, x[k], y[k], z[k], flags, v)) { expectRc = k + 1; break; }
          want[k] = v;
        }
        ASSERT_EQ(fns[kind](out.data(), x.data(), y.data(), z.data(), n, kOnes, flags), expectRc);
        ASSERT_EQ(out, want);
      }
}

TEST(IntFused, BroadcastStridedInPlaceAndFailurePosition) {
  const MachTernaryFn fns[] = {machfunc_iii_axpy, machfunc_iii_axmy, machfunc_iii_ymax};
  const mint n = 300, bad = 200;
  const mint s[4] = {1, 2, 1, 0};  // output over y, x every other element, one z
  const mint z = 1000;
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<mint> x(2 * n), y(n);
    for (mint k = 0; k < n; ++k) {
      x[2 * k] = k - 150;
      x[2 * k + 1] = kUntouched;  // skipped by the stride
      y[k] = 3 * k + 1;
    }
    x[2 * (bad - 1)] = 20000000;  // 20000000 * 598 leaves the symmetric range
    std::vector<mint> io = y;
    ASSERT_EQ(fns[kind](io.data(), x.data(), io.data(), &z, n, s, kInt), bad) << kind;
    for (mint k = 0; k < n; ++k) {
      mint want = y[k];
      if (k < bad - 1) {
        ASSERT_TRUE(intReference(kind, x[2 * k], y[k], z, kInt, want));
      }
      ASSERT_EQ(io[k], want) << kind << " " << k;
    }
  }
}

TEST(RealFused, RowsAndSingleRounding) {
  const mreal inf = std::numeric_limits<mreal>::infinity();
  mreal out = -1;
  const mreal one = 1, two = 2;
  EXPECT_EQ(machfunc_ddd_xdymz(&out, &one, &two, &two, 1, kOnes, 0), 0);
  EXPECT_EQ(out, inf);
  out = -1;
  EXPECT_EQ(machfunc_ddd_xdymz(&out, &one, &two, &two, 1, kOnes, MF_CHECK_OVERFLOW), 1);
  EXPECT_EQ(out, -1);
  // x y + z rounds once: (1 + 2^-30)(1 - 2^-30) - 1 = -2^-60 exactly.
  const mreal a = 1 + 0x1p-30, b = 1 - 0x1p-30, m1 = -1.0, p1 = 1.0;
  EXPECT_EQ(machfunc_ddd_axpy(&out, &a, &b, &m1, 1, kOnes, 3), 0);
  EXPECT_EQ(out, -0x1p-60);
  EXPECT_EQ(machfunc_ddd_axmy(&out, &a, &b, &p1, 1, kOnes, 3), 0);
  EXPECT_EQ(out, -0x1p-60);
  EXPECT_EQ(machfunc_ddd_ymax(&out, &a, &b, &p1, 1, kOnes, 3), 0);
  EXPECT_EQ(out, 0x1p-60);
  // Tiny results: a subnormal fails with flag 1; an exact zero passes, even
  // one that is a product rounded all the way to zero.
  const mreal tiny = 0x1p-530, tinier = 0x1p-540, zero = 0.0;
  out = -1;
  EXPECT_EQ(machfunc_ddd_axpy(&out, &tiny, &tiny, &zero, 1, kOnes, MF_CHECK_UNDERFLOW), 1);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(machfunc_ddd_axpy(&out, &tiny, &tiny, &zero, 1, kOnes, 0), 0);
  EXPECT_EQ(out, 0x1p-1060);
  EXPECT_EQ(machfunc_ddd_axpy(&out, &tinier, &tinier, &zero, 1, kOnes, MF_CHECK_UNDERFLOW), 0);
  EXPECT_EQ(out, 0.0);
  EXPECT_EQ(machfunc_ddd_axmy(&out, &one, &one, &one, 1, kOnes, MF_CHECK_UNDERFLOW), 0);
  EXPECT_EQ(out, 0.0);
}

TEST(RealFused, VectorsStridesBroadcastAndInPlace) {
  std::mt19937_64 gen(29);
  std::uniform_real_distribution<mreal> d(-10.0, 10.0);
  const mint n = 777;
  std::vector<mreal> x(n), y(n), z(n);
  for (mint k = 0; k < n; ++k) { x[k] = d(gen); y[k] = d(gen); z[k] = d(gen); }
  // Unit strides against fma and plain division.
  std::vector<mreal> out(n);
  ASSERT_EQ(machfunc_ddd_axpy(out.data(), x.data(), y.data(), z.data(), n, kOnes, 3), 0);
  for (mint k = 0; k < n; ++k) ASSERT_EQ(out[k], std::fma(x[k], y[k], z[k]));
  ASSERT_EQ(machfunc_ddd_xdymz(out.data(), x.data(), y.data(), z.data(), n, kOnes, 3), 0);
  for (mint k = 0; k < n; ++k) ASSERT_EQ(out[k], x[k] / (y[k] - z[k]));
  // Broadcast z (stride 0) and a strided x; output in place over y.
  const mint s[4] = {1, 2, 1, 0};
  const mint m = n / 2;
  std::vector<mreal> y2 = y;
  ASSERT_EQ(machfunc_ddd_ymax(y2.data(), x.data(), y2.data(), z.data(), m, s, 3), 0);
  for (mint k = 0; k < m; ++k) ASSERT_EQ(y2[k], std::fma(-x[2 * k], y[k], z[0]));
  for (mint k = m; k < n; ++k) ASSERT_EQ(y2[k], y[k]);
  // In place over x through the vector path, every real fused kernel.
  for (MachTernaryFn fn : {machfunc_ddd_axpy, machfunc_ddd_axmy, machfunc_ddd_ymax, machfunc_ddd_xdymz}) {
    std::vector<mreal> fresh(n), xs = x;
    ASSERT_EQ(fn(fresh.data(), x.data(), y.data(), z.data(), n, kOnes, 3), 0);
    ASSERT_EQ(fn(xs.data(), xs.data(), y.data(), z.data(), n, kOnes, 3), 0);
    ASSERT_EQ(xs, fresh);
  }
  // Failure position in a long vector: one infinity at 500.
  x[499] = std::numeric_limits<mreal>::infinity();
  std::vector<mreal> o2(n, -7.0);
  ASSERT_EQ(machfunc_ddd_axmy(o2.data(), x.data(), y.data(), z.data(), n, kOnes, 2), 500);
  for (mint k = 0; k < 499; ++k) ASSERT_EQ(o2[k], std::fma(x[k], y[k], -z[k]));
  for (mint k = 499; k < n; ++k) ASSERT_EQ(o2[k], -7.0);
}

TEST(ComplexFused, AgainstStdComplexAndFailures) {
  using C = std::complex<double>;
  std::mt19937_64 gen(31);
  std::uniform_real_distribution<mreal> d(-4.0, 4.0);
  const mint n = 300;
  std::vector<mcomplex> x(n), y(n), z(n), out(n);
  for (mint k = 0; k < n; ++k) {
    x[k] = {d(gen), d(gen)};
    y[k] = {d(gen), d(gen)};
    z[k] = {d(gen), d(gen)};
  }
  auto c = [](const mcomplex &v) { return C(v.re, v.im); };
  ASSERT_EQ(machfunc_ccc_axpy(out.data(), x.data(), y.data(), z.data(), n, kOnes, 3), 0);
  for (mint k = 0; k < n; ++k) {
    // Schoolbook product parts, then the addend: the documented formula.
    const mreal re = x[k].re * y[k].re - x[k].im * y[k].im + z[k].re;
    const mreal im = x[k].im * y[k].re + x[k].re * y[k].im + z[k].im;
    ASSERT_EQ(out[k].re, re);
    ASSERT_EQ(out[k].im, im);
  }
  ASSERT_EQ(machfunc_ccc_axmy(out.data(), x.data(), y.data(), z.data(), n, kOnes, 3), 0);
  for (mint k = 0; k < n; ++k) {
    const C want = c(x[k]) * c(y[k]) - c(z[k]);
    ASSERT_NEAR(out[k].re, want.real(), 1e-12);
    ASSERT_NEAR(out[k].im, want.imag(), 1e-12);
  }
  ASSERT_EQ(machfunc_ccc_ymax(out.data(), x.data(), y.data(), z.data(), n, kOnes, 3), 0);
  for (mint k = 0; k < n; ++k) {
    const C want = c(z[k]) - c(x[k]) * c(y[k]);
    ASSERT_NEAR(out[k].re, want.real(), 1e-12);
    ASSERT_NEAR(out[k].im, want.imag(), 1e-12);
  }
  ASSERT_EQ(machfunc_ccc_xdymz(out.data(), x.data(), y.data(), z.data(), n, kOnes, 3), 0);
  for (mint k = 0; k < n; ++k) {
    const C want = c(x[k]) / (c(y[k]) - c(z[k]));
    ASSERT_NEAR(std::abs(c(out[k]) - want), 0.0, 1e-12 * std::abs(want) + 1e-300);
  }
  // In place over x and over z: the same results as into a fresh vector.
  for (MachTernaryFn fn : {machfunc_ccc_axpy, machfunc_ccc_axmy, machfunc_ccc_ymax, machfunc_ccc_xdymz}) {
    std::vector<mcomplex> fresh(n), xs = x, zs = z;
    ASSERT_EQ(fn(fresh.data(), x.data(), y.data(), z.data(), n, kOnes, 3), 0);
    ASSERT_EQ(fn(xs.data(), xs.data(), y.data(), z.data(), n, kOnes, 3), 0);
    ASSERT_EQ(fn(zs.data(), x.data(), y.data(), zs.data(), n, kOnes, 3), 0);
    for (mint k = 0; k < n; ++k) {
      ASSERT_EQ(xs[k].re, fresh[k].re);
      ASSERT_EQ(xs[k].im, fresh[k].im);
      ASSERT_EQ(zs[k].re, fresh[k].re);
      ASSERT_EQ(zs[k].im, fresh[k].im);
    }
    // One element in place as well (the short path).
    mcomplex one = x[0];
    ASSERT_EQ(fn(&one, &one, &y[0], &z[0], 1, kOnes, 3), 0);
    ASSERT_EQ(one.re, fresh[0].re);
    ASSERT_EQ(one.im, fresh[0].im);
  }
  // (1, 2) / ((4, 5) - (1, 1)) = (1, 2) / (3, 4) = (0.44, 0.08).
  const mcomplex a{1, 2}, b{4, 5}, e{1, 1};
  mcomplex q{-1, -1};
  ASSERT_EQ(machfunc_ccc_xdymz(&q, &a, &b, &e, 1, kOnes, 3), 0);
  EXPECT_NEAR(q.re, 0.44, 1e-15);
  EXPECT_NEAR(q.im, 0.08, 1e-15);
  // A zero divisor fails under the finite check at its position.
  std::vector<mcomplex> o2(4, mcomplex{-7, -7});
  std::vector<mcomplex> yy(4, mcomplex{2, 0}), zz(4, mcomplex{1, 0});
  zz[2] = mcomplex{2, 0};
  ASSERT_EQ(machfunc_ccc_xdymz(o2.data(), x.data(), yy.data(), zz.data(), 4, kOnes, 2), 3);
  EXPECT_EQ(o2[1].re, x[1].re);
  EXPECT_EQ(o2[2].re, -7);
  EXPECT_EQ(o2[3].re, -7);
  // Overflowing imaginary part fails axpy under flag 2 only.
  const mcomplex big{1e200, 1e200}, one{1, 0}, zero{0, 0};
  mcomplex r{-1, -1};
  EXPECT_EQ(machfunc_ccc_axpy(&r, &big, &big, &zero, 1, kOnes, 2), 1);
  EXPECT_EQ(r.re, -1);
  EXPECT_EQ(machfunc_ccc_axpy(&r, &big, &one, &zero, 1, kOnes, 2), 0);
  EXPECT_EQ(r.im, 1e200);
}

TEST(CompPlus, DocumentedSequenceInPlace) {
  const mreal terms[] = {1.0, 1e-16, 1e-16};
  const mreal sums[] = {1.0, 1.0, 1.0000000000000002};
  const mreal comps[] = {0.0, 1e-16, -2.2044604925031312e-17};
  mreal sum = 0.0, comp = 0.0, plain = 0.0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(machfunc_ddd_compplus(&sum, &sum, &terms[i], &comp, 1, kOnes, 3), 0);
    plain += terms[i];
    EXPECT_EQ(sum, sums[i]) << i;
    EXPECT_EQ(comp, comps[i]) << i;
  }
  EXPECT_EQ(plain, 1.0);
}

TEST(CompPlus, VectorFailureLeavesOutputAndCompensationAlone) {
  const mint n = 5;
  mreal x[n] = {1, 2, 3, 4, 5};
  mreal y[n] = {0.5, 0.25, std::numeric_limits<mreal>::infinity(), 1, 1};
  mreal z[n] = {0, 0, 0, 0, 0};
  mreal out[n] = {-1, -1, -1, -1, -1};
  EXPECT_EQ(machfunc_ddd_compplus(out, x, y, z, n, kOnes, MF_CHECK_OVERFLOW), 3);
  EXPECT_EQ(out[0], 1.5);
  EXPECT_EQ(out[1], 2.25);
  EXPECT_EQ(out[2], -1);
  EXPECT_EQ(z[2], 0);
  EXPECT_EQ(out[4], -1);
  // Broadcast term: stride 0 on y, strided output.
  mreal out2[2 * n];
  for (mreal &v : out2) v = -1;
  mreal z2[n] = {};
  const mreal t = 0.5;
  const mint s[4] = {2, 1, 0, 1};
  EXPECT_EQ(machfunc_ddd_compplus(out2, x, &t, z2, n, s, 3), 0);
  for (mint k = 0; k < n; ++k) {
    EXPECT_EQ(out2[2 * k], x[k] + 0.5);
    EXPECT_EQ(out2[2 * k + 1], -1);
  }
  // A subnormal sum fails the tiny check.
  const mreal sx = 0x1p-1030, sy = 0.0;
  mreal sz = 0.0, so = -1;
  EXPECT_EQ(machfunc_ddd_compplus(&so, &sx, &sy, &sz, 1, kOnes, MF_CHECK_UNDERFLOW), 1);
  EXPECT_EQ(so, -1);
}

TEST(CompPlus, ComplexPartsAreIndependentRealSteps) {
  std::mt19937_64 gen(41);
  std::uniform_real_distribution<mreal> d(-1.0, 1.0);
  mcomplex sum{0, 0}, comp{0, 0};
  mreal sre = 0, cre = 0, sim = 0, cim = 0;
  for (int i = 0; i < 1000; ++i) {
    const mcomplex term{d(gen) * 1e-3, d(gen) * 1e5};
    ASSERT_EQ(machfunc_ccc_compplus(&sum, &sum, &term, &comp, 1, kOnes, 3), 0);
    ASSERT_EQ(machfunc_ddd_compplus(&sre, &sre, &term.re, &cre, 1, kOnes, 3), 0);
    ASSERT_EQ(machfunc_ddd_compplus(&sim, &sim, &term.im, &cim, 1, kOnes, 3), 0);
    ASSERT_EQ(sum.re, sre);
    ASSERT_EQ(sum.im, sim);
    ASSERT_EQ(comp.re, cre);
    ASSERT_EQ(comp.im, cim);
  }
  const mcomplex bad{0, std::numeric_limits<mreal>::quiet_NaN()};
  mcomplex keep = sum;
  EXPECT_EQ(machfunc_ccc_compplus(&sum, &sum, &bad, &comp, 1, kOnes, MF_CHECK_OVERFLOW), 1);
  EXPECT_EQ(sum.re, keep.re);
  EXPECT_EQ(machfunc_ccc_compplus(&sum, &sum, &bad, &comp, 0, kOnes, MF_CHECK_OVERFLOW), 0);
}

// A compensated step in the fused kernels' signature; z is written.
template <mint (*Step)(void *, const void *, const void *, void *, mint, const mint *, unsigned)>
mint compPlus(void *o, const void *x, const void *y, const void *z, mint n, const mint *s,
              unsigned f) {
  return Step(o, x, y, const_cast<void *>(z), n, s, f);
}

// A one-element call gives the bits of the same element inside a vector
// call, for every fused kernel and in every instruction-set variant, on the
// values whose bits are easiest to lose: NaNs with distinct payloads and
// signs (quiet and signalling), infinities, signed zeros, subnormals, and
// products that round to zero or overflow. All triples of such values, so
// that NaNs meet NaNs in every operand position; flag word 0, so the
// special results are written. The vector calls run unit strides (the
// block path) and a strided output (the element path).
TEST(FusedKernels, OneElementCallsGiveTheBitsOfVectorCalls) {
  auto bits = [](std::uint64_t b) {
    mreal v;
    std::memcpy(&v, &b, sizeof v);
    return v;
  };
  const mreal kReals[] = {bits(0x7FF8000000000001ull), bits(0xFFF8000000001234ull),
                          bits(0x7FF0000000000005ull),  // signalling
                          std::numeric_limits<mreal>::quiet_NaN(),
                          std::numeric_limits<mreal>::infinity(),
                          -std::numeric_limits<mreal>::infinity(), 0.0, -0.0, 1.5, -2.0, 1e308,
                          4e-320};
  const mint kInts[] = {0, 1, -1, 3, 46341, -46341, 65536, 32768, 2147483647, -2147483647,
                        -2147483647 - 1, 12};
  constexpr int kK = 12;
  constexpr mint kN = kK * kK * kK;  // several blocks
  const struct {
    const char *name;
    MachTernaryFn fn;
    mint type;
    bool writesZ;
  } kFused[] = {
      {"iii_axpy", machfunc_iii_axpy, TALVEX_TYPE_INTEGER, false},
      {"iii_axmy", machfunc_iii_axmy, TALVEX_TYPE_INTEGER, false},
      {"iii_ymax", machfunc_iii_ymax, TALVEX_TYPE_INTEGER, false},
      {"ddd_axpy", machfunc_ddd_axpy, TALVEX_TYPE_REAL, false},
      {"ddd_axmy", machfunc_ddd_axmy, TALVEX_TYPE_REAL, false},
      {"ddd_ymax", machfunc_ddd_ymax, TALVEX_TYPE_REAL, false},
      {"ddd_xdymz", machfunc_ddd_xdymz, TALVEX_TYPE_REAL, false},
      {"ddd_compplus", compPlus<machfunc_ddd_compplus>, TALVEX_TYPE_REAL, true},
      {"ccc_axpy", machfunc_ccc_axpy, TALVEX_TYPE_COMPLEX, false},
      {"ccc_axmy", machfunc_ccc_axmy, TALVEX_TYPE_COMPLEX, false},
      {"ccc_ymax", machfunc_ccc_ymax, TALVEX_TYPE_COMPLEX, false},
      {"ccc_xdymz", machfunc_ccc_xdymz, TALVEX_TYPE_COMPLEX, false},
      {"ccc_compplus", compPlus<machfunc_ccc_compplus>, TALVEX_TYPE_COMPLEX, true},
  };
  static constexpr mint kUnit[4] = {1, 1, 1, 1};
  static constexpr mint kStridedOut[4] = {2, 1, 1, 1};
  for (const auto &k : kFused) {
    const std::size_t size = k.type == TALVEX_TYPE_INTEGER ? 4 : k.type == TALVEX_TYPE_REAL ? 8 : 16;
    // Element i of operand j: the value of digit j of i in base kK (complex:
    // the real part so, the imaginary part from the next digit round).
    std::vector<unsigned char> ops[3];
    for (int j = 0; j < 3; ++j) {
      ops[j].resize(kN * size);
      for (mint i = 0; i < kN; ++i) {
        int digit = i;
        for (int d = 0; d < j; ++d) digit /= kK;
        unsigned char *at = &ops[j][i * size];
        if (k.type == TALVEX_TYPE_INTEGER) {
          std::memcpy(at, &kInts[digit % kK], 4);
        } else {
          std::memcpy(at, &kReals[digit % kK], 8);
          if (k.type == TALVEX_TYPE_COMPLEX) std::memcpy(at + 8, &kReals[(digit + 1 + i) % kK], 8);
        }
      }
    }
    // The one-element calls: the reference outputs and (compplus) z.
    std::vector<unsigned char> oneOut(kN * size, 0xA5), oneZ = ops[2];
    std::vector<mint> oneRc(kN);
    for (mint i = 0; i < kN; ++i)
      oneRc[i] = k.fn(&oneOut[i * size], &ops[0][i * size], &ops[1][i * size], &oneZ[i * size], 1,
                      kUnit, 0);
    isa_test::forEachVariant([&](talvex::isa::Level) {
      for (const mint *s : {kUnit, kStridedOut}) {
        SCOPED_TRACE(::testing::Message() << k.name << " output stride " << s[0]);
        // Runs from each start position up to (not including) the next
        // element whose one-element call fails.
        for (mint start = 0; start < kN;) {
          mint end = start;
          while (end < kN && oneRc[end] == 0) ++end;
          const mint n = end - start + (end < kN ? 1 : 0);
          std::vector<unsigned char> out(2 * kN * size, 0xA5), z = ops[2];
          const mint rc = k.fn(out.data(), &ops[0][start * size], &ops[1][start * size],
                               &z[start * size], n, s, 0);
          ASSERT_EQ(rc, end < kN ? n : 0) << "run from " << start;
          for (mint i = start; i < end; ++i) {
            ASSERT_EQ(std::memcmp(&out[(i - start) * s[0] * size], &oneOut[i * size], size), 0)
                << "element " << i;
            if (k.writesZ) {
              ASSERT_EQ(std::memcmp(&z[i * size], &oneZ[i * size], size), 0) << "element " << i;
            }
          }
          start = end + 1;
        }
      }
    });
  }
}

}  // namespace
