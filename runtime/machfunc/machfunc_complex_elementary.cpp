// Elementary complex kernels: logarithm and log1p, exponential, square root
// and inverse square root, square, reciprocal, and the magnitudes and parts.
// They call no other complex kernel; the per-element operations live in
// complex_internal.hpp so the composite complex functions reuse them.
//
// The kernels that check nothing take no flag word. Their exported form has
// four arguments; the dispatch table holds a five-argument twin of each, the
// same loop, so that no kernel is ever called through a mismatched pointer.
#include "runtime/machfunc/complex_internal.hpp"
#include "runtime/machfunc/kernel_loops.hpp"
#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace cx = talvex::mf::cx;

// Cheap operations take the blocked loop, which vectorises them (square and
// abssquare screen their blocks first: their exact verdict costs more than
// the operation); those that call the math library go element by element.
using ::talvex::mf::unaryLoop;
using ::talvex::mf::unaryLoopOnePass;

// ---- exported, with a flag word ----
MF_EXPORT_UNARY_EACH(machfunc_c_exp, cx::Exp)
MF_EXPORT_UNARY_EACH(machfunc_c_sqrt, cx::Sqrt)
MF_EXPORT_UNARY_EACH(machfunc_c_invsqrt, cx::InvSqrt)
MF_EXPORT_UNARY_SCREENED(machfunc_c_square, cx::Square)
MF_EXPORT_UNARY(machfunc_c_recip, cx::Recip)
MF_EXPORT_UNARY_EACH(machfunc_c_abs, cx::Abs)
MF_EXPORT_UNARY_SCREENED(machfunc_c_abssquare, cx::AbsSquare)

// ---- exported, without a flag word ----
MF_EXPORT_UNARY_NOFLAG(machfunc_c_log, unaryLoopOnePass, cx::Log)
MF_EXPORT_UNARY_NOFLAG(machfunc_c_log1p, unaryLoopOnePass, cx::Log1p)
MF_EXPORT_UNARY_NOFLAG(machfunc_c_arg, unaryLoopOnePass, cx::Arg)
MF_EXPORT_UNARY_NOFLAG(machfunc_c_conj, unaryLoop, cx::Conj)
MF_EXPORT_UNARY_NOFLAG(machfunc_c_minus, unaryLoop, cx::Minus)
MF_EXPORT_UNARY_NOFLAG(machfunc_c_set, unaryLoop, cx::Copy)
MF_EXPORT_UNARY_NOFLAG(machfunc_c_fracpart, unaryLoop, cx::FracPart)

namespace talvex::mf {

// ---- internal ----
MF_INTERNAL_UNARY(c_re, cx::Re)
MF_INTERNAL_UNARY(c_im, cx::Im)
MF_INTERNAL_UNARY_EACH(c_sign, cx::Sign)
MF_INTERNAL_UNARY(c_nonzero, cx::NonZero)

// ---- table twins of the kernels without a flag word ----
MF_INTERNAL_UNARY_EACH(c_log, cx::Log)
MF_INTERNAL_UNARY_EACH(c_arg, cx::Arg)
MF_INTERNAL_UNARY(c_conj, cx::Conj)
MF_INTERNAL_UNARY(c_minus, cx::Minus)
MF_INTERNAL_UNARY(c_fracpart, cx::FracPart)

}  // namespace talvex::mf
