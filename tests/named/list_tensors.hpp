// Test helpers for the list operations: tensors owned by a test, calls
// through the registry, element read-back and a naive gather over index
// lists that serves as the reference for selections and rearrangements.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor.h"

namespace talvex::named::testing {

template <class T>
constexpr mint typeCode() {
  if constexpr (sizeof(T) == sizeof(mint)) return TALVEX_TYPE_INTEGER;
  if constexpr (sizeof(T) == sizeof(mreal)) return TALVEX_TYPE_REAL;
  return TALVEX_TYPE_COMPLEX;
}

inline bool operator==(const mcomplex &a, const mcomplex &b) { return a.re == b.re && a.im == b.im; }

// Owns the tensors of one test.
class Tensors {
 public:
  Tensors() { TalvexRTL_initialize(); }
  ~Tensors() {
    for (MTensor t : owned_) MTensor_delete(t);
  }
  Tensors(const Tensors &) = delete;
  Tensors &operator=(const Tensors &) = delete;

  template <class T>
  MTensor make(const std::vector<T> &v, std::vector<mint> dims = {}) {
    if (dims.empty()) dims.push_back(static_cast<mint>(v.size()));
    MTensor t = MTensor_newAllocatedCommon(typeCode<T>(), static_cast<mint>(dims.size()),
                                           dims.data(), TENSOR_MODE_CHECKED);
    EXPECT_NE(t, nullptr);
    EXPECT_EQ(static_cast<size_t>(t->length), v.size());
    if (!v.empty()) std::memcpy(t->data->elements, v.data(), sizeof(T) * v.size());
    owned_.push_back(t);
    return t;
  }
  MTensor ints(const std::vector<mint> &v, std::vector<mint> dims = {}) { return make(v, dims); }
  MTensor reals(const std::vector<mreal> &v, std::vector<mint> dims = {}) {
    return make(v, dims);
  }
  // An integer matrix from rows of equal length (rows x 0 when empty).
  MTensor matrix(const std::vector<std::vector<mint>> &rows, mint columns = -1) {
    std::vector<mint> flat;
    for (const auto &r : rows) flat.insert(flat.end(), r.begin(), r.end());
    if (columns < 0) columns = rows.empty() ? 0 : static_cast<mint>(rows[0].size());
    return make(flat, {static_cast<mint>(rows.size()), columns});
  }
  template <class T>
  MTensor scalar(T v) {
    MTensor t = LoadNewRankZeroMTensor(&v, typeCode<T>());
    owned_.push_back(t);
    return t;
  }
  // Takes ownership of a result tensor.
  MTensor adopt(MTensor t) {
    if (t != nullptr) owned_.push_back(t);
    return t;
  }

 private:
  std::vector<MTensor> owned_;
};

template <class T>
std::vector<T> values(MTensor t) {
  std::vector<T> v(static_cast<size_t>(t->length));
  if (!v.empty()) std::memcpy(v.data(), t->data->elements, sizeof(T) * v.size());
  return v;
}

// Bitwise equality of two element vectors (also for empty ones).
template <class T>
bool sameElements(const std::vector<T> &a, const std::vector<T> &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), sizeof(T) * a.size()) == 0);
}

inline std::vector<mint> dimsOf(MTensor t) {
  const mint r = t->properties->rank;
  return std::vector<mint>(t->properties->dimensions, t->properties->dimensions + r);
}

// One argument list as generated code builds it: the pointers of the
// argument array point at these cells.
class Args {
 public:
  Args &tensor(MTensor t) {
    tensors_.push_back(new MTensor(t));
    ptrs_.push_back(tensors_.back());
    return *this;
  }
  Args &integer(mint v) {
    ints_.push_back(new mint(v));
    ptrs_.push_back(ints_.back());
    return *this;
  }
  ~Args() {
    for (MTensor *t : tensors_) delete t;
    for (mint *i : ints_) delete i;
  }
  mint count() const { return static_cast<mint>(ptrs_.size()); }
  void **data() { return ptrs_.data(); }
  // The variable behind argument i (a tensor argument).
  MTensor held(size_t i) const { return *static_cast<MTensor *>(ptrs_[i]); }

 private:
  std::vector<void *> ptrs_;
  std::vector<MTensor *> tensors_;
  std::vector<mint *> ints_;
};

inline mint call(const char *name, Args &args, void *result) {
  return namedFunction(name)(nullptr, args.count(), args.data(), result);
}

// Naive gather: the result walks the index lists (0-based, one per level of
// the source) in odometer order.
template <class T>
std::vector<T> gatherRef(const std::vector<T> &src, const std::vector<mint> &dims,
                         const std::vector<std::vector<mint>> &idx) {
  std::vector<T> out;
  const size_t rank = dims.size();
  for (const auto &l : idx)
    if (l.empty()) return out;
  std::vector<size_t> pos(rank, 0);
  while (true) {
    size_t off = 0;
    for (size_t l = 0; l < rank; ++l) off = off * static_cast<size_t>(dims[l]) + idx[l][pos[l]];
    out.push_back(src[off]);
    size_t l = rank;
    while (l > 0) {
      --l;
      if (++pos[l] < idx[l].size()) break;
      pos[l] = 0;
      if (l == 0) return out;
    }
    if (rank == 0) return out;
  }
}

inline std::vector<mint> iota(mint n) {
  std::vector<mint> v(static_cast<size_t>(n));
  for (mint i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i;
  return v;
}

// Fails every allocation in turn, from the first, until the operation
// succeeds: each failure must answer one of the codes allowed and leak
// nothing once the result variable is freed. Answers the number of
// allocations the successful call needed.
inline int allocationLadder(const std::function<mint(MTensor *)> &op,
                            std::vector<mint> failureCodes) {
  const long before = mem::liveBlocks();
  for (int k = 0; k < 64; ++k) {
    MTensor out = nullptr;
    mint rc;
    {
      mem::FailAllocationAfter fault(k);
      rc = op(&out);
    }
    MTensor_delete(out);
    EXPECT_EQ(mem::liveBlocks(), before) << "leak after failing allocation " << k;
    if (rc == TALVEX_OK) return k;
    bool allowed = false;
    for (mint c : failureCodes) allowed |= rc == c;
    EXPECT_TRUE(allowed) << "code " << rc << " when allocation " << k << " failed";
  }
  ADD_FAILURE() << "never succeeded";
  return -1;
}

}  // namespace talvex::named::testing
