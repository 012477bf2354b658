// The rounding family (round, floor, ceiling, integer part): edge cases, the
// range rule, a differential check against <cmath> on random arguments, and
// the failure contract on vectors.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <iomanip>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "runtime/machfunc/machfunc.h"

namespace {

// A failing row in the table expects this value as its output, meaning the kernel must not have
// stored anything.
constexpr mint kUntouched = 0x5A5A5A5A;
constexpr mint kUnit[2] = {1, 1};
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One operand with the status and output expected from a call on it alone. Whenever rc is 1, out
// must be kUntouched.
struct RoundCase {
  const char *name;
  MachUnaryFn fn;
  double x;
  mint rc;
  mint out;
};

// Every digit of the operand, so that cases a digit apart keep distinct names.
void PrintTo(const RoundCase &c, std::ostream *os) {
  *os << c.name << "(" << std::setprecision(17) << c.x << ")";
}

// The limit applies to the rounded value, not the operand: 2147483646.9 passes floor, while
// 2147483646.5 fails ceiling because it would become 2147483647. The operand 0.49999999999999994
// catches rounding done as floor(x + 0.5), since that sum rounds to 1.0 in double arithmetic.
const RoundCase kCases[] = {
    {"round", machfunc_d_round, 0.5, 0, 0},
    {"round", machfunc_d_round, 1.5, 0, 2},
    {"round", machfunc_d_round, 2.5, 0, 2},
    {"round", machfunc_d_round, 3.5, 0, 4},
    {"round", machfunc_d_round, -0.5, 0, 0},
    {"round", machfunc_d_round, -2.5, 0, -2},
    {"round", machfunc_d_round, -3.5, 0, -4},
    {"round", machfunc_d_round, -0.0, 0, 0},
    {"round", machfunc_d_round, 0.49999999999999994, 0, 0},
    {"round", machfunc_d_round, -0.49999999999999994, 0, 0},
    {"round", machfunc_d_round, 2147483646.4, 0, 2147483646},
    {"round", machfunc_d_round, 2147483646.5, 0, 2147483646},
    {"round", machfunc_d_round, 2147483645.5, 0, 2147483646},
    {"round", machfunc_d_round, 2147483646.6, 1, kUntouched},
    {"round", machfunc_d_round, 2147483647.0, 1, kUntouched},
    {"round", machfunc_d_round, -2147483647.4, 0, -2147483647},
    {"round", machfunc_d_round, -2147483646.5, 0, -2147483646},
    // The tie step would reach -2147483648, outside the symmetric range.
    {"round", machfunc_d_round, -2147483647.5, 1, kUntouched},
    {"round", machfunc_d_round, -2147483648.0, 1, kUntouched},
    {"round", machfunc_d_round, 1e10, 1, kUntouched},
    {"round", machfunc_d_round, -1e300, 1, kUntouched},
    {"round", machfunc_d_round, kInf, 1, kUntouched},
    {"round", machfunc_d_round, kNaN, 1, kUntouched},
    {"floor", machfunc_d_floor, -0.5, 0, -1},
    // A negative zero is an integer: its floor is 0, not -1.
    {"floor", machfunc_d_floor, -0.0, 0, 0},
    {"floor", machfunc_d_floor, 0.0, 0, 0},
    {"floor", machfunc_d_floor, 2.999, 0, 2},
    {"floor", machfunc_d_floor, 2147483646.9, 0, 2147483646},
    {"floor", machfunc_d_floor, 2147483647.0, 1, kUntouched},
    {"floor", machfunc_d_floor, -2147483647.0, 0, -2147483647},
    {"floor", machfunc_d_floor, -2147483647.5, 1, kUntouched},
    {"floor", machfunc_d_floor, -kInf, 1, kUntouched},
    {"floor", machfunc_d_floor, kNaN, 1, kUntouched},
    {"ceiling", machfunc_d_ceiling, -0.5, 0, 0},
    {"ceiling", machfunc_d_ceiling, -0.0, 0, 0},
    {"ceiling", machfunc_d_ceiling, 2.001, 0, 3},
    {"ceiling", machfunc_d_ceiling, 2147483645.5, 0, 2147483646},
    {"ceiling", machfunc_d_ceiling, 2147483646.5, 1, kUntouched},
    {"ceiling", machfunc_d_ceiling, -2147483647.9, 0, -2147483647},
    {"ceiling", machfunc_d_ceiling, -2147483648.0, 1, kUntouched},
    {"intpart", machfunc_d_intpart, -3.7, 0, -3},
    {"intpart", machfunc_d_intpart, -0.0, 0, 0},
    {"intpart", machfunc_d_intpart, 3.7, 0, 3},
    {"intpart", machfunc_d_intpart, 2147483646.9, 0, 2147483646},
    {"intpart", machfunc_d_intpart, 2147483647.0, 1, kUntouched},
    {"intpart", machfunc_d_intpart, -2147483646.9, 0, -2147483646},
    {"intpart", machfunc_d_intpart, -2147483647.5, 1, kUntouched},
    {"intpart", machfunc_d_intpart, kNaN, 1, kUntouched},
};

class Rounding : public ::testing::TestWithParam<RoundCase> {};

TEST_P(Rounding, OneElementAndStrided) {
  const RoundCase &c = GetParam();
  mint out = kUntouched;
  for (unsigned flags : {0u, 7u}) {  // the flag word plays no part
    out = kUntouched;
    EXPECT_EQ(c.fn(&out, &c.x, 1, kUnit, flags), c.rc);
    EXPECT_EQ(out, c.out);
  }
  // The same element through the strided loop, third of three.
  const double xs[6] = {0.0, 9.0, 1.0, 9.0, c.x, 9.0};
  // The 9.0 entries sit in the gaps of input stride 2, so a kernel that ignored the stride would
  // store a 9 in the second slot.
  mint outs[3] = {kUntouched, kUntouched, kUntouched};
  const mint s[2] = {1, 2};
  // A failure becomes 3 here because the status is the position of the failing element counted
  // from 1. The two elements before it are already integers, so each of the four kernels must have
  // stored them unchanged.
  EXPECT_EQ(c.fn(outs, xs, 3, s, 0), c.rc == 0 ? 0 : 3);
  EXPECT_EQ(outs[0], 0);
  EXPECT_EQ(outs[1], 1);
  EXPECT_EQ(outs[2], c.out);
}

// Tests keep gtest's default numbered names because the name field repeats from row to row; the
// printed operand tells the rows apart.
INSTANTIATE_TEST_SUITE_P(Edges, Rounding, ::testing::ValuesIn(kCases));

// Reference: the library's rounding with the range rule, one element at a time.
bool reference(MachUnaryFn fn, double x, mint &r) {
  double d;
  if (fn == machfunc_d_round) {
    d = std::nearbyint(x);  // default rounding mode: nearest, ties to even
  } else if (fn == machfunc_d_floor) {
    d = std::floor(x);
  } else if (fn == machfunc_d_ceiling) {
    d = std::ceil(x);
  } else {
    d = std::trunc(x);
    // The integer part has a tighter lower limit than the other three: -2147483647.5 truncates to
    // -2147483647 and is refused, while floor accepts -2147483647.0. A NaN passes this comparison
    // and is caught by the next one.
    if (std::fabs(d) >= 2147483647.0) return false;
  }
  // Written as a negated conjunction so that NaN, for which both comparisons are false, is refused
  // too. It must come before the cast, since converting a double outside the range of the integer
  // type is undefined behaviour. On refusal r keeps the caller's value.
  if (!(d < 2147483647.0 && d > -2147483648.0)) return false;
  r = static_cast<mint>(d);
  return true;
}

TEST(RoundingDifferential, RandomArgumentsAgainstLibrary) {
  // std::nearbyint follows the current rounding mode, so the reference for round is right only in
  // this one.
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  std::mt19937_64 gen(20261222);
  // The interval reaches past the 32-bit limits on both sides, so a good share of the arguments,
  // roughly 28 percent, must be refused; the narrow one gives small values with varied fractions.
  std::uniform_real_distribution<double> wide(-3.0e9, 3.0e9);
  std::uniform_real_distribution<double> narrow(-20.0, 20.0);
  std::vector<double> xs;
  for (int i = 0; i < 2000; ++i) xs.push_back(wide(gen));
  for (int i = 0; i < 2000; ++i) xs.push_back(narrow(gen));
  for (int i = -40; i <= 40; ++i) xs.push_back(i * 0.5);  // every tie near zero
  for (int i = 0; i < 300; ++i) xs.push_back(i % 2 == 0 ? -0.0 : 0.0);  // a block of zeros
  // Quarter steps up to 2 either side of each limit cover ties and the change from accepted to
  // refused. Doubles of this size hold quarters exactly, so no operand is shifted.
  for (double base : {2147483646.0, -2147483647.0})
    for (int i = -8; i <= 8; ++i) xs.push_back(base + i * 0.25);
  for (MachUnaryFn fn : {machfunc_d_round, machfunc_d_floor, machfunc_d_ceiling,
                         machfunc_d_intpart}) {
    for (double x : xs) {
      // Starting from the sentinel lets one comparison serve both outcomes: if the reference
      // refuses x, expected stays untouched and the kernel's output must too.
      mint expected = kUntouched;
      const bool ok = reference(fn, x, expected);
      mint got = kUntouched;
      ASSERT_EQ(fn(&got, &x, 1, nullptr, 0), ok ? 0 : 1) << x;  // count 1 reads no stride
      ASSERT_EQ(got, expected) << x;
    }
    // Whole vector at once (the blocked path) agrees with single calls.
    std::vector<double> ok_xs;
    // A refused element would end the vector call at its position, so only accepted arguments go
    // in and the call must return 0.
    for (double x : xs) {
      mint r = 0;
      if (reference(fn, x, r)) ok_xs.push_back(x);
    }
    std::vector<mint> out(ok_xs.size(), kUntouched);
    ASSERT_EQ(fn(out.data(), ok_xs.data(), static_cast<mint>(ok_xs.size()), kUnit, 3), 0);
    for (std::size_t i = 0; i < ok_xs.size(); ++i) {
      mint r = 0;
      reference(fn, ok_xs[i], r);
      ASSERT_EQ(out[i], r) << ok_xs[i];
    }
  }
}

TEST(RoundingContract, FailurePositionInLongVector) {
  // A failure deep in a unit-stride run stops exactly there.
  for (mint failAt : {1, 3, 256, 257, 600}) {
    std::vector<double> xs(700);
    // The quarter makes each element a non-integer whose floor is its own index, so a written slot
    // must hold i and a misplaced write shows up.
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i) + 0.25;
    // failAt counts from 1, hence the subtraction. 5e9 is beyond 32 bits and is the only element
    // that can fail.
    xs[static_cast<std::size_t>(failAt - 1)] = 5e9;
    std::vector<mint> out(xs.size(), kUntouched);
    EXPECT_EQ(machfunc_d_floor(out.data(), xs.data(), 700, kUnit, 0), failAt);
    for (mint i = 0; i < 700; ++i)
      EXPECT_EQ(out[static_cast<std::size_t>(i)], i < failAt - 1 ? i : kUntouched) << i;
  }
}

TEST(RoundingContract, FiveElementsThirdFails) {
  for (MachUnaryFn fn : {machfunc_d_round, machfunc_d_floor, machfunc_d_ceiling,
                         machfunc_d_intpart}) {
    // Whole numbers give the same answer under all four kernels, so one set of expectations serves
    // them all; 3e9 is too large for each.
    const double xs[5] = {1.0, 2.0, 3e9, 4.0, 5.0};
    mint out[5] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(fn(out, xs, 5, kUnit, 0), 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(out[i], kUntouched);
  }
}

TEST(RoundingContract, CountsAndBroadcast) {
  const double x = 7.5;
  mint out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  // Empty and negative counts succeed without storing anything.
  EXPECT_EQ(machfunc_d_round(out, &x, 0, kUnit, 0), 0);
  EXPECT_EQ(machfunc_d_round(out, &x, -1, kUnit, 0), 0);
  EXPECT_EQ(out[0], kUntouched);
  const mint broadcast[2] = {1, 0};
  // An input stride of 0 reads the same operand for every output. 7.5 is a tie and goes to the
  // even neighbour, 8.
  EXPECT_EQ(machfunc_d_round(out, &x, 4, broadcast, 0), 0);
  for (mint v : out) EXPECT_EQ(v, 8);
}

TEST(RoundingTable, Entries) {
  // The second index selects the operand type, and 1 is the column for reals.
  EXPECT_EQ(machfunsarray_1[MF_ROUND][1], machfunc_d_round);
  EXPECT_EQ(machfunsarray_1[MF_FLOOR][1], machfunc_d_floor);
  EXPECT_EQ(machfunsarray_1[MF_CEILING][1], machfunc_d_ceiling);
  EXPECT_EQ(machfunsarray_1[MF_INTPART][1], machfunc_d_intpart);
}

}  // namespace
