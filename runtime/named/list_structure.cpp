// Structural list operations: "Dimensions", "Take", "Drop", "Insert",
// "Delete", "Reverse" and "Join".
//
// Every check runs before the result is allocated, so a failing call leaves
// the arguments and (apart from a tensor allocated before a late failure)
// the result variable alone. Elements move as raw bytes; copies run over
// the selected index tuples and move the largest contiguous block below the
// innermost selected level at once. Position matrices are copied, normalised
// and sorted in a scratch block that is released on every path.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/named/list_ops.hpp"
#include "runtime/support/alloc.hpp"

namespace talvex::named {

namespace listops {

namespace {
template <std::size_t kWidth>
struct Element {
  unsigned char bytes[kWidth];
};

template <std::size_t kWidth>
void gatherAs(unsigned char *dst, const unsigned char *src, std::ptrdiff_t stride,
              std::ptrdiff_t count) noexcept {
  auto *d = reinterpret_cast<Element<kWidth> *>(dst);
  const auto *s = reinterpret_cast<const Element<kWidth> *>(src);
  for (std::ptrdiff_t j = 0; j < count; ++j) d[j] = s[j * stride];
}
}  // namespace

void gatherStrided(unsigned char *dst, const unsigned char *src, std::ptrdiff_t stride,
                   std::ptrdiff_t count, std::size_t width) noexcept {
  switch (width) {
    case 4:
      gatherAs<4>(dst, src, stride, count);
      break;
    case 8:
      gatherAs<8>(dst, src, stride, count);
      break;
    case 16:
      gatherAs<16>(dst, src, stride, count);
      break;
    default:
      for (std::ptrdiff_t j = 0; j < count; ++j)
        std::memcpy(dst + j * static_cast<std::ptrdiff_t>(width),
                    src + j * stride * static_cast<std::ptrdiff_t>(width), width);
  }
}

}  // namespace listops

namespace {

namespace mem = talvex::mem;
using namespace listops;

constexpr mint kMaxLevels = TENSOR_MAX_RANK;

// ---- spans of "Take" and "Drop" ----

struct Span {
  mint start;
  mint end;
  mint step;
  mint count;
};

// Reads span pair `pair` (kind at argument 1 + 2 pair, span after it).
// 1 when a span vector is not an integer tensor, 4 for a vector of another
// rank or length than the forms allowed.
mint readSpan(void **args, mint pair, Span &s) noexcept {
  mint kind = 0;
  if (!mintArg(args, 1 + 2 * pair, kind)) return TALVEX_ERR_NUMERICAL;
  if (kind == 0) {
    mint n = 0;
    if (!mintArg(args, 2 + 2 * pair, n)) return TALVEX_ERR_NUMERICAL;
    s = n >= 0 ? Span{1, n, 1, 0} : Span{n, -1, 1, 0};
    return TALVEX_OK;
  }
  const MTensorRecord *v = tensorAt(args, 2 + 2 * pair);
  if (!tensorArgumentOk(v) || typeOf(v) != TALVEX_TYPE_INTEGER) return TALVEX_ERR_TYPE;
  if (rankOf(v) != 1) return TALVEX_ERR_NUMERICAL;
  const mint *e = mintsOf(v);
  switch (v->length) {
    case 0:
      s = Span{1, 0, 1, 0};
      return TALVEX_OK;
    case 1:
      s = Span{e[0], e[0], 1, 0};
      return TALVEX_OK;
    case 2:
      s = Span{e[0], e[1], 1, 0};
      return TALVEX_OK;
    case 3:
      s = Span{e[0], e[1], e[2], 0};
      return TALVEX_OK;
    default:
      return TALVEX_ERR_NUMERICAL;
  }
}

// Reads every span pair (the first unreadable one ends the call, whatever
// its place), then checks their number against the rank and normalises
// each against its level's extent. On success spans[0 .. m) hold positive
// starts and ends and their counts.
mint readSpans(mint argc, void **args, const MTensorRecord *t, Span *spans, mint &m) noexcept {
  const mint pairs = (argc - 1) / 2;
  for (mint p = 0; p < pairs; ++p) {
    Span s{};
    const mint rc = readSpan(args, p, s);
    if (rc != TALVEX_OK) return rc;
    if (p < kMaxLevels) spans[p] = s;
  }
  if (pairs > rankOf(t)) return TALVEX_ERR_RANK;
  const mint *dims = dimsOf(t);
  for (mint p = 0; p < pairs; ++p) {
    Span &s = spans[p];
    if (!parts::normalizeSpan(dims[p], s.start, s.end, s.step, s.count))
      return TALVEX_ERR_NUMERICAL;
    // A span of at most one index never applies its step, which may be the
    // most negative mint (neither negated nor scaled safely): make it 1.
    if (s.count <= 1) s.step = 1;
  }
  m = pairs;
  return TALVEX_OK;
}

// The shape of a walk over the selected levels of a source tensor.
struct Walk {
  const Span *spans;
  mint levels;                           // levels with a span
  std::ptrdiff_t stride[kMaxLevels];     // elements below one index of each level
  const mint *dims;
  std::size_t width;
  unsigned char *dst;                    // next element of the result
};

void prepareWalk(Walk &w, const MTensorRecord *t, const Span *spans, mint levels,
                 unsigned char *dst) noexcept {
  w.spans = spans;
  w.levels = levels;
  w.dims = dimsOf(t);
  w.width = widthOf(t);
  w.dst = dst;
  const mint rank = rankOf(t);
  for (mint l = 0; l < levels; ++l) w.stride[l] = extentProduct(w.dims, l + 1, rank);
}

inline std::ptrdiff_t bytes(const Walk &w, std::ptrdiff_t elements) noexcept {
  return elements * static_cast<std::ptrdiff_t>(w.width);
}

// Copies the parts selected by the spans of levels `level` and below, from
// the sub-array at src, in span order.
void takeLevel(Walk &w, mint level, const unsigned char *src) noexcept {
  const Span &s = w.spans[level];
  const std::ptrdiff_t stride = w.stride[level];
  const unsigned char *first = src + bytes(w, (s.start - 1) * stride);
  const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(s.step) * stride;
  if (level == w.levels - 1) {
    if (s.step == 1) {  // consecutive parts: one block
      const auto n = static_cast<std::size_t>(bytes(w, s.count * stride));
      std::memcpy(w.dst, first, n);
      w.dst += n;
    } else if (stride == 1) {
      gatherStrided(w.dst, first, step, s.count, w.width);
      w.dst += bytes(w, s.count);
    } else {
      const auto block = static_cast<std::size_t>(bytes(w, stride));
      for (mint j = 0; j < s.count; ++j, w.dst += block)
        std::memcpy(w.dst, first + bytes(w, j * step), block);
    }
    return;
  }
  for (mint j = 0; j < s.count; ++j) takeLevel(w, level + 1, first + bytes(w, j * step));
}

// 1-based index i lies in an ascending span.
inline bool inSpan(const Span &s, mint i) noexcept {
  if (s.count == 0 || i < s.start) return false;
  const std::int64_t last = s.start + std::int64_t{s.step} * (s.count - 1);
  return i <= last && (i - s.start) % s.step == 0;
}

// Copies the parts whose index lies outside the span at every level from
// `level` down, in their order in the source; at the innermost spanned
// level the runs between dropped indices move as blocks.
void dropLevel(Walk &w, mint level, const unsigned char *src) noexcept {
  const Span &s = w.spans[level];
  const std::ptrdiff_t stride = w.stride[level];
  const mint extent = w.dims[level];
  if (level == w.levels - 1) {
    std::ptrdiff_t next = 0;  // 0-based start of the next kept run
    auto run = [&](std::ptrdiff_t end) {
      const auto n = static_cast<std::size_t>(bytes(w, (end - next) * stride));
      if (n != 0) std::memcpy(w.dst, src + bytes(w, next * stride), n);
      w.dst += n;
    };
    for (mint q = 0; q < s.count; ++q) {
      const std::ptrdiff_t dropped = s.start - 1 + std::ptrdiff_t{q} * s.step;
      run(dropped);
      next = dropped + 1;
    }
    run(extent);
    return;
  }
  for (mint i = 0; i < extent; ++i)
    if (!inSpan(s, i + 1)) dropLevel(w, level + 1, src + bytes(w, i * stride));
}

// Argument checks shared by "Take" and "Drop".
mint prepareSpans(mint argc, void **args, const MTensorRecord *&t, Span *spans,
                  mint &m) noexcept {
  if (argc < 1 || argc % 2 == 0 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  t = tensorAt(args, 0);
  if (!tensorArgumentOk(t)) return TALVEX_ERR_TYPE;
  return readSpans(argc, args, t, spans, m);
}

// A copy of t in the result (no span pair: everything is taken, nothing
// dropped).
mint copyWhole(ResultSlot &slot, const MTensorRecord *t) noexcept {
  const mint rc = slot.allocateOrReuse(typeOf(t), rankOf(t), dimsOf(t), {t});
  if (rc != TALVEX_OK) return rc;
  if (t->length > 0)
    std::memcpy(bytesOf(slot.tensor()), bytesOf(t),
                static_cast<std::size_t>(t->length) * widthOf(t));
  return TALVEX_OK;
}

// ---- position matrices of "Insert" and "Delete" ----

// The rows of a position matrix, copied, normalised against a list's
// extents and sorted; owns its scratch block.
class PositionRows {
 public:
  PositionRows() = default;
  PositionRows(const PositionRows &) = delete;
  PositionRows &operator=(const PositionRows &) = delete;

  // Insertion positions may name one past the end at the deepest level;
  // deletion positions name existing parts only. 1 not an integer tensor,
  // 2 not a matrix, 4 a depth above the list's rank or an entry outside,
  // 5 out of memory.
  mint load(const MTensorRecord *positions, const MTensorRecord *list, bool insertion) noexcept {
    if (!tensorArgumentOk(positions) || typeOf(positions) != TALVEX_TYPE_INTEGER)
      return TALVEX_ERR_TYPE;
    if (rankOf(positions) != 2) return TALVEX_ERR_RANK;
    rows_ = dimsOf(positions)[0];
    depth_ = dimsOf(positions)[1];
    if (depth_ < 1 || depth_ > rankOf(list)) return TALVEX_ERR_NUMERICAL;
    const auto n = static_cast<std::size_t>(positions->length);
    if (!block_.reserve(std::uint64_t{n} + static_cast<std::uint64_t>(rows_)))
      return TALVEX_ERR_MEMORY;
    entries_ = block_.data();
    order_ = entries_ + n;
    if (n > 0) std::memcpy(entries_, mintsOf(positions), sizeof(mint) * n);
    const mint *dims = dimsOf(list);
    for (mint i = 0; i < rows_; ++i) {
      mint *row = entries_ + static_cast<std::ptrdiff_t>(i) * depth_;
      for (mint j = 0; j < depth_; ++j) {
        const std::int64_t extent = dims[j];
        std::int64_t p = row[j];
        if (p < 0) p += extent + (insertion ? 2 : 1);
        // Only the deepest level has a place one past its end: a part above
        // it must exist to receive or lose a part.
        const std::int64_t limit = insertion && j == depth_ - 1 ? extent + 1 : extent;
        if (p < 1 || p > limit) return TALVEX_ERR_NUMERICAL;
        row[j] = static_cast<mint>(p);
      }
      order_[i] = i;
    }
    std::sort(order_, order_ + rows_, [this](mint a, mint b) {
      const int c = compareRows(a, b, depth_);
      return c != 0 ? c < 0 : a < b;
    });
    return TALVEX_OK;
  }

  // Keeps the first of every run of equal rows.
  void dropRepeats() noexcept {
    mint kept = 0;
    for (mint i = 0; i < rows_; ++i)
      if (kept == 0 || compareRows(order_[kept - 1], order_[i], depth_) != 0)
        order_[kept++] = order_[i];
    rows_ = kept;
  }

  // The number c of rows in each group of rows that agree in all but their
  // last entry. The groups must be of one size and cover every part at the
  // level above the deepest one, so that every such part gains or loses c
  // parts: -1 otherwise.
  mint evenGroupSize(const mint *dims) const noexcept {
    if (rows_ == 0) return 0;
    const mint prefix = depth_ - 1;
    mint c = 0;
    while (c < rows_ && compareRows(order_[0], order_[c], prefix) == 0) ++c;
    std::int64_t groups = 0;
    for (mint i = 0; i < rows_; i += c) {
      for (mint j = i; j < i + c; ++j)
        if (j >= rows_ || compareRows(order_[i], order_[j], prefix) != 0) return -1;
      if (i + c < rows_ && compareRows(order_[i], order_[i + c], prefix) == 0) return -1;
      ++groups;
    }
    std::int64_t parts = 1;
    for (mint j = 0; j < prefix; ++j) parts *= dims[j];
    return groups == parts ? c : -1;
  }

  mint rows() const noexcept { return rows_; }
  mint depth() const noexcept { return depth_; }
  // Flat element offset of the part at sorted row i in a tensor with the
  // given strides (elements below one index of each level).
  std::ptrdiff_t offset(mint i, const std::ptrdiff_t *stride) const noexcept {
    const mint *row = rowAt(order_[i]);
    std::ptrdiff_t off = 0;
    for (mint j = 0; j < depth_; ++j) off += static_cast<std::ptrdiff_t>(row[j] - 1) * stride[j];
    return off;
  }

 private:
  const mint *rowAt(mint i) const noexcept {
    return entries_ + static_cast<std::ptrdiff_t>(i) * depth_;
  }
  int compareRows(mint a, mint b, mint n) const noexcept {
    const mint *x = rowAt(a), *y = rowAt(b);
    for (mint j = 0; j < n; ++j)
      if (x[j] != y[j]) return x[j] < y[j] ? -1 : 1;
    return 0;
  }

  ScratchArray<mint> block_;  // the entries, then the sorted row order
  mint *entries_ = nullptr;   // rows_ x depth_ entries
  mint *order_ = nullptr;
  mint rows_ = 0;
  mint depth_ = 0;
};

void strides(const MTensorRecord *t, std::ptrdiff_t *stride) noexcept {
  const mint rank = rankOf(t);
  for (mint l = 0; l < rank; ++l) stride[l] = extentProduct(dimsOf(t), l + 1, rank);
}

}  // namespace

// ---- handlers ----

// What the handlers below answer when the tensor core cannot allocate their
// result. "Insert" answers 5 whatever the reason. "Delete" answers 3, the
// code its callers know for a result that cannot be formed (5 stays for the
// scratch copy of its positions). "Reverse" answers 403.
constexpr tensor::FailureCodes kInsertCodes{TALVEX_ERR_MEMORY, TALVEX_ERR_MEMORY,
                                            TALVEX_ERR_MEMORY};
constexpr tensor::FailureCodes kDeleteCodes{TALVEX_ERR_DIMENSION, TALVEX_ERR_DIMENSION,
                                            TALVEX_ERR_DIMENSION};
constexpr tensor::FailureCodes kReverseCodes{TENSOR_ERR_SIZE, TENSOR_ERR_SIZE, TENSOR_ERR_SIZE};

mint handleDimensions(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if ((argc != 1 && argc != 2) || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  const MTensorRecord *t = tensorAt(args, 0);
  if (!tensorArgumentOk(t)) return TALVEX_ERR_TYPE;
  mint n = rankOf(t);
  if (argc == 2) {
    mint level = 0;
    if (!mintArg(args, 1, level) || level < 0) return TALVEX_ERR_NUMERICAL;
    n = std::min(level, n);
  }
  mint extents[kMaxLevels];
  for (mint i = 0; i < n; ++i) extents[i] = dimsOf(t)[i];
  ResultSlot slot(result, tensor::kSharedCodes);
  if (!slot.valid()) return slot.outOfMemory();
  if (slot.allocateOrReuse(TALVEX_TYPE_INTEGER, 1, &n) != TALVEX_OK) return slot.outOfMemory();
  if (n > 0)
    std::memcpy(bytesOf(slot.tensor()), extents, sizeof(mint) * static_cast<std::size_t>(n));
  return slot.commit();
}

mint handleTake(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  const MTensorRecord *t = nullptr;
  Span spans[kMaxLevels];
  mint m = 0;
  const mint rc = prepareSpans(argc, args, t, spans, m);
  if (rc != TALVEX_OK) return rc;
  ResultSlot slot(result, tensor::kTensorCoreCodes);
  if (!slot.valid()) return TALVEX_ERR_MEMORY;
  if (m == 0) return slot.finish(copyWhole(slot, t));

  const mint rank = rankOf(t);
  mint dims[kMaxLevels];
  for (mint l = 0; l < rank; ++l) dims[l] = l < m ? spans[l].count : dimsOf(t)[l];
  const mint arc = slot.allocateOrReuse(typeOf(t), rank, dims, {t});
  if (arc != TALVEX_OK) return arc;
  MTensor out = slot.tensor();
  if (out->length > 0) {
    Walk w;
    prepareWalk(w, t, spans, m, bytesOf(out));
    takeLevel(w, 0, bytesOf(t));
  }
  return slot.commit();
}

mint handleDrop(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  const MTensorRecord *t = nullptr;
  Span spans[kMaxLevels];
  mint m = 0;
  const mint rc = prepareSpans(argc, args, t, spans, m);
  if (rc != TALVEX_OK) return rc;
  ResultSlot slot(result, tensor::kTensorCoreCodes);
  if (!slot.valid()) return TALVEX_ERR_MEMORY;
  if (m == 0) return slot.finish(copyWhole(slot, t));

  const mint rank = rankOf(t);
  mint dims[kMaxLevels];
  for (mint l = 0; l < rank; ++l) {
    dims[l] = dimsOf(t)[l];
    if (l >= m) continue;
    Span &s = spans[l];
    dims[l] -= s.count;
    // The same indices in ascending order.
    if (s.step < 0 && s.count > 0) {
      s.start = s.start + s.step * (s.count - 1);
      s.step = -s.step;
    }
  }
  const mint arc = slot.allocateOrReuse(typeOf(t), rank, dims, {t});
  if (arc != TALVEX_OK) return arc;
  MTensor out = slot.tensor();
  if (out->length > 0) {
    Walk w;
    prepareWalk(w, t, spans, m, bytesOf(out));
    dropLevel(w, 0, bytesOf(t));
  }
  return slot.commit();
}

mint handleInsert(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 3 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  const MTensorRecord *list = tensorAt(args, 0);
  const MTensorRecord *element = tensorAt(args, 1);
  if (!tensorArgumentOk(list) || !tensorArgumentOk(element) || typeOf(element) != typeOf(list))
    return TALVEX_ERR_TYPE;
  PositionRows rows;
  mint rc = rows.load(tensorAt(args, 2), list, true);
  if (rc != TALVEX_OK) return rc;

  const mint rank = rankOf(list);
  const mint k = rows.depth();
  const mint c = rows.evenGroupSize(dimsOf(list));
  if (c < 0) return TALVEX_ERR_DIMENSION;
  if (rankOf(element) != rank - k ||
      EquivalentDimensions(rank - k, dimsOf(element), dimsOf(list) + k) == 0)
    return TALVEX_ERR_DIMENSION;
  mint dims[kMaxLevels];
  for (mint l = 0; l < rank; ++l) dims[l] = dimsOf(list)[l];
  const std::int64_t grown = std::int64_t{dims[k - 1]} + c;
  if (grown > TALVEX_MINT_MAX) return TALVEX_ERR_NUMERICAL;
  dims[k - 1] = static_cast<mint>(grown);

  ResultSlot slot(result, kInsertCodes);
  if (!slot.valid()) return slot.outOfMemory();
  rc = slot.allocateOrReuse(typeOf(list), rank, dims, {list, element});
  if (rc != TALVEX_OK) return rc;
  MTensor out = slot.tensor();
  if (out->length > 0) {
    std::ptrdiff_t stride[kMaxLevels];
    strides(list, stride);
    const std::size_t width = widthOf(list);
    const std::size_t partBytes = static_cast<std::size_t>(element->length) * width;
    const unsigned char *src = bytesOf(list);
    unsigned char *dst = bytesOf(out);
    std::ptrdiff_t previous = 0;
    for (mint i = 0; i < rows.rows(); ++i) {
      const std::ptrdiff_t off = rows.offset(i, stride);
      const auto n = static_cast<std::size_t>(off - previous) * width;
      if (n != 0) std::memcpy(dst, src + previous * static_cast<std::ptrdiff_t>(width), n);
      dst += n;
      if (partBytes != 0) std::memcpy(dst, bytesOf(element), partBytes);
      dst += partBytes;
      previous = off;
    }
    const auto rest = static_cast<std::size_t>(list->length - previous) * width;
    if (rest != 0) std::memcpy(dst, src + previous * static_cast<std::ptrdiff_t>(width), rest);
  }
  return slot.commit();
}

mint handleDelete(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 2 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  const MTensorRecord *list = tensorAt(args, 0);
  if (!tensorArgumentOk(list)) return TALVEX_ERR_TYPE;
  PositionRows rows;
  mint rc = rows.load(tensorAt(args, 1), list, false);
  if (rc != TALVEX_OK) return rc;
  rows.dropRepeats();

  const mint rank = rankOf(list);
  const mint k = rows.depth();
  const mint c = rows.evenGroupSize(dimsOf(list));
  if (c < 0) return TALVEX_ERR_DIMENSION;
  mint dims[kMaxLevels];
  for (mint l = 0; l < rank; ++l) dims[l] = dimsOf(list)[l];
  dims[k - 1] -= c;

  ResultSlot slot(result, kDeleteCodes);
  if (!slot.valid()) return TALVEX_ERR_MEMORY;
  rc = slot.allocateOrReuse(typeOf(list), rank, dims, {list});
  if (rc != TALVEX_OK) return rc;
  MTensor out = slot.tensor();
  if (out->length > 0) {
    std::ptrdiff_t stride[kMaxLevels];
    strides(list, stride);
    const auto width = static_cast<std::ptrdiff_t>(widthOf(list));
    const std::ptrdiff_t part = stride[k - 1];
    const unsigned char *src = bytesOf(list);
    unsigned char *dst = bytesOf(out);
    std::ptrdiff_t previous = 0;
    for (mint i = 0; i < rows.rows(); ++i) {
      const std::ptrdiff_t off = rows.offset(i, stride);
      const auto n = static_cast<std::size_t>((off - previous) * width);
      if (n != 0) std::memcpy(dst, src + previous * width, n);
      dst += n;
      previous = off + part;
    }
    const auto rest = static_cast<std::size_t>((list->length - previous) * width);
    if (rest != 0) std::memcpy(dst, src + previous * width, rest);
  }
  return slot.commit();
}

mint handleReverse(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 1 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  const MTensorRecord *t = tensorAt(args, 0);
  if (!tensorArgumentOk(t)) return TALVEX_ERR_TYPE;
  if (rankOf(t) == 0) return TALVEX_ERR_RANK;
  ResultSlot slot(result, kReverseCodes);
  if (!slot.valid()) return slot.outOfMemory();
  const mint rc = slot.allocateOrReuse(typeOf(t), rankOf(t), dimsOf(t), {t});
  if (rc != TALVEX_OK) return rc;
  MTensor out = slot.tensor();
  if (out->length > 0) {
    const mint parts = dimsOf(t)[0];
    const std::ptrdiff_t part = extentProduct(dimsOf(t), 1, rankOf(t));
    const auto width = static_cast<std::ptrdiff_t>(widthOf(t));
    const unsigned char *last = bytesOf(t) + (parts - 1) * part * width;
    if (part == 1) {
      gatherStrided(bytesOf(out), last, -1, parts, widthOf(t));
    } else {
      unsigned char *dst = bytesOf(out);
      for (mint i = 0; i < parts; ++i, dst += part * width)
        std::memcpy(dst, last - i * part * width, static_cast<std::size_t>(part * width));
    }
  }
  return slot.commit();
}

mint handleJoin(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc < 1 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  const MTensorRecord *first = tensorAt(args, 0);
  if (!tensorArgumentOk(first)) return TALVEX_ERR_TYPE;
  const mint rank = rankOf(first);
  std::int64_t total = 0;
  for (mint i = 0; i < argc; ++i) {
    const MTensorRecord *t = tensorAt(args, i);
    if (!tensorArgumentOk(t)) return TALVEX_ERR_TYPE;
    if (typeOf(t) != typeOf(first)) return TALVEX_ERR_NUMERICAL;
    if (rankOf(t) != rank) return TALVEX_ERR_DIMENSION;
    if (rank == 0) return TALVEX_ERR_RANK;
    if (EquivalentDimensions(rank - 1, dimsOf(t) + 1, dimsOf(first) + 1) == 0)
      return TALVEX_ERR_DIMENSION;
    total += dimsOf(t)[0];
  }
  if (total > TALVEX_MINT_MAX) return TALVEX_ERR_NUMERICAL;
  // The joined shape is built aside: the first argument is never written.
  mint dims[kMaxLevels];
  for (mint l = 0; l < rank; ++l) dims[l] = dimsOf(first)[l];
  dims[0] = static_cast<mint>(total);

  ResultSlot slot(result, tensor::kTensorCoreCodes);
  if (!slot.valid()) return slot.outOfMemory();
  const mint rc = slot.allocate(typeOf(first), rank, dims);
  if (rc != TALVEX_OK) return rc;
  MTensor out = slot.tensor();
  unsigned char *dst = bytesOf(out);
  const std::size_t width = widthOf(first);
  for (mint i = 0; i < argc && out->length > 0; ++i) {
    const MTensorRecord *t = tensorAt(args, i);
    const std::size_t n = static_cast<std::size_t>(t->length) * width;
    if (n != 0) std::memcpy(dst, bytesOf(t), n);
    dst += n;
  }
  return slot.commit();
}

}  // namespace talvex::named
