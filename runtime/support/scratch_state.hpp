// For runtime/named, runtime/random and runtime/host: the scratch state of the
// library-data record a handler receives, read without the record's
// definition (which belongs to runtime/host, above named and random).
#pragma once

#include <cstddef>
#include <cstring>

#include "runtime/support/support.h"

struct TalvexLibraryData;

namespace talvex::support {

// The record keeps its scratch state pointer in word 27, a fixed part of its
// binary layout; runtime/host asserts this against the record's definition.
inline constexpr std::size_t kScratchStateWord = 27;

// The record's scratch state; null for a null record and for a record
// without one.
inline TalvexScratchState *scratchStateOf(TalvexLibraryData *libData) noexcept {
  if (libData == nullptr) return nullptr;
  TalvexScratchState *state;
  std::memcpy(&state,
              reinterpret_cast<const unsigned char *>(libData) + kScratchStateWord * sizeof(void *),
              sizeof state);
  return state;
}

}  // namespace talvex::support
