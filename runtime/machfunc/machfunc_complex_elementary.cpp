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
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_exp, unaryLoopOnePass, cx::Exp)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_sqrt, unaryLoopOnePass, cx::Sqrt)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_invsqrt, unaryLoopOnePass, cx::InvSqrt)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_square, cx::unaryScreenedLoop, cx::Square)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_recip, unaryLoop, cx::Recip)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_abs, unaryLoopOnePass, cx::Abs)
MF_KERNEL_UNARY(MF_EXPORTED, machfunc_c_abssquare, cx::unaryScreenedLoop, cx::AbsSquare)
// ---- exported, without a flag word ----
MF_KERNEL_UNARY_NOFLAG(MF_EXPORTED, machfunc_c_log, unaryLoopOnePass, cx::Log)
MF_KERNEL_UNARY_NOFLAG(MF_EXPORTED, machfunc_c_log1p, unaryLoopOnePass, cx::Log1p)
MF_KERNEL_UNARY_NOFLAG(MF_EXPORTED, machfunc_c_arg, unaryLoopOnePass, cx::Arg)
MF_KERNEL_UNARY_NOFLAG(MF_EXPORTED, machfunc_c_conj, unaryLoop, cx::Conj)
MF_KERNEL_UNARY_NOFLAG(MF_EXPORTED, machfunc_c_minus, unaryLoop, cx::Minus)
MF_KERNEL_UNARY_NOFLAG(MF_EXPORTED, machfunc_c_set, unaryLoop, cx::Copy)
MF_KERNEL_UNARY_NOFLAG(MF_EXPORTED, machfunc_c_fracpart, unaryLoop, cx::FracPart)
namespace talvex::mf {

// ---- internal ----
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_re, unaryLoop, cx::Re)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_im, unaryLoop, cx::Im)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_sign, unaryLoopOnePass, cx::Sign)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_nonzero, unaryLoop, cx::NonZero)
// ---- table twins of the kernels without a flag word ----
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_log, unaryLoopOnePass, cx::Log)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_arg, unaryLoopOnePass, cx::Arg)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_conj, unaryLoop, cx::Conj)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_minus, unaryLoop, cx::Minus)
MF_KERNEL_UNARY(MF_TABLE_ONLY, c_fracpart, unaryLoop, cx::FracPart)
}  // namespace talvex::mf
