// Helpers of the reduction, search and small-service tests: start-up once,
// tensors owned by the test, calls through the registry, and reading a
// tensor back as a shape and a vector of values.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor.h"

namespace reduction_test {

// Owns the tensors of one test (arguments and results alike).
class Tensors {
 public:
  Tensors() = default;
  Tensors(const Tensors &) = delete;
  Tensors &operator=(const Tensors &) = delete;
  ~Tensors() {
    for (MTensor t : owned_) MTensor_delete(t);
  }
  template <class T>
  MTensor make(mint type, const std::vector<T> &v, std::vector<mint> dims = {}) {
    if (dims.empty()) dims.push_back(static_cast<mint>(v.size()));
    MTensor t = MTensor_newCopyFromDataArray(type, static_cast<mint>(dims.size()), dims.data(),
                                             v.data());
    if (t == nullptr) {
      // Zero-element shapes are made by allocation.
      EXPECT_EQ(MTensor_allocateCommon(&t, type, static_cast<mint>(dims.size()), dims.data(),
                                       TENSOR_MODE_CHECKED),
                0);
      if (t != nullptr && t->length != 0)
        std::memcpy(t->data->elements, v.data(), sizeof(T) * v.size());
    }
    owned_.push_back(t);
    return t;
  }
  MTensor ints(std::vector<mint> v, std::vector<mint> dims = {}) {
    return make(TALVEX_TYPE_INTEGER, v, dims);
  }
  MTensor reals(std::vector<mreal> v, std::vector<mint> dims = {}) {
    return make(TALVEX_TYPE_REAL, v, dims);
  }
  MTensor complexes(std::vector<mcomplex> v, std::vector<mint> dims = {}) {
    return make(TALVEX_TYPE_COMPLEX, v, dims);
  }
  template <class T>
  MTensor scalar(T v, mint type) {
    MTensor t = LoadNewRankZeroMTensor(&v, type);
    owned_.push_back(t);
    return t;
  }
  // A result variable (null at first) whose tensor the test owns.
  MTensor *result() {
    owned_.push_back(nullptr);
    return &owned_.back();
  }
  // Adopts a tensor the test created elsewhere.
  MTensor own(MTensor t) {
    owned_.push_back(t);
    return t;
  }

 private:
  // A deque, so that the result variables handed out never move.
  std::deque<MTensor> owned_;
};

inline void startRuntime() { ASSERT_EQ(TalvexRTL_initialize(), 0); }

// Calls the named operation with the given argument pointers.
inline mint call(const char *name, std::vector<void *> args, void *result) {
  return namedFunction(name)(nullptr, static_cast<mint>(args.size()), args.data(), result);
}

inline std::vector<mint> dimsOf(MTensor t) {
  const mint r = t->properties->rank;
  return std::vector<mint>(t->properties->dimensions, t->properties->dimensions + r);
}

template <class T>
std::vector<T> valuesOf(MTensor t) {
  const T *e = t->length == 0 ? nullptr : static_cast<const T *>(t->data->elements);
  return e == nullptr ? std::vector<T>{} : std::vector<T>(e, e + t->length);
}

}  // namespace reduction_test

// Global, where lookup finds it for the C record.
inline bool operator==(const mcomplex &a, const mcomplex &b) { return a.re == b.re && a.im == b.im; }
