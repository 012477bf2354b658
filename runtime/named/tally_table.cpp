// Linear probing over a power-of-two table of 64-bit slots, each holding
// (row number + 1) << 32 | value, so 0 marks an empty slot and a hit finds
// its row without a second array. The table starts with room for n distinct
// values at load 1/2 (a table grown step by step re-inserts every entry
// about twice, which costs as much as the counting), up to 2^22 slots so
// that long inputs with few distinct values do not zero a huge table; past
// that it doubles whenever it is half full. The rows themselves are the
// first-appearance order.
#include "runtime/named/tally_table.hpp"

#include <cstdint>

#include "runtime/support/alloc.hpp"
#include "runtime/tensor/result_slot.hpp"

namespace talvex::named {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr int kFewestBits = 4;
constexpr int kMostFirstBits = 22;

int firstBitsFor(mint n) noexcept {
  int bits = kFewestBits;
  while (bits < kMostFirstBits && (std::size_t{1} << bits) < 2 * static_cast<std::size_t>(n)) ++bits;
  return bits;
}

// Fibonacci hashing: the top bits of the product mix every bit of the value.
inline std::size_t slotOf(u32 value, int bits) noexcept {
  return static_cast<std::size_t>((u64{value} * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// Two arrays, so that growing re-inserts from the current one into the other.
class ProbeTable {
 public:
  [[nodiscard]] bool reserve(int bits) noexcept {
    if (bits >= static_cast<int>(sizeof(std::size_t) * 8) - 4) return false;  // bytes would wrap
    tensor::ScratchArray<u64> &fresh = tables_[1 - current_];
    if (!fresh.reserveZeroed(std::uint64_t{1} << bits)) return false;
    if (bits_ > 0) {
      const u64 *old = tables_[current_].data();
      const std::size_t oldSize = std::size_t{1} << bits_;
      const std::size_t mask = (std::size_t{1} << bits) - 1;
      for (std::size_t s = 0; s < oldSize; ++s) {
        const u64 e = old[s];
        if (e == 0) continue;
        std::size_t h = slotOf(static_cast<u32>(e), bits);
        while (fresh[h] != 0) h = (h + 1) & mask;
        fresh[h] = e;
      }
      mem::release(tables_[current_].release());  // the old table goes now, not at the end
    }
    current_ = 1 - current_;
    bits_ = bits;
    return true;
  }

  u64 *slots() noexcept { return tables_[current_].data(); }
  int bits() const noexcept { return bits_; }

 private:
  tensor::ScratchArray<u64> tables_[2];
  int current_ = 0;
  int bits_ = 0;
};

}  // namespace

mint tallyByTable(const mint *v, mint n, mint *rows, int firstBits) noexcept {
  ProbeTable table;
  if (!table.reserve(firstBits > 0 ? firstBits : firstBitsFor(n))) return -1;
  u64 *slots = table.slots();
  int bits = table.bits();
  std::size_t mask = (std::size_t{1} << bits) - 1;
  mint distinct = 0;
  for (mint i = 0; i < n; ++i) {
    const u32 x = static_cast<u32>(v[i]);
    std::size_t h = slotOf(x, bits);
    for (;;) {
      const u64 e = slots[h];
      if (e == 0) {
        slots[h] = u64(static_cast<u32>(distinct) + 1) << 32 | x;
        rows[2 * distinct] = v[i];
        rows[2 * distinct + 1] = 1;
        ++distinct;
        if (2 * static_cast<std::size_t>(distinct) > mask + 1) {  // keep the load at most 1/2
          if (!table.reserve(bits + 1)) return -1;
          slots = table.slots();
          bits = table.bits();
          mask = (std::size_t{1} << bits) - 1;
        }
        break;
      }
      if (static_cast<u32>(e) == x) {
        ++rows[2 * (static_cast<std::size_t>(e >> 32) - 1) + 1];
        break;
      }
      h = (h + 1) & mask;
    }
  }
  return distinct;
}

}  // namespace talvex::named
