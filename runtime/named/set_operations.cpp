// Set operations on the level-1 parts of tensors ("Union", "Complement",
// "Intersection") and "Tally".
#include "runtime/named/sorting.hpp"

namespace talvex::named {

mint unionHandler(TalvexLibraryData *, mint, void **, void *) noexcept {
  return TALVEX_ERR_UNAVAILABLE;
}
mint complementHandler(TalvexLibraryData *, mint, void **, void *) noexcept {
  return TALVEX_ERR_UNAVAILABLE;
}
mint intersectionHandler(TalvexLibraryData *, mint, void **, void *) noexcept {
  return TALVEX_ERR_UNAVAILABLE;
}
mint tallyHandler(TalvexLibraryData *, mint, void **, void *) noexcept {
  return TALVEX_ERR_UNAVAILABLE;
}

}  // namespace talvex::named
