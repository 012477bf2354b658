// Machine functions applied through the service table: to whole tensors
// (the tensor-level kernels of the tensor core, one call per run or block)
// and to scalars (through the calling thread's rank-zero tensors, without
// allocation), and the rank-zero tensor slot.
//
// Result codes: 0; 1 wrong element type (a null tensor counts as one);
// 4 numerical failure or a missing machine function; 5 out of memory.
// applyBinaryToTensors answers -1 for incompatible shapes. Codes of the
// tensor core that a slot does not translate pass unchanged (401).
#include <array>
#include <cstddef>
#include <cstring>

#include "runtime/host/tensor_services.hpp"
#include "runtime/tensor/rank_zero.hpp"
#include "runtime/tensor/tensor_access.hpp"
#include "runtime/tensor/tensor_kernels.hpp"

namespace talvex::host::services {
namespace {

using talvex::tensor::ResultSlot;

using talvex::tensor::binaryKernel;
using talvex::tensor::directBinary;
using talvex::tensor::directUnary;
using talvex::tensor::creatableType;
using talvex::tensor::kKernelDone;
using talvex::tensor::kKernelMissing;
using talvex::tensor::rankOf;
using talvex::tensor::typeOf;
using talvex::tensor::unaryKernel;

// The calling thread's rank-zero tensor slots, found once per thread (the
// addresses stay for the life of the process). Only the pointer is kept:
// the tensors in the slots are read afresh on every call, since a host may
// reallocate one or put another tensor into a slot.
thread_local MTensor *tSlots = nullptr;

[[gnu::noinline]] MTensor *findSlots() noexcept {
  tSlots = talvex::tensor::rankZeroSlots();
  return tSlots;
}

inline void *elementOf(MTensor scalar) noexcept { return scalar->data->elements; }

// The thread's rank-zero tensor of `type` in `column`, read from its slot;
// null with 5 when the thread's set cannot be had, with 1 when the slot
// holds no rank-zero tensor of that type (a scalar loaded into anything
// else would have no room, or be read as another type).
[[gnu::always_inline]] inline MTensor sharedScalar(MTensor *&slots, mint type, mint column,
                                                   mint &rc) noexcept {
  if (slots == nullptr) [[unlikely]] {
    slots = findSlots();
    if (slots == nullptr) {
      rc = TALVEX_ERR_MEMORY;
      return nullptr;
    }
  }
  const MTensor t = slots[(type - TALVEX_TYPE_INTEGER) * talvex::tensor::kRankZeroColumns + column];
  if (!talvex::tensor::holdsScalarOf(t, type)) [[unlikely]] {
    rc = TALVEX_ERR_TYPE;
    return nullptr;
  }
  return t;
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
[[gnu::always_inline]] inline MTensor loadScalar(MTensor *&slots, const void *value, mint type,
                                                 mint column, mint &rc) noexcept {
  const MTensor t = sharedScalar(slots, type, column, rc);
  if (t != nullptr) copyScalar(elementOf(t), value, type);
  return t;
}

// An operand of applyBinary: a scalar of a nonzero type, loaded into
// `column`, or the host's tensor (type 0). False with the answer in `rc`
// when a scalar cannot be loaded.
[[gnu::always_inline]] inline bool binaryOperand(MTensor *&slots, mint type, const void *operand,
                                                 mint column, MTensor &t, mint &rc) noexcept {
  if (type == 0) {
    t = *static_cast<const MTensor *>(operand);
    return true;
  }
  if (!creatableType(type)) {
    rc = TALVEX_ERR_TYPE;
    return false;
  }
  t = loadScalar(slots, operand, type, column, rc);
  return t != nullptr;
}

bool sameShape(MTensor t, mint rank, const mint *dims) noexcept {
  return t->properties->rank == rank && EquivalentDimensions(rank, t->properties->dimensions, dims);
}

// The scalar paths, one instance per combination of element types, so
// that slot positions, type checks, copy sizes and the table index of the
// machine function are constants. Reached through tables indexed by the
// types a call names.

// One operand of type kType in column 0, the result in column 1.
template <mint kType, mint kResult>
mint unaryOnScalar(mint code, unsigned flags, const void *operand, void *result) noexcept {
  MTensor *slots = tSlots;
  mint rc = TALVEX_OK;
  const MTensor in = loadScalar(slots, operand, kType, 0, rc);
  if (in == nullptr) return rc;
  const MTensor out = sharedScalar(slots, kResult, 1, rc);
  if (out == nullptr) return rc;
  // One element: the machine function directly where the kernel would make
  // just that call, without its tensor walk.
  static constexpr mint kStrides[2] = {1, 1};
  mint k;
  if (const MachUnaryFn fn = directUnary(code, kType, kResult); fn != nullptr) [[likely]]
    k = fn(elementOf(out), elementOf(in), 1, kStrides, flags) == 0 ? kKernelDone : 0;
  else
    k = unaryKernel(code, flags, in, out);
  copyScalar(result, elementOf(out), kResult);
  return k < kKernelMissing ? TALVEX_OK : TALVEX_ERR_NUMERICAL;
}

using UnaryOnScalar = mint (*)(mint, unsigned, const void *, void *) noexcept;
template <mint kType>
constexpr std::array<UnaryOnScalar, 3> kUnaryRow = {
    unaryOnScalar<kType, 2>, unaryOnScalar<kType, 3>, unaryOnScalar<kType, 4>};
// [operand type - 2][result type - 2]
constexpr std::array<std::array<UnaryOnScalar, 3>, 3> kUnaryOnScalar = {
    kUnaryRow<2>, kUnaryRow<3>, kUnaryRow<4>};

// Which operands of applyBinary are tensors (type argument 0).
enum : unsigned { kTensorA = 1, kTensorB = 2 };

// Operands whose element types are kA and kB, the result in column 2, for
// a call whose checks have passed. A scalar operand is loaded into its
// column (0 for A, 1 for B); a tensor operand is of rank zero and used as
// it is, and kA (kB) 0 marks one whose type is not a scalar type or whose
// element is missing, which leaves the case to the kernel. Six arguments,
// all in registers.
template <mint kA, mint kB, mint kResult>
mint binaryOnScalars(mint code, unsigned flags, const void *a, const void *b, void *result,
                     unsigned tensors) noexcept {
  MTensor *slots = tSlots;
  mint rc = TALVEX_OK;
  MTensor ta;
  MTensor tb;
  if (!binaryOperand(slots, (tensors & kTensorA) != 0 ? 0 : kA, a, 0, ta, rc) ||
      !binaryOperand(slots, (tensors & kTensorB) != 0 ? 0 : kB, b, 1, tb, rc))
    return rc;
  const MTensor out = sharedScalar(slots, kResult, 2, rc);
  if (out == nullptr) return rc;
  void *const element = elementOf(out);
  // One element each: the machine function directly where the kernel would
  // make just that call, without its tensor walk.
  static constexpr mint kStrides[3] = {1, 1, 1};
  MachBinaryFn fn = nullptr;
  if constexpr (kA != 0 && kB != 0) fn = directBinary(code, kA, kB, kResult);
  mint k;
  if (fn != nullptr) [[likely]]
    k = fn(element, elementOf(ta), elementOf(tb), 1, kStrides, flags) == 0 ? kKernelDone : 0;
  else
    k = binaryKernel(code, flags, ta, tb, out);
  copyScalar(result, element, kResult);
  return k < kKernelMissing ? TALVEX_OK : TALVEX_ERR_NUMERICAL;
}

using BinaryOnScalars = mint (*)(mint, unsigned, const void *, const void *, void *,
                                 unsigned) noexcept;
template <mint kA, mint kB>
constexpr std::array<BinaryOnScalars, 3> kBinaryRow = {
    binaryOnScalars<kA, kB, 2>, binaryOnScalars<kA, kB, 3>, binaryOnScalars<kA, kB, 4>};
template <mint kA>
constexpr std::array<std::array<BinaryOnScalars, 3>, 4> kBinaryPlane = {
    kBinaryRow<kA, 0>, kBinaryRow<kA, 2>, kBinaryRow<kA, 3>, kBinaryRow<kA, 4>};
// [position of kA][of kB][result type - 2]; position 0 for type 0 and
// type - 1 for types 2, 3, 4.
constexpr std::array<std::array<std::array<BinaryOnScalars, 3>, 4>, 4> kBinaryOnScalars = {
    kBinaryPlane<0>, kBinaryPlane<2>, kBinaryPlane<3>, kBinaryPlane<4>};
constexpr mint position(mint type) noexcept { return type == 0 ? 0 : type - 1; }

// The calls that name a tensor operand (or a bad operand type), with the
// checks in the order a call makes them: each scalar operand is loaded
// before the next operand is looked at, and a call on a tensor of nonzero
// rank takes the loaded tensors along. With rank zero throughout, the
// scalar path loads the same values again.
[[gnu::noinline]] mint applyBinaryWithTensor(mint code, unsigned flags, mint typeA,
                                             const void *a, mint typeB, const void *b,
                                             mint resultType, void *result) noexcept {
  MTensor *slots = tSlots;
  mint rc = TALVEX_OK;
  MTensor ta;
  MTensor tb;
  if (!binaryOperand(slots, typeA, a, 0, ta, rc) || !binaryOperand(slots, typeB, b, 1, tb, rc))
    return rc;
  if (ta == nullptr || tb == nullptr) return TALVEX_ERR_TYPE;
  if (rankOf(ta) > 0 || rankOf(tb) > 0)
    return applyBinaryToTensors(code, flags, ta, tb, resultType, static_cast<MTensor *>(result));
  auto scalarType = [](MTensor t) {
    return talvex::tensor::holdsScalar(t) && creatableType(typeOf(t)) ? typeOf(t) : 0;
  };
  const unsigned tensors = (typeA == 0 ? kTensorA : 0u) | (typeB == 0 ? kTensorB : 0u);
  return kBinaryOnScalars[position(scalarType(ta))][position(scalarType(tb))]
                         [resultType - TALVEX_TYPE_INTEGER](code, flags, a, b, result, tensors);
}

}  // namespace

mint applyUnaryToTensor(mint code, unsigned flags, MTensor src, mint resultType,
                        MTensor *result) noexcept {
  if (src == nullptr || result == nullptr || !creatableType(typeOf(src)) ||
      !creatableType(resultType))
    return TALVEX_ERR_TYPE;
  const mint rank = src->properties->rank;
  const mint *dims = src->properties->dimensions;
  // In place when the variable holds the source and the type stays (kernels
  // read each element before they write it) or holds a tensor of the
  // result's type and shape; otherwise built aside. Written whatever the
  // kernel answers.
  ResultSlot out(result, kServiceCodes);
  MTensor target;
  if (*result == src && resultType == typeOf(src)) {
    if (MTensor_makeDataUniqueCommon(src, TENSOR_MODE_TRUSTED) != TALVEX_OK)
      return TALVEX_ERR_MEMORY;
    target = src;
  } else {
    if (const mint rc = out.allocateOrReuse(resultType, rank, dims); rc != TALVEX_OK) return rc;
    target = out.tensor();
  }
  const mint k = unaryKernel(code, flags, src, target);
  out.commit();
  return k >= kKernelMissing ? TALVEX_ERR_NUMERICAL : TALVEX_OK;
}

mint applyBinaryToTensors(mint code, unsigned flags, MTensor a, MTensor b, mint resultType,
                          MTensor *result) noexcept {
  if (a == nullptr || b == nullptr || result == nullptr || !creatableType(typeOf(a)) ||
      !creatableType(typeOf(b)) || !creatableType(resultType))
    return TALVEX_ERR_TYPE;
  mint rank = 0;
  mint *dims = nullptr;
  if (MTensor_maxCompatibleDimensions(a, b, &rank, &dims) == 0) return -1;
  // An operand named as the result is written in place only when it
  // already has the result's type and shape, as is any other tensor the
  // variable holds; otherwise the result is built aside and takes its
  // place. Written whatever the kernel answers.
  ResultSlot out(result, kServiceCodes);
  MTensor current = *result;
  MTensor target;
  if ((current == a || current == b) && typeOf(current) == resultType &&
      sameShape(current, rank, dims)) {
    if (MTensor_makeDataUniqueCommon(current, TENSOR_MODE_TRUSTED) != TALVEX_OK)
      return TALVEX_ERR_MEMORY;
    target = current;
  } else {
    if (const mint rc = out.allocateOrReuse(resultType, rank, dims); rc != TALVEX_OK) return rc;
    target = out.tensor();
  }
  const mint k = binaryKernel(code, flags, a, b, target);
  out.commit();
  return k >= kKernelMissing ? TALVEX_ERR_NUMERICAL : TALVEX_OK;
}

mint applyUnaryToScalar(mint code, unsigned flags, mint type, const void *operand,
                        mint resultType, void *result) noexcept {
  const std::size_t it = static_cast<umint>(type - TALVEX_TYPE_INTEGER);
  const std::size_t ir = static_cast<umint>(resultType - TALVEX_TYPE_INTEGER);
  if (it > 2 || ir > 2 || operand == nullptr || result == nullptr) return TALVEX_ERR_TYPE;
  return kUnaryOnScalar[it][ir](code, flags, operand, result);
}

// A nonzero type marks a scalar operand (read from the pointer); type 0 a
// tensor operand (the pointer holds an MTensor).
mint applyBinary(mint code, unsigned flags, mint typeA, const void *a, mint typeB,
                 const void *b, mint resultType, void *result) noexcept {
  // Offsets from type 2 as unsigned numbers, so that one comparison each
  // checks a type and the offsets index the table as they are.
  const std::size_t ia = static_cast<umint>(typeA - TALVEX_TYPE_INTEGER);
  const std::size_t ib = static_cast<umint>(typeB - TALVEX_TYPE_INTEGER);
  const std::size_t ir = static_cast<umint>(resultType - TALVEX_TYPE_INTEGER);
  if (a == nullptr || b == nullptr || result == nullptr || ir > 2) return TALVEX_ERR_TYPE;
  if (ia <= 2 && ib <= 2) [[likely]]
    return kBinaryOnScalars[ia + 1][ib + 1][ir](code, flags, a, b, result, 0);
  return applyBinaryWithTensor(code, flags, typeA, a, typeB, b, resultType, result);
}

MTensor rankZeroTensor(const void *value, mint type, mint column) noexcept {
  MTensor *slot = LoadSharedRankZeroMTensor(value, type, column);
  return slot == nullptr ? nullptr : *slot;
}

}  // namespace talvex::host::services
