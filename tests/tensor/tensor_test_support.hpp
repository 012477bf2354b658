// Helpers shared by the tensor tests: start-up once, an owning handle, and
// read access to a tensor's fields.
#pragma once

#include <gtest/gtest.h>

#include "runtime/host/host.h"
#include "runtime/support/alloc.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor.h"
#include "runtime/tensor/tensor_internal.hpp"

namespace tensor_test {

// Owns a tensor for the length of a test.
class Owned {
 public:
  explicit Owned(MTensor t = nullptr) noexcept : t_(t) {}
  ~Owned() { MTensor_delete(t_); }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  MTensor get() const noexcept { return t_; }
  MTensor *address() noexcept { return &t_; }
  MTensorRecord *operator->() const noexcept { return t_; }
  MTensor release() noexcept {
    MTensor t = t_;
    t_ = nullptr;
    return t;
  }

 private:
  MTensor t_;
};

inline mint rankOf(MTensor t) { return t->properties->rank; }
inline mint typeOf(MTensor t) { return t->properties->type; }
inline mint extent(MTensor t, int i) { return t->properties->dimensions[i]; }
inline umint capacityOf(MTensor t) { return t->data->capacity; }
inline mint shareCountOf(MTensor t) { return t->data->shareCount; }
template <class T>
inline T *elements(MTensor t) {
  return static_cast<T *>(t->data->elements);
}
inline bool onEmptyBlock(MTensor t) { return t->data == talvex::tensor::emptyDataBlock(); }

// Runs the start-up once, before any test measures live blocks.
class StartedRuntime : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(TalvexRTL_initialize(), 0); }
};
inline ::testing::Environment *const kStartedRuntime =
    ::testing::AddGlobalTestEnvironment(new StartedRuntime);

}  // namespace tensor_test
