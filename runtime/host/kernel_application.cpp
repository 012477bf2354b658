// Machine functions applied through the service table: to whole tensors
// (the tensor-level kernels of the tensor core, one call per run or block)
// and to scalars (through the calling thread's rank-zero tensors, without
// allocation), and the rank-zero tensor slot.
//
// Result codes: 0; 1 wrong element type (a null tensor counts as one);
// 4 numerical failure or a missing machine function; 5 out of memory.
// applyBinaryToTensors answers -1 for incompatible shapes. Codes of the
// tensor core that a slot does not translate pass unchanged (401).
#include <cstring>

#include "runtime/host/tensor_services.hpp"
#include "runtime/tensor/tensor_access.hpp"
#include "runtime/tensor/tensor_kernels.hpp"

namespace talvex::host::services {
namespace {

using talvex::tensor::ResultSlot;

using talvex::tensor::binaryKernel;
using talvex::tensor::binaryInto;
using talvex::tensor::creatableType;
using talvex::tensor::elementsOf;
using talvex::tensor::kKernelDone;
using talvex::tensor::kKernelMissing;
using talvex::tensor::typeOf;
using talvex::tensor::unaryKernel;
using talvex::tensor::unaryInto;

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

mint applyUnaryToScalar(mint code, unsigned flags, mint type, const void *operand,
                        mint resultType, void *result) noexcept {
  if (!creatableType(type) || !creatableType(resultType) || operand == nullptr ||
      result == nullptr)
    return TALVEX_ERR_TYPE;
  MTensor in = loadScalar(operand, type, 0);
  MTensor out = rankZero(resultType, 1);
  if (in == nullptr || out == nullptr) return TALVEX_ERR_MEMORY;
  mint k;
  if (talvex::tensor::unaryKernelIsPlain(type, resultType)) {
    // One element: the machine function directly, no tensor walk.
    const MachUnaryFn fn = unaryInto(code, type, resultType);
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
  mint k;
  if (creatableType(typeOf(ta)) && creatableType(typeOf(tb)) &&
      talvex::tensor::binaryKernelIsPlain(typeOf(ta), typeOf(tb), resultType)) {
    // One element each: the machine function directly, no tensor walk.
    const MachBinaryFn fn = binaryInto(code, typeOf(ta), typeOf(tb), resultType);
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

MTensor rankZeroTensor(const void *value, mint type, mint column) noexcept {
  MTensor *slot = LoadSharedRankZeroMTensor(value, type, column);
  return slot == nullptr ? nullptr : *slot;
}

}  // namespace talvex::host::services
