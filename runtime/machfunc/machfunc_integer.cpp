// Checked integer arithmetic kernels. Exact results are formed in 64 bits,
// so every range test is a plain comparison against the symmetric mint
// range -2147483647..2147483647; -2147483648 counts as overflow.
#include <bit>
#include <cstdint>

#include "runtime/machfunc/kernel_loops.hpp"
#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace talvex::mf {
namespace {

[[gnu::always_inline]] inline mint wrap(std::int64_t v) noexcept {
  return static_cast<mint>(static_cast<std::uint32_t>(v));
}

struct IntPlus {
  using A = mint; using B = mint; using Out = mint;
  static Fail32 apply(mint a, mint b, unsigned flags, mint &out) noexcept {
    const auto ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
    const std::uint32_t s = ua + ub;
    out = static_cast<mint>(s);
    return Fail32{rangeFail(sumOutOfRange(ua, ub, s), flags)};
  }
};

struct IntSubtract {
  using A = mint; using B = mint; using Out = mint;
  static Fail32 apply(mint a, mint b, unsigned flags, mint &out) noexcept {
    // a - b overflows when a and b differ in sign and the result's sign
    // differs from a's.
    const auto ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
    const std::uint32_t d = ua - ub;
    out = static_cast<mint>(d);
    const std::uint32_t bad =
        (((ua ^ ub) & (ua ^ d)) >> 31) | static_cast<std::uint32_t>(d == 0x80000000u);
    return Fail32{rangeFail(bad, flags)};
  }
};

struct IntTimes {
  using A = mint; using B = mint; using Out = mint;
  static Fail64 apply(mint a, mint b, unsigned flags, mint &out) noexcept {
    // The double product is exact whenever it could lie in range (below
    // 2^53), and a product beyond 2^53 cannot round back into range, so one
    // magnitude comparison decides: the same verdict as the classic
    // small-operand / divide-back test, without a division. The comparison
    // is done on the bit pattern (for non-negative doubles it orders like
    // the value) in 64-bit integer lanes, which SSE2 vectorises.
    const double p = static_cast<double>(a) * static_cast<double>(b);
    out = static_cast<mint>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
    constexpr std::uint64_t kMaxBits = std::bit_cast<std::uint64_t>(2147483647.0);
    const std::uint64_t magnitude = absBits(p);
    const std::uint64_t outOfRange = (kMaxBits - magnitude) >> 63;
    return Fail64{rangeBit(flags) & outOfRange};
  }
};

struct IntMinus {
  using A = mint; using Out = mint;
  static bool apply(mint a, unsigned, mint &out) noexcept {
    out = static_cast<mint>(0u - static_cast<std::uint32_t>(a));  // INT_MIN passes through
    return true;
  }
};

struct IntSquare {
  using A = mint; using Out = mint;
  static bool apply(mint a, unsigned, mint &out) noexcept {
    // |a| <= 46340 is exactly the range whose square fits; checked always.
    const std::int64_t exact = std::int64_t{a} * a;
    out = wrap(exact);
    return a <= 46340 && a >= -46340;
  }
};

struct IntMod {
  using A = mint; using B = mint; using Out = mint;
  static bool apply(mint a, mint b, unsigned, mint &out) noexcept {
    if (b == 0) {
      out = 0;
      return false;
    }
    // In 64 bits so that |INT_MIN| and INT_MIN % -1 are harmless.
    const std::int64_t m = b < 0 ? -std::int64_t{b} : std::int64_t{b};
    std::int64_t r = std::int64_t{a} % m;
    if (r != 0 && ((a < 0) != (b < 0))) r += b;
    out = static_cast<mint>(r);
    return true;
  }
};

struct IntQuotient {
  using A = mint; using B = mint; using Out = mint;
  static bool apply(mint a, mint b, unsigned, mint &out) noexcept {
    if (b == 0) {
      out = 0;
      return false;
    }
    const std::int64_t q = std::int64_t{a} / b;
    const std::int64_t r = std::int64_t{a} % b;
    const std::int64_t f = (r != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
    out = wrap(f);
    // Only -2147483648 / -1 leaves the mint range: it fails.
    return f <= kSymmetricMax;
  }
};

struct IntAbsErr {
  using A = mint; using B = mint; using Out = mint;
  static bool apply(mint a, mint b, unsigned, mint &out) noexcept {
    const std::int64_t d = std::int64_t{a} - b;
    out = wrap(d < 0 ? -d : d);
    return inSymmetricRange(d);  // checked whatever the flag word holds
  }
};

struct IntMaxAbs {
  using A = mint; using B = mint; using Out = mint;
  static bool apply(mint a, mint b, unsigned, mint &out) noexcept {
    const std::int64_t x = a < 0 ? -std::int64_t{a} : a;
    const std::int64_t y = b < 0 ? -std::int64_t{b} : b;
    out = wrap(x > y ? x : y);  // |INT_MIN| wraps back to INT_MIN, unchecked
    return true;
  }
};

struct IntAbsAtLeast {
  using A = mint; using B = mint; using Out = mint;
  static bool apply(mint a, mint tol, unsigned, mint &out) noexcept {
    const std::int64_t x = a < 0 ? -std::int64_t{a} : a;
    out = x >= tol ? 1 : 0;
    return tol > 0;
  }
};

}  // namespace

MF_KERNEL_BINARY(MF_TABLE_ONLY, ii_quotient, binaryLoop, IntQuotient)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ii_abserr, binaryLoop, IntAbsErr)
MF_KERNEL_BINARY(MF_TABLE_ONLY, ii_absatleast, binaryLoop, IntAbsAtLeast)
}  // namespace talvex::mf

using namespace talvex::mf;

MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ii_plus, binaryLoop, IntPlus)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ii_subtract, binaryLoop, IntSubtract)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ii_times, binaryLoop, IntTimes)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ii_mod, binaryLoop, IntMod)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ii_maxabs, binaryLoop, IntMaxAbs)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_i_minus, unaryLoop, IntMinus)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_i_square, unaryLoop, IntSquare)