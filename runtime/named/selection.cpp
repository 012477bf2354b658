// Without NaN the canonical order of reals is a strict weak order, so the
// numbers at the middle positions of the stable sorted copy are fixed, and
// a selection finds them: radix selection on the order-preserving keys.
// The first level counts the top 11 bits straight from the data and keeps
// only the keys of the bucket holding the middle; each further level counts
// the next 11-bit digit below the bits those keys share and keeps one
// bucket again, until few keys remain. Only the bits of a zero can differ:
// -0.0 and 0.0 are equal, and the sorted copy holds its zeros in input
// order, so a zero at sorted position k is the (k - negatives)-th zero of
// the input, looked up there.
#include "runtime/named/selection.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/named/radix_sort.hpp"

namespace talvex::named {
namespace {

using u64 = std::uint64_t;

constexpr int kDigitBits = 11;
constexpr int kBuckets = 1 << kDigitBits;
constexpr mint kFewKeys = 64;

// The key at position `rank` of the sorted a[0..m); reorders a. All keys
// agree above bit `top`.
u64 selectKey(u64 *a, mint m, mint rank, int top) noexcept {
  int shift = top + 1 > kDigitBits ? top + 1 - kDigitBits : 0;
  std::uint32_t counts[kBuckets];
  for (;;) {
    if (m <= kFewKeys) {
      std::nth_element(a, a + rank, a + m);
      return a[rank];
    }
    std::memset(counts, 0, sizeof counts);
    for (mint i = 0; i < m; ++i) ++counts[(a[i] >> shift) & (kBuckets - 1)];
    std::uint32_t bucket = 0;
    while (static_cast<mint>(counts[bucket]) <= rank) rank -= static_cast<mint>(counts[bucket++]);
    // Keep the bucket's keys, in place (writes never pass reads).
    mint kept = 0;
    for (mint i = 0; i < m; ++i)
      if (((a[i] >> shift) & (kBuckets - 1)) == bucket) a[kept++] = a[i];
    m = kept;
    if (shift == 0) return a[rank];  // every key of the bucket is the same
    shift = shift > kDigitBits ? shift - kDigitBits : 0;
  }
}

// The value at sorted position k, given its number.
mreal withStableBits(mreal selected, const mreal *v, mint n, mint stride, mint negatives,
                     mint k) noexcept {
  if (selected != 0) return selected;
  mint zero = k - negatives;
  for (mint i = 0; i < n; ++i) {
    const mreal x = v[static_cast<std::ptrdiff_t>(i) * stride];
    if (x == 0 && zero-- == 0) return x;
  }
  return selected;  // not reached: position k holds a zero of the input
}

// Position k + 1 among keys holding position k at kk: the same key while
// keys up to kk fill it, else the smallest key above kk.
template <class KeyAt>
u64 keyAfter(KeyAt keyAt, mint m, mint localK, u64 kk) noexcept {
  mint atMost = 0;
  u64 next = ~u64{0};
  for (mint i = 0; i < m; ++i) {
    const u64 key = keyAt(i);
    atMost += key <= kk;
    next = key > kk && key < next ? key : next;
  }
  return atMost > localK + 1 ? kk : next;
}

}  // namespace

bool medianBySelection(const mreal *v, mint n, mint stride, void *work, mreal *out) noexcept {
  auto *keys = static_cast<u64 *>(work);
  const auto at = [v, stride](mint i) { return v[static_cast<std::ptrdiff_t>(i) * stride]; };
  // First level read straight from the data: the top digit (sign and
  // exponent), the negatives and any NaN; nothing written.
  constexpr int kTopShift = 64 - kDigitBits;
  std::uint32_t counts[kBuckets] = {};
  mint negatives = 0;
  bool nan = false;
  for (mint i = 0; i < n; ++i) {
    const mreal x = at(i);
    ++counts[realOrderKey(x) >> kTopShift];
    negatives += x < 0;
    nan |= x != x;
  }
  if (nan) return false;
  const mint k = (n - 1) / 2;  // the lower middle position
  const bool even = (n & 1) == 0;
  mint before = 0;
  std::uint32_t first = 0;
  while (before + static_cast<mint>(counts[first]) <= k) before += static_cast<mint>(counts[first++]);
  std::uint32_t last = first;  // the bucket of position k + 1
  if (even && before + static_cast<mint>(counts[first]) == k + 1)
    for (++last; counts[last] == 0;) ++last;
  // The keys of those buckets (the middle positions lie among them),
  // written branch-free: about half the keys lie on either side, so a
  // branch on each would be a coin toss.
  mint m = 0;
  u64 low = ~u64{0}, high = 0, lastLow = ~u64{0};
  const u64 none = ~u64{0};
  for (mint i = 0; i < n; ++i) {
    const u64 key = realOrderKey(at(i));
    const auto d = static_cast<std::uint32_t>(key >> kTopShift);
    const bool keep = d - first <= last - first;
    keys[m] = key;
    m += keep;
    const u64 kept = keep ? key : none;
    low = kept < low ? kept : low;
    high = keep && key > high ? key : high;
    const u64 inLast = d == last ? key : none;
    lastLow = inLast < lastLow ? inLast : lastLow;
  }
  const mint localK = k - before;
  // Kept aside for position k + 1 when it shares the bucket of position k.
  const bool copy = even && first == last && 2 * static_cast<std::int64_t>(m) <= n;
  if (copy) std::memcpy(keys + m, keys, sizeof(u64) * static_cast<std::size_t>(m));
  const u64 differ = low ^ high;
  const u64 kk = differ == 0 ? low : selectKey(keys, m, localK, 63 - __builtin_clzll(differ));
  const mreal lower = withStableBits(realOfOrderKey(kk), v, n, stride, negatives, k);
  if (!even) {
    *out = lower;
    return true;
  }
  u64 upperKey;
  if (first != last)
    upperKey = lastLow;
  else if (copy)
    upperKey = keyAfter([keys, m](mint i) { return keys[m + i]; }, m, localK, kk);
  else
    upperKey = keyAfter([&at](mint i) { return realOrderKey(at(i)); }, n, k, kk);
  const mreal upper = withStableBits(realOfOrderKey(upperKey), v, n, stride, negatives, k + 1);
  *out = (lower + upper) * 0.5;
  return true;
}

}  // namespace talvex::named
