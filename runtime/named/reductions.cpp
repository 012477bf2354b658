// Reductions: minima and maxima over scalars and tensors, "Total",
// "TotalAll", "Accumulate", "Differences", "Ratios" and "Norm".
//
// Integer arithmetic that can overflow goes through the machine functions
// with the caller's flag word, so a library sum fails exactly where compiled
// arithmetic would. Real sums add in plain left-to-right storage order and
// are tested for finiteness afterwards. Minimum scans take an element only
// when it is strictly better than the current value, so NaNs in tensors are
// never taken and the order of visits does not change the value found.
#include <cstdint>
#include <cstring>

#include "runtime/machfunc/element_checks.hpp"
#include "runtime/machfunc/machfunc.h"
#include "runtime/named/named_internal.hpp"
#include "runtime/named/reductions.hpp"
#include "runtime/support/abort_poll.hpp"
#include "runtime/support/alloc.hpp"
#include "runtime/support/isa.hpp"
#include "runtime/tensor/tensor_access.hpp"

namespace talvex::named {
namespace {

using namespace reduce;
using tensor::elementsAs;
using tensor::elementsOf;

constexpr mint kUnitStrides[3] = {1, 1, 1};
constexpr mreal kRealMax = 1.7976931348623157e308;

// Kind tags of the mixed variants.
enum : mint { kTagTensor = 0, kTagInteger = 2, kTagReal = 3 };

// true when some element is an infinity or a NaN. The exponent test on the
// bits keeps the loop branch-free so it vectorises at baseline SSE2.
bool anyNonFinite(const mreal *v, std::size_t n) noexcept {
  std::uint64_t bad = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &v[i], sizeof bits);
    bad |= (bits & 0x7FF0000000000000ull) + 0x0010000000000000ull;
  }
  return (bad & 0x8000000000000000ull) != 0;
}

inline bool finite(mreal x) noexcept { return !anyNonFinite(&x, 1); }

// ---- minima and maxima ----

struct MinSide {
  static constexpr mint kIntStart = 2147483647;
  static constexpr mreal kRealStart = kRealMax;
  // x replaces cur only when strictly less: a NaN x never replaces.
  static mint pick(mint x, mint cur) noexcept { return x < cur ? x : cur; }
  static mreal pick(mreal x, mreal cur) noexcept { return x < cur ? x : cur; }
};

struct MaxSide {
  static constexpr mint kIntStart = -2147483647 - 1;
  static constexpr mreal kRealStart = -kRealMax;
  static mint pick(mint x, mint cur) noexcept { return x > cur ? x : cur; }
  static mreal pick(mreal x, mreal cur) noexcept { return x > cur ? x : cur; }
};

// The starting value of a scan with result type T.
template <class Side, class T>
constexpr T startOf() noexcept {
  if constexpr (sizeof(T) == sizeof(mint))
    return Side::kIntStart;
  else
    return Side::kRealStart;
}

template <class Side>
mint scanInts(const mint *v, mint n, mint cur) noexcept {
  for (mint i = 0; i < n; ++i) cur = Side::pick(v[i], cur);
  return cur;
}

// Four running values in storage order; none of them is ever NaN, so
// combining them gives the value a single pass would, up to the sign of a
// zero: the lanes each keep their own first zero, while a single pass keeps
// the first zero of all (nothing after it is strictly better). That rare
// case is settled by finding that zero.
template <class Side>
mreal scanReals(const mreal *v, mint n, mreal cur) noexcept {
  mreal m0 = cur, m1 = cur, m2 = cur, m3 = cur;
  mint i = 0;
  for (; i + 4 <= n; i += 4) {
    m0 = Side::pick(v[i], m0);
    m1 = Side::pick(v[i + 1], m1);
    m2 = Side::pick(v[i + 2], m2);
    m3 = Side::pick(v[i + 3], m3);
  }
  for (; i < n; ++i) m0 = Side::pick(v[i], m0);
  const mreal best = Side::pick(Side::pick(m3, m2), Side::pick(m1, m0));
  if (best == 0.0 && cur != 0.0)
    for (mint j = 0; j < n; ++j)
      if (v[j] == 0.0) return v[j];
  return best;
}

// The best element of an integer or real tensor as a real: an integer
// tensor is scanned from the integer start and converted.
template <class Side>
mreal realTensorBest(const MTensorRecord *t) noexcept {
  if (typeOf(t) == TALVEX_TYPE_INTEGER)
    return static_cast<mreal>(scanInts<Side>(elementsAs<mint>(const_cast<MTensor>(t)), t->length,
                                             Side::kIntStart));
  return scanReals<Side>(elementsAs<mreal>(const_cast<MTensor>(t)), t->length, Side::kRealStart);
}

inline bool integerTensor(const MTensorRecord *t) noexcept {
  return tensorArgumentOk(t) && typeOf(t) == TALVEX_TYPE_INTEGER;
}
inline bool integerOrRealTensor(const MTensorRecord *t) noexcept {
  return tensorArgumentOk(t) && (typeOf(t) == TALVEX_TYPE_INTEGER || typeOf(t) == TALVEX_TYPE_REAL);
}

// Scalars only. No argument at all is a wrong count (12).
template <class Side, class T>
mint bestOfScalars(mint argc, void **args, void *result) noexcept {
  if (argc < 1 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  T cur = *static_cast<const T *>(args[0]);
  for (mint i = 1; i < argc; ++i) cur = Side::pick(*static_cast<const T *>(args[i]), cur);
  *static_cast<T *>(result) = cur;
  return TALVEX_OK;
}

// Tensors only: 1 for a tensor of a type the variant does not take, 4 when
// there were tensors but none had an element. An empty tensor is skipped,
// integer or real alike: contributing its scan's starting value instead
// would let an empty integer tensor cap a real minimum at 2147483647.
template <class Side, class T>
mint bestOfTensors(mint argc, void **args, void *result) noexcept {
  constexpr bool kInt = sizeof(T) == sizeof(mint);
  if (argc < 0 || (argc > 0 && args == nullptr)) return TALVEX_NAMED_ERR_ARGUMENTS;
  T cur = startOf<Side, T>();
  bool seen = false;
  for (mint i = 0; i < argc; ++i) {
    const MTensorRecord *t = tensorAt(args, i);
    if (kInt ? !integerTensor(t) : !integerOrRealTensor(t)) return TALVEX_ERR_TYPE;
    if (t->length == 0) continue;
    seen = true;
    if constexpr (kInt)
      cur = scanInts<Side>(elementsAs<mint>(const_cast<MTensor>(t)), t->length, cur);
    else
      cur = Side::pick(realTensorBest<Side>(t), cur);
  }
  if (argc > 0 && !seen) return TALVEX_ERR_NUMERICAL;
  *static_cast<T *>(result) = cur;
  return TALVEX_OK;
}

// (tag, value) pairs. An odd count would read a value past the array, so it
// is a wrong count (12); so is an unknown tag. An empty tensor contributes
// the starting value.
template <class Side, class T>
mint bestOfPairs(mint argc, void **args, void *result) noexcept {
  constexpr bool kInt = sizeof(T) == sizeof(mint);
  if (argc < 0 || (argc & 1) != 0 || (argc > 0 && args == nullptr))
    return TALVEX_NAMED_ERR_ARGUMENTS;
  T cur = startOf<Side, T>();
  for (mint i = 0; i < argc; i += 2) {
    const mint tag = mintAt(args, i);
    switch (tag) {
      case kTagTensor: {
        const MTensorRecord *t = tensorAt(args, i + 1);
        if (kInt ? !integerTensor(t) : !integerOrRealTensor(t)) return TALVEX_ERR_TYPE;
        if constexpr (kInt)
          cur = scanInts<Side>(elementsAs<mint>(const_cast<MTensor>(t)), t->length, cur);
        else
          cur = Side::pick(realTensorBest<Side>(t), cur);
        break;
      }
      case kTagInteger:
        cur = Side::pick(static_cast<T>(mintAt(args, i + 1)), cur);
        break;
      case kTagReal:
        if constexpr (kInt)
          return TALVEX_NAMED_ERR_ARGUMENTS;
        else
          cur = Side::pick(realAt(args, i + 1), cur);
        break;
      default:
        return TALVEX_NAMED_ERR_ARGUMENTS;
    }
  }
  *static_cast<T *>(result) = cur;
  return TALVEX_OK;
}

// ---- sums ----

constexpr mint kSumBlock = 256;

// The running integer sum of v from `start`, exactly as one
// machine-function addition per element would build it; with `prefix` not null, every running value
// is stored there too. A block whose magnitudes cannot carry the running
// sum outside the symmetric range is added directly (no addition in it can
// fail, and none wraps); any other block goes through machfunc_ii_plus
// element by element with the flag word. 0, or 1001 at the first failing
// addition (the prefix is then written up to the element before it).
[[nodiscard]] mint runningInts(const mint *v, mint n, mint start, unsigned flags, mint *prefix,
                               mint *out) noexcept {
  mint s = start;
  for (mint b = 0; b < n; b += kSumBlock) {
    const mint len = n - b < kSumBlock ? n - b : kSumBlock;
    std::int64_t sum = 0, mag = 0;
    for (mint i = 0; i < len; ++i) {
      const std::int64_t x = v[b + i];
      sum += x;
      mag += x < 0 ? -x : x;
    }
    const std::int64_t cur = s < 0 ? -std::int64_t{s} : std::int64_t{s};
    if (cur + mag <= TALVEX_MINT_MAX) {
      if (prefix != nullptr) {
        mint run = s;
        for (mint i = 0; i < len; ++i) prefix[b + i] = run += v[b + i];
      }
      s = static_cast<mint>(s + sum);
      continue;
    }
    for (mint i = 0; i < len; ++i) {
      if (machfunc_ii_plus(&s, &s, &v[b + i], 1, kUnitStrides, flags) != 0)
        return TALVEX_NAMED_ERR_OVERFLOW;
      if (prefix != nullptr) prefix[b + i] = s;
    }
  }
  *out = s;
  return TALVEX_OK;
}

// Plain left-to-right sum, four elements a step; stride 2 sums one
// component of a complex array.
mreal sumReals(const mreal *v, mint n, mint stride) noexcept {
  mreal s = 0.0;
  mint i = 0;
  const std::ptrdiff_t d = stride;
  for (; i + 4 <= n; i += 4) {
    const mreal *p = v + d * i;
    s = s + p[0];
    s = s + p[d];
    s = s + p[2 * d];
    s = s + p[3 * d];
  }
  for (; i < n; ++i) s = s + v[d * i];
  return s;
}

// sum[i] = ((0 + part_0[i]) + part_1[i]) + ... over n parts of len doubles:
// every output adds in part order, as a part-by-part loop would, but four
// parts are added while the partial sums stay in registers, so the sums
// are loaded and stored once per four parts instead of once per part.
// Columns are independent, so the column loop vectorises.
// Dispatched by instruction set (isa.hpp).
[[gnu::always_inline]] inline void sumPartsBody(mreal *__restrict sum, const mreal *__restrict src,
                                                std::size_t n, std::size_t len) noexcept {
  std::memset(sum, 0, sizeof(mreal) * len);
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const mreal *__restrict p0 = src + j * len;
    const mreal *__restrict p1 = p0 + len;
    const mreal *__restrict p2 = p1 + len;
    const mreal *__restrict p3 = p2 + len;
    for (std::size_t i = 0; i < len; ++i) sum[i] = (((sum[i] + p0[i]) + p1[i]) + p2[i]) + p3[i];
  }
  for (; j < n; ++j) {
    const mreal *__restrict part = src + j * len;
    for (std::size_t i = 0; i < len; ++i) sum[i] += part[i];
  }
}
TALVEX_ISA_VARIANTS(void, sumParts,
                    (mreal *__restrict sum, const mreal *__restrict src, std::size_t n,
                     std::size_t len),
                    (sum, src, n, len))

// The integer counterpart: sum[i] = (((0 + part_0[i]) + part_1[i]) + ...)
// over n parts of len mints, four parts a pass while the partial sums stay
// in registers. A pass runs over the columns in blocks that stay in the
// first-level cache between a block's range test and its store. With
// `check`, each block first tests its running sums with the machine
// functions' range test and is stored only when none leaves the range. When
// one does, the blocks of the pass already stored are taken back (wrapping
// addition is undone exactly by wrapping subtraction), so the sums are as
// the passes before left them, and the answer is the number of parts added
// so far: the machine function takes over from there and fails exactly
// where part-by-part addition does. Without `check` the sums wrap as the
// machine function's do. Answers the number of leading parts added, a
// multiple of four: the parts after them are the caller's. Dispatched by
// instruction set (isa.hpp).
constexpr std::size_t kIntPassColumns = 512;

[[gnu::always_inline]] inline std::size_t sumIntPartsBody(mint *__restrict sum,
                                                          const mint *__restrict src,
                                                          std::size_t n, std::size_t len,
                                                          bool check) noexcept {
  using U = std::uint32_t;
  U *__restrict s = reinterpret_cast<U *>(sum);
  std::memset(s, 0, sizeof(U) * len);
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const U *__restrict p0 = reinterpret_cast<const U *>(src + j * len);
    const U *__restrict p1 = p0 + len;
    const U *__restrict p2 = p1 + len;
    const U *__restrict p3 = p2 + len;
    for (std::size_t b = 0; b < len; b += kIntPassColumns) {
      const std::size_t e = len - b < kIntPassColumns ? len : b + kIntPassColumns;
      if (check) {
        // A later sum built on one that already left the range is wrong,
        // but the block fails by the earlier one.
        U bad = 0;
        for (std::size_t i = b; i < e; ++i) {
          const U s1 = s[i] + p0[i], s2 = s1 + p1[i], s3 = s2 + p2[i], s4 = s3 + p3[i];
          bad |= mf::sumOutOfRange(s[i], p0[i], s1) | mf::sumOutOfRange(s1, p1[i], s2) |
                 mf::sumOutOfRange(s2, p2[i], s3) | mf::sumOutOfRange(s3, p3[i], s4);
        }
        if (bad != 0) {
          for (std::size_t i = 0; i < b; ++i) s[i] = (((s[i] - p3[i]) - p2[i]) - p1[i]) - p0[i];
          return j;
        }
      }
      for (std::size_t i = b; i < e; ++i) s[i] = (((s[i] + p0[i]) + p1[i]) + p2[i]) + p3[i];
    }
  }
  return j;
}
TALVEX_ISA_VARIANTS(std::size_t, sumIntParts,
                    (mint *__restrict sum, const mint *__restrict src, std::size_t n,
                     std::size_t len, bool check),
                    (sum, src, n, len, check))

// Elements counted in doubles: complex ones are two.
inline std::size_t realCount(mint type, mint n) noexcept {
  return static_cast<std::size_t>(n) * (type == TALVEX_TYPE_COMPLEX ? 2 : 1);
}

// ---- differences and ratios ----

// x_next op x_prev for the machine functions' operand order.
MachBinaryFn successiveKernel(bool ratios, mint type) noexcept {
  switch (type) {
    case TALVEX_TYPE_INTEGER:
      return ratios ? nullptr : machfunc_ii_subtract;
    case TALVEX_TYPE_REAL:
      return ratios ? machfunc_dd_div : machfunc_dd_subtract;
    case TALVEX_TYPE_COMPLEX:
      return ratios ? machfunc_cc_div : machfunc_cc_subtract;
    default:
      return nullptr;
  }
}

[[nodiscard]] mint successive(bool ratios, mint argc, void **args, void *result) noexcept {
  if (argc != 3 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  MTensor t = tensorAt(args, 0);
  MTensor orders = tensorAt(args, 1);
  const auto flags = static_cast<unsigned>(mintAt(args, 2));
  if (!tensorArgumentOk(t) || !tensorArgumentOk(orders)) return TALVEX_ERR_TYPE;
  if (rankOf(orders) != 1) return TALVEX_ERR_RANK;
  if (typeOf(orders) != TALVEX_TYPE_INTEGER) return TALVEX_ERR_TYPE;
  const mint type = typeOf(t);
  const MachBinaryFn kernel = successiveKernel(ratios, type);
  if (kernel == nullptr) return ratios ? TALVEX_ERR_NUMERICAL : TALVEX_ERR_TYPE;
  const mint rank = rankOf(t);
  const mint k = orders->length;
  const mint *o = elementsAs<mint>(orders);
  // More orders than levels, or a negative order, would shape a result
  // larger than the working copy.
  if (k > rank) return TALVEX_ERR_DIMENSION;
  for (mint i = 0; i < k; ++i)
    if (o[i] < 0) return TALVEX_ERR_NUMERICAL;
  mint dims[TENSOR_MAX_RANK];
  mint cur[TENSOR_MAX_RANK];
  bool empty = t->length == 0;
  for (mint i = 0; i < rank; ++i) {
    cur[i] = dimsOf(t)[i];
    dims[i] = cur[i];
    if (i < k) dims[i] = cur[i] > o[i] ? cur[i] - o[i] : 0;
    if (dims[i] == 0) empty = true;
  }
  ResultSlot out(result, tensor::kSharedCodes);
  if (empty) {
    const mint rc = out.allocateOrReuse(type, rank, dims, {t, orders});
    if (rc == TALVEX_OK) out.commit();
    return rc;
  }
  const std::size_t size = static_cast<std::size_t>(tensor::elementSize(type));
  const std::size_t bytes = size * static_cast<std::size_t>(t->length);
  ScratchArray<unsigned char> work;  // a working copy of the elements
  if (!work.reserve(bytes)) return TALVEX_ERR_MEMORY;
  unsigned char *base = work.data();
  std::memcpy(base, elementsOf(t), bytes);
  // Every extent stays at least 1 + its remaining order, so each pass has
  // a part to write. Each pass writes at or before the positions it reads,
  // in order, which is what lets the kernels run in place.
  for (mint level = 0; level < k; ++level) {
    std::size_t outer = 1, inner = 1;
    for (mint i = 0; i < level; ++i) outer *= static_cast<std::size_t>(cur[i]);
    for (mint i = level + 1; i < rank; ++i) inner *= static_cast<std::size_t>(cur[i]);
    for (mint rep = 0; rep < o[level]; ++rep) {
      if (support::abortRequested("RuntimeLibrary")) return TALVEX_NAMED_ERR_ABORTED;
      const std::size_t d = static_cast<std::size_t>(cur[level]);
      const auto n = static_cast<mint>((d - 1) * inner);
      for (std::size_t b = 0; b < outer; ++b) {
        unsigned char *to = base + b * (d - 1) * inner * size;
        const unsigned char *prev = base + b * d * inner * size;
        const unsigned char *next = prev + inner * size;
        if (kernel(to, next, prev, n, kUnitStrides, flags) != 0)
          return TALVEX_NAMED_ERR_OVERFLOW;
      }
      --cur[level];
    }
  }
  const mint rc = out.allocateOrReuse(type, rank, dims, {t, orders});
  if (rc != TALVEX_OK) return rc;
  MTensor r = out.tensor();
  std::memcpy(elementsOf(r), base, size * static_cast<std::size_t>(r->length));
  out.commit();
  return TALVEX_OK;
}

}  // namespace

// ---- minima and maxima ----

mint handleMinI(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return bestOfScalars<MinSide, mint>(argc, args, result);
}
mint handleMinIT(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return bestOfTensors<MinSide, mint>(argc, args, result);
}
mint handleMinIG(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return bestOfPairs<MinSide, mint>(argc, args, result);
}
mint handleMinR(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return bestOfScalars<MinSide, mreal>(argc, args, result);
}
mint handleMinRT(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return bestOfTensors<MinSide, mreal>(argc, args, result);
}
mint handleMinRG(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return bestOfPairs<MinSide, mreal>(argc, args, result);
}
mint handleMaxI(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return bestOfScalars<MaxSide, mint>(argc, args, result);
}
mint handleMaxIT(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return bestOfTensors<MaxSide, mint>(argc, args, result);
}
mint handleMaxIG(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return bestOfPairs<MaxSide, mint>(argc, args, result);
}
mint handleMaxR(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return bestOfScalars<MaxSide, mreal>(argc, args, result);
}
mint handleMaxRT(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return bestOfTensors<MaxSide, mreal>(argc, args, result);
}
mint handleMaxRG(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return bestOfPairs<MaxSide, mreal>(argc, args, result);
}

namespace {

// A sum that left its range still hands over what was computed, as the
// machine functions leave their written elements, except into a variable
// that holds the argument: that one stays as it was.
mint overflowed(ResultSlot &out, void *result, MTensor t) noexcept {
  if (*static_cast<MTensor *>(result) != t) out.commit();
  return TALVEX_NAMED_ERR_OVERFLOW;
}

}  // namespace

// ---- sums ----

// T (rank >= 2), flag word -> the sum of the parts at level 1. 1 for a type
// it does not take, 2 for rank below 2, 1001 for an integer sum that fails
// or a real element that is not finite.
mint handleTotal(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 2 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  MTensor t = tensorAt(args, 0);
  const auto flags = static_cast<unsigned>(mintAt(args, 1));
  if (!tensorArgumentOk(t)) return TALVEX_ERR_TYPE;
  if (rankOf(t) < 2) return TALVEX_ERR_RANK;
  const mint type = typeOf(t);
  ResultSlot out(result, tensor::kSharedCodes);
  const mint rc = out.allocateOrReuse(type, rankOf(t) - 1, dimsOf(t) + 1, {t});
  if (rc != TALVEX_OK) return rc;
  MTensor r = out.tensor();
  const mint n = dimsOf(t)[0];
  const mint m = r->length;
  if (type == TALVEX_TYPE_INTEGER) {
    mint *sum = elementsAs<mint>(r);
    const mint *src = elementsAs<mint>(t);
    if (m != 0) {
      const bool check = (flags & MF_CHECK_INTEGER_OVERFLOW) != 0;
      // The parts the passes leave (at most three, or from a pass that
      // would fail) go through the machine function one at a time.
      const auto done = static_cast<mint>(isa::pick(sumIntPartsVariants)(
          sum, src, static_cast<std::size_t>(n), static_cast<std::size_t>(m), check));
      for (mint j = done; j < n; ++j)
        if (machfunc_ii_plus(sum, sum, src + static_cast<std::size_t>(j) * m, m, kUnitStrides,
                             flags) != 0)
          return overflowed(out, result, t);
    }
  } else {
    const std::size_t len = realCount(type, m);
    mreal *__restrict sum = static_cast<mreal *>(elementsOf(r));
    const mreal *__restrict src = static_cast<const mreal *>(elementsOf(t));
    if (len != 0) {
      isa::pick(sumPartsVariants)(sum, src, static_cast<std::size_t>(n), len);
      if (anyNonFinite(sum, len)) return overflowed(out, result, t);
    }
  }
  out.commit();
  return TALVEX_OK;
}

// T, flag word -> the sum of all elements as a scalar of T's type.
// 1 for a type it does not take, 1001 for a failing integer sum or a real
// sum (either component of a complex one) that is not finite.
mint handleTotalAll(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 2 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  MTensor t = tensorAt(args, 0);
  const auto flags = static_cast<unsigned>(mintAt(args, 1));
  if (!tensorArgumentOk(t)) return TALVEX_ERR_TYPE;
  switch (typeOf(t)) {
    case TALVEX_TYPE_INTEGER: {
      mint s = 0;
      if (runningInts(elementsAs<mint>(t), t->length, 0, flags, nullptr, &s) != TALVEX_OK)
        return TALVEX_NAMED_ERR_OVERFLOW;
      *static_cast<mint *>(result) = s;
      return TALVEX_OK;
    }
    case TALVEX_TYPE_REAL: {
      const mreal s = sumReals(elementsAs<mreal>(t), t->length, 1);
      if (!finite(s)) return TALVEX_NAMED_ERR_OVERFLOW;
      *static_cast<mreal *>(result) = s;
      return TALVEX_OK;
    }
    default: {
      if (t->length == 0) {
        *static_cast<mcomplex *>(result) = mcomplex{0.0, 0.0};
        return TALVEX_OK;
      }
      const mreal *e = static_cast<const mreal *>(elementsOf(t));
      const mcomplex s{sumReals(e, t->length, 2), sumReals(e + 1, t->length, 2)};
      if (!finite(s.re) || !finite(s.im)) return TALVEX_NAMED_ERR_OVERFLOW;
      *static_cast<mcomplex *>(result) = s;
      return TALVEX_OK;
    }
  }
}

// T, flag word -> running sums along level 1, shaped like T. 1 for a type
// it does not take, 1001 for a failing integer addition or a last part that
// is not finite.
mint handleAccumulate(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  // The flag word is read, so both arguments must be there.
  if (argc < 2 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  MTensor t = tensorAt(args, 0);
  const auto flags = static_cast<unsigned>(mintAt(args, 1));
  if (!tensorArgumentOk(t)) return TALVEX_ERR_TYPE;
  const mint type = typeOf(t);
  const mint rank = rankOf(t);
  ResultSlot out(result, tensor::kSharedCodes);
  const mint rc = out.allocateOrReuse(type, rank, dimsOf(t), {t});
  if (rc != TALVEX_OK) return rc;
  MTensor r = out.tensor();
  const std::size_t size = static_cast<std::size_t>(tensor::elementSize(type));
  const mint n = rank == 0 ? 1 : dimsOf(t)[0];
  // A real vector of any length, one element included, is judged by its
  // final sum.
  if (type == TALVEX_TYPE_REAL && rank == 1) {
    const mreal *src = elementsAs<mreal>(t);
    mreal *dst = elementsAs<mreal>(r);
    // The first sum is the first element itself (a -0.0 stays -0.0).
    mreal s = n != 0 ? src[0] : 0.0;
    if (n != 0) dst[0] = s;
    for (mint i = 1; i < n; ++i) dst[i] = s = s + src[i];
    if (!finite(s)) return overflowed(out, result, t);
    out.commit();
    return TALVEX_OK;
  }
  if (t->length == 0 || n <= 1) {
    if (t->length != 0) std::memcpy(elementsOf(r), elementsOf(t), size * t->length);
    out.commit();
    return TALVEX_OK;
  }
  const mint m = t->length / n;
  if (type == TALVEX_TYPE_INTEGER && rank == 1) {
    // The first running value is the first element, copied as the matrix
    // form copies its first part: a checked 0 + x would refuse -2^31.
    const mint *src = elementsAs<mint>(t);
    mint *dst = elementsAs<mint>(r);
    dst[0] = src[0];
    mint last = 0;
    if (runningInts(src + 1, n - 1, src[0], flags, dst + 1, &last) != TALVEX_OK)
      return overflowed(out, result, t);
    out.commit();
    return TALVEX_OK;
  }
  std::memcpy(elementsOf(r), elementsOf(t), size * m);
  if (type == TALVEX_TYPE_INTEGER) {
    mint *dst = elementsAs<mint>(r);
    const mint *src = elementsAs<mint>(t);
    for (mint j = 1; j < n; ++j) {
      const std::size_t at = static_cast<std::size_t>(j) * m;
      if (machfunc_ii_plus(dst + at, dst + at - m, src + at, m, kUnitStrides, flags) != 0)
        return overflowed(out, result, t);
    }
  } else {
    const std::size_t len = realCount(type, m);
    mreal *dst = static_cast<mreal *>(elementsOf(r));
    const mreal *src = static_cast<const mreal *>(elementsOf(t));
    for (mint j = 1; j < n; ++j) {
      mreal *__restrict to = dst + static_cast<std::size_t>(j) * len;
      const mreal *__restrict before = to - len;
      const mreal *__restrict add = src + static_cast<std::size_t>(j) * len;
      for (std::size_t i = 0; i < len; ++i) to[i] = before[i] + add[i];
    }
    // Once a running sum is not finite it stays so, so the last part tells.
    if (anyNonFinite(dst + static_cast<std::size_t>(n - 1) * len, len))
      return overflowed(out, result, t);
  }
  out.commit();
  return TALVEX_OK;
}

// T, integer orders, flag word -> successive differences. 12 unless three
// arguments; 2 for orders not a vector; 1 for orders not integers or T of
// a type it does not take; 3 for more orders than T has levels; 4 for a
// negative order; 1000 when aborted; 1001 when a subtraction fails.
mint handleDifferences(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return successive(false, argc, args, result);
}

// As "Differences" with division; an integer T gives 4, and a failing
// division (by zero, or under the flag word's checks) 1001.
mint handleRatios(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return successive(true, argc, args, result);
}

// T [, p], flag word -> the p-norm of a real or complex vector (p = 2 by
// default; 2147483647 is the maximum norm). 1 for an integer vector or a
// type it does not take, 2 for rank other than 1, 4 when the kernel fails.
mint handleNorm(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if ((argc != 2 && argc != 3) || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  MTensor t = tensorAt(args, 0);
  const mint p = argc == 3 ? mintAt(args, 1) : 2;
  const auto flags = static_cast<unsigned>(mintAt(args, argc - 1));
  if (!tensorArgumentOk(t)) return TALVEX_ERR_TYPE;
  if (rankOf(t) != 1) return TALVEX_ERR_RANK;
  mreal v = 0.0;
  mint rc;
  switch (typeOf(t)) {
    case TALVEX_TYPE_REAL:
      rc = machfunc_d_vectornorm(&v, p, elementsOf(t), t->length, 1, flags);
      break;
    case TALVEX_TYPE_COMPLEX:
      rc = machfunc_c_vectornorm(&v, p, elementsOf(t), t->length, 1, flags);
      break;
    default:
      return TALVEX_ERR_TYPE;
  }
  if (rc != 0) return TALVEX_ERR_NUMERICAL;
  *static_cast<mreal *>(result) = v;
  return TALVEX_OK;
}

}  // namespace talvex::named
