// Tensor-level kernels: a machine function applied to whole tensors, one
// call per run or per block of the longer operand, with the complex
// fallbacks of real operands. Operand and result tensors are allocated by
// the caller; nothing here allocates.
#include "runtime/tensor/tensor_kernels.hpp"

#include <cstddef>
#include <cstring>

#include "runtime/support/abort_poll.hpp"
#include "runtime/tensor/tensor_access.hpp"

namespace talvex::tensor {
namespace {

mint writtenType(mint inferred, mint operand) noexcept {
  return inferred >= TALVEX_TYPE_INTEGER && inferred <= TALVEX_TYPE_COMPLEX ? inferred : operand;
}

unsigned char *bytesOf(MTensor t) noexcept { return static_cast<unsigned char *>(elementsOf(t)); }

using UnaryKernel = mint (*)(mint code, unsigned flags, MTensor src, MTensor result) noexcept;
using BinaryKernel = mint (*)(mint code, unsigned flags, MTensor a, MTensor b,
                              MTensor result) noexcept;

mint unaryUnavailable(mint, unsigned, MTensor, MTensor) noexcept { return kKernelMissing; }
mint binaryUnavailable(mint, unsigned, MTensor, MTensor, MTensor) noexcept {
  return kKernelMissing;
}

// One call over the whole run.
template <mint kType>
mint plainUnary(mint code, unsigned flags, MTensor src, MTensor result) noexcept {
  const MachUnaryFn fn = unaryInto(code, kType, typeOf(result));
  if (fn == nullptr) return kKernelMissing;
  const mint n = src->length;
  if (n == 0) return kKernelDone;
  static constexpr mint kStrides[2] = {1, 1};
  const mint r = fn(elementsOf(result), elementsOf(src), n, kStrides, flags);
  return r != 0 ? r - 1 : kKernelDone;
}

// Real operands, complex results: the real function first; where it fails
// the complex function on (x, 0.0), whose result is stored whatever its
// imaginary part.
mint realUnaryWithComplexFallback(mint code, unsigned flags, MTensor src,
                                  MTensor result) noexcept {
  const MachUnaryFn primary = unaryMachine(code, TALVEX_TYPE_REAL);
  const MachUnaryFn secondary = unaryMachine(code, TALVEX_TYPE_COMPLEX);
  if (primary == nullptr) return kKernelMissing;
  static constexpr mint kStrides[2] = {1, 1};
  const auto *x = static_cast<const mreal *>(elementsOf(src));
  auto *out = static_cast<mcomplex *>(elementsOf(result));
  for (mint i = 0; i < src->length; ++i) {
    mreal re = 0.0;
    const mint rp = primary(&re, &x[i], 1, kStrides, flags);
    if (support::abortRequested("Packed Array Loop")) return i;
    if (rp == 0) {
      out[i] = mcomplex{re, 0.0};
      continue;
    }
    const mcomplex promoted{x[i], 0.0};
    mcomplex z{0.0, 0.0};
    if (secondary == nullptr || secondary(&z, &promoted, 1, kStrides, flags) != 0) return i;
    out[i] = z;
  }
  return kKernelDone;
}

// Calls `fn` once per block: the whole run when the lengths agree, else one
// call per element of the shorter operand with that element held fixed over
// the block of the longer one lying below it.
mint binaryBlocks(MachBinaryFn fn, MTensor a, MTensor b, MTensor result, unsigned flags) noexcept {
  const mint na = a->length;
  const mint nb = b->length;
  const std::size_t sa = static_cast<std::size_t>(elementSize(typeOf(a)));
  const std::size_t sb = static_cast<std::size_t>(elementSize(typeOf(b)));
  const std::size_t so = static_cast<std::size_t>(elementSize(typeOf(result)));
  const unsigned char *x = bytesOf(a);
  const unsigned char *y = bytesOf(b);
  unsigned char *o = bytesOf(result);
  if (na == nb) {
    if (na == 0) return kKernelDone;
    static constexpr mint kStrides[3] = {1, 1, 1};
    const mint r = fn(o, x, y, na, kStrides, flags);
    return r != 0 ? r - 1 : kKernelDone;
  }
  if (nb < na) {
    const mint block = nb == 0 ? 1 : na / nb;
    static constexpr mint kStrides[3] = {1, 1, 0};
    for (mint i = 0; i < nb; ++i) {
      const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(block);
      const mint r = fn(o + at * so, x + at * sa, y + static_cast<std::size_t>(i) * sb, block,
                        kStrides, flags);
      if (r != 0) return i * block + r - 1;
    }
    return kKernelDone;
  }
  const mint block = na == 0 ? 1 : nb / na;
  static constexpr mint kStrides[3] = {1, 0, 1};
  for (mint i = 0; i < na; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(block);
    const mint r = fn(o + at * so, x + static_cast<std::size_t>(i) * sa, y + at * sb, block,
                      kStrides, flags);
    if (r != 0) return i * block + r - 1;
  }
  return kKernelDone;
}

template <mint kTypeA, mint kTypeB>
mint plainBinary(mint code, unsigned flags, MTensor a, MTensor b, MTensor result) noexcept {
  const MachBinaryFn fn = binaryInto(code, kTypeA, kTypeB, typeOf(result));
  if (fn == nullptr) return kKernelMissing;
  return binaryBlocks(fn, a, b, result, flags);
}

// Real (or integer) operands, complex results, element by element with the
// block rule of binaryBlocks. The real operand is promoted to (value, 0.0)
// for the complex function: B for (id, ic) and (dd, dc), A for (di, ci). A
// complex result with an imaginary part of exactly 0 means the real failure
// was genuine, so the element fails.
template <mint kTypeA, mint kTypeB, bool kPromoteA>
mint binaryWithComplexFallback(mint code, unsigned flags, MTensor a, MTensor b,
                               MTensor result) noexcept {
  const MachBinaryFn primary = binaryMachine(code, kTypeA, kTypeB);
  const MachBinaryFn secondary = kPromoteA ? binaryMachine(code, TALVEX_TYPE_COMPLEX, kTypeB)
                                           : binaryMachine(code, kTypeA, TALVEX_TYPE_COMPLEX);
  if (primary == nullptr) return kKernelMissing;
  static constexpr mint kStrides[3] = {1, 1, 1};
  const mint na = a->length;
  const mint nb = b->length;
  // As in the plain kernels, an empty operand means no calls: a compatible
  // operand of larger rank with a zero trailing extent (3 x 0 against a
  // length-3 vector) gives an empty result, although the other one is not.
  if (na == 0 || nb == 0) return kKernelDone;
  const mint n = na > nb ? na : nb;
  const mint block = na == nb ? 1 : (na > nb ? (nb == 0 ? 1 : na / nb) : (na == 0 ? 1 : nb / na));
  const std::size_t sa = static_cast<std::size_t>(elementSize(kTypeA));
  const std::size_t sb = static_cast<std::size_t>(elementSize(kTypeB));
  const unsigned char *x = bytesOf(a);
  const unsigned char *y = bytesOf(b);
  auto *out = static_cast<mcomplex *>(elementsOf(result));
  for (mint i = 0; i < n; ++i) {
    const mint ia = na >= nb ? i : i / block;
    const mint ib = nb >= na ? i : i / block;
    const unsigned char *xa = x + static_cast<std::size_t>(ia) * sa;
    const unsigned char *yb = y + static_cast<std::size_t>(ib) * sb;
    mreal re = 0.0;
    if (primary(&re, xa, yb, 1, kStrides, flags) == 0) {
      out[i] = mcomplex{re, 0.0};
      continue;
    }
    mreal real = 0.0;
    std::memcpy(&real, kPromoteA ? xa : yb, sizeof real);
    const mcomplex promoted{real, 0.0};
    mcomplex z{0.0, 0.0};
    const void *first = kPromoteA ? static_cast<const void *>(&promoted) : xa;
    const void *second = kPromoteA ? static_cast<const void *>(yb) : &promoted;
    if (secondary == nullptr || secondary(&z, first, second, 1, kStrides, flags) != 0 ||
        z.im == 0.0)
      return i;
    out[i] = z;
  }
  return kKernelDone;
}

constexpr mint I = TALVEX_TYPE_INTEGER;
constexpr mint D = TALVEX_TYPE_REAL;
constexpr mint C = TALVEX_TYPE_COMPLEX;

// [operand type][result type], types 2, 3, 4.
constexpr UnaryKernel kUnaryKernels[3][3] = {
    /* 2 */ {plainUnary<I>, unaryUnavailable, unaryUnavailable},
    /* 3 */ {plainUnary<D>, plainUnary<D>, realUnaryWithComplexFallback},
    /* 4 */ {plainUnary<C>, plainUnary<C>, plainUnary<C>},
};

// [type of A][type of B][result type]. The result type only decides the
// element size of the output run.
constexpr BinaryKernel kBinaryKernels[3][3][3] = {
    /* 2, 2 */ {{plainBinary<I, I>, binaryUnavailable, binaryUnavailable},
    /* 2, 3 */  {plainBinary<I, D>, plainBinary<I, D>, binaryWithComplexFallback<I, D, false>},
    /* 2, 4 */  {binaryUnavailable, plainBinary<I, C>, plainBinary<I, C>}},
    /* 3, 2 */ {{plainBinary<D, I>, plainBinary<D, I>, binaryWithComplexFallback<D, I, true>},
    /* 3, 3 */  {plainBinary<D, D>, plainBinary<D, D>, binaryWithComplexFallback<D, D, false>},
    /* 3, 4 */  {binaryUnavailable, plainBinary<D, C>, plainBinary<D, C>}},
    /* 4, 2 */ {{binaryUnavailable, plainBinary<C, I>, plainBinary<C, I>},
    /* 4, 3 */  {binaryUnavailable, plainBinary<C, D>, plainBinary<C, D>},
    /* 4, 4 */  {binaryUnavailable, plainBinary<C, C>, plainBinary<C, C>}},
};

// Plain entries always use the dispatch column of the operand types; the
// scalar paths recognise them here and call the machine function directly.
constexpr UnaryKernel kPlainUnaryByOperand[3] = {plainUnary<I>, plainUnary<D>, plainUnary<C>};
constexpr BinaryKernel kPlainBinaryByOperands[3][3] = {
    {plainBinary<I, I>, plainBinary<I, D>, plainBinary<I, C>},
    {plainBinary<D, I>, plainBinary<D, D>, plainBinary<D, C>},
    {plainBinary<C, I>, plainBinary<C, D>, plainBinary<C, C>},
};

}  // namespace

mint unaryKernel(mint code, unsigned flags, MTensor src, MTensor result) noexcept {
  const mint ts = typeOf(src);
  const mint tr = typeOf(result);
  if (!creatableType(ts) || !creatableType(tr)) return kKernelMissing;
  return kUnaryKernels[ts - I][tr - I](code, flags, src, result);
}

mint binaryKernel(mint code, unsigned flags, MTensor a, MTensor b, MTensor result) noexcept {
  const mint ta = typeOf(a);
  const mint tb = typeOf(b);
  const mint tr = typeOf(result);
  if (!creatableType(ta) || !creatableType(tb) || !creatableType(tr)) return kKernelMissing;
  return kBinaryKernels[ta - I][tb - I][tr - I](code, flags, a, b, result);
}

const std::array<std::array<signed char, 3>, MF_UNARY_COUNT> kUnaryWrittenType = [] {
  std::array<std::array<signed char, 3>, MF_UNARY_COUNT> written{};
  for (mint code = 0; code < MF_UNARY_COUNT; ++code)
    for (mint t = TALVEX_TYPE_INTEGER; t <= TALVEX_TYPE_COMPLEX; ++t)
      written[code][t - TALVEX_TYPE_INTEGER] =
          static_cast<signed char>(writtenType(ReturnType1(code, t), t));
  return written;
}();

const std::array<std::array<std::array<signed char, 3>, 3>, MF_BINARY_COUNT> kBinaryWrittenType =
    [] {
      std::array<std::array<std::array<signed char, 3>, 3>, MF_BINARY_COUNT> written{};
      for (mint code = 0; code < MF_BINARY_COUNT; ++code)
        for (mint a = TALVEX_TYPE_INTEGER; a <= TALVEX_TYPE_COMPLEX; ++a)
          for (mint b = TALVEX_TYPE_INTEGER; b <= TALVEX_TYPE_COMPLEX; ++b)
            written[code][a - TALVEX_TYPE_INTEGER][b - TALVEX_TYPE_INTEGER] =
                static_cast<signed char>(writtenType(ReturnType2(MF_BINARY_BASE + code, a, b), a));
      return written;
    }();

// The kernel comparisons run at start-up: not every compiler folds the
// comparison of two functions' addresses at compile time. After the
// written-type tables, which the lookups read.
const DirectUnaryTable kDirectUnary = [] {
  DirectUnaryTable direct{};
  for (mint code = 0; code < MF_UNARY_COUNT; ++code)
    for (mint t = 0; t < 3; ++t)
      for (mint r = 0; r < 3; ++r)
        if (kUnaryKernels[t][r] == kPlainUnaryByOperand[t])
          direct[code][t][r] = unaryInto(code, t + I, r + I);
  return direct;
}();

const DirectBinaryTable kDirectBinary = [] {
  DirectBinaryTable direct{};
  for (mint code = 0; code < MF_BINARY_COUNT; ++code)
    for (mint a = 0; a < 3; ++a)
      for (mint b = 0; b < 3; ++b)
        for (mint r = 0; r < 3; ++r)
          if (kBinaryKernels[a][b][r] == kPlainBinaryByOperands[a][b])
            direct[code][a][b][r] = binaryInto(MF_BINARY_BASE + code, a + I, b + I, r + I);
  return direct;
}();
}  // namespace talvex::tensor
