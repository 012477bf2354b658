// "CompareTensor" and tensor equality under a tolerance: element types are
// compared as numbers when asked to promote, reals by the tolerance
// comparison of runtime/support.
#include <bit>
#include <cstdint>
#include <utility>

#include "runtime/named/handler_args.hpp"
#include "runtime/named/named.h"
#include "runtime/named/named_internal.hpp"

namespace talvex::named {

using ::talvex::named::args::mintAt;
using ::talvex::named::args::realAt;
using ::talvex::named::args::tensorAt;
namespace {

using tensor::typeOf;

// Exact floating-point equality for t == 0 (a NaN never equal, 0 equal to
// -0), the tolerance comparison otherwise.
inline bool realsEqual(mreal t, mreal a, mreal b) noexcept {
  return t == 0.0 ? a == b : CompareMRealMReal(t, a, b) == 0;
}

template <class B>
bool realAgainst(mreal t, const mreal *a, const B *b, mint n) noexcept {
  for (mint k = 0; k < n; ++k)
    if (!realsEqual(t, a[k], static_cast<mreal>(b[k]))) return false;
  return true;
}

// Reals of equal tensors mostly agree bit for bit, so each block is first
// tested for identical bits, and for NaN (never equal), without branches:
// that vectorises. Only a block with a difference (also 0 against -0) goes
// through the per-element comparison.
constexpr mint kBlock = 256;

bool blockIdentical(const mreal *__restrict a, const mreal *__restrict b, mint m) noexcept {
  std::uint64_t differ = 0;
  for (mint k = 0; k < m; ++k) {
    const auto x = std::bit_cast<std::uint64_t>(a[k]);
    const auto y = std::bit_cast<std::uint64_t>(b[k]);
    // The sign bit of (magnitude + 0x000F...F) is set exactly for a NaN.
    differ |= (x ^ y) |
              (((x & 0x7FFFFFFFFFFFFFFFull) + 0x000FFFFFFFFFFFFFull) & 0x8000000000000000ull);
  }
  return differ == 0;
}

bool realsAgainstReals(mreal t, const mreal *a, const mreal *b, mint n) noexcept {
  for (mint start = 0; start < n; start += kBlock) {
    const mint m = n - start < kBlock ? n - start : kBlock;
    if (blockIdentical(a + start, b + start, m)) continue;
    if (!realAgainst(t, a + start, b + start, m)) return false;
  }
  return true;
}

template <class B>
bool complexAgainst(mreal t, const mcomplex *a, const B *b, mint n) noexcept {
  for (mint k = 0; k < n; ++k)
    if (a[k].im != 0.0 || !realsEqual(t, a[k].re, static_cast<mreal>(b[k]))) return false;
  return true;
}

bool integersEqual(const mint *a, const mint *b, mint n) noexcept {
  for (mint k = 0; k < n; ++k)
    if (a[k] != b[k]) return false;
  return true;
}

}  // namespace

mint tensorsEqual(mreal t, mint promote, const MTensorRecord *a, const MTensorRecord *b) noexcept {
  if (!tensorArgumentOk(a) || !tensorArgumentOk(b)) return 0;
  const TensorProperty *pa = a->properties, *pb = b->properties;
  if (pa->rank != pb->rank) return 0;
  for (mint k = 0; k < pa->rank; ++k)
    if (pa->dimensions[k] != pb->dimensions[k]) return 0;
  if (typeOf(a) != typeOf(b)) {
    if (promote == 0) return 0;
    if (typeOf(a) < typeOf(b)) std::swap(a, b);  // a has the larger type code
  }
  const mint n = a->length;
  if (n == 0) return 1;
  const void *x = a->data->elements, *y = b->data->elements;
  const auto *yi = static_cast<const mint *>(y);
  const auto *yr = static_cast<const mreal *>(y);
  bool equal = false;
  switch (typeOf(a) * 8 + typeOf(b)) {
    case TALVEX_TYPE_INTEGER * 8 + TALVEX_TYPE_INTEGER:
      equal = integersEqual(static_cast<const mint *>(x), yi, n);
      break;
    case TALVEX_TYPE_REAL * 8 + TALVEX_TYPE_INTEGER:
      equal = realAgainst(t, static_cast<const mreal *>(x), yi, n);
      break;
    case TALVEX_TYPE_REAL * 8 + TALVEX_TYPE_REAL:
      equal = realsAgainstReals(t, static_cast<const mreal *>(x), yr, n);
      break;
    case TALVEX_TYPE_COMPLEX * 8 + TALVEX_TYPE_INTEGER:
      equal = complexAgainst(t, static_cast<const mcomplex *>(x), yi, n);
      break;
    case TALVEX_TYPE_COMPLEX * 8 + TALVEX_TYPE_REAL:
      equal = complexAgainst(t, static_cast<const mcomplex *>(x), yr, n);
      break;
    case TALVEX_TYPE_COMPLEX * 8 + TALVEX_TYPE_COMPLEX:
      // Real and imaginary parts alike, as one sequence of reals.
      equal = realsAgainstReals(t, static_cast<const mreal *>(x), yr, 2 * n);
      break;
    default:
      break;
  }
  return equal ? 1 : 0;
}

// Result codes: 0 (answer written), 12 for fewer than two arguments or a
// missing argument array, 1 when an argument is not a tensor of type 2, 3
// or 4 (nothing written then).
mint handleCompareTensor(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc < 2 || args == nullptr || result == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  const mint n = argc - 2;
  if (args[0] == nullptr || args[1] == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  const mint relation = mintAt(args, 0);
  const mreal t = realAt(args, 1);
  auto tensorOf = [args](mint i) -> const MTensorRecord * { return tensorAt(args, i + 2); };
  for (mint i = 0; i < n; ++i)
    if (args[i + 2] == nullptr || !tensorArgumentOk(tensorOf(i))) return TALVEX_ERR_TYPE;

  mint answer = 0;
  switch (relation) {
    case 1:
    case 5: {  // all equal
      const mint promote = relation == 5 ? 1 : 0;
      bool allInteger = n > 0 && typeOf(tensorOf(0)) == TALVEX_TYPE_INTEGER;
      answer = 1;
      for (mint i = 0; i + 1 < n && answer == 1; ++i) {
        for (mint j = i + 1; j < n; ++j) {
          if (tensorsEqual(t, promote, tensorOf(i), tensorOf(j)) == 0) {
            answer = 0;
            break;
          }
          allInteger = allInteger && typeOf(tensorOf(j)) == TALVEX_TYPE_INTEGER;
        }
        // Exact equality is transitive, so comparing the first tensor with
        // all others decided it; within a tolerance it is not.
        if (allInteger || t == 0.0) break;
      }
      break;
    }
    case 2:
    case 8: {  // all unequal: every pair, whatever the tolerance
      const mint promote = relation == 8 ? 1 : 0;
      answer = 1;
      for (mint i = 0; i + 1 < n && answer == 1; ++i)
        for (mint j = i + 1; j < n; ++j)
          if (tensorsEqual(t, promote, tensorOf(i), tensorOf(j)) != 0) {
            answer = 0;
            break;
          }
      break;
    }
    default:
      break;
  }
  *static_cast<mint *>(result) = answer;
  return TALVEX_OK;
}

}  // namespace talvex::named
