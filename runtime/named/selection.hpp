// "Median" of reals by selection instead of a full sort.
#pragma once

#include "runtime/named/named.h"

namespace talvex::named {

// The median of v[0], v[stride], ... (n > 0 values) exactly as the stable
// sorted copy gives it: its middle value, or the mean of its two middle
// values. `work` has room for n 64-bit keys. False, with *out untouched,
// when a value is NaN (the sorted copy then depends on the sort, which must
// answer).
bool medianBySelection(const mreal *v, mint n, mint stride, void *work, mreal *out) noexcept;

}  // namespace talvex::named
