// For every runtime folder: abort polling of long loops.
#pragma once

#include "runtime/support/support.h"

namespace talvex::support {

// 0 at load; nothing in the runtime sets it. Long loops test it and ask the
// hook only when it is set.
extern mint gAbortPollFlag;
// The hook: answers nonzero when the running operation is to stop. It
// answers 0 in this runtime.
mint abortHook(const char *label) noexcept;
inline bool abortRequested(const char *label) noexcept {
  return gAbortPollFlag != 0 && abortHook(label) != 0;
}

}  // namespace talvex::support
