// The host callback table: everything a host does through the record alone —
// create, fill, read, clone and free tensors, move sub-tensors, inspect.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "runtime/host/host.h"
#include "runtime/host/host_internal.hpp"
#include "runtime/support/abort_poll.hpp"
#include "runtime/support/alloc.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "tests/support/harness.hpp"

namespace {

namespace mem = talvex::mem;

// The fixture makes a new version 1 record for each test and reaches the runtime through that
// record's callbacks. It counts the live blocks once the record exists and compares the count
// again just before the record is freed, so a test must free every tensor it makes. The tests
// check the answer codes, namely 1 for a wrong type, 2 for a bad rank or count, 3 for a bad
// position or shape and 5 for memory. They also check what a refused call leaves behind in the
// caller's variables. Most read their expected values off tensors whose elements equal their own
// row-major offsets.
class HostCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = TalvexLibraryData_new(1);
    ASSERT_NE(lib_, nullptr);
    cb_ = &lib_->callbacks;
    // Taken after the record is made, so the record's own blocks belong to the baseline and only
    // what the test body does can change the count.
    live_ = mem::liveBlocks();
  }
  void TearDown() override {
    // Compared while the record is still alive, as the baseline includes it; a non-fatal check, so
    // the record is freed even when the count is off.
    EXPECT_EQ(mem::liveBlocks(), live_) << "a callback leaked or freed a block";
    TalvexLibraryData_free(lib_);
  }
  // An integer tensor holding 0, 1, 2, ... in row-major order.
  MTensor iota(std::initializer_list<mint> dims) {
    MTensor t = nullptr;
    // The number of extents in the list is the rank, so iota({3, 4}) asks for rank 2 with 12
    // elements.
    EXPECT_EQ(cb_->tensorNew(TALVEX_TYPE_INTEGER, static_cast<mint>(dims.size()), dims.begin(), &t),
              0);
    auto *v = static_cast<mint *>(cb_->tensorIntegerData(t));
    std::iota(v, v + cb_->tensorLength(t), 0);
    return t;
  }
  TalvexLibraryData *lib_ = nullptr;
  const TalvexHostCallbacks *cb_ = nullptr;
  long live_ = 0;
};

// One position on the 2 x 3 x 4 tensor with the code it must give. The offset is also the expected
// value, because each element holds its own offset; it is not used when rc is not 0.
struct PositionCase {
  mint pos[3];
  mint rc;
  mint offset;
};
// Positions count from 1, or from the end when negative, and the offset is (i-1)*12 + (j-1)*4 +
// (k-1). So {2, 3, 4} gives 12 + 8 + 3 = 23, and {-2, 1, 2} means {1, 1, 2}, offset 1. Zero, or a
// magnitude above the extent such as -5 where the extent is 4, gives 3.
constexpr PositionCase kPositions[] = {
    {{1, 1, 1}, 0, 0},   {{2, 3, 4}, 0, 23},  {{-1, -1, -1}, 0, 23}, {{1, 2, 3}, 0, 6},
    {{-2, 1, 2}, 0, 1},  {{0, 1, 1}, 3, 0},   {{3, 1, 1}, 3, 0},     {{-3, 1, 1}, 3, 0},
    {{1, 4, 1}, 3, 0},   {{1, 1, -5}, 3, 0},  {{1, 1, 0}, 3, 0},
};

TEST_F(HostCallbacks, PositionRuleOnARankThreeTensor) {
  MTensor t = iota({2, 3, 4});
  for (const PositionCase &c : kPositions) {
    // A value no element holds, so the check below can tell that a refused read left the output
    // untouched.
    mint got = -99;
    EXPECT_EQ(cb_->tensorGetInteger(t, c.pos, &got), c.rc)
        << c.pos[0] << "," << c.pos[1] << "," << c.pos[2];
    EXPECT_EQ(got, c.rc == 0 ? c.offset : -99);
  }
  // The setter finds the same elements, and writes nothing on failure.
  for (const PositionCase &c : kPositions) EXPECT_EQ(cb_->tensorSetInteger(t, c.pos, 1000), c.rc);
  const auto *v = static_cast<const mint *>(cb_->tensorIntegerData(t));
  // The five accepted rows reach four different elements, since {2, 3, 4} and {-1, -1, -1} are the
  // same one. The other elements must still equal their index.
  for (mint i = 0; i < 24; ++i) EXPECT_EQ(v[i], (i == 0 || i == 1 || i == 6 || i == 23) ? 1000 : i);
  cb_->tensorFree(t);
}

TEST_F(HostCallbacks, TypeCheckComesBeforeRangeCheck) {
  MTensor t = iota({3});
  // The tensor has three elements, so 7 is out of range and 2 is valid. Using both shows that a
  // wrong type answers 1 whether or not the position is good.
  const mint bad[] = {7};
  const mint good[] = {2};
  mreal r = -1.0;
  mcomplex z{-1.0, -1.0};
  EXPECT_EQ(cb_->tensorGetReal(t, bad, &r), 1);
  EXPECT_EQ(cb_->tensorGetReal(t, good, &r), 1);
  EXPECT_EQ(cb_->tensorGetComplex(t, bad, &z), 1);
  EXPECT_EQ(cb_->tensorSetReal(t, bad, 2.5), 1);
  EXPECT_EQ(cb_->tensorSetComplex(t, good, mcomplex{1, 2}), 1);
  EXPECT_EQ(r, -1.0);
  EXPECT_EQ(z.re, -1.0);
  // With the right type the range check answers 3 before the null output could be written. A null
  // tensor on the next line gives the type code 1.
  EXPECT_EQ(cb_->tensorGetInteger(t, bad, nullptr), 3);
  EXPECT_EQ(cb_->tensorGetInteger(nullptr, good, nullptr), 1);
  EXPECT_EQ(cb_->tensorSetInteger(nullptr, good, 1), 1);
  const auto *v = static_cast<const mint *>(cb_->tensorIntegerData(t));
  // Position 2 is offset 1; it still holds its first value, so the refused setters stored nothing.
  EXPECT_EQ(v[1], 1);
  cb_->tensorFree(t);
}

TEST_F(HostCallbacks, FillAndReadEveryTypeThroughTheRecord) {
  const mint dims[] = {2, 2};
  MTensor ti = nullptr, tr = nullptr, tc = nullptr, scalar = nullptr;
  ASSERT_EQ(cb_->tensorNew(TALVEX_TYPE_INTEGER, 2, dims, &ti), 0);
  ASSERT_EQ(cb_->tensorNew(TALVEX_TYPE_REAL, 2, dims, &tr), 0);
  ASSERT_EQ(cb_->tensorNew(TALVEX_TYPE_COMPLEX, 2, dims, &tc), 0);
  ASSERT_EQ(cb_->tensorNew(TALVEX_TYPE_REAL, 0, nullptr, &scalar), 0);
  for (mint i = 1; i <= 2; ++i)
    for (mint j = 1; j <= 2; ++j) {
      const mint p[] = {i, j};
      // The value spells the position, so a mix-up of row and column shows: (2, 1) stores 21,
      // while (1, 2) stores 12.
      ASSERT_EQ(cb_->tensorSetInteger(ti, p, 10 * i + j), 0);
      ASSERT_EQ(cb_->tensorSetReal(tr, p, i + 0.5 * j), 0);
      ASSERT_EQ(cb_->tensorSetComplex(tc, p, mcomplex{1.0 * i, -1.0 * j}), 0);
    }
  const mint p[] = {-1, 1};  // row 2, column 1
  mint vi = 0;
  mreal vr = 0;
  mcomplex vc{};
  ASSERT_EQ(cb_->tensorGetInteger(ti, p, &vi), 0);
  ASSERT_EQ(cb_->tensorGetReal(tr, p, &vr), 0);
  ASSERT_EQ(cb_->tensorGetComplex(tc, p, &vc), 0);
  EXPECT_EQ(vi, 21);
  // The real formula at (2, 1) is 2 + 0.5 * 1 = 2.5, and the complex one gives 2 - 1i.
  EXPECT_EQ(vr, 2.5);
  EXPECT_EQ(vc.re, 2.0);
  EXPECT_EQ(vc.im, -1.0);
  // Rank zero: no position is read.
  ASSERT_EQ(cb_->tensorSetReal(scalar, nullptr, 4.25), 0);
  ASSERT_EQ(cb_->tensorGetReal(scalar, nullptr, &vr), 0);
  EXPECT_EQ(vr, 4.25);
  EXPECT_EQ(cb_->tensorRank(tc), 2);
  EXPECT_EQ(cb_->tensorDimensions(tc)[1], 2);
  // Rank zero has no extents to point at, yet its length is 1, the product over no extents.
  EXPECT_EQ(cb_->tensorDimensions(scalar), nullptr);
  EXPECT_EQ(cb_->tensorType(tc), TALVEX_TYPE_COMPLEX);
  EXPECT_EQ(cb_->tensorLength(tc), 4);
  EXPECT_EQ(cb_->tensorLength(scalar), 1);
  EXPECT_NE(cb_->tensorComplexData(tc), nullptr);
  // A data accessor answers null when the tensor is of another type, so a host can't read elements
  // through the wrong element type.
  EXPECT_EQ(cb_->tensorIntegerData(tr), nullptr);
  EXPECT_EQ(cb_->tensorRealData(ti), nullptr);
  EXPECT_EQ(cb_->tensorComplexData(tr), nullptr);
  EXPECT_EQ(cb_->tensorIntegerData(nullptr), nullptr);
  for (MTensor t : {ti, tr, tc, scalar}) cb_->tensorFree(t);
  cb_->tensorFree(nullptr);
}

// The array has room for 33 extents so that a row can go one past the largest accepted rank, 32.
struct NewCase {
  mint type;
  mint rank;
  mint dims[33];
  mint rc;
};
// Types 2, 3 and 4 are accepted, others answer 1. A negative rank or extent answers 2; rank 33 and
// 65536 x 65536, which is 2^32 elements, answer 5. A zero extent is valid and gives an empty
// tensor, as {0, 5} does.
const NewCase kNew[] = {
    {1, 1, {2}, 1},
    {5, 1, {2}, 1},
    {0, 1, {2}, 1},
    {2, -1, {2}, 2},
    {3, 2, {2, -1}, 2},
    {4, 33, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
             1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 5},
    {3, 2, {65536, 65536}, 5},
    {2, 1000, {-1}, 5},  // far above the maximum rank: no extent is read
    {2, 2, {0, 5}, 0},
    {4, 32, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
             1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, 0},
};

TEST_F(HostCallbacks, TensorNewCodes) {
  for (const NewCase &c : kNew) {
    MTensor t = reinterpret_cast<MTensor>(&live_);  // overwritten either way
    EXPECT_EQ(cb_->tensorNew(c.type, c.rank, c.dims, &t), c.rc) << c.type << " rank " << c.rank;
    if (c.rc != 0) {
      // A refused request sets the variable to null, so a host never keeps the stale pointer it
      // passed in.
      EXPECT_EQ(t, nullptr);
      continue;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(cb_->tensorType(t), c.type);
    EXPECT_EQ(cb_->tensorRank(t), c.rank);
    // Starting from 1 gives the right length for each accepted row: 0 * 5 = 0 for the empty one,
    // and 2 for the rank 32 one whose last extent is 2.
    mint expected = 1;
    for (mint i = 0; i < c.rank; ++i) expected *= c.dims[i];
    EXPECT_EQ(cb_->tensorLength(t), expected);
    cb_->tensorFree(t);
  }
}

TEST_F(HostCallbacks, FailedCreationAndCloneLeakNothing) {
  // Made before the walks, so that its allocations are not among those the clone walk makes fail.
  MTensor src = iota({3, 5});
  // Each within twelve allocations.
  const mint dims[] = {4, 6};
  talvex::testing::walkResult(
      [&](MTensor *t) { return cb_->tensorNew(TALVEX_TYPE_REAL, 2, dims, t); }, {5}, 12);
  talvex::testing::walkResult([&](MTensor *c) { return cb_->tensorClone(src, c); },
                              {TENSOR_ERR_SIZE}, 12, [&](MTensor c) {
                                // The 3 x 5 source has 15 elements of four bytes; the copy is
                                // compared by content when the clone succeeds.
                                EXPECT_EQ(std::memcmp(cb_->tensorIntegerData(c),
                                                      cb_->tensorIntegerData(src), 15 * 4),
                                          0);
                              });
  cb_->tensorFree(src);
}

TEST_F(HostCallbacks, CloneIsDeepAndReusesAnExistingTarget) {
  MTensor src = iota({2, 3});
  MTensor clone = nullptr;
  ASSERT_EQ(cb_->tensorClone(src, &clone), 0);
  ASSERT_NE(clone, src);
  const mint p[] = {1, 1};
  // Written through the clone and then read through the source, where the element must still be 0.
  // A write that reached a block used by both would show there as 77.
  ASSERT_EQ(cb_->tensorSetInteger(clone, p, 77), 0);
  mint v = -1;
  ASSERT_EQ(cb_->tensorGetInteger(src, p, &v), 0);
  EXPECT_EQ(v, 0);
  // Into an existing tensor of another type and shape.
  MTensor other = nullptr;
  const mint d[] = {7};
  ASSERT_EQ(cb_->tensorNew(TALVEX_TYPE_COMPLEX, 1, d, &other), 0);
  // The target starts as seven complex elements and must take over the type, rank and contents of
  // the source; the 24 bytes compared below are six integers.
  ASSERT_EQ(cb_->tensorClone(src, &other), 0);
  EXPECT_EQ(cb_->tensorType(other), TALVEX_TYPE_INTEGER);
  EXPECT_EQ(cb_->tensorRank(other), 2);
  EXPECT_EQ(std::memcmp(cb_->tensorIntegerData(other), cb_->tensorIntegerData(src), 24), 0);
  // Onto itself: stays as it is.
  MTensor self = src;
  ASSERT_EQ(cb_->tensorClone(src, &self), 0);
  EXPECT_EQ(self, src);
  // The last element is still there, so the target was not emptied or resized before the source
  // was read.
  EXPECT_EQ(static_cast<mint *>(cb_->tensorIntegerData(src))[5], 5);
  EXPECT_EQ(cb_->tensorClone(nullptr, &self), 1);
  // self names the same tensor as src and is left out, as listing it would free that tensor twice.
  for (MTensor t : {src, clone, other}) cb_->tensorFree(t);
}

TEST_F(HostCallbacks, GetSubTensor) {
  MTensor m = iota({3, 4});
  MTensor out = nullptr;
  // The matrix has three rows of four columns. The value 4 would be a valid column, but a single
  // position picks a row, so 4 and 5 are both refused with 3.
  const mint two[] = {2}, last[] = {-1}, four[] = {4}, five[] = {5}, cell[] = {2, 3};
  ASSERT_EQ(cb_->tensorGetSubTensor(m, two, 1, &out), 0);
  ASSERT_EQ(cb_->tensorRank(out), 1);
  EXPECT_EQ(cb_->tensorDimensions(out)[0], 4);
  const auto *row = static_cast<const mint *>(cb_->tensorIntegerData(out));
  // Row 2 starts at offset 4, so it holds 4 to 7.
  EXPECT_EQ(row[0], 4);
  EXPECT_EQ(row[3], 7);
  // Reused in place for the last row.
  MTensor before = out;
  ASSERT_EQ(cb_->tensorGetSubTensor(m, last, 1, &out), 0);
  // The same pointer shows that the variable's tensor was refilled and not replaced, so other
  // copies of that pointer stay valid.
  EXPECT_EQ(out, before);
  EXPECT_EQ(static_cast<const mint *>(cb_->tensorIntegerData(out))[0], 8);
  EXPECT_EQ(cb_->tensorGetSubTensor(m, four, 1, &out), 3);
  EXPECT_EQ(cb_->tensorGetSubTensor(m, five, 1, &out), 3);
  ASSERT_EQ(cb_->tensorGetSubTensor(m, cell, 2, &out), 0);
  EXPECT_EQ(cb_->tensorRank(out), 0);
  // As many positions as the rank give a rank-zero tensor: (2, 3) is offset 4 + 2 = 6.
  EXPECT_EQ(static_cast<const mint *>(cb_->tensorIntegerData(out))[0], 6);
  cb_->tensorFree(out);
  MTensor same = nullptr;
  ASSERT_EQ(cb_->tensorGetSubTensor(m, nullptr, 0, &same), 0);
  // With no positions the answer is the source tensor itself, not a copy, so same must not be
  // freed in addition to m.
  EXPECT_EQ(same, m);
  EXPECT_EQ(cb_->tensorGetSubTensor(m, cell, 3, &same), 2);
  EXPECT_EQ(cb_->tensorGetSubTensor(m, cell, -1, &same), 2);
  // The source as its own destination: it becomes its second row.
  MTensor self = m;
  // Source and destination are one tensor here, so the row has to be taken out before the old
  // contents go. Row 2 is 4, 5, 6, 7, which makes element 1 equal 5.
  ASSERT_EQ(cb_->tensorGetSubTensor(m, two, 1, &self), 0);
  EXPECT_EQ(self, m);
  ASSERT_EQ(cb_->tensorRank(m), 1);
  EXPECT_EQ(static_cast<const mint *>(cb_->tensorIntegerData(m))[1], 5);
  cb_->tensorFree(m);
}

TEST_F(HostCallbacks, SetSubTensor) {
  MTensor m = iota({3, 4});
  MTensor row = nullptr, shortRow = nullptr, reals = nullptr;
  const mint d4[] = {4}, d3[] = {3};
  ASSERT_EQ(cb_->tensorNew(TALVEX_TYPE_INTEGER, 1, d4, &row), 0);
  ASSERT_EQ(cb_->tensorNew(TALVEX_TYPE_INTEGER, 1, d3, &shortRow), 0);
  ASSERT_EQ(cb_->tensorNew(TALVEX_TYPE_REAL, 1, d4, &reals), 0);
  auto *r = static_cast<mint *>(cb_->tensorIntegerData(row));
  for (mint i = 0; i < 4; ++i) r[i] = -1 - i;
  const mint three[] = {3}, four[] = {4}, minusOne[] = {-1};
  ASSERT_EQ(cb_->tensorSetSubTensor(m, row, three, 1), 0);
  // Each refused call has one thing wrong: a row of 3 for a row of 4, a matrix for a row, a
  // negative count, row 4 of 3, reals into integers, and null positions with a count of 1.
  EXPECT_EQ(cb_->tensorSetSubTensor(m, shortRow, three, 1), 3);
  EXPECT_EQ(cb_->tensorSetSubTensor(m, m, three, 1), 2);
  EXPECT_EQ(cb_->tensorSetSubTensor(m, row, three, -1), 2);
  EXPECT_EQ(cb_->tensorSetSubTensor(m, row, four, 1), 3);
  EXPECT_EQ(cb_->tensorSetSubTensor(m, reals, three, 1), 1);
  EXPECT_EQ(cb_->tensorSetSubTensor(m, row, nullptr, 1), 3);
  const auto *v = static_cast<const mint *>(cb_->tensorIntegerData(m));
  const mint expected[12] = {0, 1, 2, 3, 4, 5, 6, 7, -1, -2, -3, -4};
  // Checked after the refused calls, so it also shows that none of them wrote; only row 3, offsets
  // 8 to 11, has changed.
  for (mint i = 0; i < 12; ++i) EXPECT_EQ(v[i], expected[i]) << i;
  // A target sharing its block with another tensor is made private first.
  MTensor sharer = nullptr;
  lib_->services->shareTensor(&sharer, m);
  r[0] = 99;
  ASSERT_EQ(cb_->tensorSetSubTensor(m, row, minusOne, 1), 0);
  // The element pointer is fetched again, because the write moved m to a block of its own and v
  // belongs to the old one. The sharer keeps -1 from the first write.
  EXPECT_EQ(static_cast<const mint *>(cb_->tensorIntegerData(m))[8], 99);
  EXPECT_EQ(static_cast<const mint *>(cb_->tensorIntegerData(sharer))[8], -1);
  for (MTensor t : {m, row, shortRow, reals, sharer}) cb_->tensorFree(t);
}

// A resize that runs out of memory leaves the tensor with its old shape but
// no elements (it may only be freed or allocated again). Element and
// sub-tensor access on it answer 3 instead of touching storage it lacks.
TEST_F(HostCallbacks, TensorWithoutStorageAfterAFailedResize) {
  MTensor m = iota({3, 4});
  MTensor out = nullptr;
  const mint one[] = {1};
  ASSERT_EQ(cb_->tensorNew(TALVEX_TYPE_INTEGER, 1, one, &out), 0);
  mint rc;
  // A sub-block that cannot be allocated leaves the variable's tensor as it
  // was: the result is built aside.
  {
    // Fails the first allocation made while fault exists; the braces end it, so later calls can
    // allocate again.
    mem::FailAllocationAfter fault(0);
    rc = cb_->tensorGetSubTensor(m, one, 1, &out);
  }
  ASSERT_EQ(rc, TENSOR_ERR_SIZE);
  ASSERT_EQ(cb_->tensorLength(out), 1);
  // A resize of the tensor itself that runs out of memory leaves it
  // without storage, and every service must refuse such a tensor.
  const mint four[] = {4};
  const mint many[] = {64};  // more than the tensor's own block holds
  {
    mem::FailAllocationAfter fault(0);
    rc = MTensor_allocateMemoryCommon(out, TALVEX_TYPE_INTEGER, 1, many, TENSOR_MODE_TRUSTED);
  }
  ASSERT_EQ(rc, TENSOR_ERR_SIZE);
  // The length is 0 although the extent asked for was 64, and position 1 must now be refused.
  ASSERT_EQ(cb_->tensorLength(out), 0);
  mint v = -1;
  EXPECT_EQ(cb_->tensorSetInteger(out, one, 5), 3);
  EXPECT_EQ(cb_->tensorGetInteger(out, one, &v), 3);
  EXPECT_EQ(v, -1);
  MTensor scalar = nullptr;
  ASSERT_EQ(cb_->tensorNew(TALVEX_TYPE_INTEGER, 0, nullptr, &scalar), 0);
  EXPECT_EQ(cb_->tensorSetSubTensor(out, scalar, one, 1), 3);
  MTensor part = nullptr;
  // The failed read leaves part null, so there is nothing of it to free.
  EXPECT_EQ(cb_->tensorGetSubTensor(out, one, 1, &part), 3);
  EXPECT_EQ(part, nullptr);
  // The service table's part by positions refuses it too.
  EXPECT_EQ(lib_->services->partByPositions(&part, out, one, 1), 3);
  EXPECT_EQ(part, nullptr);
  // Allocated again, it is an ordinary tensor.
  ASSERT_EQ(cb_->tensorGetSubTensor(m, one, 1, &out), 0);
  // Row 1 of m is 0, 1, 2, 3, so position 4 reads 3.
  ASSERT_EQ(cb_->tensorGetInteger(out, four, &v), 0);
  EXPECT_EQ(v, 3);
  // A tensor that is empty by its shape still gives its empty sub-blocks.
  MTensor empty = nullptr, row = nullptr;
  const mint dims[] = {2, 5, 0}, two[] = {2};
  ASSERT_EQ(cb_->tensorNew(TALVEX_TYPE_INTEGER, 3, dims, &empty), 0);
  ASSERT_EQ(cb_->tensorGetSubTensor(empty, two, 1, &row), 0);
  // Row 2 of a 2 x 5 x 0 tensor is 5 x 0: rank 2 and length 0. Length 0 alone must therefore not
  // be taken for missing storage.
  EXPECT_EQ(cb_->tensorRank(row), 2);
  EXPECT_EQ(cb_->tensorLength(row), 0);
  for (MTensor t : {m, out, scalar, empty, row}) cb_->tensorFree(t);
}

TEST_F(HostCallbacks, SparesReleaseAndAbortPoll) {
  MTensor t = iota({1});
  EXPECT_EQ(cb_->spareA(t), 0);
  EXPECT_EQ(cb_->spareB(t), 0);
  cb_->spareC(t);
  cb_->spareD();
  EXPECT_EQ(cb_->spareE(), 0);
  EXPECT_EQ(cb_->spareF(), 0);
  EXPECT_EQ(cb_->spareG(), 6);
  EXPECT_EQ(cb_->abortPoll(), 0);
  // Even with the flag set, the hook of this runtime does not ask to stop.
  talvex::support::gAbortPollFlag = 1;
  EXPECT_EQ(cb_->abortPoll(), 0);
  // The flag is global and would outlive this test, so it is put back to 0.
  talvex::support::gAbortPollFlag = 0;
  void *block = mem::allocate(40);
  ASSERT_NE(block, nullptr);
  const long withBlock = mem::liveBlocks();
  cb_->releaseBlock(block);
  // The block came from the runtime's own allocator, so handing it to the callback must lower the
  // live count by exactly one.
  EXPECT_EQ(mem::liveBlocks(), withBlock - 1);
  cb_->tensorFree(t);
}

}  // namespace
