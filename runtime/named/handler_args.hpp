// For the handlers of named/ and random/ only: how a handler reads its
// arguments. args[i] points to a mint, an mreal, an mcomplex or a variable
// holding an MTensor, as the operation's description says; the argument
// count has been checked before any of these is called.
#pragma once

#include "runtime/support/support.h"
#include "runtime/tensor/tensor.h"

namespace talvex::named::args {

// The tensor held by the variable `arg` points to; null when the pointer or
// the variable is null.
inline MTensor tensorIn(void *arg) noexcept {
  return arg == nullptr ? nullptr : *static_cast<MTensor *>(arg);
}
// The same for argument i.
inline MTensor tensorAt(void **args, mint i) noexcept { return tensorIn(args[i]); }
inline mint mintAt(void **args, mint i) noexcept { return *static_cast<const mint *>(args[i]); }
inline mreal realAt(void **args, mint i) noexcept { return *static_cast<const mreal *>(args[i]); }
// Argument i as a mint when its pointer is there; false otherwise.
inline bool mintArg(void **args, mint i, mint &value) noexcept {
  if (args[i] == nullptr) return false;
  value = *static_cast<const mint *>(args[i]);
  return true;
}

}  // namespace talvex::named::args
