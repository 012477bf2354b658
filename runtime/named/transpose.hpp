// The level permutations "Transpose" and "ConjugateTranspose"
// (runtime/named/transpose.cpp).
//
// Every handler has the registry's signature (libData, argument count,
// argument array, result) and checks its argument count before it reads an
// argument (12). The tensor argument is never freed; a result variable that
// holds it is transposed in place, any other result is built aside.
// Allocation failures answer 5.
#pragma once

#include "runtime/named/named.h"
#include "runtime/named/named_handlers.hpp"

namespace talvex::named {

// "Transpose": T (levels 1 and 2 exchanged), or T, integer vector of
// target levels, mint expected rank. "ConjugateTranspose" also conjugates
// complex elements. 12 other argument counts, 1 bad tensor, 2 rank below 2
// for the one-argument form, an entry above the rank or a result rank other
// than the expected one (the result is then built), 3 more entries than
// levels, 4 invalid permutation or diagonal extents that differ.

}  // namespace talvex::named
