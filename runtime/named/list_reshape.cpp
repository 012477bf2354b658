// Level-by-level reshaping: "RotateLeft", "RotateRight", "Flatten",
// "Partition", "PadLeft" and "PadRight".
//
// Parameter vectors (shifts, sizes, offsets, lengths, margins) are read into
// locals before the result is allocated and are never written, so the
// right-hand variants get their sign from a flag instead of negating the
// caller's vector. "Flatten" and the evenly dividing one-level "Partition"
// share the argument's data block and only set new extents; everything
// else moves whole contiguous runs at its innermost level.
#include <cstdint>
#include <cstring>

#include "runtime/named/list_ops.hpp"

namespace talvex::named {
namespace {

using namespace listops;

constexpr mint kMaxLevels = TENSOR_MAX_RANK;

inline std::int64_t floorMod(std::int64_t a, std::int64_t m) noexcept {
  const std::int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// ---- rotation ----

struct Rotation {
  mint levels;
  const mint *dims;
  std::ptrdiff_t stride[kMaxLevels];  // bytes below one index of each level
  mint shift[kMaxLevels];             // reduced into 0 .. extent - 1
};

// Result index i of a level comes from index (i + shift) mod extent.
void rotateLevel(const Rotation &r, mint level, const unsigned char *src,
                 unsigned char *dst) noexcept {
  const mint extent = r.dims[level];
  const mint s = r.shift[level];
  const std::ptrdiff_t stride = r.stride[level];
  if (level == r.levels - 1) {
    const std::ptrdiff_t head = static_cast<std::ptrdiff_t>(extent - s) * stride;
    std::memcpy(dst, src + s * stride, static_cast<std::size_t>(head));
    std::memcpy(dst + head, src, static_cast<std::size_t>(s * stride));
    return;
  }
  for (mint i = 0; i < extent; ++i) {
    // i + s may pass the mint range for extents above half of it.
    const mint from = i < extent - s ? i + s : i - (extent - s);
    rotateLevel(r, level + 1, src + from * stride, dst + i * stride);
  }
}

mint rotate(mint argc, void **args, void *result, bool right) noexcept {
  if ((argc != 1 && argc != 2) || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  MTensor t = tensorAt(args, 0);
  if (!tensorArgumentOk(t)) return TALVEX_ERR_TYPE;
  mint given[kMaxLevels];
  mint k = 1;
  given[0] = 1;
  if (argc == 2) {
    const MTensorRecord *v = tensorAt(args, 1);
    if (!tensorArgumentOk(v) || typeOf(v) != TALVEX_TYPE_INTEGER) return TALVEX_ERR_TYPE;
    if (rankOf(v) != 1) return TALVEX_ERR_RANK;
    k = v->length;
    if (k > rankOf(t)) return TALVEX_ERR_DIMENSION;
    for (mint l = 0; l < k; ++l) given[l] = mintsOf(v)[l];
  }
  if (k > rankOf(t)) return TALVEX_ERR_DIMENSION;

  Rotation r;
  r.levels = k;
  r.dims = dimsOf(t);
  const auto width = static_cast<std::ptrdiff_t>(widthOf(t));
  for (mint l = 0; l < k; ++l) {
    r.stride[l] = extentProduct(r.dims, l + 1, rankOf(t)) * width;
    const std::int64_t extent = r.dims[l];
    const std::int64_t s = right ? -std::int64_t{given[l]} : given[l];
    r.shift[l] = extent == 0 ? 0 : static_cast<mint>(floorMod(s, extent));
  }

  ResultSlot slot(result, tensor::kTensorCoreCodes);
  if (!slot.valid()) return slot.outOfMemory();
  const mint rc = slot.allocateOrReuse(typeOf(t), rankOf(t), dimsOf(t), {t});
  if (rc != TALVEX_OK) return rc;
  MTensor out = slot.tensor();
  if (out->length > 0) {
    if (k == 0)
      std::memcpy(bytesOf(out), bytesOf(t), static_cast<std::size_t>(t->length * width));
    else
      rotateLevel(r, 0, bytesOf(t), bytesOf(out));
  }
  return slot.commit();
}

// ---- partition ----

// Walks the result of a partition in its own order: block indices of every
// partitioned level, then within-block indices of all but the last one;
// the last within-block index and the unpartitioned levels below it form
// one contiguous run of the list.
struct Partitioning {
  mint levels;                             // a: partitioned levels
  mint count[2 * kMaxLevels];              // per walk level
  std::ptrdiff_t step[2 * kMaxLevels];     // source bytes per index of a walk level
  std::size_t run;                         // bytes of the contiguous run
  unsigned char *dst;
};

void partitionLevel(Partitioning &p, mint v, const unsigned char *src) noexcept {
  if (v == 2 * p.levels - 1) {
    std::memcpy(p.dst, src, p.run);
    p.dst += p.run;
    return;
  }
  for (mint i = 0; i < p.count[v]; ++i) partitionLevel(p, v + 1, src + i * p.step[v]);
}

// ---- padding ----

struct Padding {
  mint rank;
  std::size_t width;
  mint size[kMaxLevels];                  // N: result extent
  mint listExtent[kMaxLevels];            // K
  mint padExtent[kMaxLevels];             // L
  std::int64_t place[kMaxLevels];         // s: result position of the list's index 0
  mint phase[kMaxLevels];                 // padding index at result position 0
  std::ptrdiff_t outStride[kMaxLevels];   // bytes
  std::ptrdiff_t listStride[kMaxLevels];  // bytes
  std::ptrdiff_t padStride[kMaxLevels];   // bytes
};

// Fills the result from the padding cyclically. Sub-arrays `period` apart
// are equal, so only the first period is built element by element; the
// rest is copied from what is already there, doubling the copied span.
void fillLevel(const Padding &p, mint level, const unsigned char *pad,
               unsigned char *dst) noexcept {
  const mint n = p.size[level];
  const mint period = p.padExtent[level];
  const bool last = level == p.rank - 1;
  const std::ptrdiff_t unit = last ? static_cast<std::ptrdiff_t>(p.width) : p.outStride[level];
  const std::ptrdiff_t padUnit =
      last ? static_cast<std::ptrdiff_t>(p.width) : p.padStride[level];
  const mint first = n < period ? n : period;
  mint q = p.phase[level];
  for (mint i = 0; i < first; ++i) {
    if (last)
      std::memcpy(dst + i * unit, pad + q * padUnit, p.width);
    else
      fillLevel(p, level + 1, pad + q * padUnit, dst + i * unit);
    if (++q == period) q = 0;
  }
  // done stays a multiple of the period, so dst[done + x] equals dst[x].
  for (mint done = first; done < n;) {
    const mint chunk = done < n - done ? done : n - done;
    std::memcpy(dst + done * unit, dst, static_cast<std::size_t>(chunk * unit));
    done += chunk;
  }
}

// Copies the part of the list that falls inside the result.
void placeLevel(const Padding &p, mint level, const unsigned char *list,
                unsigned char *dst) noexcept {
  const std::int64_t s = p.place[level];
  const std::int64_t lo = s > 0 ? s : 0;
  const std::int64_t end = s + p.listExtent[level];
  const std::int64_t hi = end < p.size[level] ? end : p.size[level];
  if (lo >= hi) return;
  if (level == p.rank - 1) {
    const auto w = static_cast<std::ptrdiff_t>(p.width);
    std::memcpy(dst + static_cast<std::ptrdiff_t>(lo) * w,
                list + static_cast<std::ptrdiff_t>(lo - s) * w,
                static_cast<std::size_t>(hi - lo) * p.width);
    return;
  }
  for (std::int64_t i = lo; i < hi; ++i)
    placeLevel(p, level + 1, list + static_cast<std::ptrdiff_t>(i - s) * p.listStride[level],
               dst + static_cast<std::ptrdiff_t>(i) * p.outStride[level]);
}

mint pad(mint argc, void **args, void *result, bool right) noexcept {
  if (argc != 4 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  const MTensorRecord *list = tensorAt(args, 0);
  const MTensorRecord *lengths = tensorAt(args, 1);
  const MTensorRecord *padding = tensorAt(args, 2);
  const MTensorRecord *margins = tensorAt(args, 3);
  if (!tensorArgumentOk(list) || !tensorArgumentOk(padding)) return TALVEX_ERR_TYPE;
  const mint rank = rankOf(list);
  if (rank == 0 || rankOf(padding) != rank) return TALVEX_ERR_RANK;
  if (typeOf(padding) != typeOf(list)) return TALVEX_ERR_TYPE;
  if (!integerVector(lengths) || !integerVector(margins)) return TALVEX_ERR_TYPE;
  if (lengths->length != rank || margins->length != rank) return TALVEX_ERR_DIMENSION;

  Padding p;
  p.rank = rank;
  p.width = widthOf(list);
  for (mint j = 0; j < rank; ++j) {
    const std::int64_t given = mintsOf(lengths)[j];
    if (given == 0) return TALVEX_ERR_DIMENSION;
    // The sign of the effective length picks the side: positive pads in
    // front, negative behind; the right-hand operation flips it.
    const std::int64_t length = right ? -given : given;
    const std::int64_t n = length < 0 ? -length : length;
    if (n > TALVEX_MINT_MAX) return TALVEX_ERR_NUMERICAL;
    const mint period = dimsOf(padding)[j];
    // A padding tensor without elements has nothing to repeat.
    if (period == 0) return TALVEX_ERR_DIMENSION;
    const std::int64_t k = dimsOf(list)[j];
    const std::int64_t m = mintsOf(margins)[j];
    const bool front = length > 0;
    p.size[j] = static_cast<mint>(n);
    p.listExtent[j] = static_cast<mint>(k);
    p.padExtent[j] = period;
    p.place[j] = front ? n - m - k : m;
    const std::int64_t t = floorMod(front ? n - m : m, period);
    p.phase[j] = static_cast<mint>(floorMod(-t, period));
  }

  ResultSlot slot(result, tensor::kTensorCoreCodes);
  if (!slot.valid()) return slot.outOfMemory();
  const mint rc = slot.allocateOrReuse(typeOf(list), rank, p.size, {list, padding});
  if (rc != TALVEX_OK) return rc;
  MTensor out = slot.tensor();
  // Strides of the result only once it exists: before, the lengths may
  // multiply beyond any address range.
  const auto w = static_cast<std::ptrdiff_t>(p.width);
  for (mint j = 0; j < rank; ++j) {
    p.outStride[j] = extentProduct(p.size, j + 1, rank) * w;
    p.listStride[j] = extentProduct(dimsOf(list), j + 1, rank) * w;
    p.padStride[j] = extentProduct(dimsOf(padding), j + 1, rank) * w;
  }
  fillLevel(p, 0, bytesOf(padding), bytesOf(out));
  if (list->length > 0) placeLevel(p, 0, bytesOf(list), bytesOf(out));
  return slot.commit();
}

}  // namespace

// ---- handlers ----

mint handleRotateLeft(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return rotate(argc, args, result, false);
}

mint handleRotateRight(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return rotate(argc, args, result, true);
}

mint handleFlatten(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 2 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  MTensor t = tensorAt(args, 0);
  if (!tensorArgumentOk(t)) return TALVEX_ERR_TYPE;
  mint level = 0;
  if (!mintArg(args, 1, level) || level < 0) return TALVEX_ERR_NUMERICAL;
  const mint rank = rankOf(t);
  if (rank == 0) return TALVEX_ERR_RANK;
  if (level >= rank) level = rank - 1;
  // The merged extent can exceed a mint only when a later extent is 0.
  std::int64_t merged = 1;
  for (mint l = 0; l <= level; ++l) {
    merged *= dimsOf(t)[l];
    if (merged > TALVEX_MINT_MAX) return TALVEX_ERR_NUMERICAL;
  }
  mint dims[kMaxLevels];
  dims[0] = static_cast<mint>(merged);
  for (mint l = level + 1; l < rank; ++l) dims[l - level] = dimsOf(t)[l];
  ResultSlot slot(result, tensor::kSharedCodes);
  if (!slot.valid()) return slot.outOfMemory();
  return slot.finish(slot.share(t, rank - level, dims));
}

mint handlePartition(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 3 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  MTensor list = tensorAt(args, 0);
  const MTensorRecord *sizes = tensorAt(args, 1);
  const MTensorRecord *offsets = tensorAt(args, 2);
  if (!tensorArgumentOk(list) || !tensorArgumentOk(sizes) || !tensorArgumentOk(offsets))
    return TALVEX_ERR_TYPE;
  const mint rank = rankOf(list);
  if (rankOf(sizes) != 1 || rankOf(offsets) != 1 || sizes->length != offsets->length ||
      sizes->length > rank)
    return TALVEX_ERR_RANK;
  if (typeOf(sizes) != TALVEX_TYPE_INTEGER || typeOf(offsets) != TALVEX_TYPE_INTEGER)
    return TALVEX_ERR_TYPE;
  const mint a = sizes->length;
  const mint *n = mintsOf(sizes);
  const mint *d = mintsOf(offsets);
  for (mint i = 0; i < a; ++i)
    if (n[i] < 0 || d[i] < 1) return TALVEX_ERR_DIMENSION;
  if (rank + a > TENSOR_MAX_RANK) return TALVEX_ERR_RANK;
  const mint *extents = dimsOf(list);
  mint dims[kMaxLevels];
  for (mint i = 0; i < a; ++i) {
    const std::int64_t c = (std::int64_t{extents[i]} + d[i] - n[i]) / d[i];
    dims[i] = c < 0 ? 0 : static_cast<mint>(c);
    dims[a + i] = n[i];
  }
  for (mint l = a; l < rank; ++l) dims[a + l] = extents[l];
  if (list->length == 0) return TALVEX_ERR_DIMENSION;

  ResultSlot slot(result, tensor::kSharedCodes);
  if (!slot.valid()) return slot.outOfMemory();
  // No partitioned level, or blocks that tile the first level exactly: the
  // same elements in the same order, so the data is shared.
  if (a == 0 || (a == 1 && n[0] == d[0] &&
                 std::int64_t{dims[0]} * n[0] == std::int64_t{extents[0]}))
    return slot.finish(slot.share(list, rank + a, dims));

  if (slot.allocateOrReuse(typeOf(list), rank + a, dims, {list, sizes, offsets}) != TALVEX_OK)
    return slot.outOfMemory();
  MTensor out = slot.tensor();
  if (out->length > 0) {
    const auto width = static_cast<std::ptrdiff_t>(widthOf(list));
    Partitioning p;
    p.levels = a;
    for (mint i = 0; i < a; ++i) {
      const std::ptrdiff_t stride = extentProduct(extents, i + 1, rank) * width;
      p.count[i] = dims[i];
      // With one block the offset is never applied, and it may be far
      // larger than the list.
      p.step[i] = dims[i] > 1 ? stride * d[i] : 0;
      p.count[a + i] = n[i];
      p.step[a + i] = stride;
    }
    p.run = static_cast<std::size_t>(n[a - 1] * extentProduct(extents, a, rank) * width);
    p.dst = bytesOf(out);
    partitionLevel(p, 0, bytesOf(list));
  }
  return slot.commit();
}

mint handlePadLeft(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return pad(argc, args, result, false);
}

mint handlePadRight(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return pad(argc, args, result, true);
}

}  // namespace talvex::named
