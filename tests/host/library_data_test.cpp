// The library-data record, its scratch state and the service-table slots
// that lend scratch tensors and cells and look up machine functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/host/host.h"
#include "runtime/host/host_internal.hpp"
#include "runtime/named/named.h"
#include "runtime/support/alloc_testing.hpp"

namespace {

namespace mem = talvex::mem;

// The fixture starts the runtime, makes a version 1 record and works through its service table.
// Scratch tensors and cells are lent from lists kept on the record: a vector is marked in use
// until it is handed back, and releasing the scratch state frees the lists. Teardown does that
// release before it frees the record. Two tests stand outside the fixture, because they count live
// blocks around the whole life of a record.
class LibraryData : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TalvexRTL_initialize(), 0);
    lib_ = TalvexLibraryData_new(1);
    ASSERT_NE(lib_, nullptr);
    st_ = lib_->services;
  }
  void TearDown() override {
    st_->releaseScratchState(lib_, 1);
    TalvexLibraryData_free(lib_);
  }
  TalvexLibraryData *lib_ = nullptr;
  const TalvexServiceTable *st_ = nullptr;
};

TEST_F(LibraryData, RecordsShareOneServiceTable) {
  // Version 0 is accepted just as 1 is, and both records point to the same service table.
  TalvexLibraryData *second = TalvexLibraryData_new(0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->services, lib_->services);
  EXPECT_EQ(lib_->services->version, 1);
  EXPECT_EQ(second->filled, 1);
  EXPECT_NE(second->callbacks.tensorFree, nullptr);
  EXPECT_NE(second->scratch, nullptr);
  TalvexLibraryData_free(second);
  // The start-up ran: the negative-infinity constant is set.
  EXPECT_TRUE(std::isinf(talvex::host::gNegativeInfinity));
  // An infinity of either sign passes the check above, so the sign is tested on its own.
  EXPECT_LT(talvex::host::gNegativeInfinity, 0.0);
  EXPECT_EQ(InitializeRuntimeLibrary(), 0);  // again: nothing to do
}

TEST_F(LibraryData, RefusedVersionStillGivesARecord) {
  // A refused version gives a non-null record without services or callbacks, so a host must look
  // at services or filled before it calls through the record. The record still has scratch state
  // and must be freed.
  for (mint version : {2, -1, 100}) {
    TalvexLibraryData *r = TalvexLibraryData_new(version);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->services, nullptr);
    EXPECT_EQ(r->filled, 0);
    EXPECT_EQ(r->callbacks.tensorNew, nullptr);
    EXPECT_NE(r->scratch, nullptr);
    TalvexLibraryData_free(r);
  }
  TalvexLibraryData_free(nullptr);  // ignored
}

TEST_F(LibraryData, MachineFunctionLookups) {
  EXPECT_EQ(st_->binaryFunction(MF_PLUS, 2, 2), &machfunc_ii_plus);
  // Not each operation has a kernel for each type pair: this one has none for two integers, and
  // the lookup answers null.
  EXPECT_EQ(st_->binaryFunction(MF_DIV, 2, 2), nullptr);
  EXPECT_EQ(st_->unaryFunction(MF_MINUS, 2), &machfunc_i_minus);
  EXPECT_EQ(st_->unaryFunction(0, 3), nullptr);
  // Outside the tables: no kernel, and no read outside them.
  EXPECT_EQ(st_->binaryFunction(255, 2, 2), nullptr);
  EXPECT_EQ(st_->binaryFunction(278, 2, 2), nullptr);
  // The type codes that tensors use are 2, 3 and 4, so 1 and 5 fall just outside on either side.
  EXPECT_EQ(st_->binaryFunction(MF_PLUS, 1, 2), nullptr);
  EXPECT_EQ(st_->binaryFunction(MF_PLUS, 2, 5), nullptr);
  EXPECT_EQ(st_->unaryFunction(-1, 2), nullptr);
  EXPECT_EQ(st_->unaryFunction(76, 2), nullptr);
  EXPECT_EQ(st_->unaryFunction(MF_MINUS, 0), nullptr);
}

TEST_F(LibraryData, ScratchTensorVectorsGrowAndStack) {
  TalvexScratchTensors *v = st_->getScratchTensors(lib_, 3);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->count, 3);
  EXPECT_EQ(v->inUse, 1);
  for (mint i = 0; i < 3; ++i) EXPECT_EQ(v->tensors[i], nullptr);
  // The slot now holds a tensor that stays with the vector after it is handed back; the release of
  // the scratch state frees it.
  v->tensors[0] = MTensor_new();
  MTensor kept = v->tensors[0];
  EXPECT_EQ(st_->releaseScratchTensors(v), v);
  EXPECT_EQ(v->inUse, 0);

  // The free vector has three slots and five are asked for, so it grows. Slots 0 to 2 keep what
  // they held, the tensor and two nulls, while the added slots 3 and 4 already hold tensors. A
  // caller can't assume that slots are null.
  TalvexScratchTensors *grown = st_->getScratchTensors(lib_, 5);
  ASSERT_NE(grown, nullptr);
  ASSERT_EQ(grown->count, 5);
  EXPECT_EQ(grown->tensors[0], kept);
  EXPECT_EQ(grown->tensors[1], nullptr);
  EXPECT_EQ(grown->tensors[2], nullptr);
  EXPECT_NE(grown->tensors[3], nullptr);
  EXPECT_NE(grown->tensors[4], nullptr);

  // Newest in use: a new vector of null slots goes in front.
  TalvexScratchTensors *other = st_->getScratchTensors(lib_, 2);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, grown);
  EXPECT_EQ(other->count, 2);
  EXPECT_EQ(other->tensors[0], nullptr);
  // The newest vector is at the head of the list, and that is the one the next request looks at.
  EXPECT_EQ(lib_->scratch->tensorVectors->payload, other);

  // A smaller request reuses the newest vector once it is back.
  st_->releaseScratchTensors(other);
  // One slot is asked for and the vector of two comes back unchanged; vectors are not cut down to
  // the request.
  EXPECT_EQ(st_->getScratchTensors(lib_, 1), other);
}

TEST_F(LibraryData, ReleaseWithFlagZeroKeepsTensorVectors) {
  TalvexScratchTensors *v = st_->getScratchTensors(lib_, 2);
  ASSERT_NE(v, nullptr);
  st_->releaseScratchTensors(v);
  (void)st_->scratchCells(lib_, 4);
  st_->releaseScratchState(lib_, 0);
  EXPECT_EQ(lib_->scratch->cellBlocks, nullptr);
  ASSERT_NE(lib_->scratch->tensorVectors, nullptr);
  // The same pointer comes back, so flag 0 kept the vector and dropped just the cell blocks.
  EXPECT_EQ(st_->getScratchTensors(lib_, 2), v);
  // The vector was lent again on the line before and is still in use; flag 1 frees it all the
  // same, so no lent pointer may be used after this call.
  st_->releaseScratchState(lib_, 1);
  EXPECT_EQ(lib_->scratch->tensorVectors, nullptr);
}

TEST_F(LibraryData, ScratchCellsAreAlignedAndDistinct) {
  for (mint n : {0, 1, 2, 7}) {
    void **cells = st_->scratchCells(lib_, n);
    ASSERT_NE(cells, nullptr);
    const auto base = reinterpret_cast<std::uintptr_t>(cells);
    // The block starts with n + 1 cell pointers, rounded up to 16 bytes, and the cells follow.
    // With 8-byte pointers and n = 2 the table takes 24 bytes, rounded to 32, so the cells lie at
    // 32, 48 and 64.
    const std::uintptr_t table = ((n + 1) * sizeof(void *) + 15) & ~std::uintptr_t{15};
    // The upper bound is included: a request for n gives n + 1 usable cells, and even n = 0 gives
    // one.
    for (mint i = 0; i <= n; ++i) {
      const auto cell = reinterpret_cast<std::uintptr_t>(cells[i]);
      EXPECT_EQ(cell % 16, 0u);
      EXPECT_EQ(cell, base + table + 16 * static_cast<std::uintptr_t>(i));
      std::memset(cells[i], 0xAB, 16);  // each cell holds 16 bytes
    }
  }
  st_->releaseScratchState(lib_, 1);
  EXPECT_EQ(lib_->scratch->cellBlocks, nullptr);
}

// Freeing a record frees its scratch state with it: lent tensor vectors and
// their tensors, cell blocks, and unfinished random blocks (restored, so the
// stream continues as if they had ended).
TEST(LibraryDataRelease, FreeReleasesTheScratchStateAndRestoresOpenBlocks) {
  ASSERT_EQ(TalvexRTL_initialize(), 0);
  // The wide range makes it unlikely that two different draws agree by chance, which the final
  // comparison relies on.
  mint x = 0, lo = 0, hi = 1 << 30, method = 3, seed = 5;
  void *range[2] = {&lo, &hi};
  void *seeding[2] = {&method, &seed};
  ASSERT_EQ(namedFunction("SeedRandom")(nullptr, 2, seeding, nullptr), 0);
  const long before = mem::liveBlocks();
  mint expected = 0;
  ASSERT_EQ(namedFunction("RandomInteger")(nullptr, 2, range, &expected), 0);
  // The same seeding again puts the stream back to its start, so the next draw outside any block
  // has to equal expected.
  ASSERT_EQ(namedFunction("SeedRandom")(nullptr, 2, seeding, nullptr), 0);
  for (int round = 0; round < 3; ++round) {
    TalvexLibraryData *lib = TalvexLibraryData_new(1);
    ASSERT_NE(lib, nullptr);
    TalvexScratchTensors *v = lib->services->getScratchTensors(lib, 2);
    ASSERT_NE(v, nullptr);
    v->tensors[0] = MTensor_new();
    ASSERT_NE(lib->services->scratchCells(lib, 3), nullptr);
    // Two nested blocks are opened and never ended. The draw inside moves the stream, and freeing
    // the record has to undo both blocks.
    ASSERT_EQ(namedFunction("BlockRandomBegin")(lib, 0, nullptr, nullptr), 0);
    ASSERT_EQ(namedFunction("BlockRandomBegin")(lib, 0, nullptr, nullptr), 0);
    ASSERT_EQ(namedFunction("RandomInteger")(lib, 2, range, &x), 0);
    TalvexLibraryData_free(lib);
    EXPECT_EQ(mem::liveBlocks(), before) << round;
  }
  // Had a round left its draw in the stream, this would be a later number and not the first one
  // after seeding.
  ASSERT_EQ(namedFunction("RandomInteger")(nullptr, 2, range, &x), 0);
  EXPECT_EQ(x, expected);  // the open blocks were restored
}

TEST_F(LibraryData, SpareSlots) {
  EXPECT_EQ(st_->spareH(), 0);
  EXPECT_EQ(st_->spareI(), TALVEX_ERR_UNAVAILABLE);
  EXPECT_EQ(st_->spareJ(), 0);
  // Even a null name gives a function pointer, so the lookup's answer can be called without a null
  // check.
  EXPECT_NE(st_->namedFunction(nullptr), nullptr);
}

// Out of memory at each allocation of the record and of the scratch slots:
// null answers and nothing leaked.
TEST(LibraryDataMemory, EveryAllocationCanFail) {
  ASSERT_EQ(TalvexRTL_initialize(), 0);
  const long before = mem::liveBlocks();
  // Fails the first and then the second allocation of making a record; null both times means that
  // neither failure is passed over.
  for (int k = 0; k < 2; ++k) {
    mem::FailAllocationAfter fault(k);
    EXPECT_EQ(TalvexLibraryData_new(1), nullptr);
    EXPECT_EQ(mem::liveBlocks(), before);
  }
  TalvexLibraryData *lib = TalvexLibraryData_new(1);
  ASSERT_NE(lib, nullptr);
  const long withRecord = mem::liveBlocks();
  for (int k = 0; k < 3; ++k) {
    mem::FailAllocationAfter fault(k);
    EXPECT_EQ(talvex::host::getScratchTensors(lib, 4), nullptr) << k;
    // The count includes the record, so this shows that a failed request leaves no half-built
    // vector attached to it.
    EXPECT_EQ(mem::liveBlocks(), withRecord);
  }
  // A request for cells is made to fail at two points, against three for a tensor vector.
  for (int k = 0; k < 2; ++k) {
    mem::FailAllocationAfter fault(k);
    EXPECT_EQ(talvex::host::scratchCells(lib, 4), nullptr) << k;
    EXPECT_EQ(mem::liveBlocks(), withRecord);
  }
  TalvexLibraryData_free(lib);
  EXPECT_EQ(mem::liveBlocks(), before);
}

}  // namespace
