// The cellular automaton's pieces shared with its tests: the initial
// pattern, one generation step, the sampling of a refill, and the words a
// default-size automaton seeded with 0 delivers.
#pragma once

#include "runtime/random/random.h"

namespace talvex::rng {

inline constexpr mint kCA5DefaultCells = 80;
inline constexpr mint kCA5DefaultStride = 4;
inline constexpr mint kCA5Wrap = 52;  // the farthest neighbour
inline constexpr mint kCA5PatternWords = 2 * kCA5DefaultCells;

extern const umint kCA5InitialPattern[kCA5PatternWords];

// One generation: wrap-around copy, rule, exchange of the two arrays.
void ca5Step(CA5State *st) noexcept;
// Copies m words of the current cells: two from word start, then every
// 2 stride words further.
void ca5Sample(const CA5State *st, umint *words, mint m) noexcept;
// Words per refill: 2 floor((cellCount - start) / stride).
mint ca5BufferWords(mint cellCount, mint stride, mint start) noexcept;
// The first count words that 32-bit draws from a default-size automaton
// seeded with the single word 0 deliver, computed without allocating.
void ca5PatternFromDefault(umint *out, mint count) noexcept;

}  // namespace talvex::rng
