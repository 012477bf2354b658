/* Named runtime functions: the registry of 78 operations, looked up by name,
 * the result codes of their handlers, and tolerance comparison of reals.
 * The generic hash table behind the registry is internal
 * (runtime/named/named_internal.hpp). Valid C11 and C++20. */
#ifndef TALVEX_NAMED_H
#define TALVEX_NAMED_H

#include "runtime/host/host.h"

TALVEX_EXTERN_C_BEGIN

/* Result codes that only named-operation handlers return, next to the
 * shared codes 0..5 of support.h. */
enum {
  TALVEX_NAMED_ERR_EMPTY = 7,       /* "Complement"/"Intersection": no part, rank not 1 */
  TALVEX_NAMED_ERR_ARGUMENTS = 12,  /* wrong argument count or unknown kind tag */
  TALVEX_NAMED_RANDOM = 14,         /* the answer of "Random" */
  TALVEX_NAMED_ERR_ABORTED = 1000,  /* stopped by the abort hook */
  TALVEX_NAMED_ERR_OVERFLOW = 1001  /* a sum, difference or product left its type's range */
};

/* The registry lookup (service-table slot 24). Never answers null: an
 * unknown or null name answers NamedFunction_notFound. */
TALVEX_API NamedFunctionHandler namedFunction(const char *name) TALVEX_NOEXCEPT;
/* Ignores its arguments and answers 12. */
TALVEX_API mint NamedFunction_notFound(TalvexLibraryData *libData, mint argc, void **args,
                                       void *result) TALVEX_NOEXCEPT;

/* ---- tolerance comparison ----
 * A tolerance t counts bits: t <= 0 compares exactly, t >= 53 makes any two
 * nonzero reals of one sign equal, and in between two reals of one sign are
 * equal when |x - y| < max(|x|, |y|) * 2^(t - 53). Zeros and reals of
 * different signs always compare exactly. */

/* 2^(t - 53). */
TALVEX_API mreal ToleranceShiftFactor(mreal t) TALVEX_NOEXCEPT;
/* -1, 0 or 1 as x is below, equal to or above y under tolerance t. */
TALVEX_API mint CompareMRealMReal(mreal t, mreal x, mreal y) TALVEX_NOEXCEPT;

TALVEX_EXTERN_C_END

#endif /* TALVEX_NAMED_H */
