// For runtime/named and runtime/host: machine functions applied to whole
// tensors, and the machine-function lookups they use.
#pragma once

#include <array>

#include "runtime/machfunc/machfunc.h"
#include "runtime/tensor/tensor.h"

namespace talvex::tensor {

// Answers of the tensor-level kernels: a value below kKernelMissing is
// success, kKernelMissing means no kernel or no machine function for the
// combination, 0 or more is the zero-based index of the first element that
// failed (it and the later ones unwritten).
inline constexpr mint kKernelDone = -2;
inline constexpr mint kKernelMissing = -1;

// The machine function of a code and operand type(s); null for a code or a
// type outside the tables and for a combination without one. Inline: the
// scalar paths of the service table call them once per element.
inline MachUnaryFn unaryMachine(mint code, mint type) noexcept {
  // The lookups guard their indices so that a bad code answers "no kernel"
  // instead of reading outside the tables.
  if (code < 0 || code >= MF_UNARY_COUNT || type < TALVEX_TYPE_INTEGER ||
      type > TALVEX_TYPE_COMPLEX)
    return nullptr;
  return machfunsarray_1[code][type - TALVEX_TYPE_INTEGER];
}
inline MachBinaryFn binaryMachine(mint code, mint typeA, mint typeB) noexcept {
  if (code < MF_BINARY_BASE || code >= MF_BINARY_BASE + MF_BINARY_COUNT ||
      typeA < TALVEX_TYPE_INTEGER || typeA > TALVEX_TYPE_COMPLEX || typeB < TALVEX_TYPE_INTEGER ||
      typeB > TALVEX_TYPE_COMPLEX)
    return nullptr;
  return machfunsarray_2[code - MF_BINARY_BASE][typeA - TALVEX_TYPE_INTEGER]
                        [typeB - TALVEX_TYPE_INTEGER];
}

// The type a kernel writes: the code generator's result type for its
// operand types; the integer rounding entries, which have none, copy their
// operand.
inline mint writtenType(mint inferred, mint operand) noexcept {
  return inferred >= TALVEX_TYPE_INTEGER && inferred <= TALVEX_TYPE_COMPLEX ? inferred : operand;
}
// The machine functions that write elements of `resultType`, or null. A
// caller may name any result type; a kernel writing another type would
// write past the result's storage (a real into an integer one) or fill it
// with elements of the wrong kind.
inline MachUnaryFn unaryInto(mint code, mint type, mint resultType) noexcept {
  const MachUnaryFn fn = unaryMachine(code, type);
  return fn != nullptr && writtenType(ReturnType1(code, type), type) == resultType ? fn : nullptr;
}
inline MachBinaryFn binaryInto(mint code, mint typeA, mint typeB, mint resultType) noexcept {
  const MachBinaryFn fn = binaryMachine(code, typeA, typeB);
  return fn != nullptr && writtenType(ReturnType2(code, typeA, typeB), typeA) == resultType
             ? fn
             : nullptr;
}

// `result` must already have its type and the shape of the operation (for
// binaryKernel the longer operand's); `result` may be `src` (or `a`, `b`)
// when the types agree, since each element is read before it is written.
mint unaryKernel(mint code, unsigned flags, MTensor src, MTensor result) noexcept;
mint binaryKernel(mint code, unsigned flags, MTensor a, MTensor b, MTensor result) noexcept;

// Whether the kernel for these types (2, 3, 4) is the machine function of
// the operand types alone, so that one element may call it directly:
// [operand type][result type] and [type of A][type of B][result type],
// derived from the kernel tables.
extern const std::array<std::array<bool, 3>, 3> kUnaryKernelIsPlain;
extern const std::array<std::array<std::array<bool, 3>, 3>, 3> kBinaryKernelIsPlain;
inline bool unaryKernelIsPlain(mint type, mint resultType) noexcept {
  return kUnaryKernelIsPlain[type - TALVEX_TYPE_INTEGER][resultType - TALVEX_TYPE_INTEGER];
}
inline bool binaryKernelIsPlain(mint typeA, mint typeB, mint resultType) noexcept {
  return kBinaryKernelIsPlain[typeA - TALVEX_TYPE_INTEGER][typeB - TALVEX_TYPE_INTEGER]
                             [resultType - TALVEX_TYPE_INTEGER];
}

}  // namespace talvex::tensor
