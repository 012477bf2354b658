// Countdown of the list operations, until they move onto the shared walk.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/harness.hpp"

namespace talvex::named::testing {

// Fails every allocation in turn, from the first, until the operation
// succeeds: each failure must answer one of the codes allowed and leak
// nothing once the result variable is freed. Answers the number of
// allocations the successful call needed.
inline int allocationLadder(const std::function<mint(MTensor *)> &op,
                            std::vector<mint> failureCodes) {
  const long before = mem::liveBlocks();
  for (int k = 0; k < 64; ++k) {
    MTensor out = nullptr;
    mint rc;
    {
      mem::FailAllocationAfter fault(k);
      rc = op(&out);
    }
    MTensor_delete(out);
    EXPECT_EQ(mem::liveBlocks(), before) << "leak after failing allocation " << k;
    if (rc == TALVEX_OK) return k;
    bool allowed = false;
    for (mint c : failureCodes) allowed |= rc == c;
    EXPECT_TRUE(allowed) << "code " << rc << " when allocation " << k << " failed";
  }
  ADD_FAILURE() << "never succeeded";
  return -1;
}

}  // namespace talvex::named::testing
