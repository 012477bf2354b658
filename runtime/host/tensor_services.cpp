// Tensor services of the service table: allocation, sharing and copying,
// parts by positions and by specifications, machine functions applied to
// whole tensors (one call per run or block) and to scalars (through the
// calling thread's rank-zero tensors, without allocation), comparison chains,
// the number check and the rank-zero tensor slot.
//
// Result codes: 0; 1 wrong element type (a null tensor counts as one);
// 2 bad rank or count; 3 position out of range or shapes that differ;
// 4 numerical failure, a missing machine function, or a part specification
// that does not fit; 5 out of memory. applyBinaryToTensors answers -1 for
// incompatible shapes. Codes of the tensor core that a slot does not
// translate pass unchanged (401).
#include <cstddef>
#include <cstring>

#include "runtime/host/host_internal.hpp"
#include "runtime/host/tensor_services.hpp"
#include "runtime/machfunc/element_checks.hpp"
#include "runtime/named/named.h"
#include "runtime/support/abort_poll.hpp"
#include "runtime/tensor/tensor_access.hpp"
#include "runtime/tensor/tensor_parts.hpp"

namespace talvex::host::services {
namespace {

using talvex::tensor::creatableType;
using talvex::tensor::elementsOf;
using talvex::tensor::elementSize;
using talvex::tensor::typeOf;

// 403 is "out of memory" at this level; 402 "shape does not fit".
mint translate(mint rc) noexcept {
  switch (rc) {
    case TENSOR_ERR_EXTENT:
      return TALVEX_ERR_DIMENSION;
    case TENSOR_ERR_SIZE:
      return TALVEX_ERR_MEMORY;
    default:
      return rc;  // OK and 401 pass unchanged, by design
  }
}

unsigned char *bytesOf(MTensor t) noexcept { return static_cast<unsigned char *>(elementsOf(t)); }

// ---- tensor-level kernels -----------------------------------------------------

constexpr mint kKernelDone = -2;
constexpr mint kKernelMissing = -1;

MachUnaryFn unaryMachine(mint code, mint type) noexcept {
  if (code < 0 || code >= MF_UNARY_COUNT) return nullptr;
  return machfunsarray_1[code][type - TALVEX_TYPE_INTEGER];
}

MachBinaryFn binaryMachine(mint code, mint typeA, mint typeB) noexcept {
  if (code < MF_BINARY_BASE || code >= MF_BINARY_BASE + MF_BINARY_COUNT) return nullptr;
  return machfunsarray_2[code - MF_BINARY_BASE][typeA - TALVEX_TYPE_INTEGER]
                        [typeB - TALVEX_TYPE_INTEGER];
}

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
  const MachUnaryFn fn = unaryMachine(code, kType);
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
  const MachBinaryFn fn = binaryMachine(code, kTypeA, kTypeB);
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

// Builds a result aside when the caller's destination is an operand whose
// storage or shape cannot take the result, and swaps it in at the end.
class Destination {
 public:
  Destination(const Destination &) = delete;
  Destination &operator=(const Destination &) = delete;
  Destination() = default;
  ~Destination() {
    if (aside_ != nullptr) {
      talvex::parts::swapContents(owner_, aside_);
      MTensor_delete(aside_);
    }
  }
  // A fresh result of that type and shape, to become `owner` at the end.
  mint buildAside(MTensor owner, mint type, mint rank, const mint *dims) noexcept {
    aside_ = MTensor_newAllocatedCommon(type, rank, dims, TENSOR_MODE_CHECKED);
    if (aside_ == nullptr) return TALVEX_ERR_MEMORY;
    owner_ = owner;
    tensor = aside_;
    return TALVEX_OK;
  }
  MTensor tensor = nullptr;

 private:
  MTensor aside_ = nullptr;
  MTensor owner_ = nullptr;
};

// The calling thread's rank-zero tensor of a type (2, 3, 4) and column
// (0, 1, 2). The tensor core keeps each thread's set for the life of the
// process, so the slot addresses are cached after the first lookup; the
// tensor is read from its slot on every call. Null before start-up.
MTensor rankZero(mint type, mint column) noexcept {
  thread_local MTensor *slots[3][3];
  MTensor *&slot = slots[type - TALVEX_TYPE_INTEGER][column];
  if (slot == nullptr) slot = LoadSharedRankZeroMTensor(nullptr, type, column);
  return slot == nullptr ? nullptr : *slot;
}

// One scalar of a creatable type; fixed sizes, so the copy is inlined.
void copyScalar(void *to, const void *from, mint type) noexcept {
  switch (type) {
    case TALVEX_TYPE_INTEGER:
      std::memcpy(to, from, sizeof(mint));
      break;
    case TALVEX_TYPE_REAL:
      std::memcpy(to, from, sizeof(mreal));
      break;
    default:
      std::memcpy(to, from, sizeof(mcomplex));
      break;
  }
}

// Loads a scalar operand into the thread's rank-zero tensor of its type.
MTensor loadScalar(const void *value, mint type, mint column) noexcept {
  MTensor t = rankZero(type, column);
  if (t != nullptr) copyScalar(elementsOf(t), value, type);
  return t;
}

bool sameShape(MTensor t, mint rank, const mint *dims) noexcept {
  return t->properties->rank == rank && EquivalentDimensions(rank, t->properties->dimensions, dims);
}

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

// ---- allocation and copying -------------------------------------------------

// Negative extents become 0 in the caller's array first. A rank outside
// 0..32 answers 401 before any extent is read.
mint allocateTensor(MTensor *t, mint type, mint rank, mint *dims) noexcept {
  if (t == nullptr || !creatableType(type)) return TALVEX_ERR_TYPE;
  if (!talvex::tensor::validRank(rank)) return TENSOR_ERR_RANK;
  if (rank > 0 && dims == nullptr) return TALVEX_ERR_RANK;
  for (mint i = 0; i < rank; ++i)
    if (dims[i] < 0) dims[i] = 0;
  return translate(MTensor_allocateCommon(t, type, rank, dims, TENSOR_MODE_CHECKED));
}

void shareTensor(MTensor *dst, MTensor src) noexcept {
  if (dst == nullptr || src == nullptr || *dst == src) return;
  (void)MTensor_makeCopy(dst, src);
}

mint copyTensor(MTensor *dst, MTensor src) noexcept {
  if (dst == nullptr || src == nullptr) return TALVEX_ERR_TYPE;
  if (*dst == src) return translate(MTensor_makeDataUniqueCommon(src, TENSOR_MODE_TRUSTED));
  const bool created = *dst == nullptr;
  if (created) {
    *dst = MTensor_new();
    if (*dst == nullptr) return TALVEX_ERR_MEMORY;
  }
  const mint rc = MTensor_copyUniqueCommon(*dst, src, TENSOR_MODE_TRUSTED);
  if (rc != TALVEX_OK && created) {
    MTensor_delete(*dst);
    *dst = nullptr;
  }
  return translate(rc);
}

// The first call (*position negative) shapes the target as its leading
// extents followed by the piece's; later pieces must match those trailing
// extents. A piece that would run past the end of the target answers 3 and
// writes nothing.
mint appendTensor(MTensor target, MTensor piece, mint *position) noexcept {
  if (target == nullptr || piece == nullptr || position == nullptr) return TALVEX_ERR_TYPE;
  const mint type = typeOf(piece);
  if (!creatableType(type)) return TALVEX_ERR_TYPE;
  const mint pr = piece->properties->rank;
  const mint tr = target->properties->rank;
  if (tr < pr) return TALVEX_ERR_RANK;
  const mint lead = tr - pr;
  if (*position < 0) {
    *position = 0;
    mint shape[TENSOR_MAX_RANK];
    for (mint i = 0; i < lead; ++i) shape[i] = target->properties->dimensions[i];
    for (mint i = 0; i < pr; ++i) shape[lead + i] = piece->properties->dimensions[i];
    if (MTensor_allocateMemoryCommon(target, type, tr, shape, TENSOR_MODE_CHECKED) != TALVEX_OK)
      return TALVEX_ERR_MEMORY;
  } else {
    if (typeOf(target) != type) return TALVEX_ERR_TYPE;
    for (mint i = 0; i < pr; ++i)
      if (target->properties->dimensions[lead + i] != piece->properties->dimensions[i])
        return TALVEX_ERR_DIMENSION;
  }
  if (*position > target->length - piece->length) return TALVEX_ERR_DIMENSION;
  if (piece->length > 0) {
    if (MTensor_makeDataUniqueCommon(target, TENSOR_MODE_TRUSTED) != TALVEX_OK)
      return TALVEX_ERR_MEMORY;
    const std::size_t size = static_cast<std::size_t>(elementSize(type));
    std::memmove(bytesOf(target) + size * static_cast<std::size_t>(*position), bytesOf(piece),
                 size * static_cast<std::size_t>(piece->length));
  }
  *position += piece->length;
  return TALVEX_OK;
}

// ---- parts --------------------------------------------------------------------

// The sub-block of k leading positions (1 <= k <= rank, else 2).
mint partByPositions(MTensor *result, MTensor src, const mint *pos, mint k) noexcept {
  if (result == nullptr || src == nullptr || !creatableType(typeOf(src))) return TALVEX_ERR_TYPE;
  const mint rank = src->properties->rank;
  if (k < 1 || k > rank) return TALVEX_ERR_RANK;
  mint index = 0;
  if (pos == nullptr || !talvex::host::flatIndex(pos, k, src->properties->dimensions, index))
    return TALVEX_ERR_DIMENSION;
  const mint type = typeOf(src);
  const mint *dims = src->properties->dimensions + k;
  // The sub-block must lie within the length: a source whose resize ran out
  // of memory keeps its extents but has no elements. Saturated, since
  // extents after a zero may multiply past 32 bits.
  std::int64_t block = 1;
  for (mint i = 0; i < rank - k; ++i) {
    block *= dims[i];
    if (block > talvex::tensor::kMintMax) block = talvex::tensor::kMintMax;
  }
  if ((std::int64_t{index} + 1) * block > src->length) return TALVEX_ERR_DIMENSION;
  const unsigned char *from = bytesOf(src);
  Destination out;
  if (*result == src) {
    if (out.buildAside(src, type, rank - k, dims) != TALVEX_OK) return TALVEX_ERR_MEMORY;
  } else {
    if (MTensor_allocateCommon(result, type, rank - k, dims, TENSOR_MODE_CHECKED) != TALVEX_OK)
      return TALVEX_ERR_MEMORY;
    out.tensor = *result;
  }
  const mint len = out.tensor->length;
  if (len > 0) {
    const std::size_t size = static_cast<std::size_t>(elementSize(type));
    std::memcpy(bytesOf(out.tensor),
                from + size * static_cast<std::size_t>(index) * static_cast<std::size_t>(len),
                size * static_cast<std::size_t>(len));
  }
  return TALVEX_OK;
}

// The result rank (source rank less the single positions) follows from the
// specifications; the tensor core's part machinery computes and checks it.
mint partBySpecs(MTensor *result, MTensor src, mint nspecs, const mint *kinds,
                 void **specs) noexcept {
  return translate(talvex::parts::extractPart(result, src, nspecs, kinds, specs));
}

mint setPartBySpecs(MTensor *value, MTensor target, mint nspecs, const mint *kinds,
                    void **specs) noexcept {
  return translate(talvex::parts::assignPart(value, target, nspecs, kinds, specs));
}

// ---- application of machine functions ------------------------------------------

mint applyUnaryToTensor(mint code, unsigned flags, MTensor src, mint resultType,
                        MTensor *result) noexcept {
  if (src == nullptr || result == nullptr || !creatableType(typeOf(src)) ||
      !creatableType(resultType))
    return TALVEX_ERR_TYPE;
  const mint rank = src->properties->rank;
  const mint *dims = src->properties->dimensions;
  mint k;
  {
    Destination out;
    if (*result == src) {
      // In place when the type stays (kernels read each element before they
      // write it); otherwise built aside.
      if (resultType == typeOf(src)) {
        if (MTensor_makeDataUniqueCommon(src, TENSOR_MODE_TRUSTED) != TALVEX_OK)
          return TALVEX_ERR_MEMORY;
        out.tensor = src;
      } else if (out.buildAside(src, resultType, rank, dims) != TALVEX_OK) {
        return TALVEX_ERR_MEMORY;
      }
    } else {
      const mint rc = MTensor_allocateCommon(result, resultType, rank, dims, TENSOR_MODE_CHECKED);
      if (rc != TALVEX_OK) return translate(rc);
      out.tensor = *result;
    }
    k = unaryKernel(code, flags, src, out.tensor);
  }
  return k >= kKernelMissing ? TALVEX_ERR_NUMERICAL : TALVEX_OK;
}

mint applyUnaryToScalar(mint code, unsigned flags, mint type, const void *operand,
                        mint resultType, void *result) noexcept {
  if (!creatableType(type) || !creatableType(resultType) || operand == nullptr ||
      result == nullptr)
    return TALVEX_ERR_TYPE;
  MTensor in = loadScalar(operand, type, 0);
  MTensor out = rankZero(resultType, 1);
  if (in == nullptr || out == nullptr) return TALVEX_ERR_MEMORY;
  mint k;
  if (kUnaryKernels[type - I][resultType - I] == kPlainUnaryByOperand[type - I]) {
    // One element: the machine function directly, no tensor walk.
    const MachUnaryFn fn = unaryMachine(code, type);
    static constexpr mint kStrides[2] = {1, 1};
    k = fn == nullptr ? kKernelMissing
                      : (fn(elementsOf(out), elementsOf(in), 1, kStrides, flags) == 0 ? kKernelDone : 0);
  } else {
    k = unaryKernel(code, flags, in, out);
  }
  copyScalar(result, elementsOf(out), resultType);
  return k < kKernelMissing ? TALVEX_OK : TALVEX_ERR_NUMERICAL;
}

mint applyBinaryToTensors(mint code, unsigned flags, MTensor a, MTensor b, mint resultType,
                          MTensor *result) noexcept {
  if (a == nullptr || b == nullptr || result == nullptr || !creatableType(typeOf(a)) ||
      !creatableType(typeOf(b)) || !creatableType(resultType))
    return TALVEX_ERR_TYPE;
  mint rank = 0;
  mint *dims = nullptr;
  if (MTensor_maxCompatibleDimensions(a, b, &rank, &dims) == 0) return -1;
  mint k;
  {
    Destination out;
    MTensor current = *result;
    if (current == a || current == b) {
      // An operand named as the result is written in place only when it
      // already has the result's type and shape; otherwise the result is
      // built aside and takes its place.
      if (typeOf(current) == resultType && sameShape(current, rank, dims)) {
        if (MTensor_makeDataUniqueCommon(current, TENSOR_MODE_TRUSTED) != TALVEX_OK)
          return TALVEX_ERR_MEMORY;
        out.tensor = current;
      } else if (out.buildAside(current, resultType, rank, dims) != TALVEX_OK) {
        return TALVEX_ERR_MEMORY;
      }
    } else {
      const mint rc = MTensor_allocateCommon(result, resultType, rank, dims, TENSOR_MODE_CHECKED);
      if (rc != TALVEX_OK) return translate(rc);
      out.tensor = *result;
    }
    k = binaryKernel(code, flags, a, b, out.tensor);
  }
  return k >= kKernelMissing ? TALVEX_ERR_NUMERICAL : TALVEX_OK;
}

// A nonzero type marks a scalar operand (read from the pointer); type 0 a
// tensor operand (the pointer holds an MTensor).
mint applyBinary(mint code, unsigned flags, mint typeA, const void *a, mint typeB,
                 const void *b, mint resultType, void *result) noexcept {
  if (a == nullptr || b == nullptr || result == nullptr || !creatableType(resultType))
    return TALVEX_ERR_TYPE;
  MTensor ta;
  MTensor tb;
  if (typeA != 0) {
    if (!creatableType(typeA)) return TALVEX_ERR_TYPE;
    ta = loadScalar(a, typeA, 0);
    if (ta == nullptr) return TALVEX_ERR_MEMORY;
  } else {
    ta = *static_cast<const MTensor *>(a);
  }
  if (typeB != 0) {
    if (!creatableType(typeB)) return TALVEX_ERR_TYPE;
    tb = loadScalar(b, typeB, 1);
    if (tb == nullptr) return TALVEX_ERR_MEMORY;
  } else {
    tb = *static_cast<const MTensor *>(b);
  }
  if (ta == nullptr || tb == nullptr) return TALVEX_ERR_TYPE;
  if (ta->properties->rank > 0 || tb->properties->rank > 0)
    return applyBinaryToTensors(code, flags, ta, tb, resultType, static_cast<MTensor *>(result));
  MTensor out = rankZero(resultType, 2);
  if (out == nullptr) return TALVEX_ERR_MEMORY;
  const mint ia = typeOf(ta) - I;
  const mint ib = typeOf(tb) - I;
  mint k;
  if (creatableType(typeOf(ta)) && creatableType(typeOf(tb)) &&
      kBinaryKernels[ia][ib][resultType - I] == kPlainBinaryByOperands[ia][ib]) {
    // One element each: the machine function directly, no tensor walk.
    const MachBinaryFn fn = binaryMachine(code, typeOf(ta), typeOf(tb));
    static constexpr mint kStrides[3] = {1, 1, 1};
    k = fn == nullptr
            ? kKernelMissing
            : (fn(elementsOf(out), elementsOf(ta), elementsOf(tb), 1, kStrides, flags) == 0
                   ? kKernelDone
                   : 0);
  } else {
    k = binaryKernel(code, flags, ta, tb, out);
  }
  copyScalar(result, elementsOf(out), resultType);
  return k < kKernelMissing ? TALVEX_OK : TALVEX_ERR_NUMERICAL;
}

// ---- comparison chains ------------------------------------------------------------

// Relations: 1, 5 all equal; 2, 8 none equal; 3 strictly increasing; 4 never
// decreasing; 6 never increasing; 7 strictly decreasing. 1 when the
// relation holds, else 0; fewer than two values always hold.
mint relationHoldsReal(mint relation, mreal tolerance, mint count, const mreal *values) noexcept {
  const bool known = (relation >= 1 && relation <= 8);
  if (!known) return 0;
  if (count < 2) return 1;
  if (values == nullptr) return 0;
  auto cmp = [&](mint i, mint j) { return CompareMRealMReal(tolerance, values[i], values[j]); };
  switch (relation) {
    case 1:
    case 5: {
      // Exact equality is transitive: the first value decides.
      const mint outer = tolerance == 0.0 ? 1 : count - 1;
      for (mint i = 0; i < outer; ++i)
        for (mint j = i + 1; j < count; ++j)
          if (cmp(i, j) != 0) return 0;
      return 1;
    }
    case 2:
    case 8:
      for (mint i = 0; i < count - 1; ++i)
        for (mint j = i + 1; j < count; ++j)
          if (cmp(i, j) == 0) return 0;
      return 1;
    default:
      break;
  }
  for (mint i = 0; i + 1 < count; ++i) {
    const mint c = cmp(i, i + 1);
    const bool ok = relation == 3 ? c == -1 : relation == 4 ? c != 1 : relation == 6 ? c != -1 : c == 1;
    if (!ok) return 0;
  }
  return 1;
}

// Only the equality relations 1, 5, 2, 8 are defined for complex values;
// two values are equal when both parts compare equal. Every pair is checked.
mint relationHoldsComplex(mint relation, mreal tolerance, mint count,
                          const mcomplex *values) noexcept {
  const bool all = relation == 1 || relation == 5;
  const bool none = relation == 2 || relation == 8;
  if (!all && !none) return 0;
  if (count < 2) return 1;
  if (values == nullptr) return 0;
  for (mint i = 0; i < count - 1; ++i)
    for (mint j = i + 1; j < count; ++j) {
      const bool equal = CompareMRealMReal(tolerance, values[i].re, values[j].re) == 0 &&
                         CompareMRealMReal(tolerance, values[i].im, values[j].im) == 0;
      if (all && !equal) return 0;
      if (none && equal) return 0;
    }
  return 1;
}

// ---- number check and rank-zero tensors ----------------------------------------------

namespace {
// The machine functions' standard finite and tiny checks.
bool failsCheck(mreal v, unsigned flags) noexcept { return !talvex::mf::checkReal(v, flags); }
}  // namespace

// MF_CHECK_OVERFLOW asks for finiteness, MF_CHECK_UNDERFLOW for the subnormal check; type 3 one
// real, 4 one complex, 0 a tensor (every real or complex element). 1 as soon
// as a checked value fails, else 0.
mint checkNumber(const void *value, mint type, unsigned flags) noexcept {
  if (!talvex::mf::checksReals(flags) || value == nullptr) return 0;
  switch (type) {
    case TALVEX_TYPE_REAL:
      return failsCheck(*static_cast<const mreal *>(value), flags) ? 1 : 0;
    case TALVEX_TYPE_COMPLEX: {
      const auto *z = static_cast<const mcomplex *>(value);
      return failsCheck(z->re, flags) || failsCheck(z->im, flags) ? 1 : 0;
    }
    case TALVEX_TYPE_NONE: {
      MTensor t = *static_cast<const MTensor *>(value);
      if (t == nullptr) return 0;
      const mint tt = typeOf(t);
      if (tt != TALVEX_TYPE_REAL && tt != TALVEX_TYPE_COMPLEX) return 0;
      const mint n = tt == TALVEX_TYPE_REAL ? t->length : 2 * t->length;
      const auto *v = static_cast<const mreal *>(elementsOf(t));
      for (mint i = 0; i < n; ++i)
        if (failsCheck(v[i], flags)) return 1;
      return 0;
    }
    default:
      return 0;
  }
}

MTensor rankZeroTensor(const void *value, mint type, mint column) noexcept {
  MTensor *slot = LoadSharedRankZeroMTensor(value, type, column);
  return slot == nullptr ? nullptr : *slot;
}

}  // namespace talvex::host::services
