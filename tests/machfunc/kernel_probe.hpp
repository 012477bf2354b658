// For the tests of machfunc and host: one element calls of every kernel in
// the dispatch tables on a few ordinary operands, so that a test can find
// calls that succeed and see how many bytes a kernel writes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "runtime/machfunc/kernel_signatures.hpp"
#include "runtime/machfunc/machfunc.h"

namespace kernel_probe {

inline constexpr unsigned char kSentinel = 0xAB;

// One element of any type, as raw bytes.
struct Element {
  alignas(mcomplex) unsigned char bytes[16] = {};
};

inline std::size_t sizeOfType(mint type) {
  return type == TALVEX_TYPE_INTEGER ? sizeof(mint)
         : type == TALVEX_TYPE_REAL  ? sizeof(mreal)
                                     : sizeof(mcomplex);
}

// Small ordinary operands of the type, among them powers of 10 (the digit
// kernels) and complex numbers on and off the real axis.
inline std::vector<Element> operands(mint type) {
  std::vector<Element> v;
  const double reals[] = {0.5, 2.0, 3.0, -1.0, 10.0, 100.0, 0.25, 1.0};
  for (double x : reals) {
    Element e;
    if (type == TALVEX_TYPE_INTEGER) {
      const mint i = x < 1.0 && x > 0.0 ? 5 : static_cast<mint>(x);
      std::memcpy(e.bytes, &i, sizeof i);
    } else if (type == TALVEX_TYPE_REAL) {
      std::memcpy(e.bytes, &x, sizeof x);
    } else {
      const mcomplex z = {x, x > 2.0 ? 0.0 : 0.25};
      std::memcpy(e.bytes, &z, sizeof z);
    }
    v.push_back(e);
  }
  return v;
}

// The output of one call, sentinel-filled before it, and how many leading
// bytes the call changed.
struct Call {
  mint rc;
  alignas(mcomplex) unsigned char out[32];
  std::size_t written() const {
    std::size_t last = 0;
    for (std::size_t i = 0; i < sizeof out; ++i)
      if (out[i] != kSentinel) last = i + 1;
    return last;
  }
};

inline Call callUnary(MachUnaryFn fn, const Element &x) {
  static constexpr mint kStrides[2] = {1, 1};
  Call c;
  std::memset(c.out, kSentinel, sizeof c.out);
  c.rc = fn(c.out, x.bytes, 1, kStrides, 0);
  return c;
}

inline Call callBinary(MachBinaryFn fn, const Element &x, const Element &y) {
  static constexpr mint kStrides[3] = {1, 1, 1};
  Call c;
  std::memset(c.out, kSentinel, sizeof c.out);
  c.rc = fn(c.out, x.bytes, y.bytes, 1, kStrides, 0);
  return c;
}

// f(code, operand type, written type, kernel) for every unary kernel of
// the signature list.
template <class F>
void forEachUnaryKernel(F f) {
  for (mint code = 0; code < MF_UNARY_COUNT; ++code)
    for (mint t = TALVEX_TYPE_INTEGER; t <= TALVEX_TYPE_COMPLEX; ++t) {
      const mint type = talvex::mf::unaryKernelType(code, t);
      if (type != TALVEX_TYPE_NONE) f(code, t, type, machfunsarray_1[code][t - TALVEX_TYPE_INTEGER]);
    }
}

// f(code, type of a, type of b, written type, kernel) for every binary
// kernel of the signature list.
template <class F>
void forEachBinaryKernel(F f) {
  for (mint code = MF_BINARY_BASE; code < MF_BINARY_BASE + MF_BINARY_COUNT; ++code)
    for (mint ta = TALVEX_TYPE_INTEGER; ta <= TALVEX_TYPE_COMPLEX; ++ta)
      for (mint tb = TALVEX_TYPE_INTEGER; tb <= TALVEX_TYPE_COMPLEX; ++tb) {
        const mint type = talvex::mf::binaryKernelType(code, ta, tb);
        if (type != TALVEX_TYPE_NONE)
          f(code, ta, tb, type,
            machfunsarray_2[code - MF_BINARY_BASE][ta - TALVEX_TYPE_INTEGER]
                           [tb - TALVEX_TYPE_INTEGER]);
      }
}

}  // namespace kernel_probe
