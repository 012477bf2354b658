// For every runtime folder.
// The runtime's 16-byte-aligned allocator. Every record, table and element
// array of the host, tensor, machine-function, named and random subsystems
// comes from here, so that tests can fail any allocation on purpose.
#pragma once

#include <cstddef>

namespace talvex::support::mem {

inline constexpr std::size_t kAlignment = 16;
// Blocks of at least this size (the smallest that can hold a whole huge
// page) are advised for transparent huge pages.
inline constexpr std::size_t kHugePageAdviceBytes = std::size_t{2} << 20;

// Null on failure (or when the test countdown fires). A size of 0 gives a
// valid, unique block that must still be released.
[[nodiscard]] void *allocate(std::size_t bytes) noexcept;
// Zero-filled allocate.
[[nodiscard]] void *allocateZeroed(std::size_t bytes) noexcept;
// Like realloc: the leading min(oldBytes, bytes) bytes survive, the answer
// is aligned, and on failure it is null with the old block intact. oldBytes
// is the size the block was allocated with (or less).
[[nodiscard]] void *reallocate(void *block, std::size_t oldBytes, std::size_t bytes) noexcept;
// Null is ignored.
void release(void *block) noexcept;

}  // namespace talvex::support::mem

// The short name the other folders use.
namespace talvex {
namespace mem = support::mem;
}
