// The cofactor forms: the 2- and 3-vector cross product ("Cross") and the
// cofactor determinant of small real matrices ("SmallDet").
#include <cstdint>
#include <cstring>

#include "runtime/machfunc/machfunc.h"
#include "runtime/named/named_internal.hpp"
#include "runtime/named/products.hpp"
#include "runtime/named/products_common.hpp"
#include "runtime/support/scratch_state.hpp"

namespace talvex::named {
namespace {

using namespace product;

// ---- small determinant -------------------------------------------------------------

// Cofactor expansion along the first column. `rows` holds m row pointers
// of the current minor; `scratch` has room for the row pointers of every
// deeper minor, (m - 1) + (m - 2) + ... + 1 of them, so no element moves.
double cofactorDet(const double *const *rows, mint m, const double **scratch) noexcept {
  if (m == 0) return 0.0;
  if (m == 1) return rows[0][0];
  if (m == 2) return rows[0][0] * rows[1][1] - rows[0][1] * rows[1][0];
  const double **minor = scratch;
  double det = 0.0;
  for (mint i = 0; i < m; ++i) {
    for (mint r = 0, w = 0; r < m; ++r)
      if (r != i) minor[w++] = rows[r] + 1;
    const double sign = (i % 2 == 0) ? 1.0 : -1.0;
    det = det + sign * rows[i][0] * cofactorDet(minor, m - 1, scratch + (m - 1));
  }
  return det;
}

}  // namespace

mint handleCross(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept {
  if (argc != 1 && argc != 2) return TALVEX_NAMED_ERR_ARGUMENTS;
  const TalvexScratchState *scratch = support::scratchStateOf(libData);
  const unsigned flags = scratch != nullptr ? static_cast<unsigned>(scratch->optionBits) & 7u : 0u;
  const MTensor a = tensorAt(args, 0);
  const MTensor b = argc == 2 ? tensorAt(args, 1) : a;
  if (!tensorArgumentOk(a) || !tensorArgumentOk(b)) return TALVEX_ERR_TYPE;
  if (rankOf(a) != 1 || rankOf(b) != 1) return TALVEX_ERR_RANK;
  if (a->length != argc + 1 || b->length != argc + 1) return TALVEX_ERR_DIMENSION;
  const mint type = typeOf(a);
  if (typeOf(b) != type) return TALVEX_ERR_TYPE;
  const std::size_t es = tensor::elementSize(type);
  // Computed into locals first, so a result variable holding an operand is
  // safe to reallocate.
  alignas(16) unsigned char value[3 * sizeof(mcomplex)];
  const char *x = bytesOf(a), *y = bytesOf(b);
  if (argc == 1) {
    if (type == I) {
      const mint v1 = reinterpret_cast<const mint *>(x)[1];
      const mint negated = static_cast<mint>(0u - static_cast<std::uint32_t>(v1));  // not checked
      std::memcpy(value, &negated, es);
    } else if (type == R) {
      const double negated = -reinterpret_cast<const double *>(x)[1];
      std::memcpy(value, &negated, es);
    } else {
      const mcomplex v1 = reinterpret_cast<const mcomplex *>(x)[1];
      const mcomplex negated{-v1.re, -v1.im};
      std::memcpy(value, &negated, es);
    }
    std::memcpy(value + es, x, es);
  } else {
    // (a1 b2 - a2 b1, a2 b0 - a0 b2, a0 b1 - a1 b0): the left and right
    // products of all three components, then the three differences.
    alignas(16) unsigned char l[3 * sizeof(mcomplex)], r[3 * sizeof(mcomplex)];
    alignas(16) unsigned char lf[3 * sizeof(mcomplex)], rf[3 * sizeof(mcomplex)];
    alignas(16) unsigned char ls[3 * sizeof(mcomplex)], rs[3 * sizeof(mcomplex)];
    static constexpr int kLeftA[3] = {1, 2, 0}, kLeftB[3] = {2, 0, 1};
    static constexpr int kRightA[3] = {2, 0, 1}, kRightB[3] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
      std::memcpy(lf + i * es, x + kLeftA[i] * es, es);
      std::memcpy(ls + i * es, y + kLeftB[i] * es, es);
      std::memcpy(rf + i * es, x + kRightA[i] * es, es);
      std::memcpy(rs + i * es, y + kRightB[i] * es, es);
    }
    static constexpr MachBinaryFn kTimes[3] = {machfunc_ii_times, machfunc_dd_times,
                                               machfunc_cc_times};
    static constexpr MachBinaryFn kSubtract[3] = {machfunc_ii_subtract, machfunc_dd_subtract,
                                                  machfunc_cc_subtract};
    if (kTimes[type - I](l, lf, ls, 3, kUnitStrides, flags) != 0 ||
        kTimes[type - I](r, rf, rs, 3, kUnitStrides, flags) != 0 ||
        kSubtract[type - I](value, l, r, 3, kUnitStrides, flags) != 0)
      return TALVEX_ERR_NUMERICAL;
  }
  const mint dims[1] = {argc + 1};
  ResultSlot slot(result, kProductCodes);
  if (const mint rc = slot.allocate(type, 1, dims); rc != TALVEX_OK) return rc;
  std::memcpy(elementsOf(slot.tensor()), value, (argc + 1) * es);
  return slot.commit();
}

mint handleSmallDet(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  if (argc != 1) return TALVEX_NAMED_ERR_ARGUMENTS;
  const MTensor a = tensorAt(args, 0);
  if (!tensorArgumentOk(a)) return TALVEX_ERR_TYPE;
  if (rankOf(a) != 2) return TALVEX_ERR_RANK;
  const mint n = dimsOf(a)[0];
  if (dimsOf(a)[1] != n) return TALVEX_ERR_DIMENSION;
  if (typeOf(a) != R) return TALVEX_ERR_TYPE;
  // n row pointers of the matrix, then n(n - 1)/2 for the minors: n(n+1)/2.
  const std::size_t pointers = static_cast<std::size_t>(n) * (n + 1) / 2;
  tensor::ScratchArray<const double *> rows;
  if (!rows.reserve(pointers)) return TALVEX_ERR_MEMORY;
  const double *data = static_cast<const double *>(elementsOf(a));
  for (mint i = 0; i < n; ++i) rows[i] = data + std::ptrdiff_t(i) * n;
  const double det = cofactorDet(rows.data(), n, rows.data() + n);
  *static_cast<mreal *>(result) = det;
  return TALVEX_OK;
}

}  // namespace talvex::named
