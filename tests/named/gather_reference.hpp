// Reference of the selection and rearrangement tests: a naive gather over
// index lists.
#pragma once

#include <cstddef>
#include <vector>

#include "runtime/support/support.h"

namespace talvex::named::testing {

// Naive gather: the result walks the index lists (0-based, one per level of
// the source) in odometer order.
template <class T>
std::vector<T> gatherRef(const std::vector<T> &src, const std::vector<mint> &dims,
                         const std::vector<std::vector<mint>> &idx) {
  std::vector<T> out;
  const size_t rank = dims.size();
  for (const auto &l : idx)
    if (l.empty()) return out;
  std::vector<size_t> pos(rank, 0);
  while (true) {
    size_t off = 0;
    for (size_t l = 0; l < rank; ++l) off = off * static_cast<size_t>(dims[l]) + idx[l][pos[l]];
    out.push_back(src[off]);
    size_t l = rank;
    while (l > 0) {
      --l;
      if (++pos[l] < idx[l].size()) break;
      pos[l] = 0;
      if (l == 0) return out;
    }
    if (rank == 0) return out;
  }
}

inline std::vector<mint> iota(mint n) {
  std::vector<mint> v(static_cast<size_t>(n));
  for (mint i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i;
  return v;
}

}  // namespace talvex::named::testing
