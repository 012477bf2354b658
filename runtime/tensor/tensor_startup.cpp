// The tensor core's start-up initialiser and the process-wide state it
// sets up: the empty data block and the slot key of the per-thread
// rank-zero tensor sets. Neither is ever torn down.
#include "runtime/tensor/tensor_startup.hpp"

#include "runtime/tensor/tensor_internal.hpp"

namespace talvex::tensor {

// Constant-initialised, so that a tensor made before start-up still finds
// a valid empty block; phase 1 establishes its fields all the same.
DataBlock gEmptyDataBlock = {nullptr, 0, 1};
sys::SlotKey *gRankZeroKey = nullptr;

mint tensorCoreInitialize(mint phase) noexcept {
  if (phase != 1) return 0;
  if (gRankZeroKey == nullptr) gRankZeroKey = sys::slotKeyNew();
  gEmptyDataBlock.elements = nullptr;
  gEmptyDataBlock.capacity = 0;
  gEmptyDataBlock.shareCount = 1;
  return 0;
}

}  // namespace talvex::tensor
