// For machfunc and for the tests of machfunc and host: the signature of every
// kernel in the two dispatch tables, stated once.
//
// A cell names the element type the kernel writes for its operand types, or
// N where there is no kernel. Unary rows give the cells for operand types
// integer, real, complex; binary rows [type of a][type of b] in that order,
// so the operand types of a cell are its position. From this list:
//   machfunsarray_1 and machfunsarray_2 hold a kernel exactly where a cell
//   names a type; each kernel writes elements of that type, ReturnType1/ReturnType2 answer
//   it and the host's kernel tables run it, except in the few cells where
//   the operation-level type tables or the host's tables answer otherwise on
//   purpose; the tests that check this list those cells with their reasons.
// ORDER MFCODE: one row per code in code order (asserted below).
#pragma once

#include "runtime/machfunc/machfunc.h"

namespace talvex::mf {

struct UnarySignature {
  mint code;
  mint out[3];  // [operand type - 2]
};
struct BinarySignature {
  mint code;
  mint out[3][3];  // [type of a - 2][type of b - 2]
};

namespace signature_cells {
inline constexpr mint N = TALVEX_TYPE_NONE;  // no kernel
inline constexpr mint I = TALVEX_TYPE_INTEGER;
inline constexpr mint R = TALVEX_TYPE_REAL;
inline constexpr mint C = TALVEX_TYPE_COMPLEX;

inline constexpr UnarySignature kUnarySignatures[MF_UNARY_COUNT] = {
    {0,                         {N, N, N}},
    {MF_SIN,                    {N, R, C}},
    {MF_COS,                    {N, R, C}},
    {MF_TAN,                    {N, R, C}},
    {4,                         {N, N, N}},
    {MF_CSC,                    {N, R, C}},
    {MF_SEC,                    {N, R, C}},
    {MF_COT,                    {N, R, C}},
    {8,                         {N, N, N}},
    {MF_SINH,                   {N, R, C}},
    {MF_COSH,                   {N, R, C}},
    {MF_TANH,                   {N, R, C}},
    {12,                        {N, N, N}},
    {MF_CSCH,                   {N, R, C}},
    {MF_SECH,                   {N, R, C}},
    {MF_COTH,                   {N, R, C}},
    {16,                        {N, N, N}},
    {MF_ASIN,                   {N, R, C}},
    {MF_ACOS,                   {N, R, C}},
    {MF_ATAN,                   {N, R, C}},
    {20,                        {N, N, N}},
    {MF_ACSC,                   {N, R, C}},
    {MF_ASEC,                   {N, R, C}},
    {MF_ACOT,                   {N, R, C}},
    {24,                        {N, N, N}},
    {MF_ASINH,                  {N, R, C}},
    {MF_ACOSH,                  {N, R, C}},
    {MF_ATANH,                  {N, R, C}},
    {28,                        {N, N, N}},
    {MF_ACSCH,                  {N, R, C}},
    {MF_ASECH,                  {N, R, C}},
    {MF_ACOTH,                  {N, R, C}},
    {32,                        {N, N, N}},
    {MF_ABSSQUARE,              {I, R, R}},
    {MF_EXP,                    {N, R, C}},
    {MF_LOG,                    {N, R, C}},
    {MF_LOGTWO,                 {I, R, C}},
    {MF_LOGTEN,                 {I, R, C}},
    {MF_ABS,                    {I, R, R}},
    {MF_ARG,                    {I, R, R}},
    {MF_CONJ,                   {N, N, C}},
    {MF_IM,                     {I, I, R}},
    {MF_RE,                     {N, N, R}},
    {MF_MINUS,                  {I, R, C}},
    {MF_SIGN,                   {I, I, C}},
    {MF_POSITIVE,               {I, I, N}},
    {MF_NEGATIVE,               {I, I, N}},
    {MF_NONPOSITIVE,            {I, I, N}},
    {MF_NONNEGATIVE,            {I, I, N}},
    {MF_ROUND,                  {I, I, N}},
    {MF_FLOOR,                  {I, I, N}},
    {MF_CEILING,                {I, I, N}},
    {MF_FRACPART,               {I, R, C}},
    {MF_INTPART,                {I, I, N}},
    {MF_EVENQ,                  {I, I, N}},
    {MF_ODDQ,                   {I, I, N}},
    {MF_SQUARE,                 {I, R, C}},
    {MF_SQRT,                   {N, R, C}},
    {MF_RECIP,                  {N, R, C}},
    {MF_COPY,                   {I, N, N}},
    {MF_BITNOT,                 {I, N, N}},
    {MF_BITLENGTH,              {I, N, N}},
    {MF_INTEXP1,                {I, N, N}},
    {MF_INTLEN1,                {I, N, N}},
    {MF_UNITSTEP,               {I, I, N}},
    {MF_SINC,                   {N, R, C}},
    {MF_MOD1,                   {N, R, N}},
    {MF_NONZERO,                {I, I, I}},
    {MF_FIBONACCI,              {I, R, C}},
    {MF_LUCASL,                 {I, R, C}},
    {MF_GUDERMANNIAN,           {N, R, N}},
    {MF_INVERSEGUDERMANNIAN,    {N, R, N}},
    {MF_HAVERSINE,              {N, R, N}},
    {MF_INVERSEHAVERSINE,       {N, R, N}},
    {MF_ERFC,                   {N, R, N}},
    {MF_ERF,                    {N, R, N}},
};

inline constexpr BinarySignature kBinarySignatures[MF_BINARY_COUNT] = {
    {MF_BINARY_BASE,            {{N, N, N}, {N, N, N}, {N, N, N}}},
    {MF_PLUS,                   {{I, R, C}, {R, R, C}, {C, C, C}}},
    {MF_SUBTRACT,               {{I, R, C}, {R, R, C}, {C, C, C}}},
    {MF_TIMES,                  {{I, R, C}, {R, R, C}, {C, C, C}}},
    {MF_DIV,                    {{N, R, C}, {R, R, C}, {C, C, C}}},
    {MF_MOD,                    {{I, R, C}, {R, R, C}, {C, C, C}}},
    {MF_QUOTIENT,               {{I, I, N}, {I, I, N}, {N, N, N}}},
    {MF_POW,                    {{I, R, C}, {R, R, C}, {C, C, C}}},
    {MF_LOGBASE,                {{N, R, C}, {R, R, C}, {C, C, C}}},
    {MF_ATANTWO,                {{N, R, C}, {R, R, C}, {C, C, C}}},
    {MF_BITAND,                 {{I, N, N}, {N, N, N}, {N, N, N}}},
    {MF_BITOR,                  {{I, N, N}, {N, N, N}, {N, N, N}}},
    {MF_BITXOR,                 {{I, N, N}, {N, N, N}, {N, N, N}}},
    {MF_CHOP,                   {{N, N, N}, {N, R, N}, {N, C, N}}},
    {MF_ABSERR,                 {{I, R, R}, {R, R, R}, {R, R, R}}},
    {MF_RELERR,                 {{N, R, R}, {R, R, R}, {R, R, R}}},
    {MF_MAXABS,                 {{I, N, N}, {N, R, N}, {N, N, R}}},
    {MF_INTEXP,                 {{I, N, N}, {N, N, N}, {N, N, N}}},
    {MF_INTLEN,                 {{I, N, N}, {N, N, N}, {N, N, N}}},
    {MF_BITSHIFTLEFT,           {{I, N, N}, {R, N, N}, {C, N, N}}},
    {MF_BITSHIFTRIGHT,          {{I, N, N}, {R, N, N}, {C, N, N}}},
    {MF_ABSATLEAST,             {{I, N, N}, {N, I, N}, {N, I, N}}},
};
}  // namespace signature_cells

using signature_cells::kBinarySignatures;
using signature_cells::kUnarySignatures;

// The element type the kernel for (code, operand type) writes; 0 when there
// is none or the code or type is outside the tables.
constexpr mint unaryKernelType(mint code, mint type) noexcept {
  if (code < 0 || code >= MF_UNARY_COUNT || type < TALVEX_TYPE_INTEGER || type > TALVEX_TYPE_COMPLEX)
    return TALVEX_TYPE_NONE;
  return kUnarySignatures[code].out[type - TALVEX_TYPE_INTEGER];
}
constexpr mint binaryKernelType(mint code, mint typeA, mint typeB) noexcept {
  const auto valid = [](mint t) { return t >= TALVEX_TYPE_INTEGER && t <= TALVEX_TYPE_COMPLEX; };
  if (code < MF_BINARY_BASE || code >= MF_BINARY_BASE + MF_BINARY_COUNT || !valid(typeA) ||
      !valid(typeB))
    return TALVEX_TYPE_NONE;
  return kBinarySignatures[code - MF_BINARY_BASE]
      .out[typeA - TALVEX_TYPE_INTEGER][typeB - TALVEX_TYPE_INTEGER];
}

constexpr bool signaturesInCodeOrder() noexcept {
  for (mint c = 0; c < MF_UNARY_COUNT; ++c)
    if (kUnarySignatures[c].code != c) return false;
  for (mint r = 0; r < MF_BINARY_COUNT; ++r)
    if (kBinarySignatures[r].code != MF_BINARY_BASE + r) return false;
  return true;
}
static_assert(signaturesInCodeOrder(), "ORDER MFCODE: one signature row per code, in code order");

}  // namespace talvex::mf
