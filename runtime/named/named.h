/* Named runtime functions: the handler signature and the registry of 78
 * operations, looked up by name. Their result codes are in support.h. Valid
 * C11 and C++20. */
#ifndef TALVEX_NAMED_H
#define TALVEX_NAMED_H

#include "runtime/support/support.h"

TALVEX_EXTERN_C_BEGIN

/* Handlers receive the library-data record (runtime/host/host.h) only by
 * pointer. */
typedef struct TalvexLibraryData TalvexLibraryData;

/* Every named operation has this signature; args[i] points to the storage of
 * argument i (for a tensor argument, to a variable holding the MTensor). */
typedef mint (*NamedFunctionHandler)(TalvexLibraryData *libData, mint argc, void **args,
                                     void *result);

/* The registry lookup (service-table slot 24). Never answers null: an
 * unknown or null name answers NamedFunction_notFound. */
TALVEX_API NamedFunctionHandler namedFunction(const char *name) TALVEX_NOEXCEPT;
/* Ignores its arguments and answers 12. */
TALVEX_API mint NamedFunction_notFound(TalvexLibraryData *libData, mint argc, void **args,
                                       void *result) TALVEX_NOEXCEPT;

TALVEX_EXTERN_C_END

#endif /* TALVEX_NAMED_H */
