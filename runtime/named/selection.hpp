// "Median" of reals by selection instead of a full sort.
#pragma once

#include "runtime/named/named.h"

namespace talvex::named {

// The median of v[0], v[stride], ... (n > 0 values) exactly as the stable
// sorted copy gives it: its middle value, or the mean of its two middle
// values. `work` has room for n values. False, with *out untouched, when a
// value is NaN (the sorted copy then depends on the sort, which must answer).
bool medianBySelection(const mreal *v, mint n, mint stride, mreal *work, mreal *out) noexcept;

}  // namespace talvex::named
