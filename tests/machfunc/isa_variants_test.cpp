// Every instruction-set variant of the block loops gives the baseline's
// bits: each kernel of the dispatch tables, and the fused kernels, on the
// same inputs in every variant this machine runs, with and without the
// checks, unit and broadcast strides, clean runs (the wide paths) and runs
// with rare failures (the first failure and the untouched tail).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "runtime/machfunc/machfunc.h"
#include "tests/support/isa_variants.hpp"

namespace {

constexpr mint kN = 1000;  // three whole blocks and a partial one
constexpr std::size_t kMaxElement = 16;
constexpr unsigned char kSentinel = 0xA5;
constexpr mreal kInf = std::numeric_limits<mreal>::infinity();

// Operand bytes for one type: moderate random values, and (with `edges`)
// boundary values at a few random places, which make some elements fail.
std::vector<unsigned char> operands(mint type, bool edges, std::mt19937_64 &g) {
  static const mint kIntEdges[] = {0, 1, -1, 46341, -46341, 2147483647, -2147483647 - 1, 65536};
  static const mreal kRealEdges[] = {0.0, -0.0, 1e308, -1e308, 4e-320, 2.2250738585072014e-308,
                                     kInf, -kInf, std::nan(""), 710.0, -746.0, 1.5};
  std::uniform_real_distribution<mreal> u(-4.0, 4.0);
  std::vector<unsigned char> v(kN * kMaxElement);
  for (mint i = 0; i < kN; ++i) {
    const bool edge = edges && g() % 97 == 0;
    unsigned char *at = v.data() + i * kMaxElement;
    if (type == TALVEX_TYPE_INTEGER) {
      const mint x = edge ? kIntEdges[g() % 8] : static_cast<mint>(g() % 2001) - 1000;
      std::memcpy(at, &x, sizeof x);
    } else {
      const int parts = type == TALVEX_TYPE_REAL ? 1 : 2;
      for (int p = 0; p < parts; ++p) {
        const mreal x = edge ? kRealEdges[g() % 12] : std::ldexp(u(g), static_cast<int>(g() % 9) - 4);
        std::memcpy(at + p * sizeof(mreal), &x, sizeof x);
      }
    }
  }
  return v;
}

// Packs kN elements of `type` densely from the kMaxElement-spaced pool.
std::vector<unsigned char> dense(const std::vector<unsigned char> &pool, mint type) {
  const std::size_t size = type == TALVEX_TYPE_INTEGER ? 4 : type == TALVEX_TYPE_REAL ? 8 : 16;
  std::vector<unsigned char> v(kN * size);
  for (mint i = 0; i < kN; ++i) std::memcpy(&v[i * size], &pool[i * kMaxElement], size);
  return v;
}

struct Outcome {
  mint rc;
  std::vector<unsigned char> out;
  bool operator==(const Outcome &o) const { return rc == o.rc && out == o.out; }
};

constexpr unsigned kFlagWords[] = {0u, MF_CHECK_UNDERFLOW | MF_CHECK_OVERFLOW |
                                           MF_CHECK_INTEGER_OVERFLOW};

// Runs `call(out, flags, setIndex)` in every variant and compares each
// variant's outcome with the baseline's.
template <class Call>
void sameInEveryVariant(const char *what, Call call) {
  for (int set = 0; set < 2; ++set) {
    for (const unsigned flags : kFlagWords) {
      Outcome baseline{0, {}};
      isa_test::forEachVariant([&](talvex::isa::Level l) {
        Outcome o{0, std::vector<unsigned char>(kN * kMaxElement, kSentinel)};
        o.rc = call(o.out.data(), flags, set);
        if (l == talvex::isa::kBaseline)
          baseline = o;
        else
          EXPECT_TRUE(o == baseline) << what << " flags " << flags << " set " << set;
      });
    }
  }
}

TEST(IsaVariants, UnaryKernelsGiveTheBaselineBits) {
  for (mint type = TALVEX_TYPE_INTEGER; type <= TALVEX_TYPE_COMPLEX; ++type) {
    std::mt19937_64 g(1000 + type);
    const std::vector<unsigned char> in[2] = {dense(operands(type, false, g), type),
                                              dense(operands(type, true, g), type)};
    for (mint code = 0; code < MF_UNARY_COUNT; ++code) {
      const MachUnaryFn fn = machfunsarray_1[code][type - TALVEX_TYPE_INTEGER];
      if (fn == nullptr) continue;
      const std::string what = "unary " + std::to_string(code) + " type " + std::to_string(type);
      static constexpr mint kUnit[2] = {1, 1};
      sameInEveryVariant(what.c_str(), [&](unsigned char *out, unsigned flags, int set) {
        return fn(out, in[set].data(), kN, kUnit, flags);
      });
    }
  }
}

TEST(IsaVariants, BinaryKernelsGiveTheBaselineBits) {
  static constexpr mint kStrides[][3] = {{1, 1, 1}, {1, 1, 0}, {1, 0, 1}};
  for (mint ta = TALVEX_TYPE_INTEGER; ta <= TALVEX_TYPE_COMPLEX; ++ta) {
    for (mint tb = TALVEX_TYPE_INTEGER; tb <= TALVEX_TYPE_COMPLEX; ++tb) {
      std::mt19937_64 g(2000 + 10 * ta + tb);
      const std::vector<unsigned char> a[2] = {dense(operands(ta, false, g), ta),
                                               dense(operands(ta, true, g), ta)};
      const std::vector<unsigned char> b[2] = {dense(operands(tb, false, g), tb),
                                               dense(operands(tb, true, g), tb)};
      for (mint code = 0; code < MF_BINARY_COUNT; ++code) {
        const MachBinaryFn fn =
            machfunsarray_2[code][ta - TALVEX_TYPE_INTEGER][tb - TALVEX_TYPE_INTEGER];
        if (fn == nullptr) continue;
        for (const auto &s : kStrides) {
          const std::string what = "binary " + std::to_string(MF_BINARY_BASE + code) + " types " +
                                   std::to_string(ta) + std::to_string(tb) + " strides " +
                                   std::to_string(s[1]) + std::to_string(s[2]);
          sameInEveryVariant(what.c_str(), [&](unsigned char *out, unsigned flags, int set) {
            return fn(out, a[set].data(), b[set].data(), kN, s, flags);
          });
        }
      }
    }
  }
}

TEST(IsaVariants, FusedKernelsGiveTheBaselineBits) {
  const struct {
    const char *name;
    MachTernaryFn fn;
    mint type;
  } kFused[] = {
      {"iii_axpy", machfunc_iii_axpy, TALVEX_TYPE_INTEGER},
      {"iii_axmy", machfunc_iii_axmy, TALVEX_TYPE_INTEGER},
      {"iii_ymax", machfunc_iii_ymax, TALVEX_TYPE_INTEGER},
      {"ddd_axpy", machfunc_ddd_axpy, TALVEX_TYPE_REAL},
      {"ddd_axmy", machfunc_ddd_axmy, TALVEX_TYPE_REAL},
      {"ddd_ymax", machfunc_ddd_ymax, TALVEX_TYPE_REAL},
      {"ddd_xdymz", machfunc_ddd_xdymz, TALVEX_TYPE_REAL},
      {"ccc_axpy", machfunc_ccc_axpy, TALVEX_TYPE_COMPLEX},
      {"ccc_axmy", machfunc_ccc_axmy, TALVEX_TYPE_COMPLEX},
      {"ccc_ymax", machfunc_ccc_ymax, TALVEX_TYPE_COMPLEX},
  };
  static constexpr mint kUnit[4] = {1, 1, 1, 1};
  for (const auto &k : kFused) {
    std::mt19937_64 g(3000);
    std::vector<unsigned char> x[2], y[2], z[2];
    for (int set = 0; set < 2; ++set) {
      x[set] = dense(operands(k.type, set == 1, g), k.type);
      y[set] = dense(operands(k.type, set == 1, g), k.type);
      z[set] = dense(operands(k.type, set == 1, g), k.type);
    }
    sameInEveryVariant(k.name, [&](unsigned char *out, unsigned flags, int set) {
      return k.fn(out, x[set].data(), y[set].data(), z[set].data(), kN, kUnit, flags);
    });
  }
}

// The block loops of every variant against one-element calls (which take
// no block path) where the block boundaries move: an output at each
// element offset within a 64-byte line (the first block is shortened to
// reach a line), operands at another offset, one failing element at every
// position of the first two blocks and a partial third, and the output
// aliasing the first operand. Nothing at or after the failure, and
// nothing past the count, is written.
struct BlockCase {
  const char *name;
  std::size_t inSize, outSize;
  unsigned flags;
  // Element i of each operand, failing when `bad`.
  void (*element)(unsigned char *const *ops, mint i, bool bad);
  mint (*call)(void *out, unsigned char *const *ops, mint n, unsigned flags);
};

template <class T>
void put(unsigned char *p, mint i, T v) {
  std::memcpy(p + i * sizeof(T), &v, sizeof v);
}

const BlockCase kBlockCases[] = {
    {"dd_plus", 8, 8, MF_CHECK_UNDERFLOW | MF_CHECK_OVERFLOW,
     [](unsigned char *const *ops, mint i, bool bad) {
       put(ops[0], i, bad ? kInf : 0.25 * i - 3.0);
       put(ops[1], i, 1.5);
     },
     [](void *o, unsigned char *const *ops, mint n, unsigned f) {
       static constexpr mint kUnit[3] = {1, 1, 1};
       return machfunc_dd_plus(o, ops[0], ops[1], n, kUnit, f);
     }},
    {"ii_plus", 4, 4, MF_CHECK_INTEGER_OVERFLOW,
     [](unsigned char *const *ops, mint i, bool bad) {
       put(ops[0], i, bad ? mint{2147483647} : i - 100);
       put(ops[1], i, mint{3});
     },
     [](void *o, unsigned char *const *ops, mint n, unsigned f) {
       static constexpr mint kUnit[3] = {1, 1, 1};
       return machfunc_ii_plus(o, ops[0], ops[1], n, kUnit, f);
     }},
    {"cc_plus", 16, 16, MF_CHECK_OVERFLOW,
     [](unsigned char *const *ops, mint i, bool bad) {
       put(ops[0], i, mcomplex{bad ? kInf : 0.5 * i, -1.0 * i});
       put(ops[1], i, mcomplex{2.0, 0.125});
     },
     [](void *o, unsigned char *const *ops, mint n, unsigned f) {
       static constexpr mint kUnit[3] = {1, 1, 1};
       return machfunc_cc_plus(o, ops[0], ops[1], n, kUnit, f);
     }},
    {"d_round", 8, 4, 0,
     [](unsigned char *const *ops, mint i, bool bad) { put(ops[0], i, bad ? 3e9 : 0.75 * i - 50); },
     [](void *o, unsigned char *const *ops, mint n, unsigned f) {
       static constexpr mint kUnit[2] = {1, 1};
       return machfunc_d_round(o, ops[0], n, kUnit, f);
     }},
    {"ddd_axpy", 8, 8, MF_CHECK_UNDERFLOW | MF_CHECK_OVERFLOW,
     [](unsigned char *const *ops, mint i, bool bad) {
       put(ops[0], i, 0.5 * i + 1.0);
       put(ops[1], i, 3.0);
       put(ops[2], i, bad ? -kInf : -0.25 * i);
     },
     [](void *o, unsigned char *const *ops, mint n, unsigned f) {
       static constexpr mint kUnit[4] = {1, 1, 1, 1};
       return machfunc_ddd_axpy(o, ops[0], ops[1], ops[2], n, kUnit, f);
     }},
    {"iii_axpy", 4, 4, MF_CHECK_INTEGER_OVERFLOW,
     [](unsigned char *const *ops, mint i, bool bad) {
       put(ops[0], i, bad ? mint{2147483647} : i % 1000);
       put(ops[1], i, mint{3});
       put(ops[2], i, mint{-7});
     },
     [](void *o, unsigned char *const *ops, mint n, unsigned f) {
       static constexpr mint kUnit[4] = {1, 1, 1, 1};
       return machfunc_iii_axpy(o, ops[0], ops[1], ops[2], n, kUnit, f);
     }},
};

// A 64-byte-aligned place inside `v`, plus `offset` bytes.
unsigned char *lineAt(std::vector<unsigned char> &v, std::size_t offset) {
  const auto at = reinterpret_cast<std::uintptr_t>(v.data());
  return v.data() + ((64 - at % 64) % 64) + offset;
}

TEST(IsaVariants, BlockBoundariesFailuresAndAliasingAtEveryOutputOffset) {
  constexpr mint kLen = 2 * 256 + 77;
  constexpr std::size_t kSlack = 64;
  for (const BlockCase &c : kBlockCases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> opStore[3], outStore((kLen + kSlack) * c.outSize + 128);
    unsigned char *ops[3];
    for (int j = 0; j < 3; ++j) {
      opStore[j].resize(kLen * c.inSize + 128);
      ops[j] = lineAt(opStore[j], c.inSize);  // one element off a line
    }
    for (mint i = 0; i < kLen; ++i) c.element(ops, i, false);
    // The expected outputs, one element per call (and the failing value's
    // verdict, which must be a failure).
    std::vector<unsigned char> want(kLen * c.outSize);
    for (mint i = 0; i < kLen; ++i) {
      unsigned char *one[3] = {ops[0] + i * c.inSize, ops[1] + i * c.inSize, ops[2] + i * c.inSize};
      ASSERT_EQ(c.call(&want[i * c.outSize], one, 1, c.flags), 0);
    }
    isa_test::forEachVariant([&](talvex::isa::Level) {
      for (std::size_t off = 0; off < 64; off += c.outSize) {
        unsigned char *out = lineAt(outStore, off);
        // Counts around the block boundaries this offset makes.
        const mint first = 256 - static_cast<mint>(off / c.outSize);
        for (mint n : {first - 1, first, first + 1, first + 255, first + 256, first + 257, kLen}) {
          std::memset(outStore.data(), kSentinel, outStore.size());
          ASSERT_EQ(c.call(out, ops, n, c.flags), 0) << "offset " << off << " count " << n;
          ASSERT_EQ(std::memcmp(out, want.data(), n * c.outSize), 0) << "offset " << off << " count " << n;
          for (std::size_t b = n * c.outSize; b < (n + kSlack) * c.outSize; ++b)
            ASSERT_EQ(out[b], kSentinel) << "offset " << off << " count " << n;
        }
        // One failure at each position.
        for (mint bad = 0; bad < kLen; ++bad) {
          c.element(ops, bad, true);
          std::memset(outStore.data(), kSentinel, outStore.size());
          ASSERT_EQ(c.call(out, ops, kLen, c.flags), bad + 1) << "offset " << off;
          ASSERT_EQ(std::memcmp(out, want.data(), bad * c.outSize), 0) << "offset " << off;
          for (std::size_t b = bad * c.outSize; b < (kLen + kSlack) * c.outSize; ++b)
            ASSERT_EQ(out[b], kSentinel) << "offset " << off << " failure at " << bad + 1;
          c.element(ops, bad, false);
        }
      }
      // In place over the first operand, where it has the output's type.
      if (c.inSize != c.outSize) return;
      for (mint bad : {mint{0}, mint{100}, mint{254}, mint{255}, mint{256}, mint{300}, kLen - 1,
                       kLen}) {
        std::vector<unsigned char> inPlace(kLen * c.inSize + 128);
        unsigned char *x = lineAt(inPlace, 24);
        unsigned char *aliased[3] = {x, ops[1], ops[2]};
        for (mint i = 0; i < kLen; ++i) c.element(aliased, i, i == bad);
        std::vector<unsigned char> before(x, x + kLen * c.inSize);
        ASSERT_EQ(c.call(x, aliased, kLen, c.flags), bad < kLen ? bad + 1 : 0) << "in place";
        const std::size_t written = static_cast<std::size_t>(bad) * c.outSize;
        ASSERT_EQ(std::memcmp(x, want.data(), written), 0) << "in place, failure at " << bad + 1;
        ASSERT_EQ(std::memcmp(x + written, before.data() + written, kLen * c.inSize - written), 0)
            << "in place, failure at " << bad + 1;
        for (mint i = 0; i < kLen; ++i) c.element(aliased, i, false);
      }
    });
  }
}

}  // namespace
