// The calling contract of every real and complex binary kernel in the
// dispatch table: the first failing element's 1-based position is returned,
// earlier elements are written and it and later ones are not; either operand
// may be broadcast with stride 0; the output may alias an operand of its own
// type; a count of 0 or less writes nothing. Each vector result is compared
// byte for byte with one-element calls of the same kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace {

// Crosses kRows with the operand types, looks each combination up in the dispatch table and runs
// the kernels found through four parameterized tests. The fixture's fill builds x and y as raw
// bytes, so one body serves integer, real and complex operands. It must run before a kernel call
// or single, since both read those buffers. Reference results come from single, which calls the
// same kernel on one element. Because that only compares a kernel with itself, the last test
// checks the table against a hand-written list of function names.
constexpr mint kUnit[3] = {1, 1, 1};
constexpr double kInf = INFINITY;
// Output buffers are preset to this byte, so an element the kernel leaves alone can be recognised
// by its bytes, whatever its type.
constexpr unsigned char kFill = 0xA5;

struct Value {
  double re, im;
};

// Rule that yields the output type from the operand types. kWider relies on the type codes growing
// from integer (2) through real (3) to complex (4).
enum Result { kWider, kInt, kReal, kFirst };

struct Row {
  mint code;
  const char *name;
  Result result;
  // Starting values only: vary shifts them for each index, so they must stay in the kernel's
  // domain over the whole cycle.
  Value goodX, goodY;
  // Values that make an element fail. An operand's bad value is used when
  // the operand can hold it (integers only take finite whole values).
  Value badX, badY;
  // Cleared where no value of that operand fails by itself, as with the dividend of mod. The other
  // operand must then supply the failure.
  bool useBadX, useBadY;
  // Division needs false: a complex value over integer 0 gives infinities and still returns 0, so
  // a zero divisor would not produce the expected failure. With the divisor kept at 2, 1e-310 / 2
  // is subnormal and the tiny check rejects it.
  bool intTakesBad;  // false: integer operands keep their good value
  // Must enable the check that rejects the bad value. Bit 2 is the finite check, needed by the
  // rows whose bad value is infinite; bit 1 is the tiny check; 0 leaves just the failures that
  // hold under any flags.
  unsigned flags;
  const char *neverFails;  // pairs without a failing case, e.g. "dd"
};

// A failing element takes both bad values when both are enabled, so each row's pair must fail
// together as well as alone. For pow that is 0 to the power -1.
const Row kRows[] = {
    {MF_PLUS, "plus", kWider, {3, 1}, {2, 1}, {kInf, 0}, {kInf, 0}, true, true, true, 2, ""},
    {MF_SUBTRACT, "subtract", kWider, {3, 1}, {2, 1}, {kInf, 0}, {-kInf, 0}, true, true, true, 2, ""},
    {MF_TIMES, "times", kWider, {3, 1}, {2, 1}, {kInf, 0}, {kInf, 0}, true, true, true, 2, ""},
    {MF_DIV, "div", kWider, {3, 1}, {2, 1}, {1e-310, 1e-310}, {0, 0}, true, true, false, 3, ""},
    {MF_MOD, "mod", kWider, {7, 3}, {2, 1}, {}, {0, 0}, false, true, true, 3, ""},
    {MF_QUOTIENT, "quotient", kInt, {7, 0}, {2, 0}, {}, {0, 0}, false, true, true, 0, ""},
    {MF_POW, "pow", kWider, {3, 1}, {2, 0}, {0, 0}, {-1, 0}, true, true, true, 3, ""},
    {MF_LOGBASE, "logbase", kWider, {2, 1}, {8, 1}, {0, 0}, {}, true, false, true, 3, ""},
    {MF_ATANTWO, "atantwo", kWider, {3, 1}, {2, 1}, {0, 0}, {0, 0}, true, true, true, 3, ""},
    {MF_CHOP, "chop", kFirst, {3, 1e-12}, {0.5, 0}, {}, {-1, 0}, false, true, true, 3, ""},
    {MF_ABSERR, "abserr", kReal, {3, 1}, {2, 1}, {kInf, 0}, {kInf, 0}, true, true, true, 2, ""},
    {MF_RELERR, "relerr", kReal, {3, 1}, {2, 1}, {}, {0, 0}, false, true, true, 3, ""},
    {MF_MAXABS, "maxabs", kReal, {3, 1}, {-2, 1}, {kInf, 0}, {}, true, false, true, 2, "dd"},
    {MF_ABSATLEAST, "absatleast", kInt, {3, 1}, {0.5, 0}, {}, {0, 0}, false, true, true, 3, ""},
};

std::size_t sizeOf(int type) { return type == 2 ? 4 : type == 3 ? 8 : 16; }
char letter(int type) { return "idc"[type - 2]; }

int resultType(Result r, int ta, int tb) {
  switch (r) {
    case kWider: return ta > tb ? ta : tb;
    case kInt: return 2;
    case kReal: return 3;
    case kFirst: return ta;
  }
  return 0;
}

// Element k of a vector of `type`, written into raw storage. The values
// vary with k, cycling so that they stay in the row's good domain.
void store(unsigned char *p, int type, Value v) {
  if (type == 2) {
    // The cast truncates, so a varied 4.5 is stored as the integer 4.
    const mint i = static_cast<mint>(v.re);
    std::memcpy(p, &i, 4);
  } else if (type == 3) {
    std::memcpy(p, &v.re, 8);
  } else {
    const mcomplex z = {v.re, v.im};
    std::memcpy(p, &z, 16);
  }
}

// Decides whether a bad value survives conversion to an integer: 0 and -1 do, while infinity and
// 1e-310 do not. The finite test is needed because floor(infinity) equals infinity.
bool fitsInteger(Value v) {
  return std::isfinite(v.re) && v.re == std::floor(v.re) && v.im == 0.0;
}

Value vary(Value v, int k) {
  // Example: re 3 at k = 4 gives d = 0.5 and k % 3 = 1, hence 3 + 0.5 + 1 = 4.5. The pattern
  // repeats after 21 elements, so results written to a wrong position rarely match by chance.
  const double d = (k % 7) * 0.125;
  return {v.re + (v.re >= 0 ? d : -d) + (k % 3), v.im + d};
}

struct Kernel {
  const Row *row;
  int ta, tb;
  MachBinaryFn fn;
};

std::string nameOf(const Kernel &k) {
  return std::string(k.row->name) + "_" + letter(k.ta) + letter(k.tb);
}
void PrintTo(const Kernel &k, std::ostream *os) { *os << nameOf(k); }

std::vector<Kernel> allKernels() {
  std::vector<Kernel> v;
  // Bound by reference because Kernel keeps the address of the row; the address of a loop copy
  // would dangle once the list is returned.
  for (const Row &r : kRows)
    for (int ta = 2; ta <= 4; ++ta)
      for (int tb = 2; tb <= 4; ++tb) {
        if (ta == 2 && tb == 2) continue;  // the integer family's own
        // Type codes 2 to 4 become table indices 0 to 2. A null entry means the code has no kernel
        // for that pair, as with chop, which takes only a real tolerance.
        const MachBinaryFn fn = machfunsarray_2[r.code - MF_BINARY_BASE][ta - 2][tb - 2];
        if (fn != nullptr) v.push_back({&r, ta, tb, fn});
      }
  return v;
}

class BinaryContract : public ::testing::TestWithParam<Kernel> {
 protected:
  // Operand vectors of n elements with the given element failing (0: none).
  void fill(mint n, mint bad) {
    const Kernel &k = GetParam();
    x.assign(sizeOf(k.ta) * n, 0);
    y.assign(sizeOf(k.tb) * n, 0);
    for (mint i = 0; i < n; ++i) {
      Value vx = vary(k.row->goodX, i), vy = vary(k.row->goodY, i);
      // The position is 1-based like the kernels' return value, so bad = 0 matches no element.
      if (i + 1 == bad) {
        const bool intOk = k.row->intTakesBad;
        // An integer operand that cannot hold its bad value keeps the good one. For plus on an
        // integer and a real, x stays good and the infinite y alone causes the failure.
        if (k.row->useBadX && (k.ta != 2 || (intOk && fitsInteger(k.row->badX)))) vx = k.row->badX;
        if (k.row->useBadY && (k.tb != 2 || (intOk && fitsInteger(k.row->badY)))) vy = k.row->badY;
      }
      store(&x[sizeOf(k.ta) * i], k.ta, vx);
      store(&y[sizeOf(k.tb) * i], k.tb, vy);
    }
  }
  std::size_t outSize() const {
    const Kernel &k = GetParam();
    return sizeOf(resultType(k.row->result, k.ta, k.tb));
  }
  // What a one-element call answers for element i of x and j of y.
  mint single(mint i, mint j, unsigned char *out) const {
    const Kernel &k = GetParam();
    return k.fn(out, &x[sizeOf(k.ta) * i], &y[sizeOf(k.tb) * j], 1, kUnit, k.row->flags);
  }
  bool hasBadCase() const {
    const Kernel &k = GetParam();
    // The braces build a string of two characters; parentheses would select the
    // count-and-character constructor.
    const std::string pair{letter(k.ta), letter(k.tb)};
    return pair != k.row->neverFails;
  }
  std::vector<unsigned char> x, y;
};

TEST_P(BinaryContract, FailurePositionAndUntouchedTail) {
  const Kernel &k = GetParam();
  const std::size_t os = outSize();
  if (!hasBadCase()) {  // such a pair writes every element, whatever the values
    fill(300, 150);
    std::vector<unsigned char> out(os * 300, kFill);
    ASSERT_EQ(k.fn(out.data(), x.data(), y.data(), 300, kUnit, k.row->flags), 0);
    // Looks at the first byte of the last element. For maxabs on reals that element is max(5.625,
    // 0.625) = 5.625, whose low-order byte is 0 and so differs from the fill.
    ASSERT_NE(out[os * 299], kFill);
    return;
  }
  for (const mint n : {1, 5, 300, 700}) {
    // First, middle and last element: 1, 151 and 300 for n = 300. For n = 1 all three are the
    // same.
    for (const mint bad : {1, n / 2 + 1, n}) {
      fill(n, bad);
      std::vector<unsigned char> out(os * n, kFill);
      ASSERT_EQ(k.fn(out.data(), x.data(), y.data(), n, kUnit, k.row->flags), bad)
          << nameOf(k) << " n=" << n;
      for (mint i = 0; i < n; ++i) {
        // Starts as fill and is overwritten only for elements before the failure, so the one
        // comparison below covers both the written part and the untouched rest, the failing
        // element included.
        std::vector<unsigned char> want(os, kFill);
        if (i + 1 < bad) {
          ASSERT_EQ(single(i, i, want.data()), 0) << nameOf(k) << " i=" << i;
        }
        ASSERT_EQ(std::memcmp(&out[os * i], want.data(), os), 0) << nameOf(k) << " i=" << i;
      }
    }
  }
}

TEST_P(BinaryContract, BroadcastEitherOperand) {
  const Kernel &k = GetParam();
  const std::size_t os = outSize();
  const mint n = 300;
  fill(n, 0);
  // Strides in the order output, x, y, counted in elements. The last shape leaves gaps in the
  // output and skips through y.
  const mint shapes[][3] = {{1, 1, 0}, {1, 0, 1}, {1, 0, 0}, {2, 1, 3}};
  for (const auto &s : shapes) {
    // A stride of 3 allows only 100 steps through 300 elements; the last one reads index 297.
    const mint used = s[1] == 3 || s[2] == 3 ? n / 3 : n;
    std::vector<unsigned char> out(os * used * s[0], kFill);
    ASSERT_EQ(k.fn(out.data(), x.data(), y.data(), used, s, k.row->flags), 0) << nameOf(k);
    for (mint i = 0; i < used; ++i) {
      std::vector<unsigned char> want(os);
      ASSERT_EQ(single(i * s[1], i * s[2], want.data()), 0);
      ASSERT_EQ(std::memcmp(&out[os * i * s[0]], want.data(), os), 0)
          << nameOf(k) << " strides " << s[0] << s[1] << s[2] << " i=" << i;
      if (s[0] == 2) {
        ASSERT_EQ(out[os * (2 * i + 1)], kFill);  // the gaps stay untouched
      }
    }
  }
}

TEST_P(BinaryContract, InPlace) {
  const Kernel &k = GetParam();
  const int tr = resultType(k.row->result, k.ta, k.tb);
  const std::size_t os = outSize();
  for (const mint n : {1, 5, 300}) {
    fill(n, 0);
    std::vector<unsigned char> want(os * n);
    ASSERT_EQ(k.fn(want.data(), x.data(), y.data(), n, kUnit, k.row->flags), 0);
    // Aliasing is tried only where result and operand have the same type, so that elements line
    // up. An integer-real plus can overwrite y but not x. Each call works on a copy, which keeps x
    // and y intact for the other case.
    if (tr == k.ta) {
      std::vector<unsigned char> a = x;
      ASSERT_EQ(k.fn(a.data(), a.data(), y.data(), n, kUnit, k.row->flags), 0);
      EXPECT_EQ(std::memcmp(a.data(), want.data(), os * n), 0) << nameOf(k);
    }
    if (tr == k.tb) {
      std::vector<unsigned char> b = y;
      ASSERT_EQ(k.fn(b.data(), x.data(), b.data(), n, kUnit, k.row->flags), 0);
      EXPECT_EQ(std::memcmp(b.data(), want.data(), os * n), 0) << nameOf(k);
    }
  }
}

TEST_P(BinaryContract, NonPositiveCountWritesNothing) {
  const Kernel &k = GetParam();
  // The single element is a failing one where the pair has such a case, so a kernel that evaluated
  // it despite the count would return 1 or write to out.
  fill(1, 1);
  std::vector<unsigned char> out(outSize(), kFill);
  for (const mint n : {0, -1, -100}) {
    ASSERT_EQ(k.fn(out.data(), x.data(), y.data(), n, kUnit, 3), 0);
    for (unsigned char c : out) ASSERT_EQ(c, kFill);
  }
}

// GoogleTest needs unique names of letters, digits and underscores; the row name plus the type
// letters, such as plus_id, meets that.
INSTANTIATE_TEST_SUITE_P(Table, BinaryContract, ::testing::ValuesIn(allKernels()),
                         [](const auto &info) { return nameOf(info.param); });

// Every entry this family owns is filled.
TEST(BinaryContractTable, EveryPairOfTheFamilyIsPresent) {
  // Ten codes with all eight pairs; quotient 3; chop, maxabs, absatleast 2.
  EXPECT_EQ(allKernels().size(), 10u * 8 + 3 + 3 * 2);
}

// Each entry is the kernel of its own code and pair: the tests above call
// every entry against itself, which a kernel filed under the wrong pair or
// code would pass.
TEST(BinaryContractTable, EveryEntryIsItsPairsKernel) {
  namespace mf = talvex::mf;
  struct Entry {
    mint code;
    const char *pair;
    MachBinaryFn fn;
  };
  const Entry entries[] = {
      {MF_PLUS, "id", machfunc_id_plus}, {MF_PLUS, "ic", machfunc_ic_plus},
      {MF_PLUS, "di", mf::di_plus}, {MF_PLUS, "dd", machfunc_dd_plus},
      {MF_PLUS, "dc", machfunc_dc_plus}, {MF_PLUS, "ci", mf::ci_plus},
      {MF_PLUS, "cd", mf::cd_plus}, {MF_PLUS, "cc", machfunc_cc_plus},
      {MF_SUBTRACT, "id", machfunc_id_subtract}, {MF_SUBTRACT, "ic", mf::ic_subtract},
      {MF_SUBTRACT, "di", machfunc_di_subtract}, {MF_SUBTRACT, "dd", machfunc_dd_subtract},
      {MF_SUBTRACT, "dc", machfunc_dc_subtract}, {MF_SUBTRACT, "ci", mf::ci_subtract},
      {MF_SUBTRACT, "cd", machfunc_cd_subtract}, {MF_SUBTRACT, "cc", machfunc_cc_subtract},
      {MF_TIMES, "id", machfunc_id_times}, {MF_TIMES, "ic", machfunc_ic_times},
      {MF_TIMES, "di", mf::di_times}, {MF_TIMES, "dd", machfunc_dd_times},
      {MF_TIMES, "dc", machfunc_dc_times}, {MF_TIMES, "ci", mf::ci_times},
      {MF_TIMES, "cd", machfunc_cd_times}, {MF_TIMES, "cc", machfunc_cc_times},
      {MF_DIV, "id", machfunc_id_div}, {MF_DIV, "ic", machfunc_ic_div},
      {MF_DIV, "di", machfunc_di_div}, {MF_DIV, "dd", machfunc_dd_div},
      {MF_DIV, "dc", machfunc_dc_div}, {MF_DIV, "ci", machfunc_ci_div},
      {MF_DIV, "cd", machfunc_cd_div}, {MF_DIV, "cc", machfunc_cc_div},
      {MF_MOD, "id", mf::id_mod}, {MF_MOD, "ic", mf::ic_mod},
      {MF_MOD, "di", mf::di_mod}, {MF_MOD, "dd", machfunc_dd_mod},
      {MF_MOD, "dc", mf::dc_mod}, {MF_MOD, "ci", mf::ci_mod},
      {MF_MOD, "cd", mf::cd_mod}, {MF_MOD, "cc", mf::cc_mod},
      {MF_QUOTIENT, "id", mf::id_quotient}, {MF_QUOTIENT, "di", mf::di_quotient},
      {MF_QUOTIENT, "dd", machfunc_dd_quotient},
      {MF_POW, "id", mf::id_pow}, {MF_POW, "ic", mf::ic_pow},
      {MF_POW, "di", machfunc_di_pow}, {MF_POW, "dd", machfunc_dd_pow},
      {MF_POW, "dc", machfunc_dc_pow}, {MF_POW, "ci", machfunc_ci_pow},
      {MF_POW, "cd", machfunc_cd_pow}, {MF_POW, "cc", mf::cc_pow},
      {MF_LOGBASE, "id", mf::id_logbase}, {MF_LOGBASE, "ic", mf::ic_logbase},
      {MF_LOGBASE, "di", mf::di_logbase}, {MF_LOGBASE, "dd", mf::dd_logbase},
      {MF_LOGBASE, "dc", mf::dc_logbase}, {MF_LOGBASE, "ci", mf::ci_logbase},
      {MF_LOGBASE, "cd", mf::cd_logbase}, {MF_LOGBASE, "cc", mf::cc_logbase},
      {MF_ATANTWO, "id", mf::id_atantwo}, {MF_ATANTWO, "ic", mf::ic_atantwo},
      {MF_ATANTWO, "di", mf::di_atantwo}, {MF_ATANTWO, "dd", mf::dd_atantwo},
      {MF_ATANTWO, "dc", mf::dc_atantwo}, {MF_ATANTWO, "ci", mf::ci_atantwo},
      {MF_ATANTWO, "cd", mf::cd_atantwo}, {MF_ATANTWO, "cc", mf::cc_atantwo},
      {MF_CHOP, "dd", mf::dd_chop}, {MF_CHOP, "cd", mf::cd_chop},
      {MF_ABSERR, "id", mf::id_abserr}, {MF_ABSERR, "ic", mf::ic_abserr},
      {MF_ABSERR, "di", mf::di_abserr}, {MF_ABSERR, "dd", machfunc_dd_abserr},
      {MF_ABSERR, "dc", mf::dc_abserr}, {MF_ABSERR, "ci", mf::ci_abserr},
      {MF_ABSERR, "cd", mf::cd_abserr}, {MF_ABSERR, "cc", machfunc_cc_abserr},
      {MF_RELERR, "id", mf::id_relerr}, {MF_RELERR, "ic", mf::ic_relerr},
      {MF_RELERR, "di", mf::di_relerr}, {MF_RELERR, "dd", machfunc_dd_relerr},
      {MF_RELERR, "dc", mf::dc_relerr}, {MF_RELERR, "ci", mf::ci_relerr},
      {MF_RELERR, "cd", mf::cd_relerr}, {MF_RELERR, "cc", machfunc_cc_relerr},
      {MF_MAXABS, "dd", machfunc_dd_maxabs}, {MF_MAXABS, "cc", machfunc_cc_maxabs},
      {MF_ABSATLEAST, "dd", mf::dd_absatleast}, {MF_ABSATLEAST, "cd", mf::cd_absatleast},
  };
  const auto index = [](char c) { return c == 'i' ? 0 : c == 'd' ? 1 : 2; };
  for (const Entry &e : entries) {
    EXPECT_EQ(machfunsarray_2[e.code - MF_BINARY_BASE][index(e.pair[0])][index(e.pair[1])], e.fn)
        << "code " << e.code << " pair " << e.pair;
  }
  // A pair added to the table for a code in kRows, but not listed above, makes the counts differ.
  EXPECT_EQ(sizeof entries / sizeof entries[0], allKernels().size());
}

}  // namespace
