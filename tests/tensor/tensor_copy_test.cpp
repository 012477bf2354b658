// Sharing, private copies and element copies without conversion.
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/harness.hpp"
#include "tests/support/tensor_core.hpp"

namespace {

namespace mem = talvex::mem;
using namespace talvex::testing;
// Passed wherever this file takes a mode argument, so the allocating and copying tests run under
// the same mode.
constexpr mint kChecked = TENSOR_MODE_CHECKED;

// Element i holds 0.25 * i - 3 in row-major order, so a 3 x 4 tensor runs from -3 to -0.25.
// Quarters are exact in binary floating point, which is why the tests may compare these values
// with EXPECT_EQ. The caller owns the result.
MTensor filledReal(mint rows, mint columns) {
  const mint dims[2] = {rows, columns};
  MTensor t = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 2, dims, kChecked);
  for (mint i = 0; i < t->length; ++i) elements<mreal>(t)[i] = 0.25 * i - 3;
  return t;
}

TEST(TensorShare, CopySharesTheBlockWithoutCopyingElements) {
  Owned a(filledReal(3, 4));
  Owned b(MTensor_new());
  // Taken after both records exist, so the count would rise if the copy itself allocated a block.
  const long before = mem::liveBlocks();
  EXPECT_EQ(MTensor_copy(b.get(), a.get()), b.get());
  EXPECT_EQ(mem::liveBlocks(), before);  // b's two extents fit in its own record
  EXPECT_EQ(b->data, a->data);
  EXPECT_EQ(shareCountOf(a.get()), 2);
  EXPECT_EQ(b->length, 12);
  EXPECT_EQ(typeOf(b.get()), TALVEX_TYPE_REAL);
  EXPECT_EQ(rankOf(b.get()), 2);
  EXPECT_EQ(extent(b.get(), 1), 4);
  // The elements are shared but the extents are not: each tensor keeps its own dimension storage,
  // so reshaping one cannot alter the other.
  EXPECT_NE(b->properties->dimensions, a->properties->dimensions);
  EXPECT_EQ(MTensor_uniqueDataQ(a.get()), 0);
  EXPECT_EQ(MTensor_uniqueDataQ(b.get()), 0);

  // Again, and onto itself: nothing changes.
  EXPECT_EQ(MTensor_copy(b.get(), a.get()), b.get());
  // Still 2: copying onto a tensor that already shares the block must not count the same owner a
  // second time, or the block would outlive its last owner.
  EXPECT_EQ(shareCountOf(a.get()), 2);
  EXPECT_EQ(MTensor_copy(a.get(), a.get()), a.get());
  EXPECT_EQ(shareCountOf(a.get()), 2);

  // Unique copy of the shared one.
  EXPECT_EQ(MTensor_makeDataUniqueCommon(b.get(), 0), 0);
  EXPECT_NE(b->data, a->data);
  EXPECT_EQ(shareCountOf(a.get()), 1);
  EXPECT_EQ(shareCountOf(b.get()), 1);
  EXPECT_EQ(capacityOf(b.get()), capacityOf(a.get()));
  // 96 bytes are the 12 elements of 8 bytes each.
  EXPECT_EQ(std::memcmp(b->data->elements, a->data->elements, 96), 0);
  EXPECT_EQ(MTensor_makeDataUniqueCommon(b.get(), 0), 0);  // already unique
}

TEST(TensorShare, LastOwnerFreesTheBlock) {
  // Counted before any tensor exists, so the final comparison covers the records as well as the
  // shared block. Raw handles are used here because the order of the deletions is what is tested.
  const long before = mem::liveBlocks();
  MTensor a = filledReal(2, 2);
  MTensor b = MTensor_new();
  MTensor c = nullptr;
  // A null handle makes makeCopy create the destination; b below already exists and is filled in
  // place.
  ASSERT_EQ(MTensor_makeCopy(&c, a), c);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(MTensor_makeCopy(&b, a), b);
  EXPECT_EQ(shareCountOf(a), 3);
  MTensor_delete(a);
  EXPECT_EQ(shareCountOf(b), 2);
  // Element 3 is 0.25 * 3 - 3 = -2.25. It is read after a has gone, so the block must still be
  // held by b and c.
  EXPECT_EQ(elements<mreal>(c)[3], -2.25);
  MTensor_delete(c);
  EXPECT_EQ(shareCountOf(b), 1);
  MTensor_delete(b);
  EXPECT_EQ(mem::liveBlocks(), before);
}

// Three kinds of source with little or no data: a tensor with a zero extent, a newly made one, and
// one of rank zero. The destination b is reused throughout, so each copy must also let go of what
// b held before.
TEST(TensorShare, CopyOfEmptyAndFreshTensors) {
  const mint dims[2] = {0, 3};
  Owned e(MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 2, dims, kChecked));
  Owned b(filledReal(2, 2));
  ASSERT_EQ(MTensor_copy(b.get(), e.get()), b.get());
  EXPECT_TRUE(onEmptyBlock(b.get()));
  EXPECT_EQ(b->length, 0);
  EXPECT_EQ(typeOf(b.get()), TALVEX_TYPE_INTEGER);
  // The common empty block is not counted per user: its share count stays 1 although e and b are
  // both on it. Making b unique therefore has nothing to do and leaves it there.
  EXPECT_EQ(talvex::tensor::emptyDataBlock()->shareCount, 1);
  EXPECT_EQ(MTensor_makeDataUniqueCommon(b.get(), 0), 0);
  EXPECT_TRUE(onEmptyBlock(b.get()));

  // A new tensor has no block at all, which differs from being on the empty block: the data
  // pointer is null and type and rank are 0. The copy must carry that state over to b.
  Owned fresh(MTensor_new());
  ASSERT_EQ(MTensor_copy(b.get(), fresh.get()), b.get());
  EXPECT_EQ(b->data, nullptr);
  EXPECT_EQ(b->length, 0);
  EXPECT_EQ(rankOf(b.get()), 0);
  EXPECT_EQ(typeOf(b.get()), 0);

  // Rank zero shares like any other.
  const mreal v = 4.5;
  // Rank zero means one element and no extents, so the length is 1 while the dimensions pointer is
  // null.
  Owned s(LoadNewRankZeroMTensor(&v, TALVEX_TYPE_REAL));
  ASSERT_EQ(MTensor_copy(b.get(), s.get()), b.get());
  EXPECT_EQ(b->length, 1);
  EXPECT_EQ(b->properties->dimensions, nullptr);
  EXPECT_EQ(elements<mreal>(b.get())[0], 4.5);
}

TEST(TensorShare, CopyKeepsTheDestinationUnchangedWhenMemoryRunsOut) {
  // Five extents: more than a record holds, so the copy needs an array.
  const mint dims5[5] = {1, 1, 1, 3, 4};
  Owned a(MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 5, dims5, kChecked));
  Owned b(MTensor_new());
  const long before = mem::liveBlocks();
  {
    // With 0, the first allocation inside this scope fails. The scope ends before the state is
    // examined.
    mem::FailAllocationAfter fault(0);
    EXPECT_EQ(MTensor_copy(b.get(), a.get()), nullptr);
  }
  EXPECT_EQ(b->data, nullptr);
  // The share count of a is back at, or never left, 1: a failed copy must not leave an owner
  // counted that does not exist.
  EXPECT_EQ(shareCountOf(a.get()), 1);
  EXPECT_EQ(mem::liveBlocks(), before);
  // With a null destination both the first and the second allocation are made to fail in turn.
  // Whatever was obtained before the failure has to be released, and c must stay null instead of
  // pointing at a half-built tensor.
  for (int k = 0; k < 2; ++k) {
    MTensor c = nullptr;
    mem::FailAllocationAfter fault(k);
    EXPECT_EQ(MTensor_makeCopy(&c, a.get()), nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(mem::liveBlocks(), before);
  }
}

TEST(TensorShare, MakeDataUniqueOutOfMemoryKeepsSharing) {
  Owned a(filledReal(3, 4));
  Owned b(MTensor_new());
  ASSERT_NE(MTensor_copy(b.get(), a.get()), nullptr);
  const long before = mem::liveBlocks();
  for (int k = 0; k < 1; ++k) {  // one allocation: a small array lives in its block
    mem::FailAllocationAfter fault(k);
    EXPECT_EQ(MTensor_makeDataUniqueCommon(b.get(), 0), TENSOR_ERR_SIZE);
    EXPECT_EQ(b->data, a->data);
    EXPECT_EQ(shareCountOf(a.get()), 2);
    EXPECT_EQ(mem::liveBlocks(), before);
  }
  // The fault has gone out of scope, so the same call now succeeds. This shows that the failed
  // attempt left b usable.
  EXPECT_EQ(MTensor_makeDataUniqueCommon(b.get(), 0), 0);
  EXPECT_EQ(shareCountOf(a.get()), 1);
}

TEST(TensorUnique, CopyUniqueIsADeepPrivateCopy) {
  Owned a(filledReal(3, 4));
  Owned b(MTensor_new());
  // A detail is attached beforehand so that the null check after the copy proves something.
  b->properties->detail = TensorDetail_new();
  ASSERT_EQ(MTensor_copyUniqueCommon(b.get(), a.get(), kChecked), 0);
  EXPECT_EQ(b->properties->detail, nullptr);  // dropped
  EXPECT_NE(b->data, a->data);
  EXPECT_EQ(shareCountOf(b.get()), 1);
  EXPECT_EQ(b->length, 12);
  EXPECT_EQ(extent(b.get(), 0), 3);
  EXPECT_EQ(std::memcmp(b->data->elements, a->data->elements, 96), 0);

  // From a tensor it shares with: still a private copy, contents kept.
  Owned c(MTensor_new());
  ASSERT_NE(MTensor_copy(c.get(), a.get()), nullptr);
  // The destination starts on the source's own block with a share count of 2. Afterwards the count
  // of a is 1 again, so c must have given up its share.
  ASSERT_EQ(MTensor_copyUniqueCommon(c.get(), a.get(), kChecked), 0);
  EXPECT_NE(c->data, a->data);
  EXPECT_EQ(shareCountOf(a.get()), 1);
  EXPECT_EQ(elements<mreal>(c.get())[11], elements<mreal>(a.get())[11]);

  // Onto itself while shared: becomes unique without losing its contents.
  Owned d(MTensor_new());
  ASSERT_NE(MTensor_copy(d.get(), a.get()), nullptr);
  // Source and destination are one tensor, so the elements have to be read from the shared block
  // before d gives up its hold on it.
  ASSERT_EQ(MTensor_copyUniqueCommon(d.get(), d.get(), kChecked), 0);
  EXPECT_NE(d->data, a->data);
  EXPECT_EQ(elements<mreal>(d.get())[5], elements<mreal>(a.get())[5]);
}

// A source whose caller has given it a smaller shape with
// MTensor_resetDimensions but not yet its length: the copy holds the shape,
// and no more elements are written than the destination has room for (the
// sanitizer build checks the bounds).
TEST(TensorUnique, CopyUniqueWritesNoMoreThanTheShapeHolds) {
  Owned a(filledReal(3, 4));
  const mint square[2] = {2, 2};
  ASSERT_EQ(MTensor_resetDimensions(a.get(), 2, square), a.get());
  // resetDimensions changed only the extents: 2 x 2 would need 4 elements, but the length still
  // says 12. A copy that trusted the length would write 12 elements into room for 4.
  ASSERT_EQ(a->length, 12);
  Owned b(MTensor_new());
  ASSERT_EQ(MTensor_copyUniqueCommon(b.get(), a.get(), kChecked), 0);
  EXPECT_EQ(b->length, 4);
  // 4 elements of 8 bytes. The copied values are the first four in storage order, not the upper
  // left corner of the old 3 x 4 matrix.
  EXPECT_EQ(capacityOf(b.get()), 32u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(elements<mreal>(b.get())[i], 0.25 * i - 3) << i;
}

TEST(TensorUnique, CopyUniqueOutOfMemoryAtEachAllocation) {
  Owned a(filledReal(5, 5));
  // Into a fresh empty tensor every run.
  struct CopyUnique {
    MTensor a, b = nullptr;
    // Starts at a value that is not 0, and call() stores its result here so that release() can
    // tell a successful run from a failed one.
    mint rc = -1;
    void prepare() { b = MTensor_new(); }
    mint call() { return rc = MTensor_copyUniqueCommon(b, a, kChecked); }
    // Nothing to compare: prepare() makes a new destination for each run, so there are no earlier
    // contents to preserve.
    void expectUnchanged() {}
    // Element 24 is the last of the 5 x 5 tensor and is read only after success, since after a
    // failure b has no such element. The delete runs in both cases.
    void release() {
      if (rc == 0) {
        EXPECT_EQ(elements<mreal>(b)[24], elements<mreal>(a)[24]);
      }
      MTensor_delete(b);
      b = nullptr;
    }
  } run{a.get()};
  // Block and array together; the extents fit in the record.
  EXPECT_EQ(walkAllocations(run, {TENSOR_ERR_SIZE}), 1);
}

TEST(TensorUnique, AllocateLikeTakesTheModelsTypeAndShape) {
  const mint dims[3] = {2, 3, 2};
  Owned model(MTensor_newAllocatedCommon(TALVEX_TYPE_COMPLEX, 3, dims, kChecked));
  Owned t(filledReal(1, 1));
  t->properties->detail = TensorDetail_new();
  ASSERT_EQ(MTensor_allocateMemoryLikeCommon(t.get(), model.get(), kChecked), 0);
  EXPECT_EQ(t->properties->detail, nullptr);
  EXPECT_EQ(MTensor_equivalentQ(t.get(), model.get()), 1);
  EXPECT_EQ(t->length, 12);
  // 12 complex elements of 16 bytes each.
  EXPECT_EQ(capacityOf(t.get()), 192u);
  EXPECT_NE(t->data, model->data);
  // The tensor is its own model here, so its type and shape must still be readable when the new
  // storage is set up.
  ASSERT_EQ(MTensor_allocateMemoryLikeCommon(t.get(), t.get(), kChecked), 0);
  EXPECT_EQ(t->length, 12);
}

TEST(TensorElementCopy, ContiguousCopyMovesABlock) {
  Owned a(filledReal(3, 4));
  Owned b(filledReal(2, 5));
  // Six elements go from a[5..10] to b[2..7], hence the i + 3 in the loop below. The elements of b
  // on either side must keep their own values.
  MTensor_copyContiguousData(b.get(), 2, a.get(), 5, 6);
  for (int i = 0; i < 10; ++i) {
    const mreal expected = (i >= 2 && i < 8) ? elements<mreal>(a.get())[i + 3] : 0.25 * i - 3;
    EXPECT_EQ(elements<mreal>(b.get())[i], expected) << i;
  }
  MTensor_copyContiguousData(b.get(), 0, a.get(), 0, 0);  // nothing
  EXPECT_EQ(elements<mreal>(b.get())[0], -3.0);
}

// Strided copy against a naive loop, for every element type and a table of
// stride pairs, with sentinels around the written elements.
template <class T>
T valueAt(int i) {
  if constexpr (std::is_same_v<T, mcomplex>) {
    return mcomplex{1.0 * i, -0.5 * i};
  } else {
    // Sources use i from 0 to 39 and sentinels 1000 + i, giving -7 to 110 against 2993 and up, so
    // an element that was wrongly written or wrongly left alone shows.
    return static_cast<T>(i * 3 - 7);
  }
}
template <class T>
bool same(const T &a, const T &b) {
  // Comparing bytes gives one test for all three element types.
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
void checkStridedCopies(mint type) {
  // Step k copies source element si + k * ss to destination element di + k * ds, for k from 0 to n
  // - 1.
  struct Strides {
    mint di, ds, si, ss, n;
  };
  // Besides plain strides the table holds a source stride of 0, which repeats element 0 five
  // times, and a destination stride of -1, which fills 12 down to 0. The highest index reached is
  // 2 + 6 * 3 = 20, so the 40 elements leave a tail that must stay untouched.
  const Strides cases[] = {{0, 1, 0, 1, 17}, {1, 2, 0, 1, 9},  {0, 1, 3, 3, 6}, {2, 3, 1, 2, 7},
                           {0, 1, 0, 0, 5},  {12, -1, 0, 1, 13}, {0, 2, 0, 1, 1}, {4, 1, 0, 5, 4}};
  const mint n = 40;
  for (const Strides &c : cases) {
    Owned src(MTensor_newAllocatedCommon(type, 1, &n, kChecked));
    Owned dst(MTensor_newAllocatedCommon(type, 1, &n, kChecked));
    std::vector<T> expected(n);
    for (int i = 0; i < n; ++i) {
      elements<T>(src.get())[i] = valueAt<T>(i);
      elements<T>(dst.get())[i] = valueAt<T>(1000 + i);
      expected[i] = valueAt<T>(1000 + i);
    }
    for (mint k = 0; k < c.n; ++k) expected[c.di + k * c.ds] = valueAt<T>(c.si + k * c.ss);
    MTensor_copySomeData(dst.get(), c.di, c.ds, src.get(), c.si, c.ss, c.n);
    for (int i = 0; i < n; ++i)
      EXPECT_TRUE(same(elements<T>(dst.get())[i], expected[i]))
          << "type " << type << " strides " << c.ds << "," << c.ss << " at " << i;
    // The coercing copy between equal types is the same copy.
    Owned dst2(MTensor_newAllocatedCommon(type, 1, &n, kChecked));
    for (int i = 0; i < n; ++i) elements<T>(dst2.get())[i] = valueAt<T>(1000 + i);
    MTensor_copySomeDataCoerce(dst2.get(), c.di, c.ds, src.get(), c.si, c.ss, c.n);
    EXPECT_EQ(std::memcmp(dst2->data->elements, dst->data->elements, n * sizeof(T)), 0);
  }
}

// Within one tensor the elements move in order of k, as the naive loop does;
// with unit strides the run moves as one block.
TEST(TensorElementCopy, OverlappingCopyWithinOneTensorFollowsTheLoopOrder) {
  struct Case {
    mint di, ds, si, ss, n;
  };
  // The order matters in {5, 2, 0, 1, 12}: step 0 writes element 5, and step 5 reads it again, so
  // element 15 ends up with the original element 0. A copy through a buffer would give the
  // original element 5.
  const Case cases[] = {{0, 1, 1, 2, 15}, {2, 1, 0, 1, 20}, {0, 1, 2, 1, 20}, {1, 1, 0, 3, 10},
                        {30, -1, 0, 2, 15}, {5, 2, 0, 1, 12}};
  const mint n = 40;
  for (const Case &c : cases) {
    Owned t(MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, &n, kChecked));
    std::vector<mreal> model(n);
    for (int i = 0; i < n; ++i) model[i] = elements<mreal>(t.get())[i] = 1.0 + i;
    // For {2, 1, 0, 1, 20} a plain loop would repeat the first two values all along the run, while
    // the block move keeps the original ones: element 4 becomes 3, not 1.
    if (c.ds == 1 && c.ss == 1) {  // unit strides are one block move
      std::memmove(&model[c.di], &model[c.si], sizeof(mreal) * c.n);
    } else {
      for (mint k = 0; k < c.n; ++k) model[c.di + k * c.ds] = model[c.si + k * c.ss];
    }
    MTensor_copySomeData(t.get(), c.di, c.ds, t.get(), c.si, c.ss, c.n);
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(elements<mreal>(t.get())[i], model[i]) << c.di << "," << c.ds << " at " << i;
  }
}

TEST(TensorElementCopy, StridedCopyMatchesANaiveLoop) {
  // The template argument and the type code are passed separately and must name the same element
  // type.
  checkStridedCopies<mint>(TALVEX_TYPE_INTEGER);
  checkStridedCopies<mreal>(TALVEX_TYPE_REAL);
  checkStridedCopies<mcomplex>(TALVEX_TYPE_COMPLEX);
}

}  // namespace
