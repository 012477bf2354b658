// Tensor construction and destruction (first cut: the constructors of empty
// tensors and the destructor; storage allocation follows).
#include "runtime/support/alloc.hpp"
#include "runtime/tensor/tensor.h"

extern "C" MTensor MTensor_new(void) noexcept {
  auto *t = static_cast<MTensor>(talvex::mem::allocate(sizeof(MTensorRecord)));
  if (t == nullptr) return nullptr;
  auto *p = static_cast<TensorProperty *>(talvex::mem::allocateZeroed(sizeof(TensorProperty)));
  if (p == nullptr) {
    talvex::mem::release(t);
    return nullptr;
  }
  t->data = nullptr;
  t->properties = p;
  t->length = 0;
  return t;
}

extern "C" void MTensor_delete(MTensor t) noexcept {
  if (t == nullptr) return;
  if (t->data != nullptr && --t->data->shareCount <= 0) {
    talvex::mem::release(t->data->elements);
    talvex::mem::release(t->data);
  }
  talvex::mem::release(t->properties->dimensions);
  talvex::mem::release(t->properties->detail);
  talvex::mem::release(t->properties);
  talvex::mem::release(t);
}
