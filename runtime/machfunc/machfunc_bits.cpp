// Integers as bit patterns and digit strings: power by repeated squaring,
// bitwise and/or/xor/complement, bit length, shifts by a power of two
// (integer, real, complex), the exponent of a base dividing an integer, the
// digit count in a base, and exact base-2 and base-10 logarithms.
// Checked results stay in the symmetric mint range; -2147483648 counts as
// overflow wherever a kernel checks.
#include <cmath>
#include <cstdint>

#include "runtime/machfunc/kernel_loops.hpp"
#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"
#include "runtime/support/bits.hpp"

namespace talvex::mf {
namespace {

[[gnu::always_inline]] inline mint wrap(std::uint32_t v) noexcept { return static_cast<mint>(v); }

// ---- power ------------------------------------------------------------------

// Rules in order; see machfunc.h. From rule 8 on |b| >= 2 and e >= 2, and
// every intermediate is b^k with k <= e, so checking each square and each
// product fails exactly when b^e leaves the symmetric range.
struct IntPow {
  using A = mint; using B = mint; using Out = mint;
  static bool apply(mint b, mint e, unsigned flags, mint &out) noexcept {
    out = 0;
    if (b == 1) { out = 1; return true; }
    if (b == -1) { out = (e & 1) ? -1 : 1; return true; }
    if (e < 0) return false;
    if (b == 0) return e != 0;  // 0^0 fails; otherwise 0
    const bool checked = (flags & MF_CHECK_INTEGER_OVERFLOW) != 0;
    if (e == 0) { out = 1; return true; }
    // b^1 is b, but a checked kernel never answers -2147483648: it counts
    // as overflow, as in the times kernel that computes every other power.
    if (e == 1) { out = b; return !(checked && b == kMintMin); }
    if (checked && e > 30) return false;
    if (b == 2 || b == -2) {
      const std::uint32_t p = 1u << (e & 31);
      out = wrap((b < 0 && (e & 1)) ? 0u - p : p);
      return true;
    }
    const mint top = talvex::bits::wordBitLength(static_cast<std::uint32_t>(e)) - 1;
    if (checked) {
      std::int64_t r = b;
      for (mint j = top - 1; j >= 0; --j) {
        r = r * r;
        if (!inSymmetricRange(r)) return false;
        if ((e >> j) & 1) {
          r = r * b;
          if (!inSymmetricRange(r)) return false;
        }
      }
      out = static_cast<mint>(r);
      return true;
    }
    std::uint32_t r = static_cast<std::uint32_t>(b);
    for (mint j = top - 1; j >= 0; --j) {
      r = r * r;
      if ((e >> j) & 1) r = r * static_cast<std::uint32_t>(b);
    }
    out = wrap(r);
    return true;
  }
};

// ---- bitwise ------------------------------------------------------------------

// Checked whatever the flag word holds: -2147483648 is never produced.
template <class F>
struct Bitwise {
  using A = mint; using B = mint; using Out = mint;
  static Fail32 apply(mint a, mint b, unsigned, mint &out) noexcept {
    out = F::op(a, b);
    return Fail32{static_cast<std::uint32_t>(out == kMintMin)};
  }
};
struct AndOp { static mint op(mint a, mint b) noexcept { return a & b; } };
struct OrOp { static mint op(mint a, mint b) noexcept { return a | b; } };
struct XorOp { static mint op(mint a, mint b) noexcept { return a ^ b; } };

struct IntBitNot {
  using A = mint; using Out = mint;
  static Fail32 apply(mint a, unsigned, mint &out) noexcept {
    out = ~a;
    return Fail32{static_cast<std::uint32_t>(a == TALVEX_MINT_MAX)};
  }
};

// Bits of x for x >= 0, of its complement for x < 0; never fails.
struct IntBitLength {
  using A = mint; using Out = mint;
  static bool apply(mint a, unsigned, mint &out) noexcept {
    const std::uint32_t v = static_cast<std::uint32_t>(a < 0 ? ~a : a);
    out = talvex::bits::wordBitLength(v);
    return true;
  }
};

// ---- shifts -------------------------------------------------------------------

// The effective shift is formed in 64 bits, so no count or direction can
// overflow it.
struct IntShift {
  using A = mint; using Out = mint;
  static bool shift(mint x, std::int64_t s, unsigned, mint &out) noexcept {
    out = 0;
    if (x == 0 || s <= -32) return true;
    if (s >= 32) return false;
    std::uint32_t m = talvex::bits::magnitude(x);
    const mint bits = talvex::bits::wordBitLength(m);
    if (s >= 0) {
      if (bits + s >= 32) return false;  // the magnitude would need 32 bits
      m <<= s;
    } else {
      m = -s < bits ? m >> -s : 0u;
    }
    out = wrap(x < 0 ? 0u - m : m);
    return true;
  }
};

// Exponent past which any mantissa in [0.5, 1) is infinite (above) or
// rounds to zero (below).
inline constexpr std::int64_t kExpMax = 1024;
inline constexpr std::int64_t kExpMin = -1074;

// ldexp takes an int; anything beyond these bounds already saturates.
[[gnu::always_inline]] inline int clampExp(std::int64_t e) noexcept {
  return static_cast<int>(e > 4000 ? 4000 : (e < -4000 ? -4000 : e));
}

struct RealShift {
  using A = mreal; using Out = mreal;
  static bool shift(mreal x, std::int64_t s, unsigned flags, mreal &out) noexcept {
    out = x;
    if (x == 0.0 || s == 0) return true;
    int e = 0;
    const mreal m = std::frexp(x, &e);
    const std::int64_t ne = std::int64_t{e} + s;
    if (ne > kExpMax || ne < kExpMin) return false;  // whatever the flag word
    out = std::ldexp(m, static_cast<int>(ne));
    if (s > 0 && (flags & MF_CHECK_OVERFLOW) && notFinite(out)) return false;
    if (s < 0 && (flags & MF_CHECK_UNDERFLOW) && std::fabs(out) < TALVEX_TINY) return false;
    return true;
  }
};

// Parts scale independently; only the upper exponent bound is enforced, a
// part may underflow unless the tiny check asks otherwise.
struct ComplexShift {
  using A = mcomplex; using Out = mcomplex;
  static bool shift(mcomplex x, std::int64_t s, unsigned flags, mcomplex &out) noexcept {
    out = x;
    if ((x.re == 0.0 && x.im == 0.0) || s == 0) return true;
    int er = 0, ei = 0;
    const mreal mr = std::frexp(x.re, &er);
    const mreal mi = std::frexp(x.im, &ei);
    const std::int64_t nr = std::int64_t{er} + s;
    const std::int64_t ni = std::int64_t{ei} + s;
    if ((x.re != 0.0 && nr > kExpMax) || (x.im != 0.0 && ni > kExpMax)) return false;
    out.re = std::ldexp(mr, clampExp(nr));
    out.im = std::ldexp(mi, clampExp(ni));
    if (s > 0 && (flags & MF_CHECK_OVERFLOW) && (notFinite(out.re) || notFinite(out.im)))
      return false;
    if (s < 0 && (flags & MF_CHECK_UNDERFLOW)) {
      if (x.re != 0.0 && std::fabs(out.re) < TALVEX_TINY) return false;
      if (x.im != 0.0 && std::fabs(out.im) < TALVEX_TINY) return false;
    }
    return true;
  }
};

// A fixed direction turns a shift into an ordinary binary element operation.
template <class S, int D>
struct Directed {
  using A = typename S::A; using B = mint; using Out = typename S::Out;
  static bool apply(A x, mint count, unsigned flags, Out &out) noexcept {
    return S::shift(x, std::int64_t{count} * D, flags, out);
  }
};

// Any other direction value: the same contract, element by element.
template <class S>
mint shiftAnyDirection(void *out, const void *a, const void *b, mint n, const mint *s,
                       unsigned flags, mint direction) noexcept {
  auto *o = static_cast<typename S::Out *>(out);
  auto *x = static_cast<const typename S::A *>(a);
  auto *c = static_cast<const mint *>(b);
  if (n <= 0) return 0;
  const std::ptrdiff_t so = n == 1 ? 0 : s[0], sx = n == 1 ? 0 : s[1], sc = n == 1 ? 0 : s[2];
  for (mint k = 0; k < n; ++k, o += so, x += sx, c += sc) {
    typename S::Out r;
    if (!S::shift(*x, std::int64_t{*c} * direction, flags, r)) return k + 1;
    *o = r;
  }
  return 0;
}

template <class S>
mint shiftLoop(void *out, const void *a, const void *b, mint n, const mint *s, unsigned flags,
               mint direction) noexcept {
  if (direction == 1) return binaryLoop<Directed<S, 1>>(out, a, b, n, s, flags);
  if (direction == -1) return binaryLoop<Directed<S, -1>>(out, a, b, n, s, flags);
  return shiftAnyDirection<S>(out, a, b, n, s, flags, direction);
}
// Left and right are the directed kernel with +1 and -1, nothing more.
template <class S>
using ShiftLeft = Directed<S, 1>;
template <class S>
using ShiftRight = Directed<S, -1>;

// ---- digits -------------------------------------------------------------------

struct IntExp {
  using A = mint; using B = mint; using Out = mint;
  static bool apply(mint x, mint b, unsigned, mint &out) noexcept {
    out = 0;
    if (b < 2 || x == 0) return false;
    std::uint32_t m = talvex::bits::magnitude(x);
    const std::uint32_t base = static_cast<std::uint32_t>(b);
    mint count = 0;
    while (m % base == 0) {
      m /= base;
      ++count;
    }
    out = count;
    return true;
  }
};

struct IntLen {
  using A = mint; using B = mint; using Out = mint;
  static bool apply(mint x, mint b, unsigned, mint &out) noexcept {
    out = 0;
    if (b < 2) return false;
    std::uint32_t m = talvex::bits::magnitude(x);
    if (m <= 1) { out = static_cast<mint>(m); return true; }
    const std::uint32_t base = static_cast<std::uint32_t>(b);
    if ((base & (base - 1)) == 0) {  // base 2^k: digits of k bits each
      const mint k = nztab[(base ^ (base - 1)) % 67u];
      out = (talvex::bits::wordBitLength(m) - 1) / k + 1;
      return true;
    }
    mint count = 1;
    while (m > base) {
      m /= base;
      ++count;
    }
    out = m == base ? count + 1 : count;
    return true;
  }
};

struct IntLogTwo {
  using A = mint; using Out = mint;
  static bool apply(mint x, unsigned, mint &out) noexcept {
    out = talvex::bits::wordTrailingZeros(static_cast<std::uint32_t>(x));  // 0 for 1
    return x > 0 && (x & (x - 1)) == 0;
  }
};

struct IntLogTen {
  using A = mint; using Out = mint;
  static bool apply(mint x, unsigned, mint &out) noexcept {
    out = 0;
    if (x <= 0) return false;
    mint count = 0;
    while (x > 1) {
      if (x % 10 != 0) return false;
      x /= 10;
      ++count;
    }
    out = count;
    return true;
  }
};

// The unary digit kernels are their binary forms with a broadcast base 10.
mint withBaseTen(MachBinaryFn kernel, void *out, const void *a, mint n, const mint *s,
                 unsigned flags) noexcept {
  if (n <= 0) return 0;
  static constexpr mint kTen = 10;
  const mint strides[3] = {n == 1 ? 1 : s[0], n == 1 ? 1 : s[1], 0};
  return kernel(out, a, &kTen, n, strides, flags);
}

}  // namespace

MF_KERNEL_UNARY(MF_TABLE_ONLY, i_bitnot, unaryLoop, IntBitNot)
MF_KERNEL_UNARY(MF_TABLE_ONLY, i_bitlength, unaryLoop, IntBitLength)
}  // namespace talvex::mf

using namespace talvex::mf;

MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ii_pow, binaryLoop, IntPow)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ii_bitand, binaryLoop, Bitwise<AndOp>)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ii_bitor, binaryLoop, Bitwise<OrOp>)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ii_bitxor, binaryLoop, Bitwise<XorOp>)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ii_intexp, binaryLoop, IntExp)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ii_intlen, binaryLoop, IntLen)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_i_logtwo, unaryLoop, IntLogTwo)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_i_logten, unaryLoop, IntLogTen)
extern "C" mint machfunc_ii_bitshift(void *out, const void *a, const void *b, mint n,
                                     const mint *s, unsigned f, mint direction) noexcept {
  return shiftLoop<IntShift>(out, a, b, n, s, f, direction);
}
extern "C" mint machfunc_di_bitshift(void *out, const void *a, const void *b, mint n,
                                     const mint *s, unsigned f, mint direction) noexcept {
  return shiftLoop<RealShift>(out, a, b, n, s, f, direction);
}
extern "C" mint machfunc_ci_bitshift(void *out, const void *a, const void *b, mint n,
                                     const mint *s, unsigned f, mint direction) noexcept {
  return shiftLoop<ComplexShift>(out, a, b, n, s, f, direction);
}

MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ii_bitshiftleft, binaryLoop, ShiftLeft<IntShift>)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ii_bitshiftright, binaryLoop, ShiftRight<IntShift>)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_di_bitshiftleft, binaryLoop, ShiftLeft<RealShift>)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_di_bitshiftright, binaryLoop, ShiftRight<RealShift>)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ci_bitshiftleft, binaryLoop, ShiftLeft<ComplexShift>)
MF_KERNEL_BINARY(MF_EXPORTED, machfunc_ci_bitshiftright, binaryLoop, ShiftRight<ComplexShift>)

extern "C" mint machfunc_i_intexp(void *out, const void *a, mint n, const mint *s,
                                  unsigned f) noexcept {
  return withBaseTen(machfunc_ii_intexp, out, a, n, s, f);
}
extern "C" mint machfunc_i_intlen(void *out, const void *a, mint n, const mint *s,
                                  unsigned f) noexcept {
  return withBaseTen(machfunc_ii_intlen, out, a, n, s, f);
}
