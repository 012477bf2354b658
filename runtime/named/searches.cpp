// Pattern searches: "Count", "MemberQ", "FreeQ" and "Position".
//
// A list L is searched at level k = rank(L) - rank(P) for parts equal to
// the pattern P: parts of P's length, in storage order. Parts can match only
// when L and P have one element type and P's extents are L's last extents;
// otherwise nothing matches. Integers compare exactly; reals and complex
// numbers (as sequences of doubles) compare with CompareMRealMReal under the
// tolerance, which compares exactly for a tolerance of 0 or below.
#include <cstdint>

#include "runtime/named/named_internal.hpp"
#include "runtime/named/reductions.hpp"
#include "runtime/tensor/tensor_access.hpp"

namespace talvex::named {
namespace {

using namespace reduce;
using tensor::elementsOf;

inline bool same(mint a, mint b, mreal) noexcept { return a == b; }
inline bool same(mreal a, mreal b, mreal t) noexcept {
  return t <= 0.0 ? a == b : CompareMRealMReal(t, a, b) == 0;
}

// Where and how a list is searched.
struct Search {
  bool possible;    // false when nothing can match
  mint level;       // k; the parts are indexed by the first k extents
  mint parts;       // number of parts at level k
  mint partLength;  // elements per part (P's length)
};

// The counting searches look only below the list's own rank (minLevel 1);
// "Position" also compares a pattern of the list's rank with the whole list
// (minLevel 0). 4 when the number of parts does not fit in a mint (a pattern
// without elements against a list whose leading extents multiply beyond it).
[[nodiscard]] mint planSearch(const MTensorRecord *l, const MTensorRecord *p, mint minLevel,
                Search &s) noexcept {
  s = Search{false, rankOf(l) - rankOf(p), 0, p->length};
  if (s.level < minLevel || typeOf(l) != typeOf(p)) return TALVEX_OK;
  if (EquivalentDimensions(rankOf(p), dimsOf(l) + s.level, dimsOf(p)) == 0) return TALVEX_OK;
  std::int64_t parts = 1;
  for (mint i = 0; i < s.level; ++i) {
    parts *= dimsOf(l)[i];
    if (parts > TALVEX_MINT_MAX) return TALVEX_ERR_NUMERICAL;
  }
  s.possible = true;
  s.parts = static_cast<mint>(parts);
  return TALVEX_OK;
}

template <class T>
bool partEqual(const T *a, const T *b, std::size_t n, mreal t) noexcept {
  for (std::size_t i = 0; i < n; ++i)
    if (!same(a[i], b[i], t)) return false;
  return true;
}

// Calls visit(part index) for each matching part in storage order, until
// visit answers false.
template <class T, class Visit>
void scanTyped(const void *list, const void *pattern, const Search &s, std::size_t width, mreal t,
               Visit &visit) noexcept {
  const T *l = static_cast<const T *>(list);
  const T *p = static_cast<const T *>(pattern);
  const std::size_t len = static_cast<std::size_t>(s.partLength) * width;
  for (mint i = 0; i < s.parts; ++i)
    if (partEqual(l + len * static_cast<std::size_t>(i), p, len, t) && !visit(i)) return;
}

template <class Visit>
void scan(const MTensorRecord *l, const MTensorRecord *p, const Search &s, mreal t,
          Visit &visit) noexcept {
  if (!s.possible) return;
  const void *le = elementsOf(const_cast<MTensor>(l));
  const void *pe = elementsOf(const_cast<MTensor>(p));
  switch (typeOf(l)) {
    case TALVEX_TYPE_INTEGER:
      scanTyped<mint>(le, pe, s, 1, t, visit);
      break;
    case TALVEX_TYPE_REAL:
      scanTyped<mreal>(le, pe, s, 1, t, visit);
      break;
    default:
      scanTyped<mreal>(le, pe, s, 2, t, visit);
      break;
  }
}

// The shared front of the four searches: 12 for a count other than 2 or 3,
// 1 for an argument that is not a typed tensor, 4 as planSearch.
[[nodiscard]] mint searchArguments(mint argc, void **args, mint minLevel, MTensor &l, MTensor &p,
                                   mreal &t, Search &s) noexcept {
  if ((argc != 2 && argc != 3) || args == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  l = tensorAt(args, 0);
  p = tensorAt(args, 1);
  t = argc == 3 ? realAt(args, 2) : 0.0;
  if (!tensorArgumentOk(l) || !tensorArgumentOk(p)) return TALVEX_ERR_TYPE;
  return planSearch(l, p, minLevel, s);
}

enum class Answer { kCount, kMember, kFree };

template <Answer kAnswer>
mint countLike(mint argc, void **args, void *result) noexcept {
  MTensor l, p;
  mreal t;
  Search s;
  if (const mint rc = searchArguments(argc, args, 1, l, p, t, s); rc != TALVEX_OK) return rc;
  mint found = 0;
  auto visit = [&found](mint) noexcept {
    ++found;
    return kAnswer == Answer::kCount;  // the yes/no answers stop at the first match
  };
  scan(l, p, s, t, visit);
  mint answer = found;
  if constexpr (kAnswer == Answer::kMember) answer = found != 0 ? 1 : 0;
  if constexpr (kAnswer == Answer::kFree) answer = found != 0 ? 0 : 1;
  *static_cast<mint *>(result) = answer;
  return TALVEX_OK;
}

}  // namespace

// L, P [, tolerance] -> the number of parts of L equal to P.
mint handleCount(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return countLike<Answer::kCount>(argc, args, result);
}
// L, P [, tolerance] -> 1 when some part of L equals P, else 0.
mint handleMemberQ(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return countLike<Answer::kMember>(argc, args, result);
}
// L, P [, tolerance] -> 0 when some part of L equals P, else 1.
mint handleFreeQ(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  return countLike<Answer::kFree>(argc, args, result);
}

// L, P [, tolerance] -> an integer matrix with one row per matching part:
// its 1-based index tuple over the first k levels, in row-major order. When
// nothing can match (types or trailing extents differ) the matrix has 0 rows
// and k columns; a pattern of higher rank than L gives 0 rows and 0 columns.
// Codes as the other searches, and the allocation codes.
mint handlePosition(TalvexLibraryData *, mint argc, void **args, void *result) noexcept {
  MTensor l, p;
  mreal t;
  Search s;
  if (const mint rc = searchArguments(argc, args, 0, l, p, t, s); rc != TALVEX_OK) return rc;
  const mint columns = s.level < 0 ? 0 : s.level;
  mint rows = 0;
  auto counter = [&rows](mint) noexcept {
    ++rows;
    return true;
  };
  scan(l, p, s, t, counter);
  ResultSlot out(result, tensor::kSharedCodes);
  const mint dims[2] = {rows, columns};
  if (const mint rc = out.allocateOrReuse(TALVEX_TYPE_INTEGER, 2, dims, {l, p}); rc != TALVEX_OK)
    return rc;
  mint *row = tensor::elementsAs<mint>(out.tensor());
  const mint *extents = dimsOf(l);
  auto writer = [&row, columns, extents](mint index) noexcept {
    for (mint c = columns - 1; c >= 0; --c) {
      row[c] = index % extents[c] + 1;
      index /= extents[c];
    }
    row += columns;
    return true;
  };
  if (rows != 0 && columns != 0) scan(l, p, s, t, writer);
  out.commit();
  return TALVEX_OK;
}

}  // namespace talvex::named
