// Unary machine functions on integer operands: copy, magnitude, sign, the
// sign predicates, parity, Fibonacci and Lucas numbers, and the zero kernel
// shared by several codes of both operand types.
//
// Only the Fibonacci and Lucas kernels can fail (on indices whose value does
// not fit in a mint); none consults the flag word. Each `apply` reads its
// operand before it writes, so every kernel may run in place.
#include <array>
#include <cstdint>

#include "runtime/machfunc/kernel_loops.hpp"
#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace talvex::mf {
namespace {

// F(0..46) and L(0..44), built by their recurrences at compile time; 46 and
// 44 are the largest indices whose values fit in a mint.
template <std::size_t N>
constexpr std::array<mint, N> recurrence(std::int64_t first, std::int64_t second) {
  std::array<mint, N> t{};
  std::int64_t a = first, b = second;
  for (std::size_t i = 0; i < N; ++i) {
    t[i] = static_cast<mint>(a);
    const std::int64_t c = a + b;
    a = b;
    b = c;
  }
  return t;
}
constexpr auto kFibonacci = recurrence<47>(0, 1);
constexpr auto kLucas = recurrence<45>(2, 1);
static_assert(kFibonacci[46] == 1836311903 && kLucas[44] == 1568397607);
static_assert(std::int64_t{kFibonacci[45]} + kFibonacci[46] > 2147483647);
static_assert(std::int64_t{kLucas[43]} + kLucas[44] > 2147483647);

template <class P>
struct IntFn {
  using A = mint; using Out = mint;
  static Fail32 apply(mint x, unsigned, mint &out) noexcept {
    out = P::of(x);
    return Fail32{0};
  }
};

struct Same { static mint of(mint x) noexcept { return x; } };
// -2147483648 stays as it is: the negation wraps in unsigned arithmetic.
struct Magnitude {
  static mint of(mint x) noexcept {
    const umint u = static_cast<umint>(x);
    return static_cast<mint>(x < 0 ? 0u - u : u);
  }
};
struct SignOf { static mint of(mint x) noexcept { return (x > 0) - (x < 0); } };
struct IsPositive { static mint of(mint x) noexcept { return x > 0; } };
struct IsNegative { static mint of(mint x) noexcept { return x < 0; } };
struct IsNonPositive { static mint of(mint x) noexcept { return x <= 0; } };
struct IsNonNegative { static mint of(mint x) noexcept { return x >= 0; } };
struct IsEven { static mint of(mint x) noexcept { return (x & 1) == 0; } };
struct IsOdd { static mint of(mint x) noexcept { return x & 1; } };
struct IsNonZero { static mint of(mint x) noexcept { return x != 0; } };

// F(-n) = (-1)^(n+1) F(n) and L(-n) = (-1)^n L(n): a negative index negates
// the Fibonacci number of an even magnitude and the Lucas number of an odd one.
template <bool IsLucas>
struct Sequence {
  using A = mint; using Out = mint;
  static bool apply(mint x, unsigned, mint &out) noexcept {
    const umint m = x < 0 ? 0u - static_cast<umint>(x) : static_cast<umint>(x);
    const umint last = IsLucas ? 44u : 46u;
    const bool ok = m <= last;
    const mint v = IsLucas ? kLucas[ok ? m : 0] : kFibonacci[ok ? m : 0];
    const bool flip = x < 0 && ((m & 1u) == (IsLucas ? 1u : 0u));
    out = flip ? -v : v;
    return ok;
  }
};

}  // namespace

// The zero kernel: writes mint 0 and never reads the operand, whatever its
// type, so it serves integer and real codes alike.
mint writeZero(void *out, const void *, mint n, const mint *s, unsigned) noexcept {
  auto *o = static_cast<mint *>(out);
  if (n == 1) {
    *o = 0;
    return 0;
  }
  if (n <= 0) return 0;
  const std::ptrdiff_t so = s[0];
  for (mint k = 0; k < n; ++k, o += so) *o = 0;
  return 0;
}

MF_KERNEL_UNARY(MF_TABLE_ONLY, i_abs, unaryLoop, IntFn<Magnitude>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, i_sign, unaryLoop, IntFn<SignOf>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, i_positive, unaryLoop, IntFn<IsPositive>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, i_negative, unaryLoop, IntFn<IsNegative>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, i_nonpositive, unaryLoop, IntFn<IsNonPositive>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, i_nonnegative, unaryLoop, IntFn<IsNonNegative>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, i_evenq, unaryLoop, IntFn<IsEven>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, i_oddq, unaryLoop, IntFn<IsOdd>)
MF_KERNEL_UNARY(MF_TABLE_ONLY, i_nonzero, unaryLoop, IntFn<IsNonZero>)
}  // namespace talvex::mf

using namespace talvex::mf;

extern "C" const mint fibonacci_table[47] = {
#define TALVEX_F(i) kFibonacci[i]
    TALVEX_F(0),  TALVEX_F(1),  TALVEX_F(2),  TALVEX_F(3),  TALVEX_F(4),  TALVEX_F(5),
    TALVEX_F(6),  TALVEX_F(7),  TALVEX_F(8),  TALVEX_F(9),  TALVEX_F(10), TALVEX_F(11),
    TALVEX_F(12), TALVEX_F(13), TALVEX_F(14), TALVEX_F(15), TALVEX_F(16), TALVEX_F(17),
    TALVEX_F(18), TALVEX_F(19), TALVEX_F(20), TALVEX_F(21), TALVEX_F(22), TALVEX_F(23),
    TALVEX_F(24), TALVEX_F(25), TALVEX_F(26), TALVEX_F(27), TALVEX_F(28), TALVEX_F(29),
    TALVEX_F(30), TALVEX_F(31), TALVEX_F(32), TALVEX_F(33), TALVEX_F(34), TALVEX_F(35),
    TALVEX_F(36), TALVEX_F(37), TALVEX_F(38), TALVEX_F(39), TALVEX_F(40), TALVEX_F(41),
    TALVEX_F(42), TALVEX_F(43), TALVEX_F(44), TALVEX_F(45), TALVEX_F(46),
#undef TALVEX_F
};
extern "C" const mint lucasl_table[45] = {
#define TALVEX_L(i) kLucas[i]
    TALVEX_L(0),  TALVEX_L(1),  TALVEX_L(2),  TALVEX_L(3),  TALVEX_L(4),  TALVEX_L(5),
    TALVEX_L(6),  TALVEX_L(7),  TALVEX_L(8),  TALVEX_L(9),  TALVEX_L(10), TALVEX_L(11),
    TALVEX_L(12), TALVEX_L(13), TALVEX_L(14), TALVEX_L(15), TALVEX_L(16), TALVEX_L(17),
    TALVEX_L(18), TALVEX_L(19), TALVEX_L(20), TALVEX_L(21), TALVEX_L(22), TALVEX_L(23),
    TALVEX_L(24), TALVEX_L(25), TALVEX_L(26), TALVEX_L(27), TALVEX_L(28), TALVEX_L(29),
    TALVEX_L(30), TALVEX_L(31), TALVEX_L(32), TALVEX_L(33), TALVEX_L(34), TALVEX_L(35),
    TALVEX_L(36), TALVEX_L(37), TALVEX_L(38), TALVEX_L(39), TALVEX_L(40), TALVEX_L(41),
    TALVEX_L(42), TALVEX_L(43), TALVEX_L(44),
#undef TALVEX_L
};

// ---- exported kernels ---- (ORDER: as declared in machfunc.h)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_i_set, unaryLoop, IntFn<Same>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_i_fibonacci, unaryLoop, Sequence<false>)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_i_lucasl, unaryLoop, Sequence<true>)