// Counting distinct integers in order of first appearance with an
// open-addressing table, for value ranges too wide to count directly.
#pragma once

#include "runtime/named/named.h"

namespace talvex::named {

// Writes the distinct values of v[0..n) with their counts as rows
// (value, count) into rows[0 .. 2 * distinct), in order of first
// appearance; `rows` has room for 2n entries. Answers the number of
// distinct values, or -1 without memory for the table. The table starts
// with 2^firstBits slots; 0 lets n choose (tests pass small sizes so that
// the table has to grow).
mint tallyByTable(const mint *v, mint n, mint *rows, int firstBits = 0) noexcept;

}  // namespace talvex::named
