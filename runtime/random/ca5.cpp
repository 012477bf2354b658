// "ExtendedCA": a one-dimensional cellular automaton over 64-bit cells with
// the five-neighbour rule new = x0 ^ x5 ^ ~(x12 | x29 | x52), the default
// generator method. Each refill of the buffer advances one generation and
// samples every stride-th cell (two words, high half first).
//
// Past the last cell the neighbours come from the first cells rotated left
// by one bit, which joins the 64 bit positions into one ring of 64 n sites;
// hence at least 52 cells. The rule is bitwise, so a step works on plain
// 32-bit words: the two halves of a cell never interact except through the
// rotation of the wrap-around copy.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/random/ca5_internal.hpp"
#include "runtime/random/random.h"
#include "runtime/support/alloc.hpp"
#include "runtime/support/isa.hpp"
#include "runtime/support/sync.hpp"

using namespace talvex;

namespace {

// One generation from cur into spare: the wrap-around cells, then the rule
// over every word. Dispatched by instruction set (isa.hpp); bitwise
// operations only, so every variant gives the same cells.
[[gnu::always_inline]] inline void generationBody(umint *cur, umint *spare, mint n) noexcept {
  for (mint k = 0; k < rng::kCA5Wrap; ++k) {
    const umint hi = cur[2 * k], lo = cur[2 * k + 1];
    cur[2 * (n + k)] = (hi << 1) | (lo >> 31);
    cur[2 * (n + k) + 1] = (lo << 1) | (hi >> 31);
  }
  const umint *__restrict x0 = cur;
  const umint *__restrict x5 = cur + 2 * 5;
  const umint *__restrict x12 = cur + 2 * 12;
  const umint *__restrict x29 = cur + 2 * 29;
  const umint *__restrict x52 = cur + 2 * 52;
  umint *__restrict out = spare;
  for (mint w = 0; w < 2 * n; ++w) out[w] = x0[w] ^ x5[w] ^ ~(x12[w] | x29[w] | x52[w]);
}
TALVEX_ISA_VARIANTS(void, generation, (umint *cur, umint *spare, mint n), (cur, spare, n))

}  // namespace

namespace talvex::rng {

// The starting pattern of every state of at most 80 cells (80 cells, high
// half first).
const umint kCA5InitialPattern[kCA5PatternWords] = {
    0xA888F710u, 0x22E181BDu, 0x2385A85Eu, 0x36087989u, 0x20FF4927u, 0x0EC954CFu, 0xA68F4328u, 0x25FF749Bu,  // 0
    0x87BFABFAu, 0xEE5C4D9Eu, 0x0FC0D678u, 0xD213F99Cu, 0x439271A5u, 0xC7C22777u, 0xABE5ACB9u, 0x642A8103u,  // 8
    0x5C17A522u, 0x8613598Du, 0x89DE2938u, 0x26B2A148u, 0x4454535Au, 0xEC23E7C6u, 0x7226CB25u, 0x4A47CBC6u,  // 16
    0xBA8B66C3u, 0x835AAD7Eu, 0xFB59214Bu, 0x81D4A98Cu, 0xE62DC074u, 0x6AD746BEu, 0xD1F4194Eu, 0xCB6CD9D5u,  // 24
    0x78701F81u, 0xF42C1948u, 0x8FCCC9AAu, 0xEA1B68E9u, 0x464ADFA0u, 0xA258C07Du, 0x0F1F3ED9u, 0x07B3C47Du,  // 32
    0x8DEC694Au, 0xF72ADD42u, 0xBFEE489Cu, 0x7E8EF175u, 0xBFA60A9Cu, 0x4435876Eu, 0x0452D611u, 0xC7F055DAu,  // 40
    0x8C8F3854u, 0xE3FA1448u, 0x9E83BFB8u, 0xC0B0E837u, 0xA942ABDBu, 0x2D91D070u, 0x6F52DE0Bu, 0xF1E47693u,  // 48
    0x34C4D38Au, 0xD1212667u, 0x4B06768Eu, 0xF21391BDu, 0x8E1412E9u, 0x97C9A8FDu, 0x50BFDA09u, 0x377EA28Au,  // 56
    0x078800B5u, 0x470871EAu, 0xA9AAA916u, 0xDA96C5FBu, 0x22152498u, 0xECA9C50Au, 0x6C51DA24u, 0xB87250B0u,  // 64
    0x1D46E78Fu, 0x65A2EF55u, 0x2DA0D6C7u, 0x91DE8BE7u, 0x90295517u, 0xBC846686u, 0x998A54E3u, 0x218AC814u,  // 72
    0xD3EC5836u, 0x257B96F8u, 0x19908F7Cu, 0xAC6A00F5u, 0xFAA481ECu, 0x4C16019Cu, 0x97E6398Du, 0xD5DEE075u,  // 80
    0x48475CCFu, 0xBA79D982u, 0xD6A1062Du, 0x4F3BCD4Cu, 0x87A0959Eu, 0xCE65F509u, 0x6719E57Eu, 0xD6EDE60Du,  // 88
    0xF648DAA5u, 0x75D9C6F7u, 0xE5BB2DA9u, 0xC118E114u, 0xAAEBC647u, 0x4FC5A834u, 0x874DCAF4u, 0x72A76DFCu,  // 96
    0x56309D44u, 0xDDFA7109u, 0x9001CAC5u, 0xD3254553u, 0xA4672712u, 0x9321F695u, 0x357E1FEAu, 0xE487B4B8u,  // 104
    0xDF6D1E14u, 0x61A5876Fu, 0x36FE3F03u, 0xE1620147u, 0x3BB292E0u, 0x92DBEC1Eu, 0x04B05499u, 0x7F76A743u,  // 112
    0xD4629048u, 0x376CB213u, 0x06F9BCB0u, 0x03BF6F82u, 0x5D36B346u, 0x45D974D9u, 0x91A12BD7u, 0x64896C61u,  // 120
    0x6646ABD7u, 0xF82FF67Fu, 0x90447798u, 0xB42B05C7u, 0xBC10E5E8u, 0x7050F778u, 0x9AB99474u, 0x8AFD5155u,  // 128
    0x05FE8AE3u, 0xC32BB299u, 0xDFD34D86u, 0x0EA09CCAu, 0xB99A9896u, 0xA7DC966Du, 0x9F12F07Au, 0x7DBB9EC7u,  // 136
    0xE1A3BB62u, 0x58D768E0u, 0x8A580CC4u, 0x5515CF7Du, 0x160C96CCu, 0x71849D40u, 0x66C66241u, 0x97F3D708u,  // 144
    0xB1ACB509u, 0x34546050u, 0xAE0236B9u, 0x97921D2Au, 0xF632A828u, 0xB5EF628Eu, 0x14E82102u, 0x76047FFAu,  // 152
};

void ca5Step(CA5State *st) noexcept {
  umint *cur = st->cells;
  isa::pick(generationVariants)(cur, st->spare, st->cellCount);
  st->cells = st->spare;
  st->spare = cur;
}

void ca5Sample(const CA5State *st, umint *words, mint m) noexcept {
  const umint *cur = st->cells;
  mint from = st->start;
  for (mint i = 0; i + 1 < m; i += 2, from += 2 * st->stride) {
    words[i] = cur[from];
    words[i + 1] = cur[from + 1];
  }
}

mint ca5BufferWords(mint cellCount, mint stride, mint start) noexcept {
  return 2 * ((cellCount - start) / stride);
}

void ca5PatternFromDefault(umint *out, mint count) noexcept {
  // A default-size automaton seeded with the single word 0 is the bare
  // initial pattern; its refills, one after the other, are the words that
  // 32-bit draws from it deliver.
  umint cells[2 * (kCA5DefaultCells + kCA5Wrap)];
  umint spare[2 * (kCA5DefaultCells + kCA5Wrap)];
  std::memcpy(cells, kCA5InitialPattern, sizeof kCA5InitialPattern);
  CA5State st{cells, spare, kCA5DefaultCells, kCA5DefaultStride, 0};
  const mint m = ca5BufferWords(kCA5DefaultCells, kCA5DefaultStride, 0);
  umint block[2 * kCA5DefaultCells];
  for (mint done = 0; done < count; done += m) {
    ca5Step(&st);
    ca5Sample(&st, block, m);
    const mint take = count - done < m ? count - done : m;
    std::memcpy(out + done, block, sizeof(umint) * static_cast<std::size_t>(take));
  }
}

}  // namespace talvex::rng

namespace {

using rng::kCA5Wrap;

// Created on first use under the runtime lock, kept for the process.
RandomGenerator *gSeedingGenerator = nullptr;

// The starting pattern of a state wider than 80 cells: 2 n words drawn from
// the shared seeding generator after reseeding it with 0, stored last drawn
// first. Without a seeding generator (no memory for it) the same words are
// computed on the stack, so the pattern never depends on memory.
void widePattern(umint *cells, mint words) noexcept {
  umint *drawn = static_cast<umint *>(mem::allocate(sizeof(umint) * static_cast<std::size_t>(words)));
  bool done = false;
  if (drawn != nullptr) {
    sys::MutexLock lock(sys::runtimeLock());
    if (gSeedingGenerator == nullptr) gSeedingGenerator = CA5BufferState_alloc(nullptr);
    if (RandomGenerator *g = gSeedingGenerator) {
      const umint zero = 0;
      g->seed(g, &zero, 1);
      for (mint i = 0; i < words; ++i) drawn[i] = g->ops->bits(32, g);
      done = true;
    }
  }
  if (done) {
    for (mint i = 0; i < words; ++i) cells[i] = drawn[words - 1 - i];
  } else {
    rng::ca5PatternFromDefault(cells, words);  // in drawing order; reverse in place
    for (mint i = 0, j = words - 1; i < j; ++i, --j) {
      const umint t = cells[i];
      cells[i] = cells[j];
      cells[j] = t;
    }
  }
  mem::release(drawn);
}

void seedOperation(RandomGenerator *inner, const umint *w, mint s) noexcept {
  auto *st = static_cast<CA5State *>(inner->state);
  const mint n = st->cellCount;
  const mint words = 2 * n;
  if (n <= rng::kCA5DefaultCells)
    std::memcpy(st->cells, rng::kCA5InitialPattern, sizeof(umint) * static_cast<std::size_t>(words));
  else
    widePattern(st->cells, words);
  if (w == nullptr || s <= 0 || (s == 1 && w[0] == 0)) return;  // the bare pattern
  // Seed words go in last word first, from word 1 when s is odd.
  for (mint i = 0; i < s; ++i) st->cells[(s % 2 + i) % words] ^= w[s - 1 - i];
  // 64-bit: 128 n overflows a mint from 2^24 cells on.
  for (std::int64_t k = (std::int64_t{128} * n) / 52; k > 0; --k) rng::ca5Step(st);
}

mint fillOperation(umint *words, mint *size, mint *bitCount, RandomGenerator *inner) noexcept {
  auto *st = static_cast<CA5State *>(inner->state);
  rng::ca5Step(st);
  rng::ca5Sample(st, words, *size);
  *bitCount = 32;
  return 0;
}

// Zero-filled, so a generator drawn from before seeding reads defined cells.
umint *newCells(mint cellCount) noexcept {
  return static_cast<umint *>(
      mem::allocateZeroed(sizeof(umint) * 2 * static_cast<std::size_t>(cellCount + kCA5Wrap)));
}

RandomGenerator *newInner(const CA5State &shape, const RandomGenerator *copyOf) noexcept {
  RandomGenerator *inner =
      copyOf != nullptr ? RandomGenerator_copyGeneric(copyOf) : RandomGenerator_newGeneric();
  auto *st = static_cast<CA5State *>(mem::allocate(sizeof(CA5State)));
  umint *cells = newCells(shape.cellCount);
  umint *spare = newCells(shape.cellCount);
  if (inner == nullptr || st == nullptr || cells == nullptr || spare == nullptr) {
    RandomGenerator_deleteGeneric(inner);
    mem::release(st);
    mem::release(cells);
    mem::release(spare);
    return nullptr;
  }
  if (copyOf != nullptr)
    std::memcpy(cells, shape.cells,
                sizeof(umint) * 2 * static_cast<std::size_t>(shape.cellCount + kCA5Wrap));
  *st = CA5State{cells, spare, shape.cellCount, shape.stride, shape.start};
  inner->seed = seedOperation;
  inner->state = st;
  return inner;
}

void freeInner(RandomGenerator *inner) noexcept {
  if (inner == nullptr) return;
  if (auto *st = static_cast<CA5State *>(inner->state)) {
    mem::release(st->cells);
    mem::release(st->spare);
    mem::release(st);
  }
  RandomGenerator_deleteGeneric(inner);
}

RandomGenerator *attach(RandomGenerator *outer, RandomGenerator *inner) noexcept {
  if (outer == nullptr || inner == nullptr) {
    RandomBuffer_delete(outer);
    freeInner(inner);
    return nullptr;
  }
  static_cast<RandomBuffer *>(outer->state)->inner = inner;
  return outer;
}

}  // namespace

extern "C" mint CA5State_checkParameters(mint cellCount, mint stride, mint start) noexcept {
  return (cellCount >= kCA5Wrap && stride > 0 && start >= 0 && stride < cellCount - start) ? 1 : 0;
}

// Parameters that CA5State_checkParameters rejects answer null: the step
// and the sampling rely on its conditions.
extern "C" RandomGenerator *CA5BufferState_alloc(void *params) noexcept {
  CA5Parameters p{rng::kCA5DefaultCells, rng::kCA5DefaultStride, 0};
  if (params != nullptr) p = *static_cast<const CA5Parameters *>(params);
  if (!CA5State_checkParameters(p.cellCount, p.stride, p.start)) return nullptr;
  // Each cell array holds 2 (cellCount + 52) words; that count must fit a
  // mint and its byte size the address space, or the arrays would be
  // allocated with a wrapped size.
  constexpr std::int64_t kMaxWords =
      SIZE_MAX / sizeof(umint) < std::size_t{INT32_MAX} ? SIZE_MAX / sizeof(umint) : INT32_MAX;
  if (2 * (std::int64_t{p.cellCount} + kCA5Wrap) > kMaxWords) return nullptr;
  const CA5State shape{nullptr, nullptr, p.cellCount, p.stride, p.start};
  return attach(RandomBuffer_new(fillOperation, rng::ca5BufferWords(p.cellCount, p.stride, p.start)),
                newInner(shape, nullptr));
}

extern "C" RandomGenerator *CA5BufferState_clone(RandomGenerator *src) noexcept {
  if (src == nullptr || src->state == nullptr) return nullptr;
  const RandomGenerator *srcInner = static_cast<RandomBuffer *>(src->state)->inner;
  if (srcInner == nullptr || srcInner->state == nullptr) return nullptr;
  return attach(RandomBuffer_copy(src),
                newInner(*static_cast<const CA5State *>(srcInner->state), srcInner));
}

extern "C" void CA5BufferState_free(RandomGenerator *g) noexcept {
  if (g == nullptr) return;
  if (auto *rb = static_cast<RandomBuffer *>(g->state)) {
    freeInner(rb->inner);
    rb->inner = nullptr;
  }
  RandomBuffer_delete(g);
}
