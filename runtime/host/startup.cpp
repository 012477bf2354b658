// Runtime start-up: four phases, and in each phase every subsystem's
// initialiser in a fixed order. Runs once per process; nothing is torn down.
// The flags are plain process-wide variables: the first record must exist
// before a second thread uses the runtime.
#include "runtime/host/host.h"
#include "runtime/host/host_internal.hpp"
#include "runtime/named/named_startup.hpp"
#include "runtime/random/random_startup.hpp"
#include "runtime/support/support_startup.hpp"
#include "runtime/tensor/tensor_startup.hpp"

namespace talvex::host {

mreal gNegativeInfinity = 0.0;

namespace {

mint gRuntimeNotStarted = 1;

using Initialiser = mint (*)(mint) noexcept;

// ORDER INIT: support, tensor core, numeric constants, named functions,
// random.
constexpr Initialiser kInitialisers[] = {
    support::supportInitialize,      tensor::tensorCoreInitialize,
    numericConstantsInitialize,      numericConstantsSecond,
    named::namedFunctionsInitialize, rng::randomSubsystemInitialize,
    rng::randomRegisterExtendedCA,   rng::randomRegisterTwisters,
};

}  // namespace

mint numericConstantsInitialize(mint phase) noexcept {
  if (phase == 1) {
    volatile mreal zero = 0.0;  // keep the division at run time
    gNegativeInfinity = -1.0 / zero;
  }
  return 0;
}

mint numericConstantsSecond(mint) noexcept { return 0; }

}  // namespace talvex::host

using namespace talvex::host;

extern "C" mint InitRuntimeLibrary(mint phase) noexcept {
  mint last = 0;
  for (Initialiser init : kInitialisers) last = init(phase);
  return last;
}

extern "C" mint InitializeRuntimeLibrary(void) noexcept {
  if (gRuntimeNotStarted == 0) return 0;
  for (mint phase = 1; phase <= 4; ++phase) (void)InitRuntimeLibrary(phase);
  gRuntimeNotStarted = 0;
  return 0;
}

extern "C" mint TalvexRTL_initialize(void) noexcept { return InitializeRuntimeLibrary(); }
