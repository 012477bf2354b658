// Shape predicates that decide whether two tensors fit together, and the
// memory-footprint estimate of a tensor.
#include <cstdint>

#include "runtime/tensor/tensor_internal.hpp"

using namespace talvex::tensor;

namespace {

constexpr std::int64_t roundUp8(std::int64_t bytes) noexcept { return (bytes + 7) & ~std::int64_t{7}; }

// Bookkeeping the estimate charges for every allocation.
constexpr std::int64_t kPerAllocation = 8;
// The tensor record and its properties record, with and without a detail
// record, as the estimate counts them.
constexpr std::int64_t kRecords = 72;
constexpr std::int64_t kRecordsWithDetail = 96;

}  // namespace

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

extern "C" mint MTensor_getByteCount(MTensor tensor) noexcept {
  if (tensor == nullptr) return 0;
  const TensorProperty *p = tensor->properties;
  std::int64_t total = p->detail != nullptr ? kRecordsWithDetail : kRecords;
  if (p->rank > 0) total += roundUp8(std::int64_t{4} * p->rank) + kPerAllocation;
  if (tensor->data != nullptr)
    total += roundUp8(tensor->data->capacity) + kPerAllocation;
  else
    total += kPerAllocation;
  return total > kMintMax ? kMintMax : static_cast<mint>(total);
}
