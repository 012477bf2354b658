// Kernels that the dispatch tables hold but the library does not export.
// Each family file defines its own under talvex::mf and declares them here,
// one block per family, so the table file sees every entry it names.
#pragma once

#include "runtime/machfunc/machfunc.h"

namespace talvex::mf {

// ---- integer arithmetic ----
mint ii_quotient(void *out, const void *a, const void *b, mint n, const mint *s,
                 unsigned f) noexcept;
mint ii_abserr(void *out, const void *a, const void *b, mint n, const mint *s,
               unsigned f) noexcept;
mint ii_absatleast(void *out, const void *a, const void *b, mint n, const mint *s,
                   unsigned f) noexcept;

// ---- unary real and integer functions ----

// ---- elementary complex kernels ----

// ---- unary complex functions ----

// ---- real and complex binary arithmetic ----

// ---- fused vector operations and norms ----

// ---- integer powers, bit operations, shifts, digit counts ----

}  // namespace talvex::mf
