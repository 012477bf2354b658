// For named/ and random/ only (the random handlers live in talvex::rng): the declaration of every registered handler,
// made from the one list of operations (named_operations.inc). Every handler
// has the registry's signature (libData, argument count, argument array,
// result), checks its argument count before it reads an argument and
// answers a result code; its behaviour is described where it is defined.
#pragma once

#include "runtime/named/named.h"

#define TALVEX_NAMED_OPERATION(name, attributes, space)                                    \
  namespace talvex::space {                                                              \
  mint handle##name(TalvexLibraryData *libData, mint argc, void **args, void *result)   \
      noexcept;                                                                          \
  }
#include "runtime/named/named_operations.inc"
#undef TALVEX_NAMED_OPERATION
