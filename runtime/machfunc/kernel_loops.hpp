// For runtime/machfunc, and runtime/host for the standard checks.
// The element loops shared by every machine-function family.
//
// A family supplies a small per-element operation; the loop owns strides,
// the one-element short path, the failure position and the rule that a
// failed element and everything after it stay unwritten.
//
//   struct Op {
//     using A = ...; [using B = ...; [using C = ...;]] using Out = ...;
//     static Verdict apply(A a, [B b, [C c,]] unsigned flags, Out &out) noexcept;
//   };
//
// The verdict is either a plain bool (true: the element is fine) or, for
// loops that must vectorise, a failure mask (Fail32, Fail64) whose bits are
// nonzero when the element fails; element_checks.hpp holds both and the
// checks that build them. apply always assigns `out` (ignored on failure).
// The unit-stride paths test a whole block with one reduction, then store
// it only when it is clean. A block that holds a failure is redone element
// by element to stop at the first. apply must therefore be a pure function
// of its operands (it is called twice per element).
// All operands of an element are read before its output is written, so an
// output may be the same vector as an operand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/machfunc/element_checks.hpp"
#include "runtime/support/isa.hpp"
#include "runtime/support/support.h"

namespace talvex::mf {

inline constexpr mint kBlock = 256;

// The length of the first block of a unit-stride loop: short enough that
// every later block starts on a 64-byte line of the output. A wide vector
// store that straddles two lines costs two, and with two passes over each
// block that shows at the memory limit (the AVX-512 variant lost about a
// third of its speed on outputs 16 bytes off a line). The operands share
// the output's offset when they come from the same allocator, so they
// line up too.
template <class Out>
[[gnu::always_inline]] inline mint firstBlockLength(const Out *o) noexcept {
  constexpr std::uintptr_t kLine = 64;
  static_assert(kBlock * sizeof(Out) % kLine == 0, "later blocks start on a line");
  return kBlock - static_cast<mint>((reinterpret_cast<std::uintptr_t>(o) % kLine) / sizeof(Out));
}

// ---- unary ------------------------------------------------------------------

template <class Op>
mint unaryStrided(typename Op::Out *o, const typename Op::A *x, mint n, std::ptrdiff_t so,
                  std::ptrdiff_t sx, unsigned flags) noexcept {
  for (mint k = 0; k < n; ++k, o += so, x += sx) {
    typename Op::Out r;
    if (failOf(Op::apply(*x, flags, r)) != 0) return k + 1;
    *o = r;
  }
  return 0;
}

// The unit-stride block loops below are compiled once per instruction-set
// variant (runtime/support/isa.hpp) from one always-inline body, and the
// variant chosen at load time runs them; the AVX-512 one on 256-bit
// vectors, as the operands of a kernel need not share a line offset. The
// operations are the same in every variant, so are the results.
#define MF_ISA_VARIANTS(Body, Name, Tpl, TArgs, Params, Args)                     \
  template <Tpl>                                                                \
  mint Name##Baseline Params noexcept { return Body<TArgs> Args; }               \
  template <Tpl>                                                                \
  TALVEX_TARGET_AVX2 mint Name##Avx2 Params noexcept { return Body<TArgs> Args; } \
  template <Tpl>                                                                \
  TALVEX_TARGET_AVX512_256 mint Name##Avx512 Params noexcept { return Body<TArgs> Args; }

// Loops over complex elements take the AVX2 variant on AVX-512 machines
// too: with AVX-512 enabled, GCC 12's vectoriser fuses the products and the
// alternating subtract and add of a complex product into one multiply-add
// instruction, -ffp-contract=off notwithstanding, which rounds differently
// from the baseline. AVX2 brings no multiply-add, so it cannot.
template <class... T>
inline constexpr bool kWidestVariant = (!std::is_same_v<T, mcomplex> && ...);

template <class Op>
[[gnu::always_inline]] inline mint unaryBlockedBody(typename Op::Out *o, const typename Op::A *x,
                                                    mint n, unsigned flags) noexcept {
  using Out = typename Op::Out;
  for (mint base = 0, m = firstBlockLength(o); base < n; base += m, m = kBlock) {
    if (m > n - base) m = n - base;
    const typename Op::A *xb = x + base;
    Out *ob = o + base;
    // Pass 1 computes only the verdicts (the results are dead and vanish);
    // pass 2 recomputes and stores straight into the output. Both passes
    // vectorise, and the inputs are still in L1 for the second.
    decltype(failOf(Op::apply(*x, flags, *o))) bad = 0;
    for (mint i = 0; i < m; ++i) {
      Out dead;
      bad |= failOf(Op::apply(xb[i], flags, dead));
    }
    if (bad != 0) return base + unaryStrided<Op>(ob, xb, m, 1, 1, flags);
    for (mint i = 0; i < m; ++i) (void)Op::apply(xb[i], flags, ob[i]);
  }
  return 0;
}
MF_ISA_VARIANTS(unaryBlockedBody, unaryBlocked, class Op, Op,
                (typename Op::Out *o, const typename Op::A *x, mint n, unsigned flags),
                (o, x, n, flags))

template <class Op>
mint unaryBlocked(typename Op::Out *o, const typename Op::A *x, mint n, unsigned flags) noexcept {
  using Fn = mint (*)(typename Op::Out *, const typename Op::A *, mint, unsigned) noexcept;
  if constexpr (kWidestVariant<typename Op::A, typename Op::Out>) {
    static constexpr Fn kVariants[isa::kLevels] = TALVEX_ISA_TABLE(
        unaryBlockedBaseline<Op>, unaryBlockedAvx2<Op>, unaryBlockedAvx512<Op>);
    return isa::pick(kVariants)(o, x, n, flags);
  } else {
    static constexpr Fn kVariants[isa::kLevels] = TALVEX_ISA_TABLE(
        unaryBlockedBaseline<Op>, unaryBlockedAvx2<Op>, unaryBlockedAvx2<Op>);
    return isa::pick(kVariants)(o, x, n, flags);
  }
}

// One pass, element by element, for operations whose cost is a library call
// (exp, sin, hypot ...): nothing of them vectorises, so the two passes of
// the blocked path would only double the calls. The check is one branch per
// element, taken only at a failure, so it is predicted. Same contract as
// unaryLoop.
template <class Op>
[[gnu::always_inline]] inline mint unaryOnePassBody(typename Op::Out *o, const typename Op::A *x,
                                                    mint n, const mint *s,
                                                    unsigned flags) noexcept {
  if (n == 1 || (s[0] == 1 && s[1] == 1)) {  // count 1: no stride read
    // Indexed, so the pointers and the count stay in registers across calls.
    for (mint k = 0; k < n; ++k) {
      typename Op::Out r;
      if (failOf(Op::apply(x[k], flags, r)) != 0) return k + 1;
      o[k] = r;
    }
    return 0;
  }
  return unaryStrided<Op>(o, x, n, s[0], s[1], flags);
}

template <class Op>
mint unaryLoopOnePass(void *out, const void *a, mint n, const mint *s, unsigned flags) noexcept {
  auto *o = static_cast<typename Op::Out *>(out);
  auto *x = static_cast<const typename Op::A *>(a);
  if (n <= 0) return 0;
  // Any work after each call shows against a plain loop over the same
  // function (about a tenth for exp). Under flag word 0 only an operation's
  // own domain failures remain, so a copy of the loop for that word, where
  // the flag-selected checks fold away, leaves most calls nothing to do.
  if (flags == 0) return unaryOnePassBody<Op>(o, x, n, s, 0u);
  return unaryOnePassBody<Op>(o, x, n, s, flags);
}

template <class Op>
mint unaryLoop(void *out, const void *a, mint n, const mint *s, unsigned flags) noexcept {
  auto *o = static_cast<typename Op::Out *>(out);
  auto *x = static_cast<const typename Op::A *>(a);
  if (n == 1) {  // compiled scalar code: no stride read
    typename Op::Out r;
    if (failOf(Op::apply(*x, flags, r)) != 0) return 1;
    *o = r;
    return 0;
  }
  if (n <= 0) return 0;
  if (s[0] == 1 && s[1] == 1) return unaryBlocked<Op>(o, x, n, flags);
  return unaryStrided<Op>(o, x, n, s[0], s[1], flags);
}

// ---- binary -----------------------------------------------------------------

template <class Op>
mint binaryStrided(typename Op::Out *o, const typename Op::A *x, const typename Op::B *y, mint n,
                   std::ptrdiff_t so, std::ptrdiff_t sx, std::ptrdiff_t sy,
                   unsigned flags) noexcept {
  for (mint k = 0; k < n; ++k, o += so, x += sx, y += sy) {
    typename Op::Out r;
    if (failOf(Op::apply(*x, *y, flags, r)) != 0) return k + 1;
    *o = r;
  }
  return 0;
}

// SX, SY are 0 (broadcast operand) or 1; the output stride is 1. Two passes
// per block, as in unaryBlocked.
template <class Op, int SX, int SY>
[[gnu::always_inline]] inline mint binaryBlockedBody(typename Op::Out *o, const typename Op::A *x,
                                                     const typename Op::B *y, mint n,
                                                     unsigned flags) noexcept {
  using Out = typename Op::Out;
  for (mint base = 0, m = firstBlockLength(o); base < n; base += m, m = kBlock) {
    if (m > n - base) m = n - base;
    const typename Op::A *xb = x + SX * base;
    const typename Op::B *yb = y + SY * base;
    Out *ob = o + base;
    decltype(failOf(Op::apply(*x, *y, flags, *o))) bad = 0;
    for (mint i = 0; i < m; ++i) {
      Out dead;
      bad |= failOf(Op::apply(xb[SX * i], yb[SY * i], flags, dead));
    }
    if (bad != 0) return base + binaryStrided<Op>(ob, xb, yb, m, 1, SX, SY, flags);
    for (mint i = 0; i < m; ++i) (void)Op::apply(xb[SX * i], yb[SY * i], flags, ob[i]);
  }
  return 0;
}
#define MF_COMMA ,
MF_ISA_VARIANTS(binaryBlockedBody, binaryBlocked, class Op MF_COMMA int SX MF_COMMA int SY,
                Op MF_COMMA SX MF_COMMA SY,
                (typename Op::Out *o, const typename Op::A *x, const typename Op::B *y, mint n,
                 unsigned flags),
                (o, x, y, n, flags))

template <class Op, int SX, int SY>
mint binaryBlocked(typename Op::Out *o, const typename Op::A *x, const typename Op::B *y, mint n,
                   unsigned flags) noexcept {
  using Fn = mint (*)(typename Op::Out *, const typename Op::A *, const typename Op::B *, mint,
                      unsigned) noexcept;
  if constexpr (kWidestVariant<typename Op::A, typename Op::B, typename Op::Out>) {
    static constexpr Fn kVariants[isa::kLevels] =
        TALVEX_ISA_TABLE((binaryBlockedBaseline<Op, SX, SY>), (binaryBlockedAvx2<Op, SX, SY>),
                         (binaryBlockedAvx512<Op, SX, SY>));
    return isa::pick(kVariants)(o, x, y, n, flags);
  } else {
    static constexpr Fn kVariants[isa::kLevels] =
        TALVEX_ISA_TABLE((binaryBlockedBaseline<Op, SX, SY>), (binaryBlockedAvx2<Op, SX, SY>),
                         (binaryBlockedAvx2<Op, SX, SY>));
    return isa::pick(kVariants)(o, x, y, n, flags);
  }
}

template <class Op>
mint binaryLoop(void *out, const void *a, const void *b, mint n, const mint *s,
                unsigned flags) noexcept {
  auto *o = static_cast<typename Op::Out *>(out);
  auto *x = static_cast<const typename Op::A *>(a);
  auto *y = static_cast<const typename Op::B *>(b);
  if (n == 1) {
    typename Op::Out r;
    if (failOf(Op::apply(*x, *y, flags, r)) != 0) return 1;
    *o = r;
    return 0;
  }
  if (n <= 0) return 0;
  if (s[0] == 1) {
    if (s[1] == 1 && s[2] == 1) return binaryBlocked<Op, 1, 1>(o, x, y, n, flags);
    if (s[1] == 1 && s[2] == 0) return binaryBlocked<Op, 1, 0>(o, x, y, n, flags);
    if (s[1] == 0 && s[2] == 1) return binaryBlocked<Op, 0, 1>(o, x, y, n, flags);
  }
  return binaryStrided<Op>(o, x, y, n, s[0], s[1], s[2], flags);
}

// A binary operation whose every failure comes from the flag word cannot
// fail under a flag word without bits 1 and 2; this view of it says so at
// compile time, which leaves the blocked loop a plain computing loop.
template <class Op>
struct Unchecked : Op {
  [[gnu::always_inline]] static Fail64 apply(typename Op::A x, typename Op::B y, unsigned,
                                             typename Op::Out &out) noexcept {
    (void)Op::apply(x, y, 0u, out);
    return Fail64{0};
  }
};

template <class Op>
mint binaryLoopFlagDriven(void *out, const void *a, const void *b, mint n, const mint *s,
                          unsigned flags) noexcept {
  if (!checksReals(flags))
    return binaryLoop<Unchecked<Op>>(out, a, b, n, s, flags);
  return binaryLoop<Op>(out, a, b, n, s, flags);
}

// ---- ternary ----------------------------------------------------------------

template <class Op>
mint ternaryStrided(typename Op::Out *o, const typename Op::A *x, const typename Op::B *y,
                    const typename Op::C *z, mint n, std::ptrdiff_t so, std::ptrdiff_t sx,
                    std::ptrdiff_t sy, std::ptrdiff_t sz, unsigned flags) noexcept {
  for (mint k = 0; k < n; ++k, o += so, x += sx, y += sy, z += sz) {
    typename Op::Out r;
    if (failOf(Op::apply(*x, *y, *z, flags, r)) != 0) return k + 1;
    *o = r;
  }
  return 0;
}

template <class Op>
[[gnu::always_inline]] inline mint ternaryBlockedBody(typename Op::Out *o, const typename Op::A *x,
                                                      const typename Op::B *y,
                                                      const typename Op::C *z, mint n,
                                                      unsigned flags) noexcept {
  using Out = typename Op::Out;
  for (mint base = 0, m = firstBlockLength(o); base < n; base += m, m = kBlock) {
    if (m > n - base) m = n - base;
    decltype(failOf(Op::apply(*x, *y, *z, flags, *o))) bad = 0;
    for (mint i = 0; i < m; ++i) {
      Out dead;
      bad |= failOf(Op::apply(x[base + i], y[base + i], z[base + i], flags, dead));
    }
    if (bad != 0)
      return base +
             ternaryStrided<Op>(o + base, x + base, y + base, z + base, m, 1, 1, 1, 1, flags);
    for (mint i = 0; i < m; ++i)
      (void)Op::apply(x[base + i], y[base + i], z[base + i], flags, o[base + i]);
  }
  return 0;
}
MF_ISA_VARIANTS(ternaryBlockedBody, ternaryBlocked, class Op, Op,
                (typename Op::Out *o, const typename Op::A *x, const typename Op::B *y,
                 const typename Op::C *z, mint n, unsigned flags),
                (o, x, y, z, n, flags))
#undef MF_COMMA
#undef MF_ISA_VARIANTS

template <class Op>
mint ternaryBlocked(typename Op::Out *o, const typename Op::A *x, const typename Op::B *y,
                    const typename Op::C *z, mint n, unsigned flags) noexcept {
  using Fn = mint (*)(typename Op::Out *, const typename Op::A *, const typename Op::B *,
                      const typename Op::C *, mint, unsigned) noexcept;
  if constexpr (kWidestVariant<typename Op::A, typename Op::B, typename Op::C,
                               typename Op::Out>) {
    static constexpr Fn kVariants[isa::kLevels] = TALVEX_ISA_TABLE(
        ternaryBlockedBaseline<Op>, ternaryBlockedAvx2<Op>, ternaryBlockedAvx512<Op>);
    return isa::pick(kVariants)(o, x, y, z, n, flags);
  } else {
    static constexpr Fn kVariants[isa::kLevels] = TALVEX_ISA_TABLE(
        ternaryBlockedBaseline<Op>, ternaryBlockedAvx2<Op>, ternaryBlockedAvx2<Op>);
    return isa::pick(kVariants)(o, x, y, z, n, flags);
  }
}

// Variants = false runs the block loop as compiled into the caller, for a
// family that makes its own target-specific copy of the whole loop.
template <class Op, bool Variants = true>
mint ternaryLoop(void *out, const void *a, const void *b, const void *c, mint n, const mint *s,
                 unsigned flags) noexcept {
  using Out = typename Op::Out;
  auto *o = static_cast<Out *>(out);
  auto *x = static_cast<const typename Op::A *>(a);
  auto *y = static_cast<const typename Op::B *>(b);
  auto *z = static_cast<const typename Op::C *>(c);
  if (n == 1) {
    Out r;
    if (failOf(Op::apply(*x, *y, *z, flags, r)) != 0) return 1;
    *o = r;
    return 0;
  }
  if (n <= 0) return 0;
  if (s[0] == 1 && s[1] == 1 && s[2] == 1 && s[3] == 1) {
    if constexpr (Variants)
      return ternaryBlocked<Op>(o, x, y, z, n, flags);
    else
      return ternaryBlockedBody<Op>(o, x, y, z, n, flags);
  }
  return ternaryStrided<Op>(o, x, y, z, n, s[0], s[1], s[2], s[3], flags);
}

}  // namespace talvex::mf

// The one export macro family. MF_KERNEL_<shape>(linkage, name, loop, Op)
// defines the kernel `name` as loop<Op> over the shape's parameters, where
// `loop` is a kernel loop of that shape (unaryLoop, unaryLoopOnePass,
// binaryLoop, binaryLoopFlagDriven, ternaryLoop, or a family's own) and
// `linkage` is
//   MF_EXPORTED    an exported C kernel, named in runtime/exports.txt;
//   MF_TABLE_ONLY  a hidden C++ kernel in talvex::mf that only the dispatch
//                  tables hold, declared in machfunc_internal.hpp.
// Each family file ends with one visible list of these.
#define MF_EXPORTED extern "C"
#define MF_TABLE_ONLY
#define MF_KERNEL_UNARY(linkage, name, loop, Op)                                       \
  linkage mint name(void *out, const void *a, mint n, const mint *s, unsigned f) noexcept { \
    return loop<Op>(out, a, n, s, f);                                                   \
  }
// The exported unary kernels that take no flag word: none of their
// operations reads it, so the loop gets 0.
#define MF_KERNEL_UNARY_NOFLAG(linkage, name, loop, Op)                   \
  linkage mint name(void *out, const void *a, mint n, const mint *s) noexcept { \
    return loop<Op>(out, a, n, s, 0u);                                     \
  }
#define MF_KERNEL_BINARY(linkage, name, loop, Op)                                       \
  linkage mint name(void *out, const void *a, const void *b, mint n, const mint *s,     \
                    unsigned f) noexcept {                                              \
    return loop<Op>(out, a, b, n, s, f);                                                \
  }
#define MF_KERNEL_TERNARY(linkage, name, loop, Op)                                      \
  linkage mint name(void *out, const void *a, const void *b, const void *c, mint n,     \
                    const mint *s, unsigned f) noexcept {                               \
    return loop<Op>(out, a, b, c, n, s, f);                                             \
  }
