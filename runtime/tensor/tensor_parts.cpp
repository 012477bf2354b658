// Part extraction (gather) and part assignment (scatter).
//
// Both directions first copy the specifications into one scratch array,
// normalising positions and spans against the extents, and fail before any
// element moves when something does not fit. The moves then run an odometer
// over the outer specified levels, updating the source offset incrementally,
// and copy whole contiguous blocks below the last specified level (trailing
// "all" levels of a gather are merged into that block first).
#include <cstdint>
#include <cstring>

#include "runtime/support/alloc.hpp"
#include "runtime/tensor/result_slot.hpp"
#include "runtime/tensor/tensor_internal.hpp"
#include "runtime/tensor/tensor_parts.hpp"

namespace talvex::tensor::parts {
namespace {

namespace mem = talvex::mem;
using talvex::tensor::creatableType;
using talvex::tensor::kTensorCoreCodes;
using talvex::tensor::ResultSlot;
using talvex::tensor::elementsOf;
using talvex::tensor::elementSize;

// One normalised specification.
struct Selection {
  mint kind;
  mint count;      // indices selected in this dimension
  mint *data;      // positions (kinds 0, 1, 1-based, positive) or (start, end, step)
  mint block;      // elements of the indexed tensor below this dimension
  mint counter;    // odometer position while elements move
};

void report(PartErrorContext *context, const char *label, intptr_t first,
            intptr_t second) noexcept {
  if (context == nullptr || context->block == nullptr || context->block->report == nullptr)
    return;
  context->block->first = first;
  context->block->second = second;
  context->block->report(label, context);
}

// A list or span tensor must hold integers; a list's first extent is its
// length and must not exceed the elements it really has.
bool listCount(void *spec, mint &count) noexcept {
  auto *t = static_cast<MTensor>(spec);
  if (t == nullptr || t->properties == nullptr || t->properties->type != TALVEX_TYPE_INTEGER ||
      t->properties->rank < 1)
    return false;
  count = t->properties->dimensions[0];
  return count >= 0 && count <= t->length;
}

bool spanTensor(void *spec) noexcept {
  auto *t = static_cast<MTensor>(spec);
  return t != nullptr && t->properties != nullptr &&
         t->properties->type == TALVEX_TYPE_INTEGER && (t->length == 1 || t->length == 3);
}

// Zero-based index of the j-th selected position of a level.
inline std::ptrdiff_t indexAt(const Selection &s, mint j) noexcept {
  switch (s.kind) {
    case kSpecAll:
      return j;
    case kSpecSpan:
      return static_cast<std::ptrdiff_t>(s.data[0]) - 1 +
             static_cast<std::ptrdiff_t>(j) * s.data[2];
    default:
      return static_cast<std::ptrdiff_t>(s.data[j]) - 1;
  }
}

// The prepared selections of one operation; owns the scratch array.
class Selections {
 public:
  Selections() = default;
  Selections(const Selections &) = delete;
  Selections &operator=(const Selections &) = delete;
  ~Selections() { mem::release(scratch_); }

  // Copies and validates the first n specifications against the extents of
  // a tensor of rank >= n. 0, 4 (a report made first where one applies) or
  // 403. `extraction` adds the rule that a specified extent may not be 0.
  [[nodiscard]] mint prepare(mint n, const mint *kinds, void *const *specs, mint rank,
                             const mint *dims, bool extraction,
                             PartErrorContext *context) noexcept;

  Selection sel[TENSOR_MAX_RANK];
  bool empty = false;  // some list, "all" or span selects nothing

 private:
  mint *scratch_ = nullptr;
};

// A position p against extent d: 1-based, negative from the end. Position 0
// fails without a report.
bool normalizePosition(mint &p, mint d, PartErrorContext *context) noexcept {
  if (p == 0) return false;
  const std::int64_t q = p < 0 ? std::int64_t{p} + d + 1 : p;
  if (q < 1 || q > d) {
    report(context, "partw", p, 0);
    return false;
  }
  p = static_cast<mint>(q);
  return true;
}

// block x extent, saturated at kMintMax (both factors are at most kMintMax,
// so the product fits before it is clamped); a zero extent still gives 0.
inline std::int64_t blockTimes(std::int64_t block, mint extent) noexcept {
  const std::int64_t p = block * extent;
  return p < talvex::tensor::kMintMax ? p : talvex::tensor::kMintMax;
}

mint Selections::prepare(mint n, const mint *kinds, void *const *specs, mint rank,
                         const mint *dims, bool extraction, PartErrorContext *context) noexcept {
  // Pass 1: the data is well formed, and the scratch size.
  std::int64_t words = 0;
  for (mint i = 0; i < n; ++i) {
    mint count = 0;
    switch (kinds[i]) {
      case kSpecPosition:
        if (specs[i] == nullptr) return TALVEX_ERR_NUMERICAL;
        words += 1;
        break;
      case kSpecList:
        if (!listCount(specs[i], count)) return TALVEX_ERR_NUMERICAL;
        words += count;
        break;
      case kSpecAll:
        break;
      case kSpecSpan:
        if (!spanTensor(specs[i])) return TALVEX_ERR_NUMERICAL;
        words += 3;
        break;
      default:
        return TALVEX_ERR_NUMERICAL;
    }
  }
  scratch_ = static_cast<mint *>(mem::allocate(static_cast<std::size_t>(words) * sizeof(mint)));
  if (scratch_ == nullptr) return TENSOR_ERR_SIZE;

  // Blocks: products of the extents after each level. A tensor without
  // elements may have extents after its zero whose product passes 32 bits;
  // such a block is held at kMintMax instead of overflowing. It is never
  // used: a move needs every specified extent nonzero, and then each block
  // is at most the tensor's length.
  std::int64_t below = 1;
  for (mint i = rank - 1; i >= n; --i) below = blockTimes(below, dims[i]);
  for (mint i = n - 1; i >= 0; --i) {
    sel[i].block = static_cast<mint>(below);
    below = blockTimes(below, dims[i]);
  }

  // Pass 2: copy and normalise, in order.
  mint *cursor = scratch_;
  for (mint i = 0; i < n; ++i) {
    Selection &s = sel[i];
    const mint d = dims[i];
    s.kind = kinds[i];
    s.counter = 0;
    s.data = cursor;
    if (extraction && d == 0) return TALVEX_ERR_NUMERICAL;
    switch (s.kind) {
      case kSpecPosition:
        cursor[0] = *static_cast<const mint *>(specs[i]);
        s.count = 1;
        if (!normalizePosition(cursor[0], d, context)) return TALVEX_ERR_NUMERICAL;
        cursor += 1;
        break;
      case kSpecList: {
        auto *t = static_cast<MTensor>(specs[i]);
        s.count = t->properties->dimensions[0];
        if (s.count > 0)
          std::memcpy(cursor, elementsOf(t), sizeof(mint) * static_cast<std::size_t>(s.count));
        for (mint j = 0; j < s.count; ++j)
          if (!normalizePosition(cursor[j], d, context)) return TALVEX_ERR_NUMERICAL;
        cursor += s.count;
        break;
      }
      case kSpecAll:
        s.count = d;
        break;
      case kSpecSpan: {
        auto *t = static_cast<MTensor>(specs[i]);
        const mint *v = static_cast<const mint *>(elementsOf(t));
        if (t->length == 1) {
          // (n): the first n, or the last -n.
          cursor[0] = v[0] >= 0 ? 1 : v[0];
          cursor[1] = v[0] >= 0 ? v[0] : -1;
          cursor[2] = 1;
        } else {
          std::memcpy(cursor, v, 3 * sizeof(mint));
        }
        const mint start = cursor[0];
        const mint end = cursor[1];
        if (!normalizeSpan(d, cursor[0], cursor[1], cursor[2], s.count)) {
          s.count = -1;
          report(context, "take", start, end);
          return TALVEX_ERR_NUMERICAL;
        }
        cursor += 3;
        break;
      }
      default:
        return TALVEX_ERR_NUMERICAL;  // excluded by pass 1
    }
    if (s.count == 0) empty = true;
  }
  return TALVEX_OK;
}

// Copies elements as raw bit patterns of their own size.
template <std::size_t kSize>
struct Element {
  unsigned char bytes[kSize];
};

template <class T>
void gather(Selection *sel, mint m, std::ptrdiff_t run, const T *src, T *dst) noexcept {
  if (m == 0) {
    std::memcpy(dst, src, sizeof(T) * static_cast<std::size_t>(run));
    return;
  }
  std::ptrdiff_t off = 0;
  for (mint i = 0; i < m - 1; ++i) {
    sel[i].counter = 0;
    off += indexAt(sel[i], 0) * sel[i].block;
  }
  const Selection &in = sel[m - 1];
  const std::size_t runBytes = sizeof(T) * static_cast<std::size_t>(run);
  for (;;) {
    if (run == 1) {
      // Element by element with the step, or through the list.
      if (in.kind == kSpecSpan) {
        const T *p = src + off + (in.data[0] - 1);
        const std::ptrdiff_t step = in.data[2];
        for (mint j = 0; j < in.count; ++j) dst[j] = p[j * step];
      } else {
        for (mint j = 0; j < in.count; ++j) dst[j] = src[off + in.data[j] - 1];
      }
      dst += in.count;
    } else {
      for (mint j = 0; j < in.count; ++j, dst += run)
        std::memcpy(dst, src + off + indexAt(in, j) * run, runBytes);
    }
    mint i = m - 2;
    for (; i >= 0; --i) {
      Selection &s = sel[i];
      if (++s.counter < s.count) {
        off += (indexAt(s, s.counter) - indexAt(s, s.counter - 1)) * s.block;
        break;
      }
      off -= (indexAt(s, s.count - 1) - indexAt(s, 0)) * s.block;
      s.counter = 0;
    }
    if (i < 0) return;
  }
}

// vstride[i]: how far the value advances per step of level i (0 when the
// level matched none of its extents, so the value is broadcast along it).
template <class T>
void scatter(Selection *sel, mint k, std::ptrdiff_t run, const std::ptrdiff_t *vstride,
             const T *v, T *dst) noexcept {
  if (k == 0) {
    std::memcpy(dst, v, sizeof(T) * static_cast<std::size_t>(run));
    return;
  }
  std::ptrdiff_t off = 0;
  std::ptrdiff_t voff = 0;
  for (mint i = 0; i < k - 1; ++i) {
    sel[i].counter = 0;
    off += indexAt(sel[i], 0) * sel[i].block;
  }
  const Selection &in = sel[k - 1];
  const std::ptrdiff_t vin = vstride[k - 1];
  const std::size_t runBytes = sizeof(T) * static_cast<std::size_t>(run);
  for (;;) {
    if (run == 1) {
      for (mint j = 0; j < in.count; ++j) dst[off + indexAt(in, j)] = v[voff + j * vin];
    } else {
      for (mint j = 0; j < in.count; ++j)
        std::memcpy(dst + off + indexAt(in, j) * run, v + voff + j * vin, runBytes);
    }
    mint i = k - 2;
    for (; i >= 0; --i) {
      Selection &s = sel[i];
      if (++s.counter < s.count) {
        off += (indexAt(s, s.counter) - indexAt(s, s.counter - 1)) * s.block;
        voff += vstride[i];
        break;
      }
      off -= (indexAt(s, s.count - 1) - indexAt(s, 0)) * s.block;
      voff -= vstride[i] * (s.count - 1);
      s.counter = 0;
    }
    if (i < 0) return;
  }
}

template <template <class> class Move, class... Args>
void bySize(mint size, Args... args) noexcept {
  switch (size) {
    case 4:
      Move<Element<4>>::run(args...);
      break;
    case 8:
      Move<Element<8>>::run(args...);
      break;
    case 16:
      Move<Element<16>>::run(args...);
      break;
    default:
      break;
  }
}

template <class T>
struct GatherMove {
  static void run(Selection *sel, mint m, std::ptrdiff_t run, const void *src, void *dst) {
    gather<T>(sel, m, run, static_cast<const T *>(src), static_cast<T *>(dst));
  }
};

template <class T>
struct ScatterMove {
  static void run(Selection *sel, mint k, std::ptrdiff_t run, const std::ptrdiff_t *vstride,
                  const void *v, void *dst) {
    scatter<T>(sel, k, run, vstride, static_cast<const T *>(v), static_cast<T *>(dst));
  }
};

// Surplus specifications are rejected; the report is skipped when the first
// of them could not have selected anything anyway.
void reportSurplus(const mint *kinds, void *const *specs, mint rank,
                   PartErrorContext *context) noexcept {
  const mint kind = kinds[rank];
  mint count = -1;
  const bool harmless =
      kind == kSpecAll ||
      (kind == kSpecList && listCount(specs[rank], count) && count == 0) ||
      (kind == kSpecPosition && specs[rank] != nullptr &&
       *static_cast<const mint *>(specs[rank]) == 0);
  if (!harmless) report(context, "partd", rank, 0);
}

// The length must agree with the extents: a tensor whose resize ran out of
// memory keeps its old extents but has no elements to read or write.
bool wellFormed(MTensor t) noexcept {
  mint count = 0;
  return t != nullptr && t->properties != nullptr &&
         talvex::tensor::countElements(t->properties->rank, t->properties->dimensions, &count) &&
         count == t->length;
}

}  // namespace

bool normalizeSpan(mint extent, mint &start, mint &end, mint step, mint &count) noexcept {
  std::int64_t s = start;
  std::int64_t e = end;
  const std::int64_t n = extent;
  if (s <= 0) s += n + 1;
  if (e < 0) e += n + 1;
  bool valid;
  if (step > 0)
    valid = 1 <= s && s <= e + 1 && e <= n;
  else if (step < 0)
    valid = 1 <= e && e <= s + 1 && s <= n;
  else
    valid = false;
  if (!valid) return false;
  // floor((e - s) / step) + 1; the quotient is -1 exactly for the empty spans.
  const std::int64_t diff = e - s;
  std::int64_t q = diff / step;
  if ((diff % step != 0) && ((diff < 0) != (step < 0))) --q;
  start = static_cast<mint>(s);
  end = static_cast<mint>(e);
  count = static_cast<mint>(q + 1);
  return true;
}

mint extractPart(MTensor *result, MTensor source, mint nspecs, const mint *kinds,
                 void *const *specs, PartErrorContext *context) noexcept {
  if (result == nullptr || !wellFormed(source) || nspecs < 0 ||
      (nspecs > 0 && (kinds == nullptr || specs == nullptr)))
    return TALVEX_ERR_NUMERICAL;
  const mint type = source->properties->type;
  if (!creatableType(type)) return TALVEX_ERR_NUMERICAL;
  const mint rank = source->properties->rank;
  const mint *dims = source->properties->dimensions;
  const mint levels = nspecs < rank ? nspecs : rank;

  Selections s;
  const mint rc = s.prepare(levels, kinds, specs, rank, dims, true, context);
  if (rc != TALVEX_OK) return rc;
  if (nspecs > rank) {
    reportSurplus(kinds, specs, rank, context);
    return TALVEX_ERR_NUMERICAL;
  }
  if (s.empty) return TALVEX_ERR_NUMERICAL;

  mint shape[TENSOR_MAX_RANK];
  mint resultRank = 0;
  for (mint i = 0; i < levels; ++i)
    if (s.sel[i].kind != kSpecPosition) shape[resultRank++] = s.sel[i].count;
  for (mint i = levels; i < rank; ++i) shape[resultRank++] = dims[i];

  // Built in the slot, so the source stays readable while it is gathered
  // and the result variable is untouched until the result is whole.
  ResultSlot slot(result, kTensorCoreCodes);
  if (const mint arc = slot.allocate(type, resultRank, shape); arc != TALVEX_OK) return arc;
  MTensor target = slot.tensor();

  if (target->length > 0) {
    mint m = levels;
    while (m > 0 && s.sel[m - 1].kind == kSpecAll) --m;  // merge trailing "all" levels
    const std::ptrdiff_t run = m == 0 ? source->length : s.sel[m - 1].block;
    bySize<GatherMove>(elementSize(type), s.sel, m, run,
                       static_cast<const void *>(elementsOf(source)), elementsOf(target));
  }
  return slot.commit();
}

mint assignPart(MTensor *value, MTensor target, mint nspecs, const mint *kinds,
                void *const *specs, PartErrorContext *context) noexcept {
  if (value == nullptr || !wellFormed(*value) || !wellFormed(target) || nspecs < 0 ||
      (nspecs > 0 && (kinds == nullptr || specs == nullptr)))
    return TALVEX_ERR_NUMERICAL;
  MTensor v = *value;
  const mint rank = target->properties->rank;
  const mint *dims = target->properties->dimensions;
  if (nspecs > rank) {
    report(context, "partd", rank, 0);
    return TALVEX_ERR_NUMERICAL;
  }
  const mint type = target->properties->type;
  if (!creatableType(type)) return TALVEX_ERR_NUMERICAL;

  Selections s;
  const mint rc = s.prepare(nspecs, kinds, specs, rank, dims, false, context);
  if (rc != TALVEX_OK) return rc;

  // Greedy matching of selected counts against the value's leading extents.
  const mint vrank = v->properties->rank;
  const mint *vdims = v->properties->dimensions;
  mint matchedDim[TENSOR_MAX_RANK];
  mint matched = 0;
  for (mint i = 0; i < nspecs; ++i) {
    matchedDim[i] = -1;
    if (s.sel[i].kind == kSpecPosition || vrank == 0) continue;
    if (matched < vrank && s.sel[i].count == vdims[matched]) matchedDim[i] = matched++;
  }

  // The value's unmatched extents must be exactly the target's trailing
  // ones, which also makes the block below the last level a whole multiple
  // of the value's unmatched part.
  if (v->properties->type != type) return TALVEX_ERR_NUMERICAL;
  if (vrank - matched != rank - nspecs) return TALVEX_ERR_NUMERICAL;
  for (mint j = 0; j < rank - nspecs; ++j)
    if (dims[nspecs + j] != vdims[matched + j]) return TALVEX_ERR_NUMERICAL;

  const std::ptrdiff_t run = nspecs == 0 ? target->length : s.sel[nspecs - 1].block;
  if (s.empty || run == 0) return TALVEX_OK;

  std::ptrdiff_t vsuffix[TENSOR_MAX_RANK];
  std::ptrdiff_t below = 1;
  for (mint j = vrank - 1; j >= 0; --j) {
    vsuffix[j] = below;
    below *= vdims[j];
  }
  std::ptrdiff_t vstride[TENSOR_MAX_RANK];
  for (mint i = 0; i < nspecs; ++i) vstride[i] = matchedDim[i] >= 0 ? vsuffix[matchedDim[i]] : 0;

  // Writers hold a private block. A value sharing the target's block keeps
  // the old one once the target is made unique; only the target itself as
  // its own value needs a copy to read from.
  if (MTensor_makeDataUniqueCommon(target, TENSOR_MODE_TRUSTED) != TALVEX_OK) return TENSOR_ERR_SIZE;
  MTensor copy = nullptr;
  if (v->data == target->data) {
    copy = MTensor_new();
    if (copy == nullptr) return TENSOR_ERR_SIZE;
    const mint crc = MTensor_copyUniqueCommon(copy, v, TENSOR_MODE_TRUSTED);
    if (crc != TALVEX_OK) {
      MTensor_delete(copy);
      return crc;
    }
    v = copy;
  }
  bySize<ScatterMove>(elementSize(type), s.sel, nspecs, run,
                      static_cast<const std::ptrdiff_t *>(vstride),
                      static_cast<const void *>(elementsOf(v)), elementsOf(target));
  MTensor_delete(copy);
  return TALVEX_OK;
}

}  // namespace talvex::tensor::parts
