// The support layer's start-up initialiser: phase 1 creates the runtime
// lock, before any subsystem that might take it is started.
#include "runtime/support/support_startup.hpp"

#include "runtime/support/sync.hpp"

namespace talvex::support {

mint supportInitialize(mint phase) noexcept {
  if (phase == 1) sys::runtimeLockCreate();
  return TALVEX_OK;
}

}  // namespace talvex::support
