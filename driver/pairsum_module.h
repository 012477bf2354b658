/* The generated module of the compiled function pairsum: one integer
 * addition, obtained from the runtime and checked for overflow. */
#ifndef TALVEX_PAIRSUM_MODULE_H
#define TALVEX_PAIRSUM_MODULE_H

#include "runtime/host/host.h"

TALVEX_EXTERN_C_BEGIN

/* 0, or 6 when the addition kernel cannot be found. A second call while
 * initialised does nothing and answers 0. */
TALVEX_API mint Initialize_pairsum(TalvexLibraryData *libData) TALVEX_NOEXCEPT;
/* 0 with *result = a + b, or 4 (result untouched) when the sum leaves the
 * symmetric mint range. */
TALVEX_API mint pairsum(TalvexLibraryData *libData, mint a, mint b, mint *result) TALVEX_NOEXCEPT;
TALVEX_API void Uninitialize_pairsum(TalvexLibraryData *libData) TALVEX_NOEXCEPT;

TALVEX_EXTERN_C_END

#endif /* TALVEX_PAIRSUM_MODULE_H */
