// Shape predicates that decide whether two tensors fit together, and the
// memory-footprint estimate of a tensor.
#include <cstdint>

#include "runtime/tensor/tensor_internal.hpp"

using namespace talvex::tensor;

extern "C" mint EquivalentDimensions(mint n, const mint *a, const mint *b) noexcept {
  for (mint i = 0; i < n; ++i)
    if (a[i] != b[i]) return 0;
  return 1;
}

extern "C" mint MTensor_compatibleDimensionsQ(MTensor a, MTensor b) noexcept {
  const TensorProperty *pa = a->properties;
  const TensorProperty *pb = b->properties;
  const mint n = pa->rank < pb->rank ? pa->rank : pb->rank;
  return EquivalentDimensions(n, pa->dimensions, pb->dimensions);
}

extern "C" mint MTensor_equivalentQ(MTensor a, MTensor b) noexcept {
  const TensorProperty *pa = a->properties;
  const TensorProperty *pb = b->properties;
  if (pa->rank != pb->rank || pa->type != pb->type) return 0;
  return EquivalentDimensions(pa->rank, pa->dimensions, pb->dimensions);
}

extern "C" mint MTensor_maxCompatibleDimensions(MTensor a, MTensor b, mint *rank,
                                                mint **dimensions) noexcept {
  if (MTensor_compatibleDimensionsQ(a, b) == 0) return 0;
  const TensorProperty *larger =
      b->properties->rank > a->properties->rank ? b->properties : a->properties;
  if (rank != nullptr) *rank = larger->rank;
  if (dimensions != nullptr) *dimensions = larger->dimensions;
  return 1;
}

// The bytes of the allocations the tensor holds, as the tensor core lays
// them out: its own allocation (record, properties, short extents, own
// block and its room), a longer extents array, the detail record, and the
// data block it points to: the block's header and room unless it is the own
// block, and its array when that lives apart. A block shared with other
// tensors counts in full for each of them.
extern "C" mint MTensor_getByteCount(MTensor tensor) noexcept {
  if (tensor == nullptr) return 0;
  const TensorProperty *p = tensor->properties;
  const DataBlock *own = ownBlock(tensor);
  std::int64_t total = std::int64_t{sizeof(TensorAllocation)} + headerOf(own)->room;
  if (p->dimensions != nullptr && p->dimensions != inlineDimensions(tensor))
    total += std::int64_t{sizeof(mint)} * p->rank;
  if (p->detail != nullptr) total += std::int64_t{sizeof(TensorDetail)};
  const DataBlock *b = tensor->data;
  if (b != nullptr && b != emptyDataBlock()) {
    if (b != own) total += std::int64_t{sizeof(BlockHeader)} + headerOf(b)->room;
    if (!elementsInline(b)) total += b->capacity;
  }
  return total > kMintMax ? kMintMax : static_cast<mint>(total);
}
