/* The generated module of the compiled function diffnorm: the 2-norm of the
 * successive differences of a real vector taken in sorted order,
 * sqrt(sum over k of (s[k+1] - s[k])^2) for s = Sort(v). */
#ifndef TALVEX_DIFFNORM_MODULE_H
#define TALVEX_DIFFNORM_MODULE_H

#include "runtime/host/host.h"

TALVEX_EXTERN_C_BEGIN

/* 0, or 6 when a machine function it needs cannot be found. A second call
 * while initialised does nothing and answers 0. */
TALVEX_API mint Initialize_diffnorm(TalvexLibraryData *libData) TALVEX_NOEXCEPT;
/* 0 with *result set (0.0 for fewer than two elements); 1 when v is not a
 * real tensor, 2 when it is not a vector, 4 when a difference is not finite
 * (an infinite or NaN element, or a difference beyond the largest double),
 * 5 when memory runs out. *result is untouched on failure; v is never
 * changed. */
TALVEX_API mint diffnorm(TalvexLibraryData *libData, MTensor v, mreal *result) TALVEX_NOEXCEPT;
TALVEX_API void Uninitialize_diffnorm(TalvexLibraryData *libData) TALVEX_NOEXCEPT;

TALVEX_EXTERN_C_END

#endif /* TALVEX_DIFFNORM_MODULE_H */
