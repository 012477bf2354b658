// LSD radix sort of single-element parts on order-preserving keys.
//
// Keys: an integer with its sign bit flipped; a real by realOrderKey; a
// complex number by the real part's key above its imaginary part's (see
// ComplexOrderKey). Keys are split into 32-bit halves, each sorted by
// digits of 8 bits (fewer than 2^11 values, where the counters of wider
// digits would cost more than the passes they save) or 11 bits. One
// sequential pass counts every digit; a digit that is the same for all
// values costs no pass.
//
// "Sort" moves the values themselves between the result and one scratch
// array, computing each key as it reads (so -0.0 keeps its bits). An index
// sort moves 64-bit words of (key half << 32 | part number) between one
// array of words and a "split" buffer formed by the caller's index array
// (the low words) and its scratch array (the high words); the lowest key
// half is sorted first and each next half is fetched from the data by part
// number when the one before is done (once for reals, up to three times
// for complex numbers, whose values are never copied). The pass order is
// chosen so that the last pass lands in the split buffer, whose low words are then the answer.
#include "runtime/named/radix_sort.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>


namespace talvex::named {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr mint kWideDigitsFrom = mint{1} << 11;

struct IntegerKey {
  using Value = mint;
  using Key = u32;
  static constexpr int kHalves = 1;
  static Key of(mint v) noexcept { return static_cast<u32>(v) ^ 0x80000000u; }
};

struct RealKey {
  using Value = mreal;
  using Key = u64;
  static constexpr int kHalves = 2;
  static Key of(mreal v) noexcept { return realOrderKey(v); }
};

// The key of a complex number's imaginary part under "magnitude first,
// then the part itself": the magnitude's bits (the sign shifted out) and,
// below them, one bit set for a positive part. With equal magnitudes only
// the sign can still decide, and zeros of either sign are equal, so one
// key orders exactly as the two comparisons do.
inline u64 imaginaryOrderKey(mreal im) noexcept {
  u64 u;
  std::memcpy(&u, &im, sizeof u);
  const u64 positive = u - 1 < (u64{1} << 63) - 1;  // u in 1 .. 2^63 - 1
  return u << 1 | positive;
}

// Halves 0 and 1 are the imaginary key's, 2 and 3 the real key's: the
// least significant key is sorted first.
struct ComplexOrderKey {
  u64 imaginary;
  u64 real;
};

struct ComplexKey {
  using Value = mcomplex;
  using Key = ComplexOrderKey;
  static constexpr int kHalves = 4;
  static Key of(const mcomplex &v) noexcept {
    return Key{imaginaryOrderKey(v.im), realOrderKey(v.re)};
  }
};

inline u32 halfOf(u64 key, int half) noexcept { return static_cast<u32>(key >> (32 * half)); }
inline u32 halfOf(const ComplexOrderKey &key, int half) noexcept {
  return halfOf(half < 2 ? key.imaginary : key.real, half & 1);
}

// One half of a value's key; for a complex number only the part it comes
// from is read, as the passes that move values compute it at every move.
template <class KeyOf>
u32 keyHalf(const typename KeyOf::Value &v, int half) noexcept {
  if constexpr (std::is_same_v<KeyOf, ComplexKey>)
    return half < 2 ? halfOf(imaginaryOrderKey(v.im), half) : halfOf(realOrderKey(v.re), half - 2);
  else
    return halfOf(KeyOf::of(v), half);
}

// The digit layout for one key type and digit width.
template <class KeyOf, int kBits>
struct Digits {
  static constexpr int kPerHalf = (32 + kBits - 1) / kBits;
  static constexpr int kPasses = KeyOf::kHalves * kPerHalf;
  static constexpr int kBuckets = 1 << kBits;
  static constexpr std::size_t kCounterBytes = sizeof(u32) * kPasses * kBuckets;
  static int half(int pass) noexcept { return pass / kPerHalf; }
  static int shift(int pass) noexcept { return (pass % kPerHalf) * kBits; }
  static u32 mask(int pass) noexcept {
    const int width = 32 - shift(pass) < kBits ? 32 - shift(pass) : kBits;
    return (u32{1} << width) - 1;
  }
  static u32 digit(const typename KeyOf::Key &key, int pass) noexcept {
    return (halfOf(key, half(pass)) >> shift(pass)) & mask(pass);
  }

  // Counts every digit of every value; keeps in live[] the passes whose
  // digit is not the same for all values, and turns their counts into
  // starting offsets. Answers the number of live passes.
  static int plan(const typename KeyOf::Value *v, mint n, u32 *counts, int *live) noexcept {
    std::memset(counts, 0, kCounterBytes);
    for (mint i = 0; i < n; ++i) {
      const auto k = KeyOf::of(v[i]);
      for (int p = 0; p < kPasses; ++p) ++counts[p * kBuckets + digit(k, p)];
    }
    const auto first = KeyOf::of(v[0]);
    int m = 0;
    for (int p = 0; p < kPasses; ++p) {
      u32 *c = counts + p * kBuckets;
      if (c[digit(first, p)] == static_cast<u32>(n)) continue;
      live[m++] = p;
      u32 sum = 0;
      for (int d = 0; d < kBuckets; ++d) {
        const u32 t = c[d];
        c[d] = sum;
        sum += t;
      }
    }
    return m;
  }
};

template <class KeyOf, int kBits>
void sortValuesBy(const typename KeyOf::Value *src, typename KeyOf::Value *out,
                  typename KeyOf::Value *tmp, mint n, u32 *counts) noexcept {
  using D = Digits<KeyOf, kBits>;
  using V = typename KeyOf::Value;
  int live[D::kPasses];
  const int m = D::plan(src, n, counts, live);
  if (m == 0) {
    std::memcpy(out, src, sizeof(V) * static_cast<std::size_t>(n));
    return;
  }
  // The last pass writes `out`; sorting in place (src == out) starts into
  // tmp instead and copies back after an odd number of passes.
  const V *from = src;
  V *to = (m & 1) != 0 && src != out ? out : tmp;
  for (int j = 0; j < m; ++j) {
    const int p = live[j];
    u32 *c = counts + p * D::kBuckets;
    const int half = D::half(p), shift = D::shift(p);
    const u32 mask = D::mask(p);
    for (mint i = 0; i < n; ++i) {
      const V v = from[i];
      to[c[(keyHalf<KeyOf>(v, half) >> shift) & mask]++] = v;
    }
    from = to;
    to = to == out ? tmp : out;
  }
  if (from != out) std::memcpy(out, from, sizeof(V) * static_cast<std::size_t>(n));
}

// The 64-bit words of a value sort's block: n values, then the counters of
// the digit width that n chooses.
template <class KeyOf>
std::uint64_t valueScratchWords(mint n) noexcept {
  using V = typename KeyOf::Value;
  const std::size_t counterBytes = n >= kWideDigitsFrom ? Digits<KeyOf, 11>::kCounterBytes
                                                        : Digits<KeyOf, 8>::kCounterBytes;
  return (sizeof(V) * static_cast<std::uint64_t>(n) + counterBytes + sizeof(u64) - 1) / sizeof(u64);
}

template <class KeyOf>
void sortValuesTyped(const void *data, mint n, void *out, void *block) noexcept {
  using V = typename KeyOf::Value;
  auto *tmp = static_cast<V *>(block);
  auto *counts = reinterpret_cast<u32 *>(tmp + n);
  const auto *src = static_cast<const V *>(data);
  if (n >= kWideDigitsFrom)
    sortValuesBy<KeyOf, 11>(src, static_cast<V *>(out), tmp, n, counts);
  else
    sortValuesBy<KeyOf, 8>(src, static_cast<V *>(out), tmp, n, counts);
}

// Where the entries of an index sort are: still in the data (read through
// the part numbers), in the word array, or in the split buffer.
enum Place { kData, kWords, kSplit };

struct IndexBuffers {
  const mint *parts;  // the caller's part numbers, read by the first pass
  bool identity;      // parts[i] == i + 1, so the first pass reads in order
  u64 *words;
  u32 *lo;  // the caller's index array
  u32 *hi;  // the caller's scratch array
};

// One scatter pass of an index sort. kRekey: the entries hold the other key
// half, so this one is fetched from the data by part number.
template <class KeyOf, Place kFrom, Place kTo, bool kRekey>
void indexPass(const typename KeyOf::Value *data, const IndexBuffers &b, mint n, u32 *c,
               int half, int shift, u32 mask) noexcept {
  for (mint i = 0; i < n; ++i) {
    u32 key, part;
    if constexpr (kFrom == kData) {
      part = b.identity ? static_cast<u32>(i + 1) : static_cast<u32>(b.parts[i]);
      key = keyHalf<KeyOf>(data[part - 1], half);
    } else {
      if constexpr (kFrom == kWords) {
        const u64 w = b.words[i];
        part = static_cast<u32>(w);
        key = static_cast<u32>(w >> 32);
      } else {
        part = b.lo[i];
        key = b.hi[i];
      }
      if constexpr (kRekey) {
        // The one pass that reads the data out of order: fetched ahead.
        constexpr mint kAhead = 48;
        if (i + kAhead < n) {
          const u32 later = kFrom == kWords ? static_cast<u32>(b.words[i + kAhead]) : b.lo[i + kAhead];
          __builtin_prefetch(data + (later - 1));
        }
        key = keyHalf<KeyOf>(data[part - 1], half);
      }
    }
    const u32 at = c[(key >> shift) & mask]++;
    if constexpr (kTo == kWords) {
      b.words[at] = u64{key} << 32 | part;
    } else {
      b.hi[at] = key;
      b.lo[at] = part;
    }
  }
}

template <class KeyOf, int kBits>
void sortIndicesBy(const typename KeyOf::Value *data, const IndexBuffers &b, mint n,
                   u32 *counts) noexcept {
  using D = Digits<KeyOf, kBits>;
  int live[D::kPasses];
  const int m = D::plan(data, n, counts, live);
  if (m == 0) return;  // all keys equal: the input order is the answer
  // Alternate so that the last pass writes the split buffer; when the first
  // pass would have to write the index array it is still reading, start in
  // the words instead and copy the part numbers out at the end.
  Place to = (m & 1) != 0 && b.identity ? kSplit : kWords;
  Place from = kData;
  int storedHalf = -1;
  for (int j = 0; j < m; ++j) {
    const int p = live[j];
    u32 *c = counts + p * D::kBuckets;
    const int half = D::half(p), shift = D::shift(p);
    const u32 mask = D::mask(p);
    const bool rekey = storedHalf != half;
    if (from == kData) {
      if (to == kWords)
        indexPass<KeyOf, kData, kWords, false>(data, b, n, c, half, shift, mask);
      else
        indexPass<KeyOf, kData, kSplit, false>(data, b, n, c, half, shift, mask);
    } else if (from == kWords) {
      if (rekey)
        indexPass<KeyOf, kWords, kSplit, true>(data, b, n, c, half, shift, mask);
      else
        indexPass<KeyOf, kWords, kSplit, false>(data, b, n, c, half, shift, mask);
    } else {
      if (rekey)
        indexPass<KeyOf, kSplit, kWords, true>(data, b, n, c, half, shift, mask);
      else
        indexPass<KeyOf, kSplit, kWords, false>(data, b, n, c, half, shift, mask);
    }
    storedHalf = half;
    from = to;
    to = to == kWords ? kSplit : kWords;
  }
  if (from == kWords)
    for (mint i = 0; i < n; ++i) b.lo[i] = static_cast<u32>(b.words[i]);
}

// Whether a is above b in the canonical order, and whether v holds a NaN;
// both branch-free. A NaN never makes a descent; with one in a complex
// number the answer does not matter, as NaN input is left to the merge.
inline bool above(mint a, mint b) noexcept { return a > b; }
inline bool above(mreal a, mreal b) noexcept { return a > b; }
inline bool above(const mcomplex &a, const mcomplex &b) noexcept {
  return (a.re > b.re) | ((a.re == b.re) & (imaginaryOrderKey(a.im) > imaginaryOrderKey(b.im)));
}
inline bool isNaN(mint) noexcept { return false; }
inline bool isNaN(mreal v) noexcept { return v != v; }
inline bool isNaN(const mcomplex &v) noexcept { return (v.re != v.re) | (v.im != v.im); }

// One pass over the values in part order: a descent, a NaN, and whether the
// part numbers are 1..n.
struct IndexScan {
  bool descent = false, nan = false, identity = true;
};
template <class V>
IndexScan scanIndexed(const V *data, const mint *idx, mint n) noexcept {
  IndexScan s;
  V previous = data[idx[0] - 1];
  s.identity = idx[0] == 1;
  s.nan = isNaN(previous);
  for (mint i = 1; i < n; ++i) {
    const V v = data[idx[i] - 1];
    s.descent |= above(previous, v);
    s.nan |= isNaN(v);
    s.identity &= idx[i] == i + 1;
    previous = v;
  }
  return s;
}

template <class KeyOf>
int sortIndicesTyped(const void *data, mint *idx, mint *scratch, mint n) noexcept {
  using V = typename KeyOf::Value;
  const auto *v = static_cast<const V *>(data);
  const IndexScan s = scanIndexed(v, idx, n);
  if (s.nan) return -1;
  if (!s.descent) return 1;
  using Narrow = Digits<KeyOf, 8>;
  using Wide = Digits<KeyOf, 11>;
  const bool wide = n >= kWideDigitsFrom;
  const std::size_t counterBytes = wide ? Wide::kCounterBytes : Narrow::kCounterBytes;
  tensor::ScratchArray<u64> block;  // n words, then the counters
  if (!block.reserve(static_cast<std::uint64_t>(n) + counterBytes / sizeof(u64))) return -1;
  const IndexBuffers b{idx, s.identity, block.data(), reinterpret_cast<u32 *>(idx),
                       reinterpret_cast<u32 *>(scratch)};
  auto *counts = reinterpret_cast<u32 *>(block.data() + n);
  if (wide)
    sortIndicesBy<KeyOf, 11>(v, b, n, counts);
  else
    sortIndicesBy<KeyOf, 8>(v, b, n, counts);
  return 0;
}

template <class V>
ValueScan scanTyped(const V *d, mint n) noexcept {
  // Blocks tested with one branch-free reduction; integers stop at the
  // first block with a descent, reals and complex numbers read on to find
  // any NaN.
  constexpr mint kBlock = 256;
  bool descent = false, nan = isNaN(d[0]);
  for (mint i = 1; i < n;) {
    const mint end = n - i < kBlock ? n : i + kBlock;  // never past n
    bool blockDescent = false, blockNaN = false;
    for (mint k = i; k < end; ++k) {
      blockDescent |= above(d[k - 1], d[k]);
      blockNaN |= isNaN(d[k]);
    }
    descent |= blockDescent;
    nan |= blockNaN;
    if constexpr (std::is_same_v<V, mint>) {
      if (descent) break;
    }
    i = end;
  }
  return ValueScan{!descent, nan};
}

}  // namespace

ValueScan scanValues(mint type, const void *data, mint n) noexcept {
  if (n <= 0) return ValueScan{true, false};
  if (type == TALVEX_TYPE_INTEGER) return scanTyped(static_cast<const mint *>(data), n);
  if (type == TALVEX_TYPE_COMPLEX) return scanTyped(static_cast<const mcomplex *>(data), n);
  return scanTyped(static_cast<const mreal *>(data), n);
}

bool ValueSortScratch::reserve(mint type, mint n) noexcept {
  type_ = type;
  n_ = n;
  return block_.reserve(type == TALVEX_TYPE_INTEGER   ? valueScratchWords<IntegerKey>(n)
                        : type == TALVEX_TYPE_COMPLEX ? valueScratchWords<ComplexKey>(n)
                                                      : valueScratchWords<RealKey>(n));
}

void ValueSortScratch::sort(const void *data, void *out) noexcept {
  if (n_ <= 0) return;
  if (type_ == TALVEX_TYPE_INTEGER)
    sortValuesTyped<IntegerKey>(data, n_, out, block_.data());
  else if (type_ == TALVEX_TYPE_COMPLEX)
    sortValuesTyped<ComplexKey>(data, n_, out, block_.data());
  else
    sortValuesTyped<RealKey>(data, n_, out, block_.data());
}

int radixSortIndices(mint type, const void *data, mint *idx, mint *scratch, mint n) noexcept {
  if (n < kRadixFrom) return -1;
  if (type == TALVEX_TYPE_INTEGER) return sortIndicesTyped<IntegerKey>(data, idx, scratch, n);
  if (type == TALVEX_TYPE_REAL) return sortIndicesTyped<RealKey>(data, idx, scratch, n);
  if (type == TALVEX_TYPE_COMPLEX) return sortIndicesTyped<ComplexKey>(data, idx, scratch, n);
  return -1;
}

}  // namespace talvex::named
