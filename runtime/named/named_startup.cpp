// The named-function registry's start-up initialiser.
#include "runtime/host/host_internal.hpp"
#include "runtime/named/named.h"
#include "runtime/named/named_internal.hpp"

namespace talvex::host {

mint namedFunctionsInitialize(mint phase) noexcept {
  (void)phase;  // builds the registry and the runtime lock once written
  return 0;
}

}  // namespace talvex::host

// Until the registry exists every name is unknown.
extern "C" mint NamedFunction_notFound(TalvexLibraryData *, mint, void **, void *) noexcept {
  return 12;
}

extern "C" NamedFunctionHandler namedFunction(const char *) noexcept {
  return NamedFunction_notFound;
}

namespace talvex::sys {

Mutex *runtimeLock() noexcept { return nullptr; }  // created with the registry

}  // namespace talvex::sys
