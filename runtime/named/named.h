/* Named runtime functions: the registry of 78 operations, looked up by name,
 * and the generic hash table behind it. Valid C11 and C++20. */
#ifndef TALVEX_NAMED_H
#define TALVEX_NAMED_H

#include "runtime/host/host.h"

TALVEX_EXTERN_C_BEGIN

/* The registry lookup (service-table slot 24). Never answers null: an
 * unknown or null name answers NamedFunction_notFound. */
TALVEX_API NamedFunctionHandler namedFunction(const char *name) TALVEX_NOEXCEPT;
/* Ignores its arguments and answers 12. */
TALVEX_API mint NamedFunction_notFound(TalvexLibraryData *libData, mint argc, void **args,
                                       void *result) TALVEX_NOEXCEPT;

TALVEX_EXTERN_C_END

#endif /* TALVEX_NAMED_H */
