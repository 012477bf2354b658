// Chooses the instruction-set variant once, at load time (isa.hpp).
#include "runtime/support/isa.hpp"

#include <cstdlib>
#include <cstring>

namespace talvex::isa {
namespace {

Level detect() noexcept {
#if defined(__x86_64__)
  __builtin_cpu_init();
  // The compiler's feature test also asks the operating system whether it
  // saves the wide registers.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq"))
    return kAvx512;
  if (__builtin_cpu_supports("avx2")) return kAvx2;
#endif
  return kBaseline;
}

const Level gSupported = detect();

Level chosen() noexcept {
  const char *v = std::getenv("TALVEX_ISA");
  if (v != nullptr && std::strcmp(v, "baseline") == 0) return kBaseline;
  if (v != nullptr && std::strcmp(v, "avx2") == 0 && gSupported > kAvx2) return kAvx2;
  return gSupported;
}

}  // namespace

int gLevel = chosen();

Level supported() noexcept { return gSupported; }

Level useForTesting(Level l) noexcept {
  const Level was = level();
  gLevel = l > gSupported ? gSupported : l < kBaseline ? kBaseline : l;
  return was;
}

}  // namespace talvex::isa
