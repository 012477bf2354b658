// The named-function registry's start-up initialiser: phase 1 builds the
// registry; the other phases have nothing to do.
#include "runtime/named/named_startup.hpp"

#include "runtime/named/named_internal.hpp"

namespace talvex::named {

mint namedFunctionsInitialize(mint phase) noexcept {
  return phase == 1 ? buildRegistry() : TALVEX_OK;
}

}  // namespace talvex::named
