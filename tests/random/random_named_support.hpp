// Helpers of the named random operation tests: a started runtime with a
// library-data record, tensors built from initialiser lists, calls through
// the registry, and reseeding the calling thread's stream.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <initializer_list>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/random/random.h"
#include "runtime/random/random_internal.hpp"
#include "runtime/tensor/tensor.h"

namespace talvex::rng::testing {

// Owns one tensor for the length of a test.
struct Tensor {
  MTensor t = nullptr;
  Tensor() = default;
  explicit Tensor(MTensor x) : t(x) {}
  ~Tensor() { MTensor_delete(t); }
  Tensor(const Tensor &) = delete;
  Tensor &operator=(const Tensor &) = delete;
  mint rank() const { return t->properties->rank; }
  mint type() const { return t->properties->type; }
  std::vector<mint> dims() const {
    return {t->properties->dimensions, t->properties->dimensions + rank()};
  }
  template <class T>
  std::vector<T> values() const {
    const T *p = static_cast<const T *>(t->data->elements);
    return {p, p + t->length};
  }
};

inline MTensor make(mint type, std::vector<mint> dims, const void *data) {
  MTensor t = MTensor_newCopyFromDataArray(type, static_cast<mint>(dims.size()), dims.data(), data);
  EXPECT_NE(t, nullptr);
  return t;
}
inline MTensor ints(std::vector<mint> v, std::vector<mint> dims = {}) {
  if (dims.empty()) dims = {static_cast<mint>(v.size())};
  return make(TALVEX_TYPE_INTEGER, dims, v.data());
}
// A rank-zero integer tensor.
inline MTensor scalarInt(mint v) { return make(TALVEX_TYPE_INTEGER, {}, &v); }
inline MTensor reals(std::vector<mreal> v, std::vector<mint> dims = {}) {
  if (dims.empty()) dims = {static_cast<mint>(v.size())};
  return make(TALVEX_TYPE_REAL, dims, v.data());
}
inline MTensor complexes(std::vector<mcomplex> v, std::vector<mint> dims = {}) {
  if (dims.empty()) dims = {static_cast<mint>(v.size())};
  return make(TALVEX_TYPE_COMPLEX, dims, v.data());
}

// Argument lists hold pointers to the caller's storage.
inline mint call(TalvexLibraryData *lib, const char *name, std::vector<void *> args,
                 void *result) {
  return namedFunction(name)(lib, static_cast<mint>(args.size()), args.data(), result);
}

// The twister with a fixed seed becomes the thread's current generator.
inline void reseed(umint word = 42) { ASSERT_EQ(RandomState_seedByCode(&word, 3), 0); }

inline std::vector<mint> drawIntegers(mint n, mint lo, mint hi) {
  std::vector<mint> v(static_cast<std::size_t>(n));
  EXPECT_EQ(UniformRandomMIntegers(v.data(), n, lo, hi), 0);
  return v;
}
inline std::vector<mreal> drawReals(mint n, mreal lo = 0.0, mreal hi = 1.0) {
  std::vector<mreal> v(static_cast<std::size_t>(n));
  EXPECT_EQ(UniformRandomMReals(v.data(), n, lo, hi), 0);
  return v;
}

class NamedRandom : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TalvexRTL_initialize(), 0);
    lib = TalvexLibraryData_new(1);
    ASSERT_NE(lib, nullptr);
    reseed();
  }
  void TearDown() override { TalvexLibraryData_free(lib); }
  mint call(const char *name, std::vector<void *> args, void *result) {
    return testing::call(lib, name, std::move(args), result);
  }
  TalvexLibraryData *lib = nullptr;
};

}  // namespace talvex::rng::testing
