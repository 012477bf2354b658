// Test support for any test folder: fails the 1st, 2nd, ... allocation of
// one call in turn, until a run makes no allocation the countdown can fail,
// and checks every failing run: its code, no block left behind, and the
// caller's state as it was before the call.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runtime/support/alloc_testing.hpp"
#include "runtime/support/support.h"

namespace talvex::testing {

// One run of the call under test, as the walk drives it:
//   void prepare()         builds the inputs (not under the countdown);
//   mint call()            the call itself, under the countdown;
//   void expectUnchanged() after a failed call: the inputs are as prepared;
//   void release()         frees what prepare and a successful call made.
// failureCodes are the codes a failing call may answer (usually one);
// successCode is what a call that gets through answers. Answers the number of allocations the call makes when none fails (the
// number of failing runs), or -1 when the call never got through.
template <class Run>
int walkAllocations(Run &run, const std::vector<mint> &failureCodes, mint successCode = TALVEX_OK,
                    int limit = 4096) {
  for (int k = 0; k < limit; ++k) {
    run.prepare();
    const long live = mem::liveBlocks();
    mint rc;
    bool failed;
    {
      mem::FailAllocationAfter fault(k);
      rc = run.call();
      failed = mem::failedAllocations() > 0;
    }
    if (!failed) {
      EXPECT_EQ(rc, successCode) << "no allocation failed, yet the call failed";
      run.release();
      return k;
    }
    // A call may survive a failed allocation it can do without (a cache,
    // a shrink); then it must succeed outright.
    if (rc != successCode) {
      EXPECT_TRUE(std::find(failureCodes.begin(), failureCodes.end(), rc) != failureCodes.end())
          << "code " << rc << " when allocation " << k + 1 << " failed";
      EXPECT_EQ(mem::liveBlocks(), live) << "blocks left behind when allocation " << k + 1
                                         << " failed";
      run.expectUnchanged();
    }
    run.release();
    if (::testing::Test::HasFailure()) return k;  // one report per walk is enough
  }
  ADD_FAILURE() << "the call still failed after " << limit << " failing allocations";
  return -1;
}

}  // namespace talvex::testing
