// Abort polling: the process-wide flag and the hook it guards.
#include "runtime/support/abort_poll.hpp"

namespace talvex::support {

mint gAbortPollFlag = 0;

mint abortHook(const char *) noexcept { return 0; }

}  // namespace talvex::support
