// Shared pieces of the fuzz targets: a reader that turns the fuzzer's bytes
// into choices, boundary-heavy scalars, small tensors, a snapshot that tells
// whether an argument changed, the consistency check of a tensor, and the
// documented result codes. Any broken invariant aborts, which libFuzzer
// reports as a crash with the input that caused it.
#pragma once

#include <sanitizer/allocator_interface.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/random/random.h"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor.h"

namespace fuzz {

[[noreturn]] inline void fail(const char *what, long a = 0, long b = 0) {
  std::fprintf(stderr, "invariant broken: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}
inline void require(bool ok, const char *what, long a = 0, long b = 0) {
  if (!ok) fail(what, a, b);
}

// Consumes the input front to back; past its end every read answers 0.
class Bytes {
 public:
  Bytes(const std::uint8_t *data, std::size_t size) : p_(data), n_(size) {}
  bool empty() const { return n_ == 0; }
  std::uint8_t byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  std::uint32_t word() {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = (w << 8) | byte();
    return w;
  }
  // 0 .. n - 1.
  int below(int n) { return n <= 1 ? 0 : byte() % n; }
  bool coin() { return (byte() & 1) != 0; }

  // Integers: mostly the edges of the range and small values.
  mint integer() {
    static constexpr mint kEdges[] = {0,      1,           -1,          2,
                                      3,      -2,          7,           46340,
                                      46341,  -46341,      65536,       1 << 30,
                                      2147483647, -2147483647, -2147483647 - 1, 100};
    const int k = below(20);
    if (k < 16) return kEdges[k];
    if (k < 19) return static_cast<mint>(byte()) - 128;
    // A raw word, kept either small or at least 2^30: a count in between is
    // a legitimate request for gigabytes, which only slows the search down,
    // while 2^30 and more is refused at once by the size rules.
    const mint w = static_cast<mint>(word());
    const std::int64_t m = w < 0 ? -std::int64_t{w} : w;
    return m > 65536 && m < (1 << 30) ? w % 65536 : w;
  }
  // Reals: zeros of both signs, infinities, NaN, extremes, subnormals.
  mreal real() {
    static constexpr mreal kInf = std::numeric_limits<mreal>::infinity();
    static const mreal kEdges[] = {0.0,      -0.0,     1.0,     -1.0,    0.5,
                                   2.0,      -3.5,     kInf,    -kInf,   std::nan(""),
                                   1e308,    -1e308,   5e-324,  2.2250738585072014e-308,
                                   1e-300,   2147483648.0, -2147483649.0, 1.7976931348623157e308,
                                   0.1,      100.0};
    const int k = below(24);
    if (k < 20) return kEdges[k];
    if (k < 23) return static_cast<mreal>(static_cast<int>(byte()) - 128) / 8;
    std::uint64_t bits = (std::uint64_t{word()} << 32) | word();
    mreal x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }
  mcomplex complex() { return mcomplex{real(), real()}; }

 private:
  const std::uint8_t *p_;
  std::size_t n_;
};

inline std::size_t elementBytes(mint type) {
  return type == TALVEX_TYPE_INTEGER ? 4 : type == TALVEX_TYPE_REAL ? 8 : 16;
}

// A tensor of the type and shape, values from the reader; null only
// without memory.
inline MTensor filledTensor(Bytes &in, mint type, mint rank, const mint *dims) {
  MTensor t = MTensor_newAllocatedCommon(type, rank, dims, TENSOR_MODE_CHECKED);
  if (t == nullptr) return nullptr;
  for (mint i = 0; i < t->length; ++i) {
    switch (type) {
      case TALVEX_TYPE_INTEGER: static_cast<mint *>(t->data->elements)[i] = in.integer(); break;
      case TALVEX_TYPE_REAL: static_cast<mreal *>(t->data->elements)[i] = in.real(); break;
      default: static_cast<mcomplex *>(t->data->elements)[i] = in.complex(); break;
    }
  }
  return t;
}
// Rank 0..maxRank, extents 0..maxExtent.
inline MTensor tensorOf(Bytes &in, mint type, mint maxRank = 3, mint maxExtent = 3) {
  mint dims[3] = {0, 0, 0};
  const mint rank = in.below(maxRank + 1);
  for (mint d = 0; d < rank; ++d) dims[d] = in.below(maxExtent + 1);
  return filledTensor(in, type, rank, dims);
}
inline MTensor anyTensor(Bytes &in, mint maxRank = 3, mint maxExtent = 3) {
  return tensorOf(in, TALVEX_TYPE_INTEGER + in.below(3), maxRank, maxExtent);
}

// A tensor is consistent when its record, extents, length and storage agree;
// every element is then read, so a sanitizer sees any storage too short.
inline void requireConsistent(MTensor t) {
  require(t != nullptr && t->properties != nullptr && t->data != nullptr, "tensor records");
  const TensorProperty *p = t->properties;
  require(p->rank >= 0 && p->rank <= TENSOR_MAX_RANK, "rank", p->rank);
  require(p->type >= TALVEX_TYPE_INTEGER && p->type <= TALVEX_TYPE_COMPLEX, "type", p->type);
  std::int64_t count = 1;
  for (mint d = 0; d < p->rank; ++d) {
    require(p->dimensions[d] >= 0, "extent", p->dimensions[d]);
    count *= p->dimensions[d];
    require(count <= 2147483647, "length overflow");
  }
  require(count == t->length, "length", t->length, static_cast<long>(count));
  const std::size_t bytes = elementBytes(p->type) * static_cast<std::size_t>(t->length);
  require(t->data->capacity >= bytes, "capacity", t->data->capacity, static_cast<long>(bytes));
  unsigned sum = 0;
  const auto *e = static_cast<const unsigned char *>(t->data->elements);
  for (std::size_t i = 0; i < bytes; ++i) sum += e[i];
  // Every element byte is read (a sanitizer sees a stale array), and the
  // volatile store keeps the reads.
  [[maybe_unused]] static volatile unsigned sink;
  sink = sum;
}

// Type, extents and element bytes, to tell whether an argument changed.
struct Snapshot {
  mint type = 0, rank = 0, length = 0;
  std::vector<mint> dims;
  std::vector<unsigned char> bytes;
  explicit Snapshot(MTensor t) {
    type = t->properties->type;
    rank = t->properties->rank;
    length = t->length;
    dims.assign(t->properties->dimensions, t->properties->dimensions + rank);
    const auto *e = static_cast<const unsigned char *>(t->data->elements);
    bytes.assign(e, e + elementBytes(type) * static_cast<std::size_t>(t->length));
  }
  bool same(MTensor t) const {
    Snapshot now(t);
    return now.type == type && now.rank == rank && now.length == length && now.dims == dims &&
           now.bytes == bytes;
  }
};

// Equal elements of a type: bit for bit, except that any two NaNs are
// equal (the sign and payload of a NaN follow the operand order the
// compiler chose for a commutative instruction, which differs between the
// one-element and the vectorised block path of a kernel).
inline bool sameElement(const unsigned char *x, const unsigned char *y, mint type) {
  if (type == TALVEX_TYPE_INTEGER) return std::memcmp(x, y, 4) == 0;
  for (std::size_t b = 0; b < elementBytes(type); b += 8) {
    mreal u, v;
    std::memcpy(&u, x + b, 8);
    std::memcpy(&v, y + b, 8);
    if (!(std::isnan(u) && std::isnan(v)) && std::memcmp(&u, &v, 8) != 0) return false;
  }
  return true;
}

// Every code a named operation, a service slot or a host callback may
// answer.
inline bool documentedCode(mint rc) {
  switch (rc) {
    case TALVEX_OK:
    case TALVEX_ERR_TYPE:
    case TALVEX_ERR_RANK:
    case TALVEX_ERR_DIMENSION:
    case TALVEX_ERR_NUMERICAL:
    case TALVEX_ERR_MEMORY:
    case TALVEX_ERR_UNAVAILABLE:
    case TALVEX_NAMED_ERR_EMPTY:
    case RANDOM_ERR_NO_OPERATION:
    case TALVEX_NAMED_ERR_ARGUMENTS:
    case TALVEX_NAMED_RANDOM:
    case TENSOR_ERR_RANK:
    case TENSOR_ERR_EXTENT:
    case TENSOR_ERR_SIZE:
    case TALVEX_NAMED_ERR_ABORTED:
    case TALVEX_NAMED_ERR_OVERFLOW:
    case -1:  // unusable weights of the weighted draws
      return true;
    default:
      return false;
  }
}

// A block start of exactly `bytes` that the allocator handed out and has
// not taken back. Every block of the runtime's allocator is 16-byte
// aligned; the sanitizer's ownership test alone also accepts addresses
// inside a block.
inline bool liveBlockOf(const void *p, std::size_t bytes) {
  return p != nullptr && (reinterpret_cast<std::uintptr_t>(p) & 15) == 0 &&
         __sanitizer_get_ownership(p) != 0 && __sanitizer_get_allocated_size(p) == bytes;
}
// How a target tells a tensor written into a result cell from scalar bytes
// there: a live block that starts with a tensor record, whose properties
// record is either a live block of its own or lies inside the record's
// block (the tensor core allocates record, properties and short extents
// together).
inline bool looksLikeTensor(const void *p) {
  if (p == nullptr || (reinterpret_cast<std::uintptr_t>(p) & 15) != 0 ||
      __sanitizer_get_ownership(p) == 0)
    return false;
  const std::size_t size = __sanitizer_get_allocated_size(p);
  if (size < sizeof(MTensorRecord)) return false;
  const void *props = static_cast<const MTensorRecord *>(p)->properties;
  const auto at = reinterpret_cast<std::uintptr_t>(props);
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  if (at >= start + sizeof(MTensorRecord) && at + sizeof(TensorProperty) <= start + size)
    return true;
  return liveBlockOf(props, sizeof(TensorProperty));
}

// Owns the tensors one input creates.
class Owned {
 public:
  ~Owned() {
    for (MTensor t : all_) MTensor_delete(t);
  }
  MTensor keep(MTensor t) {
    if (t != nullptr) all_.push_back(t);
    return t;
  }
  bool holds(MTensor t) const {
    for (MTensor u : all_)
      if (u == t) return true;
    return false;
  }

 private:
  std::vector<MTensor> all_;
};

// One input's work on a library-data record of its own, with the tensors
// it makes; afterwards no block may be left beyond `baseline` (a run may
// leave fewer: seeding can replace a kept generator by a smaller one).
template <class Work>
void runOnRecord(Work work, long &baseline) {
  {
    TalvexLibraryData *lib = TalvexLibraryData_new(1);
    require(lib != nullptr, "record");
    {
      Owned owned;
      work(lib, owned);
    }
    TalvexLibraryData_free(lib);
  }
  const long live = talvex::mem::liveBlocks();
  if (live > baseline) fail("live blocks grew", live, baseline);
  baseline = live;
}

}  // namespace fuzz
