// Element conversion between the integer, real and complex types, and the
// element-level reads and fills built on it.
//
// Conversion table (source -> destination):
//   integer -> real: exact; integer/real -> complex: (value, 0.0);
//   complex -> real: the real part; real -> integer: rounded to nearest,
//   ties to even, by machfunc_d_round; complex -> integer: the real part
//   rounded the same way, element by element.
// Range rule for rounding: a rounded value outside -2147483647..2147483646
// is not stored. From a real source the run stops there (one kernel call
// over the whole run stops at its first failure); from a complex source
// only that element is skipped. Nothing is reported to the caller.
#include <cstddef>

#include "runtime/machfunc/machfunc.h"
#include "runtime/tensor/tensor_internal.hpp"

using namespace talvex::tensor;

namespace {

// One conversion per struct; `apply` always produces a value, branch-free.
struct IntegerToReal {
  using From = mint; using To = mreal;
  static To apply(From x) noexcept { return static_cast<mreal>(x); }
};
struct IntegerToComplex {
  using From = mint; using To = mcomplex;
  static To apply(From x) noexcept { return mcomplex{static_cast<mreal>(x), 0.0}; }
};
struct RealToComplex {
  using From = mreal; using To = mcomplex;
  static To apply(From x) noexcept { return mcomplex{x, 0.0}; }
};
struct ComplexToReal {
  using From = mcomplex; using To = mreal;
  static To apply(const From &x) noexcept { return x.re; }
};
template <class T>
struct Same {
  using From = T; using To = T;
  static To apply(const From &x) noexcept { return x; }
};

// The one loop of every exact conversion. Plain loops on purpose: the
// unit-stride one and, with invariant strides, the strided one both
// vectorise, which a hand unrolling by four would defeat.
template <class Op>
void convertRun(void *destination, mint di, mint ds, const void *source, mint si, mint ss,
                mint n) noexcept {
  using To = typename Op::To;
  using From = typename Op::From;
  To *d = static_cast<To *>(destination) + di;
  const From *s = static_cast<const From *>(source) + si;
  if (ds == 1 && ss == 1) {
    for (mint k = 0; k < n; ++k) d[k] = Op::apply(s[k]);
    return;
  }
  const std::ptrdiff_t dstep = ds, sstep = ss;
  for (mint k = 0; k < n; ++k) d[k * dstep] = Op::apply(s[k * sstep]);
}

void realToInteger(void *destination, mint di, mint ds, const void *source, mint si, mint ss,
                   mint n) noexcept {
  const mint strides[2] = {ds, ss};
  (void)machfunc_d_round(static_cast<mint *>(destination) + di,
                         static_cast<const mreal *>(source) + si, n, strides, 0);
}

void complexToInteger(void *destination, mint di, mint ds, const void *source, mint si, mint ss,
                      mint n) noexcept {
  static constexpr mint kUnit[2] = {1, 1};
  mint *d = static_cast<mint *>(destination) + di;
  const mcomplex *s = static_cast<const mcomplex *>(source) + si;
  for (mint k = 0; k < n; ++k) {
    mint rounded;
    if (machfunc_d_round(&rounded, &s[static_cast<std::ptrdiff_t>(k) * ss].re, 1, kUnit, 0) == 0)
      d[static_cast<std::ptrdiff_t>(k) * ds] = rounded;
  }
}

using Mover = void (*)(void *, mint, mint, const void *, mint, mint, mint) noexcept;

// [source type - 2][destination type - 2]
constexpr Mover kMovers[3][3] = {
    /* integer */ {convertRun<Same<mint>>, convertRun<IntegerToReal>, convertRun<IntegerToComplex>},
    /* real    */ {realToInteger, convertRun<Same<mreal>>, convertRun<RealToComplex>},
    /* complex */ {complexToInteger, convertRun<ComplexToReal>, convertRun<Same<mcomplex>>},
};

}  // namespace

extern "C" void GenericData_copySomeCoerce(void *destination, mint destinationType, mint di,
                                           mint ds, const void *source, mint sourceType, mint si,
                                           mint ss, mint count) noexcept {
  if (count <= 0 || destination == nullptr || source == nullptr) return;
  if (!creatableType(destinationType) || !creatableType(sourceType)) return;  // moves nothing
  kMovers[sourceType - TALVEX_TYPE_INTEGER][destinationType - TALVEX_TYPE_INTEGER](
      destination, di, ds, source, si, ss, count);
}

extern "C" void MTensor_copySomeDataCoerce(MTensor destination, mint di, mint ds, MTensor source,
                                           mint si, mint ss, mint count) noexcept {
  const mint dtype = destination->properties->type;
  const mint stype = source->properties->type;
  if (dtype == stype) {
    MTensor_copySomeData(destination, di, ds, source, si, ss, count);
    return;
  }
  GenericData_copySomeCoerce(elementsOf(destination), dtype, di, ds, elementsOf(source), stype, si,
                             ss, count);
}

extern "C" mreal TensorDataToReal(MTensor tensor, mint index, mint *error) noexcept {
  const void *e = tensor == nullptr ? nullptr : elementsOf(tensor);
  if (e != nullptr) {
    switch (tensor->properties->type) {
      case TALVEX_TYPE_INTEGER: return static_cast<mreal>(static_cast<const mint *>(e)[index]);
      case TALVEX_TYPE_REAL: return static_cast<const mreal *>(e)[index];
      case TALVEX_TYPE_COMPLEX: {
        const mcomplex &c = static_cast<const mcomplex *>(e)[index];
        if (c.im == 0.0) return c.re;
        break;
      }
      default: break;
    }
  }
  if (error != nullptr) *error = 1;
  return 0.0;
}

extern "C" void MTensor_initialize(MTensor tensor, mint value) noexcept {
  if (tensor == nullptr) return;
  void *e = elementsOf(tensor);
  const mint n = tensor->length;
  if (e == nullptr || n <= 0) return;
  switch (tensor->properties->type) {
    case TALVEX_TYPE_INTEGER: {
      auto *d = static_cast<mint *>(e);
      for (mint k = 0; k < n; ++k) d[k] = value;
      break;
    }
    case TALVEX_TYPE_REAL: {
      auto *d = static_cast<mreal *>(e);
      const mreal v = static_cast<mreal>(value);
      for (mint k = 0; k < n; ++k) d[k] = v;
      break;
    }
    case TALVEX_TYPE_COMPLEX: {
      auto *d = static_cast<mcomplex *>(e);
      const mcomplex v{static_cast<mreal>(value), 0.0};
      for (mint k = 0; k < n; ++k) d[k] = v;
      break;
    }
    default: break;  // other types are left alone
  }
}
