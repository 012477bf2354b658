// For every runtime folder.
// Compile-time checks of binary record layouts: every slot of a table of
// function pointers, and every word of a record, sits at its fixed word
// position. Counting in sizeof(void *) holds on the 32-bit and 64-bit builds.
#pragma once

#include <cstddef>

#define TALVEX_SLOT(T, f, k) \
  static_assert(offsetof(T, f) == (k) * sizeof(void *), #f " must stay word " #k)
