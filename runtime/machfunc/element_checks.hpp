// For machfunc's kernels and for any runtime code that checks numbers the
// way they do (the host's number check): the one vocabulary of element
// checks and their verdicts.
//
// The flag word chooses the checks by its MF_CHECK_* bits:
//   MF_CHECK_OVERFLOW          the finite check: no infinity, no NaN;
//   MF_CHECK_UNDERFLOW         the tiny check: no magnitude below the smallest
//                              normal double (TALVEX_TINY) unless the operation
//                              exempts the value (the standard exemption is
//                              an exact zero);
//   MF_CHECK_INTEGER_OVERFLOW  the range check: integer results stay inside
//                              the symmetric mint range.
// Every check has two forms. The bool form (`...Ok`, `check...`) is true when
// the value passes and serves element-by-element code. The mask form
// (`...Fail`) is nonzero when the value fails and is built from integer
// arithmetic in lanes of the value's width: GCC at baseline SSE2 vectorises
// an OR-reduction of such masks but not one of bools, so block tests of the
// hot kernels use these.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "runtime/support/support.h"

namespace talvex::mf {

// ---- verdicts ---------------------------------------------------------------

// A per-element verdict is a plain bool (true: the element passes) or a
// failure mask whose bits are nonzero when it fails: Fail32 for 32-bit lanes
// (mint results), Fail64 for 64-bit lanes (mreal and mcomplex results).
template <class M>
struct FailMask {
  M bits;  // nonzero: the element fails
};
using Fail32 = FailMask<std::uint32_t>;
using Fail64 = FailMask<std::uint64_t>;

[[gnu::always_inline]] inline std::uint32_t failOf(bool ok) noexcept { return ok ? 0u : 1u; }
template <class M>
[[gnu::always_inline]] inline M failOf(FailMask<M> f) noexcept {
  return f.bits;
}

// ---- flag bits --------------------------------------------------------------

// 1 when the flag word holds `Bit`, else 0, without a branch.
template <unsigned Bit>
[[gnu::always_inline]] constexpr unsigned flagBit(unsigned flags) noexcept {
  static_assert(std::has_single_bit(Bit), "a flag is one bit");
  return (flags >> std::countr_zero(Bit)) & 1u;
}
// The finite and tiny selectors in 64-bit lanes (for mreal verdicts), the
// range selector in 32-bit lanes (for mint verdicts).
[[gnu::always_inline]] constexpr std::uint64_t finiteBit(unsigned flags) noexcept {
  return flagBit<MF_CHECK_OVERFLOW>(flags);
}
[[gnu::always_inline]] constexpr std::uint64_t tinyBit(unsigned flags) noexcept {
  return flagBit<MF_CHECK_UNDERFLOW>(flags);
}
[[gnu::always_inline]] constexpr std::uint32_t rangeBit(unsigned flags) noexcept {
  return flagBit<MF_CHECK_INTEGER_OVERFLOW>(flags);
}
// All ones when the finite check is on.
[[gnu::always_inline]] constexpr std::uint64_t finiteLanes(unsigned flags) noexcept {
  return 0u - finiteBit(flags);
}
// True when the flag word asks for a check of reals at all.
[[gnu::always_inline]] constexpr bool checksReals(unsigned flags) noexcept {
  return (flags & (MF_CHECK_UNDERFLOW | MF_CHECK_OVERFLOW)) != 0;
}

// ---- bit patterns of doubles ------------------------------------------------

inline constexpr std::uint64_t kMagnitudeBits = 0x7FFFFFFFFFFFFFFFull;
inline constexpr std::uint64_t kSmallestNormalBits = 0x0010000000000000ull;  // TALVEX_TINY

// The magnitude's bit pattern; for non-negative doubles it orders like the
// value, so comparisons become integer subtractions that vectorise.
[[gnu::always_inline]] inline std::uint64_t absBits(double v) noexcept {
  return std::bit_cast<std::uint64_t>(v) & kMagnitudeBits;
}
// 1 when d is 0.
[[gnu::always_inline]] inline std::uint64_t isZero64(std::uint64_t d) noexcept {
  return 1u ^ ((d | (0u - d)) >> 63);
}
// 1 when v is an infinity or a NaN: the exponent field all ones, plus one
// step, carries into the sign bit.
[[gnu::always_inline]] inline std::uint64_t notFiniteMask(double v) noexcept {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  return ((bits & 0x7FF0000000000000ull) + kSmallestNormalBits) >> 63;
}
// v - v is +0 for every finite v and NaN for infinities and NaNs: nonzero
// bits exactly when v is not finite, for one subtraction.
[[gnu::always_inline]] inline std::uint64_t nonFiniteBits(double v) noexcept {
  return std::bit_cast<std::uint64_t>(v - v);
}
// 1 when |v| is below the smallest normal double, zero included.
[[gnu::always_inline]] inline std::uint64_t belowTinyMask(double v) noexcept {
  return (absBits(v) - kSmallestNormalBits) >> 63;
}
// 1 when v is +0 or -0.
[[gnu::always_inline]] inline std::uint64_t zeroMask(double v) noexcept {
  return (absBits(v) - 1u) >> 63;
}
// 1 for a nonzero subnormal: 1 <= |bits| <= largest subnormal pattern.
[[gnu::always_inline]] inline std::uint64_t subnormalMask(double v) noexcept {
  const auto x = static_cast<std::int64_t>(absBits(v)) - 1;
  return static_cast<std::uint64_t>(~x & (x - 0x000FFFFFFFFFFFFFll)) >> 63;
}
// 1 when v is 0, subnormal, infinite or NaN: the only values that a finite
// or tiny check can reject (exponent field 0 or all ones).
[[gnu::always_inline]] inline std::uint64_t exceptional(double v) noexcept {
  return isZero64((std::bit_cast<std::uint64_t>(v) + kSmallestNormalBits) & 0x7FE0000000000000ull);
}

// ---- bool forms: true when the value passes -----------------------------------

// True for infinities and NaNs; integer form so that block tests vectorise
// on baseline SSE2.
[[gnu::always_inline]] inline bool notFinite(double v) noexcept { return notFiniteMask(v) != 0; }
// A nonzero magnitude below the smallest normal double.
[[gnu::always_inline]] inline bool subnormal(double v) noexcept {
  return std::fabs(v) < TALVEX_TINY && v != 0.0;
}

// The finite check.
[[gnu::always_inline]] inline bool finiteOk(double v, unsigned flags) noexcept {
  return !((flags & MF_CHECK_OVERFLOW) && notFinite(v));
}
// The tiny check with an explicit exemption: v fails when its magnitude is
// below the smallest normal (zero included) and it is not exempt.
[[gnu::always_inline]] inline bool tinyOk(double v, bool exempt, unsigned flags) noexcept {
  return !((flags & MF_CHECK_UNDERFLOW) && std::fabs(v) < TALVEX_TINY && !exempt);
}
// Both checks; the tiny check with exemption `exempt`.
[[gnu::always_inline]] inline bool checkReal(double v, bool exempt, unsigned flags) noexcept {
  return finiteOk(v, flags) & tinyOk(v, exempt, flags);
}
// Both checks with the standard exemption (an exact zero passes).
[[gnu::always_inline]] inline bool checkReal(double v, unsigned flags) noexcept {
  const bool badFinite = (flags & MF_CHECK_OVERFLOW) && notFinite(v);
  const bool badTiny = (flags & MF_CHECK_UNDERFLOW) && subnormal(v);
  return !(badFinite | badTiny);
}
// Part by part: both finite checks, then both tiny checks.
[[gnu::always_inline]] inline bool checkComplex(const mcomplex &v, unsigned flags) noexcept {
  return checkReal(v.re, flags) & checkReal(v.im, flags);
}

// ---- mask forms: nonzero when the value fails ---------------------------------

// The finite check.
[[gnu::always_inline]] inline std::uint64_t finiteFail(double v, unsigned flags) noexcept {
  return nonFiniteBits(v) & finiteLanes(flags);
}
// The tiny check with an explicit exemption (`exempt` is 0 or 1).
[[gnu::always_inline]] inline std::uint64_t tinyFail(double v, std::uint64_t exempt,
                                                    unsigned flags) noexcept {
  return tinyBit(flags) & belowTinyMask(v) & (exempt ^ 1u);
}
// The tiny check with the standard exemption.
[[gnu::always_inline]] inline std::uint64_t subnormalFail(double v, unsigned flags) noexcept {
  return tinyBit(flags) & subnormalMask(v);
}
// Both checks, standard exemption.
[[gnu::always_inline]] inline Fail64 realFail(double v, unsigned flags) noexcept {
  return Fail64{finiteFail(v, flags) | subnormalFail(v, flags)};
}
// Both checks, the tiny check waived where `exempt` is 1.
[[gnu::always_inline]] inline Fail64 realFail(double v, std::uint64_t exempt,
                                              unsigned flags) noexcept {
  return Fail64{finiteFail(v, flags) | tinyFail(v, exempt, flags)};
}
// Both checks of both parts, standard exemption.
[[gnu::always_inline]] inline Fail64 complexFail(const mcomplex &v, unsigned flags) noexcept {
  return Fail64{finiteFail(v.re, flags) | finiteFail(v.im, flags) | subnormalFail(v.re, flags) |
                subnormalFail(v.im, flags)};
}
// Both checks of both parts, each part's tiny check waived where its
// exemption is 1.
[[gnu::always_inline]] inline Fail64 complexFail(const mcomplex &v, std::uint64_t reExempt,
                                                 std::uint64_t imExempt, unsigned flags) noexcept {
  return Fail64{finiteFail(v.re, flags) | finiteFail(v.im, flags) |
                tinyFail(v.re, reExempt, flags) | tinyFail(v.im, imExempt, flags)};
}

// ---- integer range ------------------------------------------------------------

// Checked mint results lie in -2147483647..2147483647; -2147483648 counts as
// overflow. Exact results are formed in 64 bits and compared.
inline constexpr std::int64_t kSymmetricMax = TALVEX_MINT_MAX;
// The one mint outside the symmetric range; checked kernels that see it
// wrapped into a result fail.
inline constexpr mint kMintMin = static_cast<mint>(0x80000000u);
[[gnu::always_inline]] inline bool inSymmetricRange(std::int64_t v) noexcept {
  return v <= kSymmetricMax && v >= -kSymmetricMax;
}
// 1 when the wrapped 32-bit sum s = a + b of two mints lies outside the
// symmetric range: both operands' signs differ from the sum's (the exact
// sum left 32 bits), or s is -2147483648. In 32-bit lanes that vectorise on
// SSE2.
[[gnu::always_inline]] inline std::uint32_t sumOutOfRange(std::uint32_t a, std::uint32_t b,
                                                          std::uint32_t s) noexcept {
  return (((a ^ s) & (b ^ s)) >> 31) | static_cast<std::uint32_t>(s == 0x80000000u);
}
// The flag-selected range check of a result whose range test is
// `outOfRange` (0 or 1).
[[gnu::always_inline]] inline std::uint32_t rangeFail(std::uint32_t outOfRange,
                                                     unsigned flags) noexcept {
  return rangeBit(flags) & outOfRange;
}

}  // namespace talvex::mf
