// For every runtime folder.
// The instruction-set variant of the block loops: the kernel families'
// block loops, the reductions and the generators' refills are compiled
// once for the baseline (SSE2) and, on x86-64, also for AVX2 and AVX-512.
// The variant is chosen once, when the library is loaded, from the
// processor's features; TALVEX_ISA=baseline in the environment forces the
// baseline for the whole process (avx2 caps the choice there). Every
// variant performs the same operations in the same order and contracts no
// multiply-add (the whole build has -ffp-contract=off), so all variants give
// the same bits; the tests run each one on the same inputs to hold to that.
//
// A dispatched function is written once, as an always-inline body, and
// TALVEX_ISA_VARIANTS makes the three compiled copies and their table.
#pragma once

namespace talvex::isa {

enum Level : int { kBaseline = 0, kAvx2 = 1, kAvx512 = 2 };
inline constexpr int kLevels = 3;

// Zero (the baseline) until the library's initialisers have run, so a call
// from another initialiser is still correct.
extern int gLevel;

inline Level level() noexcept { return static_cast<Level>(gLevel); }
// The best variant this processor and this build can run.
Level supported() noexcept;
// For tests: runs `l` from now on (at most supported()); answers the
// variant that was in use.
Level useForTesting(Level l) noexcept;

template <class Fn>
inline Fn pick(Fn const (&table)[kLevels]) noexcept {
  return table[gLevel];
}

}  // namespace talvex::isa

#if defined(__x86_64__)
// The table of a function template's variants, for isa::pick.
#define TALVEX_ISA_TABLE(baseline, avx2, avx512) {baseline, avx2, avx512}
#define TALVEX_TARGET_AVX2 [[gnu::target("avx2")]]
#define TALVEX_TARGET_AVX512 [[gnu::target("avx2,avx512f,avx512vl,avx512bw,avx512dq")]]
// The same instructions on 256-bit vectors, for streaming loops over
// several arrays: their operands may sit at different offsets within a
// 64-byte line, and then every 512-bit load straddles two lines (the
// element kernels ran a third slower that way than with 256-bit vectors).
// clang takes no vector-width preference in the attribute (it would drop
// the whole attribute), so there the variant keeps the full width.
#if defined(__clang__)
#define TALVEX_TARGET_AVX512_256 TALVEX_TARGET_AVX512
#else
#define TALVEX_TARGET_AVX512_256 \
  [[gnu::target("avx2,avx512f,avx512vl,avx512bw,avx512dq,prefer-vector-width=256")]]
#endif
// Defines the variants of `name` from `name##Body` (always inline) and the
// table `name##Variants` for isa::pick. Params and Args are parenthesised.
#define TALVEX_ISA_VARIANTS(Ret, name, Params, Args)                            \
  Ret name##Baseline Params noexcept { return name##Body Args; }              \
  TALVEX_TARGET_AVX2 Ret name##Avx2 Params noexcept { return name##Body Args; } \
  TALVEX_TARGET_AVX512 Ret name##Avx512 Params noexcept { return name##Body Args; } \
  using name##Fn = Ret(*) Params noexcept;                                    \
  constexpr name##Fn name##Variants[talvex::isa::kLevels] = {name##Baseline, name##Avx2, \
                                                             name##Avx512};
#else
// The 32-bit build has the baseline only; the wider templates are never
// instantiated there.
#define TALVEX_ISA_TABLE(baseline, avx2, avx512) {baseline, baseline, baseline}
#define TALVEX_TARGET_AVX2
#define TALVEX_TARGET_AVX512
#define TALVEX_TARGET_AVX512_256
#define TALVEX_ISA_VARIANTS(Ret, name, Params, Args)               \
  Ret name##Baseline Params noexcept { return name##Body Args; } \
  using name##Fn = Ret(*) Params noexcept;                       \
  constexpr name##Fn name##Variants[talvex::isa::kLevels] = {name##Baseline, name##Baseline, \
                                                             name##Baseline};
#endif
