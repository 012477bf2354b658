// The named-function registry's start-up initialiser: phase 1 builds the
// runtime lock and the registry; the other phases have nothing to do.
#include "runtime/host/host_internal.hpp"
#include "runtime/named/named_internal.hpp"

namespace talvex::host {

mint namedFunctionsInitialize(mint phase) noexcept {
  return phase == 1 ? named::buildRegistry() : TALVEX_OK;
}

}  // namespace talvex::host
