// Bags of a library-data record: creation and numbering, chunked appends,
// reading elements and parts back, release with the scratch state, and
// allocation failures that leave a bag as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/named/bags_internal.hpp"
#include "tests/support/harness.hpp"

namespace {

using talvex::mem::FailAllocationAfter;
using talvex::mem::liveBlocks;
using talvex::named::Bag;
using talvex::named::BagStore;
using talvex::named::kBagChunkElements;
using talvex::testing::elements;
using talvex::testing::extent;
using talvex::testing::Owned;
using talvex::testing::walkAllocations;
using talvex::testing::walkResult;

// Each test runs on a record of its own, and the block count is compared once that record is gone.
// A bag, chunk or result tensor that a test or handler fails to free therefore fails the test in
// TearDown.
class BagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the record exists, so the comparison at the end covers the record's own blocks
    // too.
    blocksBefore_ = liveBlocks();
    lib_ = TalvexLibraryData_new(1);
    ASSERT_NE(lib_, nullptr);
  }
  void TearDown() override {
    // The record goes first because bags still alive at the end of a test must be freed with it;
    // tests do not release them one by one.
    TalvexLibraryData_free(lib_);
    EXPECT_EQ(liveBlocks(), blocksBefore_);
  }

  mint call(const char *name, std::initializer_list<talvex::testing::ArgRef> args, void *result) {
    return talvex::testing::call(name, args, result, lib_);
  }
  mint newBag(mint type) {
    // No bag gets the number -7, so a handler that answers 0 without writing its result shows up
    // in the caller's comparison.
    mint number = -7;
    EXPECT_EQ(call("Bag", {&type}, &number), 0);
    return number;
  }
  // Hands back the result code unchecked, so that loops can wrap it in ASSERT_EQ and stop at the
  // first failure.
  mint stuff(mint bag, mint value) { return call("StuffBagScalar", {&bag, &value}, nullptr); }
  Bag *bag(mint number) { return talvex::named::bagOfRecord(lib_, number); }
  // Usable only once a bag has been made, because the first "Bag" call creates the store.
  BagStore *store() { return static_cast<BagStore *>(lib_->scratch->bagStore); }
  void releaseScratch() { lib_->services->releaseScratchState(lib_, 0); }
  std::vector<mint> contents(mint number) {
    Owned all;
    // Kind 2 selects the whole bag and takes no position argument. The elements are read as mint,
    // so this helper fits integer bags only.
    mint kind = 2;
    EXPECT_EQ(call("BagPart", {&number, &kind}, all.address()), 0);
    return talvex::testing::valuesOf<mint>(all.get());
  }

  TalvexLibraryData *lib_ = nullptr;
  long blocksBefore_ = 0;
};

TEST_F(BagsTest, NumbersGrowTheArrayByDoublingAndRestartAfterRelease) {
  // The array doubles only when it is full: the third bag takes it from 2 to 4, the fourth still
  // fits, and the fifth takes it to 8.
  constexpr mint kCapacities[] = {1, 2, 4, 4, 8};
  for (mint i = 0; i < 5; ++i) {
    EXPECT_EQ(newBag(TALVEX_TYPE_INTEGER), i);
    EXPECT_EQ(store()->capacity, kCapacities[i]);
    EXPECT_EQ(store()->last, i);
  }
  // 3000 elements are 1024 + 1024 + 952, so bag 4 owns three chunks while the four empty bags own
  // none.
  for (mint i = 0; i < 3000; ++i) ASSERT_EQ(stuff(4, i), 0);
  const long withBags = liveBlocks();
  releaseScratch();
  EXPECT_EQ(liveBlocks(), withBags - 5 - 3);  // five bags, three chunks
  EXPECT_EQ(store()->last, -1);
  EXPECT_EQ(store()->capacity, 8);  // the array stays for the next evaluation
  // The slots survive the release but must no longer lead to the freed bags.
  EXPECT_EQ(bag(0), nullptr);
  EXPECT_EQ(newBag(TALVEX_TYPE_REAL), 0);
  EXPECT_EQ(newBag(TALVEX_TYPE_REAL), 1);
  EXPECT_EQ(newBag(TALVEX_TYPE_REAL), 2);
}

TEST_F(BagsTest, ScalarAppendsFillChunksOfFixedSize) {
  const mint b = newBag(TALVEX_TYPE_INTEGER);
  // The pointer is kept across all the appends below; adding chunks must not move the bag itself.
  Bag *bg = bag(b);
  EXPECT_EQ(talvex::named::bagLength(bg), 0);
  EXPECT_EQ(bg->elementSize, 4);
  // A chunk is fixed in elements, not bytes, so its byte size follows the element size: 4 * 1024 =
  // 4096 here.
  EXPECT_EQ(bg->chunkBytes, 4 * kBagChunkElements);
  for (mint i = 0; i < kBagChunkElements; ++i) ASSERT_EQ(stuff(b, i * 3), 0);
  // A chunk that is exactly full stays the only one. The next is made when a further element
  // arrives, so the cursor rests on the chunk's end in between.
  EXPECT_EQ(bg->chunkCount, 1);
  EXPECT_EQ(bg->cursor, bg->chunkEnd);
  EXPECT_EQ(talvex::named::bagLength(bg), kBagChunkElements);
  ASSERT_EQ(stuff(b, -1), 0);
  EXPECT_EQ(bg->chunkCount, 2);
  EXPECT_EQ(talvex::named::bagLength(bg), kBagChunkElements + 1);
  const std::vector<mint> all = contents(b);
  // Must stop the test on a mismatch, since the lines below index the vector without a bounds
  // check.
  ASSERT_EQ(all.size(), 1025u);
  for (mint i = 0; i < kBagChunkElements; ++i) ASSERT_EQ(all[i], i * 3);
  EXPECT_EQ(all[1024], -1);
}

TEST_F(BagsTest, TensorAppendSplitsIntoChunks) {
  const mint b = newBag(TALVEX_TYPE_INTEGER);
  const mint dims[2] = {3, 1000};
  Owned t(MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 2, dims, TENSOR_MODE_CHECKED));
  // Every value is different, so an element that is lost, doubled or swapped at a chunk boundary
  // is noticed.
  for (mint i = 0; i < 3000; ++i) elements<mint>(t.get())[i] = 7 * i - 5;
  MTensor tv = t.get();
  mint bnum = b;
  ASSERT_EQ(call("StuffBag", {&bnum, &tv}, nullptr), 0);
  Bag *bg = bag(b);
  EXPECT_EQ(talvex::named::bagLength(bg), 3000);
  EXPECT_EQ(bg->chunkCount, 3);
  // Bytes used in the last chunk are its size less the free bytes behind the cursor: 4096 - 288 =
  // 3808, or 952 elements, which is 3000 - 2 * 1024.
  EXPECT_EQ((bg->chunkBytes - (bg->chunkEnd - bg->cursor)) / bg->elementSize, 952);
  const std::vector<mint> all = contents(b);
  for (mint i = 0; i < 3000; ++i) ASSERT_EQ(all[i], 7 * i - 5);
  // Handlers leave their tensor arguments as found.
  EXPECT_EQ(tv, t.get());
  // A count of 1 shows that the bag copied the elements and holds no reference to the tensor.
  EXPECT_EQ(talvex::testing::shareCountOf(tv), 1);
}

// Appends of random lengths against a plain model, so that every split of
// an append across the chunk boundary is met.
TEST_F(BagsTest, RandomAppendsMatchAPlainModel) {
  // The fixed seed makes a failing sequence repeatable.
  std::mt19937 rng(20261222);
  for (mint type : {TALVEX_TYPE_INTEGER, TALVEX_TYPE_REAL, TALVEX_TYPE_COMPLEX}) {
    const mint b = newBag(type);
    // Worked out apart from the bag's own elementSize, so that the model does not inherit a
    // mistake from it.
    const std::size_t size = type == TALVEX_TYPE_INTEGER ? 4 : type == TALVEX_TYPE_REAL ? 8 : 16;
    std::vector<unsigned char> model;
    for (int round = 0; round < 60; ++round) {
      // Lengths run from 0 to 2499, so one append can touch up to four chunks: with one slot free,
      // 2499 splits into 1 + 1024 + 1024 + 450.
      const mint n = static_cast<mint>(rng() % 2500);
      std::vector<unsigned char> bytes(n * size);
      // Random bytes can form NaNs, which is why the results are compared with memcmp and not with
      // ==.
      for (auto &c : bytes) c = static_cast<unsigned char>(rng());
      // Empty appends always take the direct route, where a count of 0 must be accepted; about a
      // third of the others join them, and the rest go through the handler.
      if (rng() % 3 == 0 || n == 0) {
        ASSERT_EQ(talvex::named::bagAppend(bag(b), bytes.data(), n), 0);
      } else {
        MTensor piece = MTensor_newCopyFromDataArray(type, 1, &n, bytes.data());
        mint bnum = b;
        ASSERT_EQ(call("StuffBag", {&bnum, &piece}, nullptr), 0);
        MTensor_delete(piece);
      }
      model.insert(model.end(), bytes.begin(), bytes.end());
    }
    Owned all;
    mint kind = 2, bnum = b;
    ASSERT_EQ(call("BagPart", {&bnum, &kind}, all.address()), 0);
    // Guards the memcmp below, which would read past the shorter buffer if the sizes differed.
    ASSERT_EQ(static_cast<std::size_t>(all->length) * size, model.size());
    EXPECT_EQ(std::memcmp(all->data->elements, model.data(), model.size()), 0);
    // Sixteen bytes hold the largest element, a complex one.
    unsigned char one[16];
    const mint probe = all->length / 2;
    ASSERT_TRUE(talvex::named::bagElement(bag(b), probe, one));
    EXPECT_EQ(std::memcmp(one, model.data() + probe * size, size), 0);
    // bagElement counts from 0, so the length itself is the first position it must refuse.
    EXPECT_FALSE(talvex::named::bagElement(bag(b), all->length, one));
  }
}

struct PartCase {
  mint kind;
  std::vector<mint> spec;  // position for kind 0, list or span elements otherwise
  mint rc;
  std::vector<mint> expected;
};
// googletest finds this overload through the type's namespace and uses it in failure messages in
// place of a raw byte dump.
void PrintTo(const PartCase &c, std::ostream *os) {
  *os << "kind " << c.kind << " spec " << ::testing::PrintToString(c.spec);
}

class BagPartTest : public BagsTest, public ::testing::WithParamInterface<PartCase> {};

TEST_P(BagPartTest, ReadsPartsOfFiveSixSeven) {
  const PartCase &c = GetParam();
  mint b = newBag(TALVEX_TYPE_INTEGER);
  for (mint v : {5, 6, 7}) ASSERT_EQ(stuff(b, v), 0);
  mint kind = c.kind;
  // Kind 0 writes a plain integer while the list and span kinds write a tensor, so the two need
  // different result variables.
  if (kind == 0) {
    mint position = c.spec[0];
    mint out = -99;
    EXPECT_EQ(call("BagPart", {&b, &kind, &position}, &out), c.rc);
    // A refused read must leave the variable at -99. The expected list is empty in those cases and
    // is not indexed.
    EXPECT_EQ(out, c.rc == 0 ? c.expected[0] : -99);
    return;
  }
  mint n = static_cast<mint>(c.spec.size());
  Owned spec(MTensor_newCopyFromDataArray(TALVEX_TYPE_INTEGER, 1, &n, c.spec.data()));
  MTensor sv = spec.get();
  Owned out;
  EXPECT_EQ(call("BagPart", {&b, &kind, &sv}, out.address()), c.rc);
  if (c.rc != 0) return;
  ASSERT_NE(out.get(), nullptr);
  EXPECT_EQ(talvex::testing::rankOf(out.get()), 1);
  const mint *p = elements<mint>(out.get());
  EXPECT_EQ(std::vector<mint>(p, p + out->length), c.expected);
}

// Positions count from 1, or from the end when negative: -1 is 7 and -3 is 5, while 0, 4 and -4
// are out of range and answer 4. Kind 1 takes a list of positions, so 3, -3, 2 gives 7, 5, 6. Kind
// 3 takes first, last and step: 1, 3, 2 gives 5, 7, and a lone -2 runs from there to the end. One
// bad position fails the whole request.
const PartCase kPartCases[] = {
    {0, {-1}, 0, {7}},
    {0, {1}, 0, {5}},
    {0, {-3}, 0, {5}},
    {0, {4}, 4, {}},
    {0, {0}, 4, {}},
    {0, {-4}, 4, {}},
    {3, {1, 3, 2}, 0, {5, 7}},
    {3, {-2}, 0, {6, 7}},
    {3, {3, 1, -1}, 0, {7, 6, 5}},
    {3, {1, 4, 1}, 4, {}},
    {1, {3, -3, 2}, 0, {7, 5, 6}},
    {1, {4}, 4, {}},
};
INSTANTIATE_TEST_SUITE_P(Specs, BagPartTest, ::testing::ValuesIn(kPartCases));

TEST_F(BagsTest, AllOfAnEmptyBagIsAnEmptyVector) {
  mint b = newBag(TALVEX_TYPE_REAL);
  mint kind = 2;
  Owned out;
  ASSERT_EQ(call("BagPart", {&b, &kind}, out.address()), 0);
  EXPECT_EQ(talvex::testing::rankOf(out.get()), 1);
  EXPECT_EQ(extent(out.get(), 0), 0);
  // With no element to go by, the type has to come from the bag.
  EXPECT_EQ(talvex::testing::typeOf(out.get()), TALVEX_TYPE_REAL);
  // Other kinds on an empty bag select nothing.
  mint position = 1, value = 0;
  kind = 0;
  // Position 1 already lies beyond a length of 0, so it gets the same code as position 4 of a
  // three-element bag.
  EXPECT_EQ(call("BagPart", {&b, &kind, &position}, &value), 4);
}

TEST_F(BagsTest, ResultTensorIsReused) {
  mint b = newBag(TALVEX_TYPE_REAL);
  for (mreal v : {1.5, -2.0}) {
    mreal x = v;
    ASSERT_EQ(call("StuffBagScalar", {&b, &x}, nullptr), 0);
  }
  const mint dims[2] = {4, 4};
  // Differs from the result in type, rank and length, so all of these must be remade while the
  // tensor object stays the same.
  MTensor reused = MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 2, dims, TENSOR_MODE_CHECKED);
  MTensor slot = reused;
  mint kind = 2;
  ASSERT_EQ(call("BagPart", {&b, &kind}, &slot), 0);
  EXPECT_EQ(slot, reused);
  EXPECT_EQ(talvex::testing::rankOf(slot), 1);
  EXPECT_EQ(elements<mreal>(slot)[1], -2.0);
  // One delete is enough, because slot and reused are the same tensor.
  MTensor_delete(slot);
}

TEST_F(BagsTest, ArgumentErrors) {
  mint type = TALVEX_TYPE_INTEGER, number = -1;
  EXPECT_EQ(call("Bag", {}, &number), 12);
  EXPECT_EQ(call("Bag", {&type, &type}, &number), 12);
  mint badType = 7;
  EXPECT_EQ(call("Bag", {&badType}, &number), 1);
  // The refused type code 7 must not touch the result either.
  EXPECT_EQ(number, -1);

  mint b = newBag(TALVEX_TYPE_INTEGER);
  mint value = 3, negative = -1, zero = 0, kind = 0, position = 1, out = 0;
  EXPECT_EQ(call("StuffBagScalar", {&b}, nullptr), 12);
  // The third argument may be 0 but not negative, whereas the -1 passed as a fourth argument in
  // the next call does not lead to a refusal.
  EXPECT_EQ(call("StuffBagScalar", {&b, &value, &negative}, nullptr), 2);
  EXPECT_EQ(call("StuffBagScalar", {&b, &value, &zero, &negative}, nullptr), 0);
  EXPECT_EQ(talvex::named::bagLength(bag(b)), 1);
  // Only bag 0 exists in this record, so 5 names none.
  mint missing = 5;
  EXPECT_EQ(call("StuffBagScalar", {&missing, &value}, nullptr), 12);

  const mint dims[2] = {2, 2};
  Owned matrix(MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 2, dims, TENSOR_MODE_CHECKED));
  Owned reals(MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 2, dims, TENSOR_MODE_CHECKED));
  MTensor mv = matrix.get(), rv = reals.get();
  mint one = 1, two = 2;
  EXPECT_EQ(call("StuffBag", {&b}, nullptr), 12);
  EXPECT_EQ(call("StuffBag", {&b, &mv, &two, &two}, nullptr), 12);
  // For this matrix a third argument of 1 is refused and 2, its rank, is accepted.
  EXPECT_EQ(call("StuffBag", {&b, &mv, &one}, nullptr), 2);
  EXPECT_EQ(talvex::named::bagLength(bag(b)), 1);  // nothing appended
  // Reals are not converted for an integer bag.
  EXPECT_EQ(call("StuffBag", {&b, &rv}, nullptr), 1);
  EXPECT_EQ(call("StuffBag", {&missing, &mv}, nullptr), 12);
  EXPECT_EQ(call("StuffBag", {&b, &mv, &two}, nullptr), 0);
  // One scalar plus four matrix elements; the refused calls in between added nothing.
  EXPECT_EQ(talvex::named::bagLength(bag(b)), 5);

  EXPECT_EQ(call("BagPart", {&b}, &out), 12);
  EXPECT_EQ(call("BagPart", {&b, &kind}, &out), 12);
  EXPECT_EQ(call("BagPart", {&missing, &kind, &position}, &out), 12);
  mint badKind = 4;
  // An unknown kind answers -1, apart from the positive codes used for the other errors here.
  EXPECT_EQ(call("BagPart", {&b, &badKind, &position}, &out), -1);
  EXPECT_EQ(call("BagPart", {&b, &kind, &position}, &out), 0);
  EXPECT_EQ(out, 3);
}

TEST_F(BagsTest, PartsWithoutAStoreAnswerTwelve) {
  mint b = 0, kind = 0, position = 1, out = 0;
  // No bag was made, so the record has no store yet; the handler must notice this before it looks
  // up bag 0.
  EXPECT_EQ(call("BagPart", {&b, &kind, &position}, &out), 12);
  void *args[3] = {&b, &kind, &position};
  EXPECT_EQ(namedFunction("BagPart")(nullptr, 3, args, &out), 12);
  EXPECT_EQ(namedFunction("Bag")(nullptr, 1, args, &out), 12);
}

// Every allocation of "Bag" and of a growing append fails in turn: the
// call answers 5, the bag keeps its elements and nothing leaks.
TEST_F(BagsTest, AllocationFailuresLeaveBagsIntact) {
  // The first bag also makes the record's bag store, which stays for later
  // bags even when the bag itself cannot be made; so a plain countdown.
  for (int k = 0;; ++k) {
    mint type = TALVEX_TYPE_COMPLEX, number = -1;
    mint rc;
    {
      // The inner block confines the fault to this one call, so the checks and the next round run
      // with allocation working.
      FailAllocationAfter fault(k);
      rc = call("Bag", {&type}, &number);
    }
    if (rc == 0) {
      // Number 0 also proves that the failed attempts before it used up no bag number.
      EXPECT_EQ(number, 0);
      break;
    }
    ASSERT_EQ(rc, 5);
    ASSERT_EQ(number, -1);
  }
  mint b = newBag(TALVEX_TYPE_INTEGER);
  // Leaves 24 slots free in the first chunk, so the append of 3000 splits into 24 + 1024 + 1024 +
  // 928.
  for (mint i = 0; i < 1000; ++i) ASSERT_EQ(stuff(b, i), 0);
  std::vector<mint> piece(3000, 9);
  // Supplies the steps walkAllocations runs around each attempt. Preparing and releasing are empty
  // because a failed append must leave nothing to undo, and the length must still be 1000 even
  // though 24 elements would have fitted.
  struct Append {
    Bag *bag;
    std::vector<mint> &piece;
    void prepare() {}
    mint call() { return talvex::named::bagAppend(bag, piece.data(), 3000); }
    void expectUnchanged() { EXPECT_EQ(talvex::named::bagLength(bag), 1000); }
    void release() {}
  } append{bag(b), piece};
  EXPECT_EQ(walkAllocations(append, {5}), 3);  // three new chunks
  EXPECT_EQ(talvex::named::bagLength(bag(b)), 4000);
  const std::vector<mint> all = contents(b);
  // These three positions are the last old element and the first and last new ones, the places
  // where a partly kept append would show.
  EXPECT_EQ(all[999], 999);
  EXPECT_EQ(all[1000], 9);
  EXPECT_EQ(all[3999], 9);
  // A failing part read leaves the result variable empty.
  mint kind = 3;
  // Positions 1, 4, 7 and 10 hold 0, 3, 6 and 9, hence four elements with 9 as the last.
  mint spanData[3] = {1, 10, 3};
  mint three = 3;
  Owned span(MTensor_newCopyFromDataArray(TALVEX_TYPE_INTEGER, 1, &three, spanData));
  MTensor sv = span.get();
  walkResult([&](MTensor *out) { return call("BagPart", {&b, &kind, &sv}, out); }, {5}, 4096,
             [](MTensor out) {
               EXPECT_EQ(out->length, 4);
               EXPECT_EQ(elements<mint>(out)[3], 9);
             });
}

}  // namespace
