// Kernels that the dispatch tables hold but the library does not export.
// Each family file defines its own under talvex::mf and declares them here,
// one block per family, so the table file sees every entry it names.
#pragma once

#include "runtime/machfunc/machfunc.h"

namespace talvex::mf {

// ---- integer arithmetic ----
mint ii_quotient(void *out, const void *a, const void *b, mint n, const mint *s,
                 unsigned f) noexcept;
mint ii_abserr(void *out, const void *a, const void *b, mint n, const mint *s,
               unsigned f) noexcept;
mint ii_absatleast(void *out, const void *a, const void *b, mint n, const mint *s,
                   unsigned f) noexcept;

// ---- unary real and integer functions ----
// Real reciprocal trigonometric and hyperbolic kernels and their inverses,
// real abs and arg, sign and predicates (mint results); integer abs, sign,
// predicates, parity; writeZero writes mint 0 without reading the operand.
mint d_csc(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_sec(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_cot(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_csch(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_sech(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_coth(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_acsc(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_asec(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_acot(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_acsch(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_asech(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_acoth(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_abs(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_arg(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_sign(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_positive(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_negative(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_nonpositive(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_nonnegative(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint d_nonzero(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint writeZero(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint i_abs(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint i_sign(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint i_positive(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint i_negative(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint i_nonpositive(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint i_nonnegative(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint i_evenq(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint i_oddq(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint i_nonzero(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;

// ---- elementary complex kernels ----
// re, im, sign, nonzero; and flag-taking entries for the table's slots of
// the exported kernels that take no flag word.
mint c_re(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_im(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_sign(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_nonzero(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_log(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_arg(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_conj(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_minus(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_fracpart(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;

// ---- unary complex functions ----
// Reciprocal trigonometric and hyperbolic functions and their inverses.
mint c_csc(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_sec(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_cot(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_csch(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_sech(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_coth(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_acsc(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_asec(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_acot(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_acsch(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_asech(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint c_acoth(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;

// ---- real and complex binary arithmetic ----
// The pairs of the binary table that the library does not export.
#define MF_BINARY_ARITH_INTERNAL(name) \
  mint name(void *out, const void *a, const void *b, mint n, const mint *s, unsigned f) noexcept;
// Two reals, or a real and an integer.
MF_BINARY_ARITH_INTERNAL(di_plus)
MF_BINARY_ARITH_INTERNAL(di_times)
MF_BINARY_ARITH_INTERNAL(id_mod)
MF_BINARY_ARITH_INTERNAL(di_mod)
MF_BINARY_ARITH_INTERNAL(id_quotient)
MF_BINARY_ARITH_INTERNAL(di_quotient)
MF_BINARY_ARITH_INTERNAL(id_pow)
MF_BINARY_ARITH_INTERNAL(id_logbase)
MF_BINARY_ARITH_INTERNAL(di_logbase)
MF_BINARY_ARITH_INTERNAL(dd_logbase)
MF_BINARY_ARITH_INTERNAL(id_atantwo)
MF_BINARY_ARITH_INTERNAL(di_atantwo)
MF_BINARY_ARITH_INTERNAL(dd_atantwo)
MF_BINARY_ARITH_INTERNAL(dd_chop)
MF_BINARY_ARITH_INTERNAL(id_abserr)
MF_BINARY_ARITH_INTERNAL(di_abserr)
MF_BINARY_ARITH_INTERNAL(id_relerr)
MF_BINARY_ARITH_INTERNAL(di_relerr)
MF_BINARY_ARITH_INTERNAL(dd_absatleast)
// At least one complex operand.
MF_BINARY_ARITH_INTERNAL(ci_plus)
MF_BINARY_ARITH_INTERNAL(cd_plus)
MF_BINARY_ARITH_INTERNAL(ic_subtract)
MF_BINARY_ARITH_INTERNAL(ci_subtract)
MF_BINARY_ARITH_INTERNAL(ci_times)
MF_BINARY_ARITH_INTERNAL(ic_mod)
MF_BINARY_ARITH_INTERNAL(dc_mod)
MF_BINARY_ARITH_INTERNAL(ci_mod)
MF_BINARY_ARITH_INTERNAL(cd_mod)
MF_BINARY_ARITH_INTERNAL(cc_mod)
MF_BINARY_ARITH_INTERNAL(ic_pow)
MF_BINARY_ARITH_INTERNAL(cc_pow)
MF_BINARY_ARITH_INTERNAL(ic_logbase)
MF_BINARY_ARITH_INTERNAL(dc_logbase)
MF_BINARY_ARITH_INTERNAL(ci_logbase)
MF_BINARY_ARITH_INTERNAL(cd_logbase)
MF_BINARY_ARITH_INTERNAL(cc_logbase)
MF_BINARY_ARITH_INTERNAL(ic_atantwo)
MF_BINARY_ARITH_INTERNAL(dc_atantwo)
MF_BINARY_ARITH_INTERNAL(ci_atantwo)
MF_BINARY_ARITH_INTERNAL(cd_atantwo)
MF_BINARY_ARITH_INTERNAL(cc_atantwo)
MF_BINARY_ARITH_INTERNAL(cd_chop)
MF_BINARY_ARITH_INTERNAL(ic_abserr)
MF_BINARY_ARITH_INTERNAL(dc_abserr)
MF_BINARY_ARITH_INTERNAL(ci_abserr)
MF_BINARY_ARITH_INTERNAL(cd_abserr)
MF_BINARY_ARITH_INTERNAL(ic_relerr)
MF_BINARY_ARITH_INTERNAL(dc_relerr)
MF_BINARY_ARITH_INTERNAL(ci_relerr)
MF_BINARY_ARITH_INTERNAL(cd_relerr)
MF_BINARY_ARITH_INTERNAL(cd_absatleast)
#undef MF_BINARY_ARITH_INTERNAL
// Element helpers the complex kernels share with the real ones. Each answers
// false when the element fails; the value is then meaningless.
bool realMod(double x, double y, unsigned flags, double &out) noexcept;
bool realPowInt(double x, mint n, unsigned flags, double &out) noexcept;

// ---- fused vector operations and norms ----

// ---- integer powers, bit operations, shifts, digit counts ----
mint i_bitnot(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;
mint i_bitlength(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept;

}  // namespace talvex::mf
