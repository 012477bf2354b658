// The generated module against a library-data record whose service table
// counts the machine-function lookups.
#include <gtest/gtest.h>

#include "driver/pairsum_module.h"
#include "runtime/host/host.h"

namespace {

int gLookups = 0;
bool gLookupFails = false;
int gReleases = 0;
mint gReleaseFlag = -1;

MachBinaryFn countingLookup(mint code, mint a, mint b) {
  ++gLookups;
  if (gLookupFails) return nullptr;
  EXPECT_EQ(code, MF_PLUS);
  EXPECT_EQ(a, TALVEX_TYPE_INTEGER);
  EXPECT_EQ(b, TALVEX_TYPE_INTEGER);
  // The real kernel is returned, so pairsum computes true sums and detects real overflow.
  return machfunc_ii_plus;
}

void countingRelease(TalvexLibraryData *, mint flag) {
  ++gReleases;
  gReleaseFlag = flag;
}

class PairsumModule : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = TalvexLibraryData_new(1);
    ASSERT_NE(record_, nullptr);
    // Works on a copy: two entries are replaced, the others keep working and the original table
    // stays unchanged.
    table_ = *record_->services;
    table_.binaryFunction = countingLookup;
    table_.releaseScratchState = countingRelease;
    realTable_ = record_->services;
    record_->services = &table_;
    gLookups = gReleases = 0;
    gLookupFails = false;
  }
  void TearDown() override {
    // Drops the kernel found through this fixture's table, so the next test's initialisation looks
    // it up afresh. The original table goes back before the record is freed.
    Uninitialize_pairsum(record_);
    record_->services = realTable_;
    TalvexLibraryData_free(record_);
  }
  TalvexLibraryData *record_ = nullptr;
  TalvexServiceTable table_{};
  const TalvexServiceTable *realTable_ = nullptr;
};

TEST_F(PairsumModule, InitialisesOnceUntilUninitialised) {
  EXPECT_EQ(Initialize_pairsum(record_), 0);
  EXPECT_EQ(Initialize_pairsum(record_), 0);
  EXPECT_EQ(gLookups, 1);
  Uninitialize_pairsum(record_);
  EXPECT_EQ(Initialize_pairsum(record_), 0);
  EXPECT_EQ(gLookups, 2);
}

TEST_F(PairsumModule, MissingKernelAnswersSixAndStaysUninitialised) {
  gLookupFails = true;
  EXPECT_EQ(Initialize_pairsum(record_), TALVEX_ERR_UNAVAILABLE);
  EXPECT_EQ(Initialize_pairsum(record_), TALVEX_ERR_UNAVAILABLE);
  // Two failed attempts make two lookups, so a failure isn't remembered as initialised.
  EXPECT_EQ(gLookups, 2);
}

TEST_F(PairsumModule, SumAndOverflowBothReleaseScratchState) {
  ASSERT_EQ(Initialize_pairsum(record_), 0);
  mint sum = 99;
  EXPECT_EQ(pairsum(record_, 40, 2, &sum), 0);
  EXPECT_EQ(sum, 42);
  // One past the largest 32-bit integer, so the addition overflows.
  EXPECT_EQ(pairsum(record_, 2147483647, 1, &sum), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(sum, 42);  // untouched on failure
  // One release for each pairsum call, the failed one included.
  EXPECT_EQ(gReleases, 2);
  EXPECT_EQ(gReleaseFlag, 1);
}

}  // namespace
