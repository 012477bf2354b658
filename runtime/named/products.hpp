// Named operations that multiply tensors: vector and tensor dot products
// (small sizes directly, larger ones through BLAS, integers through the
// checked machine functions), outer products over any number of tensors at
// chosen levels, the 2- and 3-vector cross product and the cofactor
// determinant of small real matrices (dot_products.cpp, outer_products.cpp,
// determinant.cpp).
//
// Every handler has the registry's signature (libData, argument count,
// argument array, result) and checks its argument count before it reads an
// argument (12). Tensor arguments are never freed and are left as found; a
// result variable that holds an argument gets the result built aside, so an
// operand is never overwritten while it is being read. Allocation failures
// answer 5, a result rank above 32 answers 2.
#pragma once

#include "runtime/named/named.h"
#include "runtime/named/named_handlers.hpp"

namespace talvex::named {

// ---- dot products (runtime/named/dot_products.cpp) ----

// Vector dot of n pairs with element strides sa, sb (a negative stride
// starts at element (1 - n) * stride, as in BLAS). type 2, 3 or 4; out
// receives one element of that type. 0, 1001 when a checked step fails (or
// a non-finite real or complex sum under flag bit 2), 1 for another type.
[[nodiscard]] mint vectorDot(mint type, mint n, const void *a, mint sa, const void *b, mint sb,
                             unsigned flags, void *out) noexcept;

// "DotVV": vector a, vector b, mint flags -> scalar of a's type.
// 2 rank not 1, 3 lengths differ, 1 type not 2..4 or types differ,
// 4 a checked step failed.
// "Dot": tensor a, tensor b, mint flags -> tensor of a's type.
// 2 rank(a) + rank(b) <= 2 or a rank 0, 3 a's last extent differs from b's
// first, 1 types, 4 a checked step failed or a non-finite product.
// ---- outer products (runtime/named/outer_products.cpp) ----

// "OuterList": t1..tn, mint l1..ln. "OuterPlus", "OuterTimes": the same
// followed by the flag word. 1 type not 2..4, 3 element shapes differ or a
// level above a rank, 4 element types differ, a negative level or a failed
// machine function; 12 for an argument count of the wrong parity.
// ---- cofactor forms (runtime/named/determinant.cpp) ----

// "Cross": one vector of 2 or two vectors of 3 -> vector. The flag word is
// the low three option bits of the record's scratch state. 12 argc not 1 or
// 2, 2 rank not 1, 3 length not argc + 1, 1 types, 4 a checked step failed.
// "SmallDet": real square matrix -> mreal. 2 rank not 2, 3 not square,
// 1 not real.

}  // namespace talvex::named
