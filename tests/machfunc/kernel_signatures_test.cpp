// The signature list against what it describes: the dispatch tables hold
// a kernel exactly where it names one, every kernel writes elements of its
// listed type, and the type-inference functions answer the
// listed type except in the cells below, where they describe the operation
// rather than the table and differ on purpose.
#include <gtest/gtest.h>

#include "runtime/machfunc/kernel_signatures.hpp"
#include "runtime/machfunc/machfunc.h"
#include "tests/machfunc/kernel_probe.hpp"

namespace {

namespace mf = talvex::mf;
using kernel_probe::callBinary;
using kernel_probe::callUnary;
using kernel_probe::operands;
using kernel_probe::sizeOfType;

constexpr mint I = TALVEX_TYPE_INTEGER;
constexpr mint R = TALVEX_TYPE_REAL;
constexpr mint C = TALVEX_TYPE_COMPLEX;

// A cell where the return-type tables answer otherwise than the kernel's
// signature; typeB is 0 for unary codes.
struct Intended {
  mint code, typeA, typeB;
  mint returnType, rangeType;
};

// Rounding an integer is the identity, so the operation needs no call:
// ReturnType1 answers 0 and the range type -1 (identity), while the table
// still holds the integer copy kernel for callers that call anyway.
// "AbsAtLeast" answers a truth value for any two numbers, so the type
// tables answer 2 for every pair; kernels exist only for a value against a
// real tolerance (ii, dd, cd), and the other six pairs have none.
constexpr Intended kIntended[] = {
    {MF_ROUND, I, 0, 0, -1},        {MF_FLOOR, I, 0, 0, -1},
    {MF_CEILING, I, 0, 0, -1},      {MF_INTPART, I, 0, 0, -1},
    {MF_ABSATLEAST, I, R, 2, 2},    {MF_ABSATLEAST, I, C, 2, 2},
    {MF_ABSATLEAST, R, I, 2, 2},    {MF_ABSATLEAST, R, C, 2, 2},
    {MF_ABSATLEAST, C, I, 2, 2},    {MF_ABSATLEAST, C, C, 2, 2},
};

const Intended *intended(mint code, mint typeA, mint typeB) {
  for (const Intended &c : kIntended)
    if (c.code == code && c.typeA == typeA && c.typeB == typeB) return &c;
  return nullptr;
}

// The range type for a kernel writing `kernel`: the same type; or 4 where
// real arguments may have complex results that the real kernel refuses; or
// 1 where the integer result is a truth value. Without a kernel: 7 (not
// defined) or -1 (the identity, no call needed).
bool rangeFits(mint range, mint kernel) {
  if (kernel == TALVEX_TYPE_NONE) return range == 7 || range == -1;
  return range == kernel || (kernel == R && range == C) || (kernel == I && range == 1);
}

TEST(KernelSignatures, DispatchTablesHoldAKernelExactlyWhereTheListNamesOne) {
  for (mint code = 0; code < MF_UNARY_COUNT; ++code)
    for (mint t = I; t <= C; ++t)
      EXPECT_EQ(machfunsarray_1[code][t - I] != nullptr,
                mf::unaryKernelType(code, t) != TALVEX_TYPE_NONE)
          << "unary " << code << " on type " << t;
  for (mint code = MF_BINARY_BASE; code < MF_BINARY_BASE + MF_BINARY_COUNT; ++code)
    for (mint ta = I; ta <= C; ++ta)
      for (mint tb = I; tb <= C; ++tb)
        EXPECT_EQ(machfunsarray_2[code - MF_BINARY_BASE][ta - I][tb - I] != nullptr,
                  mf::binaryKernelType(code, ta, tb) != TALVEX_TYPE_NONE)
            << "binary " << code << " on types " << ta << ", " << tb;
}

TEST(KernelSignatures, EveryKernelWritesOneElementOfItsListedType) {
  kernel_probe::forEachUnaryKernel([](mint code, mint t, mint type, MachUnaryFn fn) {
    int passed = 0;
    for (const auto &x : operands(t)) {
      const auto call = callUnary(fn, x);
      if (call.rc != 0) continue;
      ++passed;
      EXPECT_EQ(call.written(), sizeOfType(type)) << "unary " << code << " on type " << t;
    }
    EXPECT_GT(passed, 0) << "unary " << code << " on type " << t << " never succeeded";
  });
  kernel_probe::forEachBinaryKernel([](mint code, mint ta, mint tb, mint type, MachBinaryFn fn) {
    int passed = 0;
    for (const auto &x : operands(ta))
      for (const auto &y : operands(tb)) {
        const auto call = callBinary(fn, x, y);
        if (call.rc != 0) continue;
        ++passed;
        EXPECT_EQ(call.written(), sizeOfType(type))
            << "binary " << code << " on types " << ta << ", " << tb;
      }
    EXPECT_GT(passed, 0) << "binary " << code << " on " << ta << ", " << tb << " never succeeded";
  });
}

TEST(KernelSignatures, UnaryReturnTypesAgreeOutsideTheIntendedCells) {
  for (mint code = -1; code <= MF_UNARY_COUNT; ++code)
    for (mint t = I; t <= C; ++t) {
      const mint kernel = mf::unaryKernelType(code, t);
      mint flag = 0;
      const mint range = ReturnRangeType1(code, t, &flag);
      if (const Intended *c = intended(code, t, 0)) {
        EXPECT_NE(ReturnType1(code, t), kernel) << "cell " << code << " no longer differs";
        EXPECT_EQ(ReturnType1(code, t), c->returnType) << code;
        EXPECT_EQ(range, c->rangeType) << code;
        continue;
      }
      EXPECT_EQ(ReturnType1(code, t), kernel) << "unary " << code << " on type " << t;
      EXPECT_TRUE(rangeFits(range, kernel))
          << "unary " << code << " on type " << t << ": range " << range;
    }
}

TEST(KernelSignatures, BinaryReturnTypesAgreeOutsideTheIntendedCells) {
  for (mint code = MF_BINARY_BASE - 1; code <= MF_BINARY_BASE + MF_BINARY_COUNT; ++code)
    for (mint ta = I; ta <= C; ++ta)
      for (mint tb = I; tb <= C; ++tb) {
        const mint kernel = mf::binaryKernelType(code, ta, tb);
        const mint range = ReturnRangeType2(code, ta, tb);
        if (const Intended *c = intended(code, ta, tb)) {
          EXPECT_NE(ReturnType2(code, ta, tb), kernel) << "cell " << code << " no longer differs";
          EXPECT_EQ(ReturnType2(code, ta, tb), c->returnType) << code;
          EXPECT_EQ(range, c->rangeType) << code;
          continue;
        }
        EXPECT_EQ(ReturnType2(code, ta, tb), kernel)
            << "binary " << code << " on types " << ta << ", " << tb;
        EXPECT_TRUE(rangeFits(range, kernel))
            << "binary " << code << " on types " << ta << ", " << tb << ": range " << range;
      }
}

}  // namespace
