// For runtime/support and runtime/machfunc.
// Bit lengths and trailing-zero counts of 32-bit words, inline for the
// integer kernels. The tables are generated at compile time from their
// defining rules, so no entry is ever typed in.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/support/support.h"

namespace talvex::support::bits {

// Entry v is the number of significant bits of v (0 for 0, 16 for
// 32768..65535).
inline constexpr std::array<std::int8_t, 65536> kBitLengthTable = [] {
  std::array<std::int8_t, 65536> t{};
  for (std::uint32_t v = 1; v < 65536; ++v) t[v] = static_cast<std::int8_t>(t[v >> 1] + 1);
  return t;
}();

// For u > 0 with t trailing zeros, u ^ (u - 1) = 2^(t+1) - 1. 2 has order
// 66 modulo 67, so these residues differ for t = 0..63; entry k holds the t
// whose residue is k, -1 for the residues no t reaches (0, 33, 66).
inline constexpr std::array<mint, 67> kTrailingZeroTable = [] {
  std::array<mint, 67> t{};
  for (auto &e : t) e = -1;
  std::uint64_t pow = 2;  // 2^(t+1) mod 67
  for (mint z = 0; z < 64; ++z) {
    t[(pow + 66) % 67] = z;  // (2^(t+1) - 1) mod 67
    pow = pow * 2 % 67;
  }
  return t;
}();

// One comparison and at most one shifted table read.
[[gnu::always_inline]] constexpr mint wordBitLength(std::uint32_t v) noexcept {
  if (v < 65536u) return kBitLengthTable[v];
  if (v & 0x80000000u) return 32;
  return 16 + kBitLengthTable[v >> 16];
}

// |a| as an unsigned word; the smallest mint gives 2^31.
[[gnu::always_inline]] constexpr std::uint32_t magnitude(mint a) noexcept {
  return a < 0 ? 0u - static_cast<std::uint32_t>(a) : static_cast<std::uint32_t>(a);
}

// 0 for 0 and for odd words.
[[gnu::always_inline]] constexpr mint wordTrailingZeros(std::uint32_t u) noexcept {
  if ((u & 1u) != 0 || u == 0) return 0;
  return kTrailingZeroTable[(u ^ (u - 1u)) % 67u];
}

}  // namespace talvex::support::bits

// The short name the other folders use.
namespace talvex {
namespace bits = support::bits;
}
