// Without NaN the canonical order of reals is a strict weak order, so the
// values at the middle positions of the stable sorted copy are fixed as
// numbers by any selection (introselect here, expected linear time). Only
// their bits can differ: -0.0 and 0.0 are equal, and the sorted copy holds
// its zeros in input order, so a zero at sorted position k is the
// (k - negatives)-th zero of the input, looked up there.
#include "runtime/named/selection.hpp"

#include <algorithm>
#include <cstddef>

namespace talvex::named {
namespace {

// The value at sorted position k, given the number selected there.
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

}  // namespace

bool medianBySelection(const mreal *v, mint n, mint stride, mreal *work, mreal *out) noexcept {
  mint negatives = 0;
  bool nan = false;
  for (mint i = 0; i < n; ++i) {
    const mreal x = v[static_cast<std::ptrdiff_t>(i) * stride];
    work[i] = x;
    negatives += x < 0;
    nan |= x != x;
  }
  if (nan) return false;
  const mint k = (n - 1) / 2;  // the lower middle position
  std::nth_element(work, work + k, work + n);
  const mreal low = withStableBits(work[k], v, n, stride, negatives, k);
  if ((n & 1) != 0) {
    *out = low;
    return true;
  }
  const mreal high =
      withStableBits(*std::min_element(work + k + 1, work + n), v, n, stride, negatives, k + 1);
  *out = (low + high) * 0.5;
  return true;
}

}  // namespace talvex::named
