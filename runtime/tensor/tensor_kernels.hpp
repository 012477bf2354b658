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

// The type each machine function writes: the code generator's result type
// for its operand types (the integer rounding entries, which have none,
// copy their operand), [code][operand type] and
// [code - MF_BINARY_BASE][type of A][type of B], taken from the type
// inference once at load: a scalar application looks it up on every call.
extern const std::array<std::array<signed char, 3>, MF_UNARY_COUNT> kUnaryWrittenType;
extern const std::array<std::array<std::array<signed char, 3>, 3>, MF_BINARY_COUNT>
    kBinaryWrittenType;

// The machine functions that write elements of `resultType`, or null. A
// caller may name any result type; a kernel writing another type would
// write past the result's storage (a real into an integer one) or fill it
// with elements of the wrong kind.
inline MachUnaryFn unaryInto(mint code, mint type, mint resultType) noexcept {
  const MachUnaryFn fn = unaryMachine(code, type);
  return fn != nullptr && kUnaryWrittenType[code][type - TALVEX_TYPE_INTEGER] == resultType
             ? fn
             : nullptr;
}
inline MachBinaryFn binaryInto(mint code, mint typeA, mint typeB, mint resultType) noexcept {
  const MachBinaryFn fn = binaryMachine(code, typeA, typeB);
  return fn != nullptr && kBinaryWrittenType[code - MF_BINARY_BASE][typeA - TALVEX_TYPE_INTEGER]
                                            [typeB - TALVEX_TYPE_INTEGER] == resultType
             ? fn
             : nullptr;
}

// `result` must already have its type and the shape of the operation (for
// binaryKernel the longer operand's); `result` may be `src` (or `a`, `b`)
// when the types agree, since each element is read before it is written.
mint unaryKernel(mint code, unsigned flags, MTensor src, MTensor result) noexcept;
mint binaryKernel(mint code, unsigned flags, MTensor a, MTensor b, MTensor result) noexcept;

// For one element of types 2, 3, 4: the machine function a scalar
// application calls directly, when the kernel for these types is the
// machine function of the operand types alone and that writes the result
// type; null otherwise, and the kernel decides (a combination without a
// machine function answers kKernelMissing). [code][operand type][result
// type] and [code - MF_BINARY_BASE][type of A][type of B][result type],
// derived from the kernel tables.
using DirectUnaryTable = std::array<std::array<std::array<MachUnaryFn, 3>, 3>, MF_UNARY_COUNT>;
using DirectBinaryTable =
    std::array<std::array<std::array<std::array<MachBinaryFn, 3>, 3>, 3>, MF_BINARY_COUNT>;
extern const DirectUnaryTable kDirectUnary;
extern const DirectBinaryTable kDirectBinary;
inline MachUnaryFn directUnary(mint code, mint type, mint resultType) noexcept {
  if (static_cast<umint>(code) >= static_cast<umint>(MF_UNARY_COUNT)) return nullptr;
  return kDirectUnary[code][type - TALVEX_TYPE_INTEGER][resultType - TALVEX_TYPE_INTEGER];
}
inline MachBinaryFn directBinary(mint code, mint typeA, mint typeB, mint resultType) noexcept {
  const umint c = static_cast<umint>(code - MF_BINARY_BASE);
  if (c >= static_cast<umint>(MF_BINARY_COUNT)) return nullptr;
  return kDirectBinary[c][typeA - TALVEX_TYPE_INTEGER][typeB - TALVEX_TYPE_INTEGER]
                      [resultType - TALVEX_TYPE_INTEGER];
}

}  // namespace talvex::tensor
