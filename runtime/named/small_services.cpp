// Small services of generated code: "IntegerDigits", the step counts of
// integer and real iterators ("IteratorCountI", "IteratorCountR"), and plain
// and converting tensor copies ("CopyTensor", "CoerceTensor").
#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/machfunc/machfunc.h"
#include "runtime/named/named_internal.hpp"
#include "runtime/named/reductions.hpp"
#include "runtime/tensor/tensor_access.hpp"

namespace talvex::named {
namespace {

using namespace reduce;
using tensor::elementsOf;

constexpr mint kUnitStrides[3] = {1, 1, 1};
// Every check the integer kernels know: the iterator's difference must be
// exact whatever the caller's flags.
constexpr unsigned kAllChecks = MF_CHECK_UNDERFLOW | MF_CHECK_OVERFLOW | MF_CHECK_INTEGER_OVERFLOW;
constexpr mreal kEpsilon = 2.220446049250313e-16;  // 2^-52
constexpr mreal kLargestCount = 2147483646.0;

inline mreal signOf(mreal x) noexcept { return static_cast<mreal>((x > 0.0) - (x < 0.0)); }

}  // namespace

// n, base [, length] -> the digits of |n| in the base, most significant
// first; with a length, the last `length` digits, zero-padded in front.
// 12 for a count other than 2 or 3; 4 for a base below 2 or a negative
// length; allocation codes.
mint handleIntegerDigits(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if ((argc != 2 && argc != 3) || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  const mint n = mintAt(args, 0);
  const mint base = mintAt(args, 1);
  const mint wanted = argc == 3 ? mintAt(args, 2) : -1;
  if ((argc == 3 && wanted < 0) || base < 2) return TALVEX_ERR_NUMERICAL;
  // |n| as unsigned, so -2147483648 has the digits of 2147483648.
  const std::uint32_t magnitude =
      n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  const auto b = static_cast<std::uint32_t>(base);
  mint digits = 1;
  for (std::uint32_t u = magnitude / b; u != 0; u /= b) ++digits;
  const mint length = argc == 3 ? wanted : digits;
  ResultSlot out(result, tensor::kSharedCodes);
  if (const mint rc = out.allocateOrReuse(TALVEX_TYPE_INTEGER, 1, &length); rc != TALVEX_OK)
    return rc;
  // Written from the back: the last `length` digits, then zeros in front.
  mint *d = tensor::elementsAs<mint>(out.tensor());
  std::uint32_t u = magnitude;
  for (mint i = length - 1; i >= 0; --i) {
    d[i] = static_cast<mint>(u % b);
    u /= b;
  }
  return out.commit();
}

// start, end [, step] -> (end - start) / step, truncated towards zero (no
// step: end - start); not clamped, so an empty iterator answers a negative
// count. 12 with fewer than two arguments; 4 for a zero step or a
// difference outside the symmetric mint range.
mint handleIteratorCountI(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc < 2 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  const mint start = mintAt(args, 0);
  const mint end = mintAt(args, 1);
  mint d = 0;
  if (machfunc_ii_subtract(&d, &end, &start, 1, kUnitStrides, kAllChecks) != 0)
    return TALVEX_ERR_NUMERICAL;
  if (argc == 3) {
    const mint step = mintAt(args, 2);
    if (step == 0) return TALVEX_ERR_NUMERICAL;
    d /= step;  // |d| <= 2147483647, so d / -1 cannot overflow
  }
  *static_cast<mint *>(result) = d;
  return TALVEX_OK;
}

// start, end [, step] -> the number of steps from start that stay within
// end, counting an end reached up to rounding error as reached, minus one.
// 12 for a count other than 2 or 3; -1 for a zero or NaN step; 4 when the
// count is negative, above 2147483646 or not a number.
mint handleIteratorCountR(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if ((argc != 2 && argc != 3) || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  const mreal a = realAt(args, 0);
  const mreal e = realAt(args, 1);
  const bool stepped = argc == 3;
  const mreal s = stepped ? realAt(args, 2) : 1.0;
  if (stepped && (s == 0.0 || std::isnan(s))) return -1;
  const mreal sigma = signOf(s);
  const mreal d = e - a;
  const mreal big = e * (sigma * signOf(e)) + 2.0 * d + a * (sigma * signOf(a));
  const mreal r = stepped ? std::floor(d / s + 1.0 + kEpsilon * big / s)
                          : std::floor(d + 1.0 + kEpsilon * big);
  // Compared as a double first: a value outside the mint range (or a NaN)
  // must not reach the conversion.
  if (!(r >= 0.0 && r <= kLargestCount)) return TALVEX_ERR_NUMERICAL;
  *static_cast<mint *>(result) = static_cast<mint>(r) - 1;
  return TALVEX_OK;
}

// T -> a copy of T with storage of its own. 12 unless one argument; 1 for
// an argument that is not a typed tensor; 5 without memory.
mint handleCopyTensor(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 1 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  MTensor t = tensorAt(args, 0);
  if (!tensorArgumentOk(t)) return TALVEX_ERR_TYPE;
  ResultSlot out(result, tensor::kSharedCodes);
  *out.target() = MTensor_new();
  if (out.tensor() == nullptr) return out.outOfMemory();
  return out.finish(out.code(MTensor_copyUniqueCommon(out.tensor(), t, TENSOR_MODE_CHECKED)));
}

// type, T -> T's elements converted to the type, in T's shape. 12 unless two
// arguments; 1 for a type other than 2, 3, 4 or an argument that is not a
// typed tensor; 4 when a real (or the real part of a complex) does not
// round into the integer range, since such an element has no value to
// store; allocation codes.
mint handleCoerceTensor(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 2 || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  const mint type = mintAt(args, 0);
  MTensor t = tensorAt(args, 1);
  if (!tensorArgumentOk(t) || !tensor::creatableType(type)) return TALVEX_ERR_TYPE;
  ResultSlot out(result, tensor::kSharedCodes);
  if (const mint rc = out.allocateOrReuse(type, rankOf(t), dimsOf(t), {t}); rc != TALVEX_OK)
    return rc;
  MTensor r = out.tensor();
  const mint from = typeOf(t);
  if (type == TALVEX_TYPE_INTEGER && from != TALVEX_TYPE_INTEGER) {
    // Rounded here, so that an element that cannot be stored is reported
    // rather than left unwritten. Strides in each vector's own elements:
    // real parts of complex numbers lie two doubles apart.
    const mint strides[2] = {1, from == TALVEX_TYPE_COMPLEX ? 2 : 1};
    if (r->length != 0 &&
        machfunc_d_round(elementsOf(r), elementsOf(t), r->length, strides, 0) != 0)
      return TALVEX_ERR_NUMERICAL;
  } else {
    MTensor_copySomeDataCoerce(r, 0, 1, t, 0, 1, r->length);
  }
  out.commit();
  return TALVEX_OK;
}

}  // namespace talvex::named
