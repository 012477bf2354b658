// Type inference for the code generator, limits and float classification.
// The unary tables are data built at compile time from rows of codes with
// the same three answers (operand types integer, real, complex); the binary
// answers are rules on the two operand types. ORDER MFCODE
#include <array>
#include <cmath>

#include "runtime/machfunc/machfunc.h"

namespace {

// One row gives the same three answers to a whole run of codes. Rows are only read while build
// fills the tables at compile time, so a lookup never searches them.
struct Row {
  mint first, last;     // inclusive code range
  mint value[3];        // for operand types 2, 3, 4
  bool flag[3];         // ReturnRangeType1 sets its flag output to 1
};

struct UnaryTable {
  std::array<std::array<mint, 3>, MF_UNARY_COUNT> value;
  std::array<std::array<bool, 3>, MF_UNARY_COUNT> flag;
};

// Fills each code with the missing answer first, then lets the rows overwrite it, so a code
// without a row needs no entry. Where rows overlap, the later one wins. Both tables are constexpr,
// so a row reaching MF_UNARY_COUNT or beyond fails to compile instead of writing outside the
// arrays.
template <std::size_t N>
constexpr UnaryTable build(const Row (&rows)[N], mint missing) {
  UnaryTable t{};
  for (auto &v : t.value) v = {missing, missing, missing};
  for (const Row &r : rows)
    for (mint c = r.first; c <= r.last; ++c)
      for (int k = 0; k < 3; ++k) {
        t.value[c][k] = r.value[k];
        t.flag[c][k] = r.flag[k];
      }
  return t;
}

// The trigonometric groups: three codes with kernels, the fourth none.
#define TRIG(first, i, r, c) {first, first + 2, {i, r, c}, {}}

// A 0 means there is no result type for that operand. Code 41, for example, answers integer for
// integer and real operands and real for complex ones.
constexpr Row kResultRows[] = {
    TRIG(1, 0, 3, 4), TRIG(5, 0, 3, 4), TRIG(9, 0, 3, 4), TRIG(13, 0, 3, 4),
    TRIG(17, 0, 3, 4), TRIG(21, 0, 3, 4), TRIG(25, 0, 3, 4), TRIG(29, 0, 3, 4),
    {33, 33, {2, 3, 3}, {}},
    {34, 35, {0, 3, 4}, {}},
    {36, 37, {2, 3, 4}, {}},
    {38, 39, {2, 3, 3}, {}},
    {40, 40, {0, 0, 4}, {}},
    {41, 41, {2, 2, 3}, {}},
    {42, 42, {0, 0, 3}, {}},
    {43, 43, {2, 3, 4}, {}},
    {44, 44, {2, 2, 4}, {}},
    {45, 48, {2, 2, 0}, {}},
    {49, 51, {0, 2, 0}, {}},
    {52, 52, {2, 3, 4}, {}},
    {53, 53, {0, 2, 0}, {}},
    {54, 55, {2, 2, 0}, {}},
    {56, 56, {2, 3, 4}, {}},
    {57, 58, {0, 3, 4}, {}},
    {59, 63, {2, 0, 0}, {}},
    {64, 64, {2, 2, 0}, {}},
    {65, 65, {0, 3, 4}, {}},
    {66, 66, {0, 3, 0}, {}},
    {67, 67, {2, 2, 2}, {}},
    {68, 69, {2, 3, 4}, {}},
    {70, 75, {0, 3, 0}, {}},
};

// Differs from the result rows where a real operand can lead to complex values: code 17 has real
// result type 3 but range type 4. Besides the types 2 to 4, the answers 7, 1 and -1 occur, so a
// caller must not use the value as an operand type unchecked.
constexpr Row kRangeRows[] = {
    TRIG(1, 7, 3, 4), TRIG(5, 7, 3, 4), TRIG(9, 7, 3, 4), TRIG(13, 7, 3, 4),
    {17, 18, {7, 4, 4}, {}}, {19, 19, {7, 3, 4}, {}},
    {21, 22, {7, 4, 4}, {}}, {23, 23, {7, 3, 4}, {}},
    {25, 25, {7, 3, 4}, {}}, {26, 27, {7, 4, 4}, {}},
    {29, 29, {7, 3, 4}, {}}, {30, 31, {7, 4, 4}, {}},
    {33, 33, {2, 3, 3}, {}},
    {34, 34, {7, 3, 4}, {}},
    {35, 35, {7, 4, 4}, {}},
    {36, 37, {2, 4, 4}, {}},
    {38, 38, {2, 3, 3}, {}},
    {39, 39, {2, 3, 3}, {true, true, false}},
    {40, 40, {-1, -1, 4}, {}},
    {41, 41, {2, 2, 3}, {}},
    {42, 42, {-1, -1, 3}, {}},
    {43, 43, {2, 3, 4}, {}},
    {44, 44, {2, 2, 4}, {}},
    {45, 48, {1, 1, 7}, {true, true, false}},
    {49, 51, {-1, 2, 7}, {}},
    {52, 52, {2, 3, 4}, {}},
    {53, 53, {-1, 2, 7}, {}},
    {54, 55, {1, 1, 7}, {true, true, false}},
    {56, 56, {2, 3, 4}, {}},
    {57, 57, {7, 4, 4}, {}},
    {58, 58, {7, 3, 4}, {}},
    {59, 63, {2, 7, 7}, {}},
    {64, 64, {2, 2, 7}, {}},
    {65, 65, {7, 3, 4}, {}},
    {66, 66, {7, 3, 7}, {}},
    {67, 67, {2, 2, 2}, {}},
    {68, 69, {2, 3, 4}, {}},
    {70, 75, {7, 3, 7}, {}},
};
#undef TRIG

constexpr UnaryTable kResult1 = build(kResultRows, 0);
constexpr UnaryTable kRange1 = build(kRangeRows, 7);
// Probes codes that no row covers: 0 before the first group, and 4 and 32, the fourth codes of the
// first and last trigonometric groups.
static_assert(kResult1.value[4][1] == 0 && kRange1.value[32][2] == 7 && kRange1.value[0][0] == 7);

constexpr bool validType(mint t) { return t >= TALVEX_TYPE_INTEGER && t <= TALVEX_TYPE_COMPLEX; }

struct Pair {
  mint result, range;
};

// Binary rules; every answer depends only on the code and the two types.
constexpr Pair binaryTypes(mint code, mint t1, mint t2) {
  if (!validType(t1) || !validType(t2)) return {0, 7};
  // The type codes ascend from integer through real to complex, so the larger one is the type that
  // holds both operands.
  const mint m = t1 > t2 ? t1 : t2;
  const bool ints = t1 == TALVEX_TYPE_INTEGER && t2 == TALVEX_TYPE_INTEGER;
  switch (code) {
    case MF_PLUS: case MF_SUBTRACT: case MF_TIMES: case MF_MOD:
      return {m, m};
    case MF_DIV: case MF_ATANTWO:
      return m == 2 ? Pair{0, 7} : Pair{m, m};
    case MF_LOGBASE:
      // Two reals give result 3 but range 4, since the logarithm of a negative real is complex.
      return m == 2 ? Pair{0, 7} : Pair{m, 4};
    case MF_QUOTIENT:
      return m == 4 ? Pair{0, 7} : Pair{2, 2};
    case MF_POW:
      // An integer exponent keeps the type of the base, so real to integer gives {3, 3}. Otherwise
      // the range is complex: integer to real gives {3, 4}, as a negative base may leave the
      // reals.
      return t2 == 2 ? Pair{t1, t1} : Pair{m, 4};
    case MF_BITAND: case MF_BITOR: case MF_BITXOR: case MF_INTEXP: case MF_INTLEN:
      return ints ? Pair{2, 2} : Pair{0, 7};
    case MF_CHOP:
      return (t2 == 3 && (t1 == 3 || t1 == 4)) ? Pair{t1, t1} : Pair{0, 7};
    case MF_ABSERR:
      // An absolute error is a magnitude, so complex operands also give real.
      return ints ? Pair{2, 2} : Pair{3, 3};
    case MF_RELERR:
      return ints ? Pair{0, 7} : Pair{3, 3};
    case MF_MAXABS:
      if (t1 != t2) return {0, 7};
      return ints ? Pair{2, 2} : Pair{3, 3};
    case MF_BITSHIFTLEFT: case MF_BITSHIFTRIGHT:
      return t2 == 2 ? Pair{t1, t1} : Pair{0, 7};
    case MF_ABSATLEAST:
      return {2, 2};
    default:
      return {0, 7};
  }
}

}  // namespace

extern "C" {

mint ReturnType1(mint code, mint type) noexcept {
  if (code < 0 || code >= MF_UNARY_COUNT || !validType(type)) return 0;
  // The tables are indexed from 0, so integer, type 2, selects column 0. The check above must come
  // first, as it keeps both indexes in bounds.
  return kResult1.value[code][type - 2];
}

mint ReturnRangeType1(mint code, mint type, mint *flag) noexcept {
  // Cleared before the range check, so a rejected code or type also leaves 0 in the flag. A null
  // pointer is accepted when the caller does not need it.
  if (flag != nullptr) *flag = 0;
  if (code < 0 || code >= MF_UNARY_COUNT || !validType(type)) return 7;
  if (flag != nullptr && kRange1.flag[code][type - 2]) *flag = 1;
  return kRange1.value[code][type - 2];
}

mint ReturnType2(mint code, mint type1, mint type2) noexcept {
  return binaryTypes(code, type1, type2).result;
}

mint ReturnRangeType2(mint code, mint type1, mint type2) noexcept {
  return binaryTypes(code, type1, type2).range;
}

// A comparison with NaN is false, so b is returned whenever either operand is NaN: (NaN, 1) gives
// 1, but (1, NaN) gives NaN. Swapping the operands therefore changes the answer; mrealmax behaves
// alike.
mreal mrealmin(mreal a, mreal b) noexcept { return a < b ? a : b; }
mreal mrealmax(mreal a, mreal b) noexcept { return a > b ? a : b; }
// Second names bound to the very same code.
mreal dblmin(mreal a, mreal b) noexcept __attribute__((alias("mrealmin")));
// The alias string must match the symbol name exactly, which holds because extern "C" leaves
// mrealmax unmangled.
mreal dblmax(mreal a, mreal b) noexcept __attribute__((alias("mrealmax")));

mint mintmin(mint a, mint b) noexcept { return a < b ? a : b; }
mint mintmax(mint a, mint b) noexcept { return a > b ? a : b; }

// Answers 0 for a finite value, 1 for NaN, 2 for positive and 3 for negative infinity.
mint TestException(mreal x) noexcept {
  if (std::isnan(x)) return 1;
  if (std::isinf(x)) return x > 0 ? 2 : 3;
  return 0;
}

}  // extern "C"
