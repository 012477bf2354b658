// Comparison chains of reals and complex numbers under a tolerance, and the
// number check of the service table.
#include "runtime/host/tensor_services.hpp"
#include "runtime/machfunc/element_checks.hpp"
#include "runtime/tensor/tensor_access.hpp"

namespace talvex::host::services {

// ---- comparison chains ------------------------------------------------------------

// Relations: 1, 5 all equal; 2, 8 none equal; 3 strictly increasing; 4 never
// decreasing; 6 never increasing; 7 strictly decreasing. 1 when the
// relation holds, else 0; fewer than two values always hold.
mint relationHoldsReal(mint relation, mreal tolerance, mint count, const mreal *values) noexcept {
  const bool known = (relation >= 1 && relation <= 8);
  if (!known) return 0;
  if (count < 2) return 1;
  if (values == nullptr) return 0;
  auto cmp = [&](mint i, mint j) { return CompareMRealMReal(tolerance, values[i], values[j]); };
  switch (relation) {
    case 1:
    case 5: {
      // Exact equality is transitive: the first value decides.
      const mint outer = tolerance == 0.0 ? 1 : count - 1;
      for (mint i = 0; i < outer; ++i)
        for (mint j = i + 1; j < count; ++j)
          if (cmp(i, j) != 0) return 0;
      return 1;
    }
    case 2:
    case 8:
      for (mint i = 0; i < count - 1; ++i)
        for (mint j = i + 1; j < count; ++j)
          if (cmp(i, j) == 0) return 0;
      return 1;
    default:
      break;
  }
  for (mint i = 0; i + 1 < count; ++i) {
    const mint c = cmp(i, i + 1);
    const bool ok = relation == 3 ? c == -1 : relation == 4 ? c != 1 : relation == 6 ? c != -1 : c == 1;
    if (!ok) return 0;
  }
  return 1;
}

// Only the equality relations 1, 5, 2, 8 are defined for complex values;
// two values are equal when both parts compare equal. Every pair is checked.
mint relationHoldsComplex(mint relation, mreal tolerance, mint count,
                          const mcomplex *values) noexcept {
  const bool all = relation == 1 || relation == 5;
  const bool none = relation == 2 || relation == 8;
  if (!all && !none) return 0;
  if (count < 2) return 1;
  if (values == nullptr) return 0;
  for (mint i = 0; i < count - 1; ++i)
    for (mint j = i + 1; j < count; ++j) {
      const bool equal = CompareMRealMReal(tolerance, values[i].re, values[j].re) == 0 &&
                         CompareMRealMReal(tolerance, values[i].im, values[j].im) == 0;
      if (all && !equal) return 0;
      if (none && equal) return 0;
    }
  return 1;
}

// ---- number check and rank-zero tensors ----------------------------------------------

namespace {
// The machine functions' standard finite and tiny checks.
bool failsCheck(mreal v, unsigned flags) noexcept { return !talvex::mf::checkReal(v, flags); }
}  // namespace

// MF_CHECK_OVERFLOW asks for finiteness, MF_CHECK_UNDERFLOW for the subnormal check; type 3 one
// real, 4 one complex, 0 a tensor (every real or complex element). 1 as soon
// as a checked value fails, else 0.
mint checkNumber(const void *value, mint type, unsigned flags) noexcept {
  if (!talvex::mf::checksReals(flags) || value == nullptr) return 0;
  switch (type) {
    case TALVEX_TYPE_REAL:
      return failsCheck(*static_cast<const mreal *>(value), flags) ? 1 : 0;
    case TALVEX_TYPE_COMPLEX: {
      const auto *z = static_cast<const mcomplex *>(value);
      return failsCheck(z->re, flags) || failsCheck(z->im, flags) ? 1 : 0;
    }
    case TALVEX_TYPE_NONE: {
      MTensor t = *static_cast<const MTensor *>(value);
      if (t == nullptr) return 0;
      const mint tt = talvex::tensor::typeOf(t);
      if (tt != TALVEX_TYPE_REAL && tt != TALVEX_TYPE_COMPLEX) return 0;
      const mint n = tt == TALVEX_TYPE_REAL ? t->length : 2 * t->length;
      const auto *v = static_cast<const mreal *>(talvex::tensor::elementsOf(t));
      for (mint i = 0; i < n; ++i)
        if (failsCheck(v[i], flags)) return 1;
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace talvex::host::services
