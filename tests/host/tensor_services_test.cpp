// The tensor services of the service table, reached through a library-data
// record as generated code reaches them: allocation, sharing, copying,
// appending, parts, kernels applied to tensors and scalars with
// broadcasting, comparison chains, the number check and rank-zero tensors.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/host/host_internal.hpp"
#include "runtime/host/tensor_services.hpp"
#include "runtime/named/named.h"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor_kernels.hpp"
#include "tests/machfunc/kernel_probe.hpp"
#include "tests/support/harness.hpp"

namespace {

namespace mem = talvex::mem;
using talvex::testing::elements;
using talvex::testing::extent;
using talvex::testing::Owned;
using talvex::testing::rankOf;
using talvex::testing::shareCountOf;
using talvex::testing::typeOf;
using talvex::testing::valuesOf;
using talvex::testing::walkResult;

template <class T>
MTensor make(mint type, std::vector<mint> dims, std::vector<T> values) {
  return MTensor_newCopyFromDataArray(type, static_cast<mint>(dims.size()), dims.data(),
                                      values.data());
}
MTensor ints(std::vector<mint> dims, std::vector<mint> v) {
  return make<mint>(TALVEX_TYPE_INTEGER, dims, v);
}
MTensor reals(std::vector<mint> dims, std::vector<mreal> v) {
  return make<mreal>(TALVEX_TYPE_REAL, dims, v);
}

class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = TalvexLibraryData_new(1);
    ASSERT_NE(lib_, nullptr);
    st_ = lib_->services;
    // The thread's rank-zero set lives for the process: create it first.
    ASSERT_NE(st_->rankZeroTensor(nullptr, TALVEX_TYPE_INTEGER, 0), nullptr);
    live_ = mem::liveBlocks();
  }
  void TearDown() override {
    EXPECT_EQ(mem::liveBlocks(), live_);
    TalvexLibraryData_free(lib_);
  }
  TalvexLibraryData *lib_ = nullptr;
  const TalvexServiceTable *st_ = nullptr;
  long live_ = 0;
};

// ---- allocation, sharing, copying ----

TEST_F(Services, AllocateClampsNegativeExtents) {
  Owned t;
  mint dims[] = {3, -2};
  ASSERT_EQ(st_->allocateTensor(t.address(), TALVEX_TYPE_REAL, 2, dims), 0);
  EXPECT_EQ(dims[1], 0);
  EXPECT_EQ(rankOf(t.get()), 2);
  EXPECT_EQ(extent(t.get(), 0), 3);
  EXPECT_EQ(extent(t.get(), 1), 0);
  EXPECT_EQ(t->length, 0);
  mint big[] = {65536, 65536};
  EXPECT_EQ(st_->allocateTensor(t.address(), TALVEX_TYPE_REAL, 2, big), 5);
  mint one[] = {1};
  EXPECT_EQ(st_->allocateTensor(t.address(), 7, 1, one), 1);
  EXPECT_EQ(st_->allocateTensor(t.address(), TALVEX_TYPE_REAL, 33, one), TENSOR_ERR_RANK);
  // Within six allocations.
  EXPECT_GT(walkResult(
                [&](MTensor *fresh) {
                  mint d[] = {4, 4};
                  return st_->allocateTensor(fresh, TALVEX_TYPE_COMPLEX, 2, d);
                },
                {5}, 6),
            0);
}

TEST_F(Services, ShareAndCopy) {
  Owned a(ints({3}, {1, 2, 3}));
  Owned shared;
  st_->shareTensor(shared.address(), a.get());
  ASSERT_NE(shared.get(), nullptr);
  EXPECT_EQ(shared->data, a->data);
  EXPECT_EQ(shareCountOf(a.get()), 2);
  MTensor self = a.get();
  st_->shareTensor(&self, a.get());  // the same tensor: nothing happens
  EXPECT_EQ(shareCountOf(a.get()), 2);

  Owned copy;
  ASSERT_EQ(st_->copyTensor(copy.address(), a.get()), 0);
  EXPECT_NE(copy->data, a->data);
  EXPECT_EQ(valuesOf<mint>(copy.get()), (std::vector<mint>{1, 2, 3}));
  // Copying a shared tensor onto itself makes it private.
  MTensor s = shared.get();
  ASSERT_EQ(st_->copyTensor(&s, shared.get()), 0);
  EXPECT_NE(shared->data, a->data);
  EXPECT_EQ(shareCountOf(a.get()), 1);
  EXPECT_EQ(valuesOf<mint>(shared.get()), (std::vector<mint>{1, 2, 3}));
  // Into an existing tensor of another type.
  Owned other(reals({2}, {0.5, 0.25}));
  ASSERT_EQ(st_->copyTensor(other.address(), a.get()), 0);
  EXPECT_EQ(typeOf(other.get()), TALVEX_TYPE_INTEGER);
  EXPECT_EQ(valuesOf<mint>(other.get()), (std::vector<mint>{1, 2, 3}));
  EXPECT_EQ(st_->copyTensor(nullptr, a.get()), 1);
  EXPECT_GT(walkResult([&](MTensor *fresh) { return st_->copyTensor(fresh, a.get()); }, {5}, 6,
                       [](MTensor fresh) {
                         EXPECT_EQ(valuesOf<mint>(fresh), (std::vector<mint>{1, 2, 3}));
                       }),
            0);
}

TEST_F(Services, AppendFillsPieceByPiece) {
  Owned target;
  mint dims[] = {2, 5};
  ASSERT_EQ(st_->allocateTensor(target.address(), TALVEX_TYPE_REAL, 2, dims), 0);
  Owned first(ints({3}, {1, 2, 3}));
  Owned second(ints({3}, {4, 5, 6}));
  Owned wrong(ints({2}, {7, 8}));
  mint position = -1;
  ASSERT_EQ(st_->appendTensor(target.get(), first.get(), &position), 0);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(typeOf(target.get()), TALVEX_TYPE_INTEGER);
  EXPECT_EQ(extent(target.get(), 1), 3);
  EXPECT_EQ(st_->appendTensor(target.get(), wrong.get(), &position), 3);
  ASSERT_EQ(st_->appendTensor(target.get(), second.get(), &position), 0);
  EXPECT_EQ(position, 6);
  EXPECT_EQ(valuesOf<mint>(target.get()), (std::vector<mint>{1, 2, 3, 4, 5, 6}));
  // A third piece would run past the end: refused, nothing written.
  EXPECT_EQ(st_->appendTensor(target.get(), second.get(), &position), 3);
  EXPECT_EQ(position, 6);
  Owned matrix(ints({1, 2}, {1, 2}));
  mint p = 0;
  EXPECT_EQ(st_->appendTensor(first.get(), matrix.get(), &p), 2);
}

// ---- parts ----

TEST_F(Services, PartByPositions) {
  Owned m(ints({3, 4}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  Owned out;
  const mint two[] = {2}, cell[] = {-1, 2}, four[] = {4};
  ASSERT_EQ(st_->partByPositions(out.address(), m.get(), two, 1), 0);
  EXPECT_EQ(valuesOf<mint>(out.get()), (std::vector<mint>{4, 5, 6, 7}));
  ASSERT_EQ(st_->partByPositions(out.address(), m.get(), cell, 2), 0);
  EXPECT_EQ(rankOf(out.get()), 0);
  EXPECT_EQ(valuesOf<mint>(out.get()), (std::vector<mint>{9}));
  EXPECT_EQ(st_->partByPositions(out.address(), m.get(), four, 1), 3);
  EXPECT_EQ(st_->partByPositions(out.address(), m.get(), two, 0), 2);
  EXPECT_EQ(st_->partByPositions(out.address(), m.get(), cell, 3), 2);
  MTensor self = m.get();
  ASSERT_EQ(st_->partByPositions(&self, m.get(), two, 1), 0);
  EXPECT_EQ(valuesOf<mint>(m.get()), (std::vector<mint>{4, 5, 6, 7}));
}

TEST_F(Services, PartsBySpecifications) {
  Owned m(ints({3, 4}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  Owned list(ints({2}, {3, 1}));
  Owned span(ints({3}, {1, 4, 2}));
  const mint kinds[] = {1, 3};
  void *specs[] = {list.get(), span.get()};
  Owned out;
  ASSERT_EQ(st_->partBySpecs(out.address(), m.get(), 2, kinds, specs), 0);
  EXPECT_EQ(valuesOf<mint>(out.get()), (std::vector<mint>{8, 10, 0, 2}));
  // Write the part back changed.
  mint *p = elements<mint>(out.get());
  for (mint i = 0; i < 4; ++i) p[i] = -p[i] - 100;
  ASSERT_EQ(st_->setPartBySpecs(out.address(), m.get(), 2, kinds, specs), 0);
  EXPECT_EQ(valuesOf<mint>(m.get()),
            (std::vector<mint>{-100, 1, -102, 3, 4, 5, 6, 7, -108, 9, -110, 11}));
  mint five = 5;
  const mint k0[] = {0};
  void *s0[] = {&five};
  EXPECT_EQ(st_->partBySpecs(out.address(), m.get(), 1, k0, s0), 4);
  EXPECT_EQ(st_->setPartBySpecs(out.address(), m.get(), 1, k0, s0), 4);
  // Out of memory becomes 5.
  EXPECT_GT(walkResult([&](MTensor *fresh) { return st_->partBySpecs(fresh, m.get(), 2, kinds, specs); },
                       {5}),
            0);
}

// ---- application to tensors ----

struct BroadcastCase {
  std::vector<mint> dimsA, a, dimsB, b;
  mint rc;
  std::vector<mint> expected;
};
const BroadcastCase kBroadcast[] = {
    {{3}, {1, 2, 3}, {}, {10}, 0, {11, 12, 13}},
    {{}, {10}, {3}, {1, 2, 3}, 0, {11, 12, 13}},
    {{2, 2}, {1, 2, 3, 4}, {2}, {10, 20}, 0, {11, 12, 23, 24}},
    {{2}, {10, 20}, {2, 2}, {1, 2, 3, 4}, 0, {11, 12, 23, 24}},
    {{2, 3}, {1, 2, 3, 4, 5, 6}, {2, 3}, {6, 5, 4, 3, 2, 1}, 0, {7, 7, 7, 7, 7, 7}},
    {{2}, {1, 2}, {3}, {1, 2, 3}, -1, {}},
    {{3}, {1, 2, 3}, {1}, {5}, -1, {}},
    {{2, 0}, {}, {2}, {1, 2}, 0, {}},
    {{2}, {2147483647, 1}, {}, {1}, 4, {}},
};

TEST_F(Services, ApplyBinaryToTensorsBroadcasts) {
  for (const BroadcastCase &c : kBroadcast) {
    Owned a(ints(c.dimsA, c.a)), b(ints(c.dimsB, c.b)), out;
    const mint rc = st_->applyBinaryToTensors(MF_PLUS, MF_CHECK_INTEGER_OVERFLOW, a.get(), b.get(),
                                              TALVEX_TYPE_INTEGER, out.address());
    ASSERT_EQ(rc, c.rc);
    if (rc != 0) continue;
    EXPECT_EQ(valuesOf<mint>(out.get()), c.expected);
    EXPECT_EQ(static_cast<size_t>(rankOf(out.get())), std::max(c.dimsA.size(), c.dimsB.size()));
  }
}

// The caller names the result type. A kernel that writes another type
// (a real cosine into an integer result, an integer rounding into a real
// one) is no kernel for that result: 4, and nothing written past the
// result's storage. The result types the kernels write still work.
TEST_F(Services, ResultTypesTheKernelDoesNotWriteAnswerFour) {
  Owned x(reals({3}, {0.5, 1.5, -2.5}));
  Owned out;
  EXPECT_EQ(st_->applyUnaryToTensor(MF_COSH, 0, x.get(), TALVEX_TYPE_INTEGER, out.address()),
            TALVEX_ERR_NUMERICAL);
  Owned rounded;
  EXPECT_EQ(st_->applyUnaryToTensor(MF_ROUND, 0, x.get(), TALVEX_TYPE_REAL, rounded.address()),
            TALVEX_ERR_NUMERICAL);
  ASSERT_EQ(st_->applyUnaryToTensor(MF_ROUND, 0, x.get(), TALVEX_TYPE_INTEGER, rounded.address()),
            0);
  EXPECT_EQ(valuesOf<mint>(rounded.get()), (std::vector<mint>{0, 2, -2}));
  Owned sum;
  EXPECT_EQ(st_->applyBinaryToTensors(MF_PLUS, 0, x.get(), x.get(), TALVEX_TYPE_INTEGER,
                                      sum.address()),
            TALVEX_ERR_NUMERICAL);
  ASSERT_EQ(st_->applyBinaryToTensors(MF_PLUS, 0, x.get(), x.get(), TALVEX_TYPE_REAL,
                                      sum.address()),
            0);
  EXPECT_EQ(valuesOf<mreal>(sum.get()), (std::vector<mreal>{1.0, 3.0, -5.0}));
  const mreal half = 0.5;
  mint cell[2] = {-1, -1};
  EXPECT_EQ(st_->applyUnaryToScalar(MF_SIN, 0, TALVEX_TYPE_REAL, &half, TALVEX_TYPE_INTEGER, cell),
            TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(st_->applyBinary(MF_TIMES, 0, TALVEX_TYPE_REAL, &half, TALVEX_TYPE_REAL, &half,
                             TALVEX_TYPE_INTEGER, cell),
            TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(cell[1], -1);  // nothing past the integer
}

TEST_F(Services, ApplyBinaryFailuresAndAliasing) {
  Owned a(ints({3}, {1, 2, 3})), b(ints({}, {10})), out;
  // No integer division kernel: a missing machine function is a failure.
  EXPECT_EQ(st_->applyBinaryToTensors(MF_DIV, 0, a.get(), b.get(), TALVEX_TYPE_INTEGER,
                                      out.address()),
            4);
  EXPECT_EQ(st_->applyBinaryToTensors(9999, 0, a.get(), b.get(), TALVEX_TYPE_INTEGER,
                                      out.address()),
            4);
  EXPECT_EQ(st_->applyBinaryToTensors(MF_PLUS, 0, a.get(), nullptr, TALVEX_TYPE_INTEGER,
                                      out.address()),
            1);
  // The first operand as the result: computed in place.
  MTensor inPlace = a.get();
  ASSERT_EQ(st_->applyBinaryToTensors(MF_PLUS, 0, a.get(), b.get(), TALVEX_TYPE_INTEGER,
                                      &inPlace),
            0);
  EXPECT_EQ(valuesOf<mint>(a.get()), (std::vector<mint>{11, 12, 13}));
  // The rank-zero operand as the result: too small, so the result is built
  // aside and takes its place.
  MTensor small = b.get();
  ASSERT_EQ(st_->applyBinaryToTensors(MF_PLUS, 0, a.get(), b.get(), TALVEX_TYPE_INTEGER, &small),
            0);
  EXPECT_EQ(small, b.get());
  EXPECT_EQ(rankOf(b.get()), 1);
  EXPECT_EQ(valuesOf<mint>(b.get()), (std::vector<mint>{21, 22, 23}));
  // A sharer of the operand keeps the old values.
  Owned sharer;
  st_->shareTensor(sharer.address(), a.get());
  inPlace = a.get();
  ASSERT_EQ(st_->applyBinaryToTensors(MF_PLUS, 0, a.get(), a.get(), TALVEX_TYPE_INTEGER,
                                      &inPlace),
            0);
  EXPECT_EQ(valuesOf<mint>(a.get()), (std::vector<mint>{22, 24, 26}));
  EXPECT_EQ(valuesOf<mint>(sharer.get()), (std::vector<mint>{11, 12, 13}));
}

// Mixed types against std::complex, with the block rule.
TEST_F(Services, MixedTypesAgreeWithAReference) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<mreal> u(-10.0, 10.0);
  std::vector<mreal> x(12);
  for (mreal &v : x) v = u(rng);
  std::vector<mcomplex> z(3);
  for (mcomplex &v : z) v = {u(rng), u(rng)};
  Owned a(reals({3, 4}, x));
  Owned b(make<mcomplex>(TALVEX_TYPE_COMPLEX, {3}, z));
  Owned out;
  ASSERT_EQ(st_->applyBinaryToTensors(MF_TIMES, 0, a.get(), b.get(), TALVEX_TYPE_COMPLEX,
                                      out.address()),
            0);
  const auto got = valuesOf<mcomplex>(out.get());
  for (int i = 0; i < 12; ++i) {
    const std::complex<double> want = x[i] * std::complex<double>(z[i / 4].re, z[i / 4].im);
    EXPECT_DOUBLE_EQ(got[i].re, want.real()) << i;
    EXPECT_DOUBLE_EQ(got[i].im, want.imag()) << i;
  }
  // Integer with real: the real result column.
  Owned ia(ints({2}, {3, -4})), rb(reals({}, {0.5}));
  ASSERT_EQ(st_->applyBinaryToTensors(MF_PLUS, 0, ia.get(), rb.get(), TALVEX_TYPE_REAL,
                                      out.address()),
            0);
  EXPECT_EQ(valuesOf<mreal>(out.get()), (std::vector<mreal>{3.5, -3.5}));
}

TEST_F(Services, OneCallPerRunMatchesTheKernel) {
  const mint n = 1000;
  std::vector<mreal> x(n), y(n), direct(n);
  for (mint i = 0; i < n; ++i) {
    x[i] = 0.001 * i - 0.3;
    y[i] = std::sqrt(1.0 + i);
  }
  const mint strides[] = {1, 1, 1};
  ASSERT_EQ(machfunc_dd_plus(direct.data(), x.data(), y.data(), n, strides, 0), 0);
  Owned a(reals({n}, x)), b(reals({n}, y)), out;
  ASSERT_EQ(st_->applyBinaryToTensors(MF_PLUS, 0, a.get(), b.get(), TALVEX_TYPE_REAL,
                                      out.address()),
            0);
  EXPECT_EQ(std::memcmp(elements<mreal>(out.get()), direct.data(), sizeof(mreal) * n), 0);
}

TEST_F(Services, BinaryComplexFallback) {
  // Real powers that leave the reals (a NaN the finiteness check rejects)
  // become complex; those that stay real come back with an imaginary part 0.
  Owned base(reals({3}, {-8.0, 4.0, -1.0}));
  Owned half(reals({}, {0.5}));
  Owned out;
  ASSERT_EQ(st_->applyBinaryToTensors(MF_POW, MF_CHECK_OVERFLOW, base.get(), half.get(), TALVEX_TYPE_COMPLEX,
                                      out.address()),
            0);
  const auto got = valuesOf<mcomplex>(out.get());
  for (int i = 0; i < 3; ++i) {
    const std::complex<double> want =
        std::pow(std::complex<double>(elements<mreal>(base.get())[i], 0.0), 0.5);
    EXPECT_NEAR(got[i].re, want.real(), 1e-12) << i;
    EXPECT_NEAR(got[i].im, want.imag(), 1e-12) << i;
  }
  EXPECT_EQ(got[1].im, 0.0);
  // An overflow is a genuine failure: the complex retry stays on the real
  // axis and the element fails.
  Owned big(reals({2}, {1.0, 1e308})), big2(reals({2}, {1.0, 1e308}));
  EXPECT_EQ(st_->applyBinaryToTensors(MF_PLUS, MF_CHECK_OVERFLOW, big.get(), big2.get(),
                                      TALVEX_TYPE_COMPLEX, out.address()),
            4);
  EXPECT_EQ(elements<mcomplex>(out.get())[0].re, 2.0);
  // Integer and real operands: the real one is promoted.
  Owned ib(ints({2}, {-4, 9})), e(reals({}, {0.5}));
  ASSERT_EQ(st_->applyBinaryToTensors(MF_POW, MF_CHECK_OVERFLOW, ib.get(), e.get(), TALVEX_TYPE_COMPLEX,
                                      out.address()),
            0);
  EXPECT_NEAR(elements<mcomplex>(out.get())[0].im, 2.0, 1e-12);
  EXPECT_NEAR(elements<mcomplex>(out.get())[1].re, 3.0, 1e-12);
}

// A real first operand with an integer second: the first is the one
// promoted. A negative real base has no real logarithm, the complex retry
// gives log(8) / log(-2).
TEST_F(Services, BinaryComplexFallbackPromotesTheFirstOperand) {
  Owned base(reals({2}, {2.0, -2.0})), eight(ints({}, {8})), out;
  ASSERT_EQ(st_->applyBinaryToTensors(MF_LOGBASE, 0, base.get(), eight.get(),
                                      TALVEX_TYPE_COMPLEX, out.address()),
            0);
  const auto got = valuesOf<mcomplex>(out.get());
  EXPECT_NEAR(got[0].re, 3.0, 1e-12);
  EXPECT_EQ(got[0].im, 0.0);
  const std::complex<double> want = std::log(8.0) / std::log(std::complex<double>(-2.0, 0.0));
  EXPECT_NEAR(got[1].re, want.real(), 1e-12);
  EXPECT_NEAR(got[1].im, want.imag(), 1e-12);
}

// A 3 x 0 operand is compatible with a length-3 vector and gives an empty
// result; the kernels with complex fallback, like the plain ones, then have
// nothing to compute, whichever operand is the empty one.
TEST_F(Services, EmptyBroadcastResults) {
  Owned wide(reals({3, 0}, {})), vec(reals({3}, {-1.0, 4.0, 9.0}));
  Owned iwide(ints({3, 0}, {})), ivec(ints({3}, {1, 2, 3}));
  const struct {
    MTensor a, b;
    mint resultType;
  } rows[] = {
      {wide.get(), vec.get(), TALVEX_TYPE_COMPLEX},   {vec.get(), wide.get(), TALVEX_TYPE_COMPLEX},
      {iwide.get(), vec.get(), TALVEX_TYPE_COMPLEX},  {vec.get(), iwide.get(), TALVEX_TYPE_COMPLEX},
      {wide.get(), ivec.get(), TALVEX_TYPE_COMPLEX},  {ivec.get(), wide.get(), TALVEX_TYPE_COMPLEX},
      {wide.get(), vec.get(), TALVEX_TYPE_REAL},      {vec.get(), wide.get(), TALVEX_TYPE_REAL},
  };
  for (const auto &row : rows) {
    Owned out;
    ASSERT_EQ(st_->applyBinaryToTensors(MF_POW, MF_CHECK_OVERFLOW, row.a, row.b, row.resultType,
                                        out.address()),
              0);
    EXPECT_EQ(rankOf(out.get()), 2);
    EXPECT_EQ(out->length, 0);
  }
}

// The failure index of a broadcast call counts elements of the longer
// operand; the elements before it are written.
TEST_F(Services, BroadcastFailureIndex) {
  const mint big = 2147483647;
  Owned a(ints({2, 3}, {1, 2, 3, 4, big, 6})), b(ints({2}, {0, 1}));
  for (bool swapped : {false, true}) {
    Owned out(ints({2, 3}, {-9, -9, -9, -9, -9, -9}));
    MTensor x = swapped ? b.get() : a.get();
    MTensor y = swapped ? a.get() : b.get();
    EXPECT_EQ(talvex::tensor::binaryKernel(MF_PLUS, MF_CHECK_INTEGER_OVERFLOW, x, y,
                                                   out.get()),
              4)
        << swapped;
    EXPECT_EQ(valuesOf<mint>(out.get()), (std::vector<mint>{1, 2, 3, 5, -9, -9})) << swapped;
  }
}

TEST_F(Services, ApplyUnaryToTensor) {
  Owned a(ints({2, 2}, {1, -2, 3, -4})), out;
  ASSERT_EQ(st_->applyUnaryToTensor(MF_MINUS, 0, a.get(), TALVEX_TYPE_INTEGER, out.address()), 0);
  EXPECT_EQ(valuesOf<mint>(out.get()), (std::vector<mint>{-1, 2, -3, 4}));
  EXPECT_EQ(rankOf(out.get()), 2);
  // No integer square root, no unary code 4, no integer-to-real kernel.
  EXPECT_EQ(st_->applyUnaryToTensor(MF_SQRT, 0, a.get(), TALVEX_TYPE_INTEGER, out.address()), 4);
  EXPECT_EQ(st_->applyUnaryToTensor(4, 0, a.get(), TALVEX_TYPE_INTEGER, out.address()), 4);
  EXPECT_EQ(st_->applyUnaryToTensor(MF_MINUS, 0, a.get(), TALVEX_TYPE_REAL, out.address()), 4);
  EXPECT_EQ(st_->applyUnaryToTensor(MF_MINUS, 0, a.get(), 9, out.address()), 1);
  // In place, and into itself with another type.
  MTensor self = a.get();
  ASSERT_EQ(st_->applyUnaryToTensor(MF_MINUS, 0, a.get(), TALVEX_TYPE_INTEGER, &self), 0);
  EXPECT_EQ(valuesOf<mint>(a.get()), (std::vector<mint>{-1, 2, -3, 4}));
  Owned r(reals({3}, {4.0, 9.0, 2.25}));
  MTensor rs = r.get();
  ASSERT_EQ(st_->applyUnaryToTensor(MF_SQRT, 0, r.get(), TALVEX_TYPE_COMPLEX, &rs), 0);
  EXPECT_EQ(typeOf(r.get()), TALVEX_TYPE_COMPLEX);
  EXPECT_EQ(elements<mcomplex>(r.get())[2].re, 1.5);
}

TEST_F(Services, UnaryComplexFallback) {
  Owned x(reals({2}, {4.0, -4.0})), out;
  ASSERT_EQ(st_->applyUnaryToTensor(MF_SQRT, 0, x.get(), TALVEX_TYPE_COMPLEX, out.address()), 0);
  const auto got = valuesOf<mcomplex>(out.get());
  EXPECT_EQ(got[0].re, 2.0);
  EXPECT_EQ(got[0].im, 0.0);
  EXPECT_EQ(got[1].re, 0.0);
  EXPECT_EQ(got[1].im, 2.0);
  Owned empty(reals({0}, {}));
  ASSERT_EQ(st_->applyUnaryToTensor(MF_SQRT, 0, empty.get(), TALVEX_TYPE_COMPLEX, out.address()),
            0);
  EXPECT_EQ(out->length, 0);
  // Integer operands have no kernel with complex results.
  Owned ints2(ints({1}, {4}));
  EXPECT_EQ(st_->applyUnaryToTensor(MF_SQRT, 0, ints2.get(), TALVEX_TYPE_COMPLEX, out.address()),
            4);
}

// ---- scalars ----

TEST_F(Services, ScalarApplication) {
  mint a = 2147483647, b = 1, r = -1;
  EXPECT_EQ(st_->applyBinary(MF_PLUS, MF_CHECK_INTEGER_OVERFLOW, TALVEX_TYPE_INTEGER, &a,
                             TALVEX_TYPE_INTEGER, &b, TALVEX_TYPE_INTEGER, &r),
            4);
  a = 40;
  b = 2;
  ASSERT_EQ(st_->applyBinary(MF_PLUS, MF_CHECK_INTEGER_OVERFLOW, TALVEX_TYPE_INTEGER, &a,
                             TALVEX_TYPE_INTEGER, &b, TALVEX_TYPE_INTEGER, &r),
            0);
  EXPECT_EQ(r, 42);
  mreal x = 1.5, y = 0.25;
  mcomplex zr{};
  ASSERT_EQ(st_->applyBinary(MF_TIMES, 0, TALVEX_TYPE_REAL, &x, TALVEX_TYPE_INTEGER, &a,
                             TALVEX_TYPE_REAL, &y),
            0);
  EXPECT_EQ(y, 60.0);
  mreal neg = -9.0, half = 0.5;
  ASSERT_EQ(st_->applyBinary(MF_POW, MF_CHECK_OVERFLOW, TALVEX_TYPE_REAL, &neg, TALVEX_TYPE_REAL, &half,
                             TALVEX_TYPE_COMPLEX, &zr),
            0);
  EXPECT_NEAR(zr.im, 3.0, 1e-12);
  // A rank-zero tensor operand stays on the scalar path; one of nonzero
  // rank goes to the tensor path with the result as a tensor variable.
  Owned ten(ints({}, {10}));
  MTensor tenVar = ten.get();
  ASSERT_EQ(st_->applyBinary(MF_PLUS, 0, 0, &tenVar, TALVEX_TYPE_INTEGER, &b, TALVEX_TYPE_INTEGER,
                             &r),
            0);
  EXPECT_EQ(r, 12);
  Owned vec(ints({2}, {1, 2})), out;
  MTensor vecVar = vec.get();
  ASSERT_EQ(st_->applyBinary(MF_PLUS, 0, TALVEX_TYPE_INTEGER, &b, 0, &vecVar, TALVEX_TYPE_INTEGER,
                             out.address()),
            0);
  EXPECT_EQ(valuesOf<mint>(out.get()), (std::vector<mint>{3, 4}));
  EXPECT_EQ(st_->applyBinary(MF_PLUS, 0, 7, &a, TALVEX_TYPE_INTEGER, &b, TALVEX_TYPE_INTEGER, &r),
            1);
  // A rank-zero tensor without an element type has no kernel.
  Owned fresh(MTensor_new());
  MTensor freshVar = fresh.get();
  EXPECT_EQ(st_->applyBinary(MF_PLUS, 0, 0, &freshVar, TALVEX_TYPE_INTEGER, &b, TALVEX_TYPE_INTEGER,
                             &r),
            4);

  mreal v = -4.0;
  mcomplex s{};
  ASSERT_EQ(st_->applyUnaryToScalar(MF_SQRT, 0, TALVEX_TYPE_REAL, &v, TALVEX_TYPE_COMPLEX, &s), 0);
  EXPECT_EQ(s.re, 0.0);
  EXPECT_EQ(s.im, 2.0);
  mreal rr = 7.0;
  EXPECT_EQ(st_->applyUnaryToScalar(MF_SQRT, 0, TALVEX_TYPE_REAL, &v, TALVEX_TYPE_REAL, &rr), 4);
  mint mi = -2147483647, mo = 0;
  ASSERT_EQ(st_->applyUnaryToScalar(MF_MINUS, MF_CHECK_INTEGER_OVERFLOW, TALVEX_TYPE_INTEGER, &mi,
                                    TALVEX_TYPE_INTEGER, &mo),
            0);
  EXPECT_EQ(mo, 2147483647);
}

TEST_F(Services, ScalarApplicationAllocatesNothing) {
  mint a = 1, b = 2, r = 0;
  mreal x = 2.0, y = 3.0;
  ASSERT_EQ(st_->applyBinary(MF_PLUS, 0, TALVEX_TYPE_INTEGER, &a, TALVEX_TYPE_INTEGER, &b,
                             TALVEX_TYPE_INTEGER, &r),
            0);
  const long before = mem::liveBlocks();
  mem::FailAllocationAfter fault(0);  // any allocation from here on would fail
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(st_->applyBinary(MF_PLUS, 0, TALVEX_TYPE_INTEGER, &a, TALVEX_TYPE_INTEGER, &b,
                               TALVEX_TYPE_INTEGER, &r),
              0);
    ASSERT_EQ(st_->applyBinary(MF_TIMES, 0, TALVEX_TYPE_REAL, &x, TALVEX_TYPE_REAL, &y,
                               TALVEX_TYPE_REAL, &x),
              0);
    ASSERT_EQ(st_->applyUnaryToScalar(MF_MINUS, 0, TALVEX_TYPE_INTEGER, &r, TALVEX_TYPE_INTEGER,
                                      &r),
              0);
  }
  EXPECT_EQ(mem::failedAllocations(), 0);
  EXPECT_EQ(mem::liveBlocks(), before);
  EXPECT_EQ(r, -3);
}

// A host may reallocate the thread's rank-zero tensors or put others into
// their slots between calls: each call loads into and computes in what the
// slots hold at that moment.
TEST_F(Services, ScalarApplicationUsesWhatTheSlotsHoldNow) {
  auto slot = [](mint type, mint column) { return LoadSharedRankZeroMTensor(nullptr, type, column); };
  mint a = 40, b = 2, r = 0;
  auto plus = [&] {
    return st_->applyBinary(MF_PLUS, MF_CHECK_INTEGER_OVERFLOW, TALVEX_TYPE_INTEGER, &a,
                            TALVEX_TYPE_INTEGER, &b, TALVEX_TYPE_INTEGER, &r);
  };
  ASSERT_EQ(plus(), 0);
  // Reallocated: a switch of type gives each tensor a fresh block.
  for (mint column : {0, 1, 2}) {
    MTensor t = *slot(TALVEX_TYPE_INTEGER, column);
    ASSERT_EQ(MTensor_allocateMemoryCommon(t, TALVEX_TYPE_REAL, 0, nullptr, TENSOR_MODE_CHECKED), 0);
    ASSERT_EQ(MTensor_allocateMemoryCommon(t, TALVEX_TYPE_INTEGER, 0, nullptr, TENSOR_MODE_CHECKED),
              0);
  }
  live_ = mem::liveBlocks();  // the set's tensors may now take more blocks each
  a = 7;
  ASSERT_EQ(plus(), 0);
  EXPECT_EQ(r, 9);
  EXPECT_EQ(*elements<mint>(*slot(TALVEX_TYPE_INTEGER, 0)), 7);
  EXPECT_EQ(*elements<mint>(*slot(TALVEX_TYPE_INTEGER, 1)), 2);
  EXPECT_EQ(*elements<mint>(*slot(TALVEX_TYPE_INTEGER, 2)), 9);
  // Replaced: the host's own rank-zero tensors take the operands and the
  // result; once the originals are back, those are used again.
  MTensor *slots[3] = {slot(TALVEX_TYPE_INTEGER, 0), slot(TALVEX_TYPE_INTEGER, 1),
                       slot(TALVEX_TYPE_INTEGER, 2)};
  MTensor originals[3] = {*slots[0], *slots[1], *slots[2]};
  Owned mine[3] = {Owned(ints({}, {0})), Owned(ints({}, {0})), Owned(ints({}, {0}))};
  for (int i = 0; i < 3; ++i) *slots[i] = mine[i].get();
  a = 100;
  b = 23;
  ASSERT_EQ(plus(), 0);
  EXPECT_EQ(r, 123);
  EXPECT_EQ(*elements<mint>(mine[0].get()), 100);
  EXPECT_EQ(*elements<mint>(mine[1].get()), 23);
  EXPECT_EQ(*elements<mint>(mine[2].get()), 123);
  for (int i = 0; i < 3; ++i) *slots[i] = originals[i];
  b = 1;
  ASSERT_EQ(plus(), 0);
  EXPECT_EQ(r, 101);
  EXPECT_EQ(*elements<mint>(originals[2]), 101);
  EXPECT_EQ(*elements<mint>(mine[2].get()), 123);
  // The unary path too: operand in column 0, result in column 1.
  MTensor *realResult = slot(TALVEX_TYPE_REAL, 1);
  const MTensor realOriginal = *realResult;
  Owned myReal(reals({}, {0.0}));
  *realResult = myReal.get();
  const mreal x = 0.5;
  mreal sine = 0.0;
  ASSERT_EQ(st_->applyUnaryToScalar(MF_SIN, 0, TALVEX_TYPE_REAL, &x, TALVEX_TYPE_REAL, &sine), 0);
  EXPECT_EQ(sine, std::sin(0.5));
  EXPECT_EQ(*elements<mreal>(myReal.get()), std::sin(0.5));
  *realResult = realOriginal;
}

// A slot that holds no rank-zero tensor of its row's type (none at all,
// another type, a nonzero rank) takes no scalar: the call answers 1 and
// writes neither that tensor nor the result. Loading into it would write
// past a smaller element, or turn a scalar call into one on tensors that
// stores a tensor into the scalar result.
TEST_F(Services, ScalarApplicationRefusesASlotWithoutARankZeroTensorOfItsType) {
  Owned vector(ints({2}, {5, 6})), integer(ints({}, {5})), empty(MTensor_new());
  struct Case {
    mint type, column;
    MTensor holds;
  };
  const Case cases[] = {
      {TALVEX_TYPE_COMPLEX, 0, integer.get()}, {TALVEX_TYPE_INTEGER, 1, vector.get()},
      {TALVEX_TYPE_INTEGER, 2, vector.get()},  {TALVEX_TYPE_REAL, 2, nullptr},
      {TALVEX_TYPE_REAL, 0, empty.get()},
  };
  for (const Case &c : cases) {
    MTensor *slot = LoadSharedRankZeroMTensor(nullptr, c.type, c.column);
    const MTensor original = *slot;
    *slot = c.holds;
    alignas(mcomplex) unsigned char a[16] = {1}, b[16] = {2}, r[16] = {};
    std::memset(r, 0x5a, sizeof r);
    EXPECT_EQ(st_->applyBinary(MF_PLUS, 0, c.type, a, c.type, b, c.type, r), TALVEX_ERR_TYPE)
        << c.type << " " << c.column;
    if (c.column < 2) {
      EXPECT_EQ(st_->applyUnaryToScalar(MF_MINUS, 0, c.type, a, c.type, r), TALVEX_ERR_TYPE)
          << c.type << " " << c.column;
    }
    for (unsigned char byte : r) EXPECT_EQ(byte, 0x5a);
    *slot = original;
  }
  EXPECT_EQ(valuesOf<mint>(vector.get()), (std::vector<mint>{5, 6}));
  EXPECT_EQ(*elements<mint>(integer.get()), 5);
  EXPECT_EQ(empty->length, 0);
  // With the slots restored, the same calls work.
  const mint x = 3, y = 4;
  mint sum = 0;
  ASSERT_EQ(st_->applyBinary(MF_PLUS, 0, TALVEX_TYPE_INTEGER, &x, TALVEX_TYPE_INTEGER, &y,
                             TALVEX_TYPE_INTEGER, &sum),
            0);
  EXPECT_EQ(sum, 7);
}

TEST_F(Services, RankZeroTensorsArePerThread) {
  mreal v = 2.5;
  MTensor t = st_->rankZeroTensor(&v, TALVEX_TYPE_REAL, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(rankOf(t), 0);
  EXPECT_EQ(*elements<mreal>(t), 2.5);
  EXPECT_EQ(st_->rankZeroTensor(nullptr, TALVEX_TYPE_REAL, 1), t);
  EXPECT_NE(st_->rankZeroTensor(nullptr, TALVEX_TYPE_REAL, 2), t);
  EXPECT_EQ(st_->rankZeroTensor(nullptr, TALVEX_TYPE_REAL, 3), nullptr);
  EXPECT_EQ(st_->rankZeroTensor(nullptr, 1, 0), nullptr);
  MTensor other = nullptr;
  std::thread([&] { other = st_->rankZeroTensor(nullptr, TALVEX_TYPE_REAL, 1); }).join();
  EXPECT_NE(other, t);
  live_ = mem::liveBlocks();  // the other thread's set lives for the process
}

// ---- comparison chains ----

struct ChainCase {
  mint relation;
  mreal tolerance;
  std::vector<mreal> values;
  mint holds;
};
const mreal kUlp = std::ldexp(1.0, -52);
const ChainCase kChains[] = {
    {3, 0, {1, 2, 2}, 0},      {4, 0, {1, 2, 2}, 1},      {2, 0, {1, 2, 2}, 0},
    {1, 0, {1, 1, 1}, 1},      {5, 0, {1, 1, 2}, 0},      {8, 0, {1, 2, 3}, 1},
    {3, 0, {1, 2, 3}, 1},      {6, 0, {3, 2, 2}, 1},      {6, 0, {3, 2, 4}, 0},
    {7, 0, {3, 2, 1}, 1},      {7, 0, {3, 3, 1}, 0},      {1, 0, {1, 1 + kUlp}, 0},
    {1, 7, {1, 1 + kUlp}, 1},  {2, 7, {1, 1 + kUlp}, 0},  {3, 7, {1, 1 + kUlp}, 0},
    {4, 7, {1 + kUlp, 1}, 1},  {9, 0, {1, 2}, 0},         {0, 0, {1, 2}, 0},
    {3, 0, {5}, 1},            {2, 0, {}, 1},             {1, 0, {0.0, -0.0}, 1},
    // With a tolerance, the first value alone does not decide equality.
    {1, 3.5, {1.0, 1.0 + 4 * kUlp, 1.0 - 4 * kUlp}, 0},
    {1, 3.5, {1.0, 1.0 + 4 * kUlp, 1.0 + 3 * kUlp}, 1},
};

TEST_F(Services, RealComparisonChains) {
  for (const ChainCase &c : kChains)
    EXPECT_EQ(st_->relationHoldsReal(c.relation, c.tolerance, static_cast<mint>(c.values.size()),
                                     c.values.data()),
              c.holds)
        << "relation " << c.relation << " tolerance " << c.tolerance;
}

TEST_F(Services, ComplexComparisonChains) {
  const mcomplex same[] = {{1, 2}, {1, 2}, {1, 2}};
  const mcomplex differ[] = {{1, 2}, {1, 3}, {2, 2}};
  const mcomplex repeat[] = {{1, 2}, {0, 0}, {1, 2}};
  EXPECT_EQ(st_->relationHoldsComplex(1, 0, 3, same), 1);
  EXPECT_EQ(st_->relationHoldsComplex(5, 0, 3, differ), 0);
  EXPECT_EQ(st_->relationHoldsComplex(2, 0, 3, differ), 1);
  EXPECT_EQ(st_->relationHoldsComplex(8, 0, 3, repeat), 0);
  EXPECT_EQ(st_->relationHoldsComplex(3, 0, 3, differ), 0);
  EXPECT_EQ(st_->relationHoldsComplex(4, 0, 1, same), 0);
  EXPECT_EQ(st_->relationHoldsComplex(1, 0, 1, same), 1);
  const mcomplex close[] = {{1, 1}, {1 + kUlp, 1 - kUlp}};
  EXPECT_EQ(st_->relationHoldsComplex(1, 0, 2, close), 0);
  EXPECT_EQ(st_->relationHoldsComplex(1, 7, 2, close), 1);
}

// ---- number check, spares ----

TEST_F(Services, CheckNumber) {
  const mreal inf = std::numeric_limits<mreal>::infinity();
  const mreal nan = std::numeric_limits<mreal>::quiet_NaN();
  struct Row {
    mreal v;
    unsigned flags;
    mint result;
  } rows[] = {{inf, 2, 1},   {-inf, 2, 1}, {nan, 2, 1},      {1e308, 2, 0},  {1e-310, 1, 1},
              {-1e-310, 1, 1}, {0.0, 1, 0}, {-0.0, 3, 0},    {inf, 1, 0},    {1e-310, 2, 0},
              {inf, 0, 0},   {1e-310, 0, 0}, {TALVEX_TINY, 1, 0}, {nan, 3, 1}};
  for (const Row &r : rows) {
    EXPECT_EQ(st_->checkNumber(&r.v, TALVEX_TYPE_REAL, r.flags), r.result) << r.v << " " << r.flags;
    const mcomplex z{1.0, r.v};
    EXPECT_EQ(st_->checkNumber(&z, TALVEX_TYPE_COMPLEX, r.flags), r.result);
    Owned t(reals({3}, {1.0, 2.0, r.v}));
    MTensor var = t.get();
    EXPECT_EQ(st_->checkNumber(&var, TALVEX_TYPE_NONE, r.flags), r.result);
    Owned c(make<mcomplex>(TALVEX_TYPE_COMPLEX, {2}, {{r.v, 0.0}, {1.0, 1.0}}));
    var = c.get();
    EXPECT_EQ(st_->checkNumber(&var, TALVEX_TYPE_NONE, r.flags), r.result);
  }
  Owned i(ints({1}, {5}));
  MTensor var = i.get();
  EXPECT_EQ(st_->checkNumber(&var, TALVEX_TYPE_NONE, 3), 0);
  const mint m = 5;
  EXPECT_EQ(st_->checkNumber(&m, TALVEX_TYPE_INTEGER, 3), 0);
}

// The host's kernel tables run every kernel of the signature list, asked for
// its listed result type, and answer what the kernel answers. One cell
// differs by design: "AbsAtLeast" of a complex value against a real
// tolerance has a kernel writing an integer, but the binary kernel table
// has no (complex, real -> integer) entry (its row (4, 3) offers real and
// complex results only), so the application answers 4.
TEST_F(Services, KernelTablesRunEveryListedSignature) {
  using kernel_probe::operands;
  using kernel_probe::sizeOfType;
  kernel_probe::forEachUnaryKernel([&](mint code, mint t, mint type, MachUnaryFn fn) {
    for (const auto &x : operands(t)) {
      const auto direct = kernel_probe::callUnary(fn, x);
      if (direct.rc != 0) continue;
      alignas(mcomplex) unsigned char result[16] = {};
      ASSERT_EQ(st_->applyUnaryToScalar(code, 0, t, x.bytes, type, result), TALVEX_OK)
          << "unary " << code << " on type " << t;
      EXPECT_EQ(std::memcmp(result, direct.out, sizeOfType(type)), 0) << code;
      return;
    }
  });
  kernel_probe::forEachBinaryKernel([&](mint code, mint ta, mint tb, mint type, MachBinaryFn fn) {
    const bool noHostEntry =
        code == MF_ABSATLEAST && ta == TALVEX_TYPE_COMPLEX && tb == TALVEX_TYPE_REAL;
    for (const auto &x : operands(ta))
      for (const auto &y : operands(tb)) {
        const auto direct = kernel_probe::callBinary(fn, x, y);
        if (direct.rc != 0) continue;
        alignas(mcomplex) unsigned char result[16] = {};
        const mint rc = st_->applyBinary(code, 0, ta, x.bytes, tb, y.bytes, type, result);
        if (noHostEntry) {
          EXPECT_EQ(rc, TALVEX_ERR_NUMERICAL);
          return;
        }
        ASSERT_EQ(rc, TALVEX_OK) << "binary " << code << " on types " << ta << ", " << tb;
        EXPECT_EQ(std::memcmp(result, direct.out, sizeOfType(type)), 0) << code;
        return;
      }
  });
}

TEST_F(Services, SparesAndThinSlots) {
  EXPECT_EQ(st_->spareH(), 0);
  EXPECT_EQ(st_->spareI(), 6);
  EXPECT_EQ(st_->spareJ(), 0);
  MTensor t = st_->newTensor();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->length, 0);
  MTensor_delete(t);
  NamedFunctionHandler h = st_->namedFunction("NoSuchOperation");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h(lib_, 0, nullptr, nullptr), 12);
}

// ---- a failed service leaves the result variable as it was ----

// One service call on fresh tensors, its allocations failed in turn by the
// shared walk: a variable holding an unrelated tensor of another shape (so
// that the result must be allocated) keeps its record and contents.
struct ServiceRun {
  std::function<mint(MTensor *)> call;
  MTensor held = nullptr, variable = nullptr;
  void prepare() {
    held = reals({3}, {7.5, -8.25, 9});
    variable = held;
  }
  mint run() { return call(&variable); }
  void expectUnchanged() {
    EXPECT_EQ(variable, held);
    EXPECT_EQ(typeOf(held), TALVEX_TYPE_REAL);
    EXPECT_EQ(valuesOf<mreal>(held), (std::vector<mreal>{7.5, -8.25, 9}));
  }
  void release() {
    if (variable != held) MTensor_delete(variable);
    MTensor_delete(held);
  }
};

// The walk's interface, over a ServiceRun.
struct WalkedService {
  ServiceRun &r;
  void prepare() { r.prepare(); }
  mint call() { return r.run(); }
  void expectUnchanged() { r.expectUnchanged(); }
  void release() { r.release(); }
};

TEST_F(Services, FailedServicesLeaveTheResultVariableAsItWas) {
  Owned m(ints({2, 2}, {1, 2, 3, 4}));
  Owned v(reals({2}, {0.25, 4}));
  const mint pos[] = {2};
  ServiceRun runs[] = {
      {[&](MTensor *out) { return st_->partByPositions(out, m.get(), pos, 1); }},
      {[&](MTensor *out) {
         return st_->applyUnaryToTensor(MF_SQRT, 0, v.get(), TALVEX_TYPE_REAL, out);
       }},
      {[&](MTensor *out) {
         return st_->applyBinaryToTensors(MF_PLUS, 0, m.get(), m.get(), TALVEX_TYPE_INTEGER, out);
       }},
  };
  for (ServiceRun &r : runs) {
    WalkedService w{r};
    EXPECT_GT(talvex::testing::walkAllocations(w, {TALVEX_ERR_MEMORY}), 0);
  }
}

}  // namespace
