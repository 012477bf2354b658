// Allocation-failure sweep of the service table and the host callbacks.
// Every slot of both tables is listed once, by its word offset: either with
// a representative call, whose allocations are failed in turn (each failing
// run answers the slot's out-of-memory code, leaves no block behind and
// leaves the arguments and the result variable as they were), or as a slot
// that allocates nothing, which one run under an armed countdown confirms.
// A slot added to either table without a row here fails the coverage test.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/support/alloc_testing.hpp"
#include "tests/support/allocation_walk.hpp"

namespace {

namespace mem = talvex::mem;

// Owned inputs of one run, rebuilt by prepare() before every attempt.
struct Inputs {
  // The record owns both tables' entry points for this run: st and cb are taken from it and are
  // not valid after it is freed.
  TalvexLibraryData *lib = nullptr;
  const TalvexServiceTable *st = nullptr;
  const TalvexHostCallbacks *cb = nullptr;
  // In the rows that write into a tensor, c is a second tensor on a's block, there only to force a
  // copy.
  MTensor a = nullptr, b = nullptr, c = nullptr;  // operands
  MTensor result = nullptr;                        // the caller's result variable
  mint position = -1;
  // Kept so that release() can delete the tensor when the call succeeds; the row for newTensor
  // sets it.
  void *pointer = nullptr;  // a pointer a slot answered
  // One byte string each for a, b, c and result, in that order, as they were before the call.
  std::vector<std::vector<unsigned char>> before;

  // Flattens a tensor into type, extents and element bytes, so two states can be compared by
  // content, whatever block the elements are in. Null gives an empty string, which no tensor does,
  // since a tensor has at least its type byte. For ints({3, 1}) with four-byte integers that is 1
  // + 1 + 8 = 10 bytes.
  static std::vector<unsigned char> bytesOf(MTensor t) {
    std::vector<unsigned char> v;
    if (t == nullptr) return v;
    const mint r = t->properties->rank;
    v.push_back(static_cast<unsigned char>(t->properties->type));
    // Each extent is cut to one byte, which loses nothing for the small extents used here; extents
    // of 256 or more could look equal when they are not.
    for (mint d = 0; d < r; ++d) v.push_back(static_cast<unsigned char>(t->properties->dimensions[d]));
    const auto *e = static_cast<const unsigned char *>(t->data->elements);
    v.insert(v.end(), e, e + MTensor_typeSizeTable[t->properties->type] * t->length);
    return v;
  }
  // Has to run after the operands are built and before the call, or unchanged() compares with the
  // wrong state.
  void remember() { before = {bytesOf(a), bytesOf(b), bytesOf(c), bytesOf(result)}; }
  bool unchanged() const {
    return before == std::vector<std::vector<unsigned char>>{bytesOf(a), bytesOf(b), bytesOf(c),
                                                             bytesOf(result)};
  }
};

// Fills the tensor with 0.5, 1.5, 2.5 and so on, all different, so a moved or overwritten element
// changes the snapshot. The new tensor is used without a null check, so call this only while no
// allocation is set to fail.
MTensor reals(std::vector<mint> dims) {
  MTensor t = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, static_cast<mint>(dims.size()),
                                         dims.data(), TENSOR_MODE_CHECKED);
  for (mint i = 0; i < t->length; ++i) static_cast<mreal *>(t->data->elements)[i] = 0.5 + i;
  return t;
}
// Makes a rank-one tensor with the given values; like reals(), it needs an allocator that is not
// set to fail.
MTensor ints(std::vector<mint> v) {
  const mint n = static_cast<mint>(v.size());
  MTensor t = MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 1, &n, TENSOR_MODE_CHECKED);
  for (mint i = 0; i < n; ++i) static_cast<mint *>(t->data->elements)[i] = v[i];
  return t;
}
// A second tensor on the same data block, so that writing makes a copy.
MTensor sharing(MTensor t) {
  MTensor s = nullptr;
  return MTensor_makeCopy(&s, t);
}

// One row of the sweep. setup runs with a working allocator, call is the part whose allocations
// are failed, and everything that call needs has to be in Inputs or built on its own stack.
struct SlotCall {
  const char *table;  // "services" or "callbacks"
  std::size_t word;   // the slot's word offset in its table
  const char *name;
  // Builds the operands (a, b, c, result, position) of a run.
  std::function<void(Inputs &)> setup;
  // The call; its answer as a code (a pointer answer: 0, or 5 for null).
  std::function<mint(Inputs &)> call;
  // The codes accepted from a failing run; a row's call can therefore report a broken rule by
  // answering a code that is not listed.
  std::vector<mint> failureCodes;
};

// Gives the first three members of a row: table name, word offset and field name. The byte offset
// is divided by the pointer size, so a field at byte 16 is word 2 with 8-byte pointers. The
// coverage test compares the table name as text, so it must be services or callbacks.
#define SLOT(table, type, field) #table, offsetof(type, field) / sizeof(void *), #field

const mint kMatrix[2] = {2, 3};
// Used with a count of 1 it picks row 2, and with a count of 2 the element in row 2, column 1.
const mint kPositions[2] = {2, 1};

std::vector<SlotCall> allocatingSlots() {
  using S = TalvexServiceTable;
  using H = TalvexHostCallbacks;
  const std::vector<mint> five{TALVEX_ERR_MEMORY};
  auto nothing = [](Inputs &) {};
  auto matrix = [](Inputs &in) { in.a = reals({2, 3}); };
  // Turns a pointer answer into a code, so that slots answering null on failure can be checked in
  // the same way as those answering a number.
  auto pointerCode = [](void *p) { return p == nullptr ? mint{TALVEX_ERR_MEMORY} : mint{0}; };
  return {
      {SLOT(services, S, getScratchTensors), nothing,
       [=](Inputs &in) { return pointerCode(in.st->getScratchTensors(in.lib, 3)); }, five},
      {SLOT(services, S, newTensor), nothing,
       [=](Inputs &in) { return pointerCode(in.pointer = in.st->newTensor()); }, five},
      {SLOT(services, S, allocateTensor), nothing,
       [](Inputs &in) {
         mint dims[2] = {2, 3};
         return in.st->allocateTensor(&in.result, TALVEX_TYPE_REAL, 2, dims);
       },
       five},
      // No code to answer: a share that cannot be made leaves the variable.
      {SLOT(services, S, shareTensor), matrix,
       [=](Inputs &in) {
         in.st->shareTensor(&in.result, in.a);
         // The slot returns nothing, so the variable that is still null is the only sign of
         // failure.
         return in.result == nullptr ? mint{TALVEX_ERR_MEMORY} : mint{0};
       },
       five},
      {SLOT(services, S, copyTensor), matrix,
       [](Inputs &in) { return in.st->copyTensor(&in.result, in.a); }, five},
      {SLOT(services, S, appendTensor),
       [](Inputs &in) {
         in.a = reals({3, 1});  // the target, grown to 3 x 2 by the first piece
         in.b = reals({2});
         in.position = -1;
       },
       [](Inputs &in) {
         const mint rc = in.st->appendTensor(in.a, in.b, &in.position);
         // A failure that also moved the position answers -99, which is not among the accepted
         // codes, so the walk reports it.
         return rc == TALVEX_OK || in.position == -1 ? rc : mint{-99};  // position kept on failure
       },
       five},
      {SLOT(services, S, partByPositions), matrix,
       [](Inputs &in) { return in.st->partByPositions(&in.result, in.a, kPositions, 1); }, five},
      {SLOT(services, S, partBySpecs),
       [](Inputs &in) {
         in.a = reals({3, 4});
         // Rows 3 and 1, in that order, both within the three rows of a.
         in.b = ints({3, 1});
       },
       [](Inputs &in) {
         const mint kinds[2] = {1, 2};
         // What a spec points to depends on its kind: kind 1 comes with an integer tensor and kind
         // 2 with no data. The row for setPartBySpecs uses kind 0 with the address of one integer.
         void *specs[2] = {in.b, nullptr};
         return in.st->partBySpecs(&in.result, in.a, 2, kinds, specs);
       },
       five},
      {SLOT(services, S, setPartBySpecs),
       [](Inputs &in) {
         in.a = reals({3, 4});
         in.c = sharing(in.a);  // the target shares its block, so it is copied first
         // Length 4 fits one row of the 3 x 4 target, so that the call gets past the shape check
         // and reaches the copy.
         in.b = reals({4});
       },
       [](Inputs &in) {
         const mint kinds[1] = {0};
         mint two = 2;
         void *specs[1] = {&two};
         // The slot takes the address of a tensor variable; a local one keeps in.b pointing to the
         // tensor that release() has to delete.
         MTensor value = in.b;
         return in.st->setPartBySpecs(&value, in.a, 1, kinds, specs);
       },
       five},
      {SLOT(services, S, applyUnaryToTensor), matrix,
       [](Inputs &in) {
         return in.st->applyUnaryToTensor(MF_SIN, 0, in.a, TALVEX_TYPE_REAL, &in.result);
       },
       five},
      {SLOT(services, S, applyUnaryToScalar), nothing,
       [](Inputs &in) {
         const mreal x = 0.5;
         mreal out = 0;
         return in.st->applyUnaryToScalar(MF_SIN, 0, TALVEX_TYPE_REAL, &x, TALVEX_TYPE_REAL, &out);
       },
       five},
      {SLOT(services, S, applyBinaryToTensors),
       [](Inputs &in) {
         in.a = reals({2, 3});
         // The operands differ in rank, and the vector's length 2 matches the matrix's first
         // extent.
         in.b = reals({2});
       },
       [](Inputs &in) {
         return in.st->applyBinaryToTensors(MF_PLUS, 0, in.a, in.b, TALVEX_TYPE_REAL, &in.result);
       },
       five},
      {SLOT(services, S, applyBinary), matrix,
       [](Inputs &in) {
         const mreal x = 2;
         // A scalar operand is passed by address with its type, while type code 0 goes with the
         // address of a tensor variable.
         return in.st->applyBinary(MF_TIMES, 0, TALVEX_TYPE_REAL, &x, 0, &in.a, TALVEX_TYPE_REAL,
                                   &in.result);
       },
       five},
      {SLOT(services, S, scratchCells), nothing,
       [=](Inputs &in) { return pointerCode(in.st->scratchCells(in.lib, 4)); }, five},
      // A thread's first request makes its set; run in a thread of its own.
      {SLOT(services, S, rankZeroTensor), nothing,
       [=](Inputs &in) {
         MTensor t = nullptr;
         const mint v = 7;
         // A new thread has no rank-zero set yet, so its request has to allocate one; on the
         // test's own thread the set already exists.
         std::thread first([&] { t = in.st->rankZeroTensor(&v, TALVEX_TYPE_INTEGER, 0); });
         first.join();
         // The tensor belongs to a thread that has ended by now, so the pointer is just compared
         // with null and not followed.
         return pointerCode(t);
       },
       five},
      {SLOT(callbacks, H, tensorNew), nothing,
       [](Inputs &in) { return in.cb->tensorNew(TALVEX_TYPE_REAL, 2, kMatrix, &in.result); },
       five},
      {SLOT(callbacks, H, tensorClone), matrix,
       [](Inputs &in) { return in.cb->tensorClone(in.a, &in.result); }, {TENSOR_ERR_SIZE}},
      {SLOT(callbacks, H, tensorSetInteger),
       [](Inputs &in) {
         in.a = ints({1, 2, 3});
         // Without a second tensor on the block the write could go straight into it, and there
         // would be no allocation to fail.
         in.c = sharing(in.a);
       },
       [](Inputs &in) {
         const mint pos = 2;
         return in.cb->tensorSetInteger(in.a, &pos, 9);
       },
       five},
      {SLOT(callbacks, H, tensorSetReal),
       [](Inputs &in) {
         in.a = reals({2, 3});
         in.c = sharing(in.a);
       },
       [](Inputs &in) { return in.cb->tensorSetReal(in.a, kPositions, 9.5); }, five},
      {SLOT(callbacks, H, tensorSetComplex),
       [](Inputs &in) {
         const mint three = 3;
         // Built by hand because the helpers above make just real and integer tensors.
         in.a = MTensor_newAllocatedCommon(TALVEX_TYPE_COMPLEX, 1, &three, TENSOR_MODE_CHECKED);
         for (mint i = 0; i < 3; ++i)
           static_cast<mcomplex *>(in.a->data->elements)[i] = mcomplex{1.0 * i, -1.0};
         in.c = sharing(in.a);
       },
       [](Inputs &in) {
         const mint pos = 1;
         return in.cb->tensorSetComplex(in.a, &pos, mcomplex{5, 5});
       },
       five},
      {SLOT(callbacks, H, tensorSetSubTensor),
       [](Inputs &in) {
         in.a = reals({2, 3});
         in.c = sharing(in.a);
         // A row of the 2 x 3 target has three elements, so the value fits and the call gets as
         // far as the copy.
         in.b = reals({3});
       },
       [](Inputs &in) { return in.cb->tensorSetSubTensor(in.a, in.b, kPositions, 1); }, five},
      {SLOT(callbacks, H, tensorGetSubTensor), matrix,
       [](Inputs &in) { return in.cb->tensorGetSubTensor(in.a, kPositions, 1, &in.result); },
       five},
  };
}

// Slots that allocate nothing, with a call that shows it.
struct QuietSlot {
  // A row without setup or codes: the test gives each call a 2 x 3 real tensor in a, and the only
  // question is whether it allocates.
  const char *table;
  std::size_t word;
  const char *name;
  std::function<void(Inputs &)> call;
};

std::vector<QuietSlot> quietSlots() {
  using S = TalvexServiceTable;
  using H = TalvexHostCallbacks;
  // The version is a value and not a function, so its row calls nothing; it is listed because the
  // coverage test counts each word.
  auto none = [](Inputs &) {};
  return {
      {SLOT(services, S, version), none},
      {SLOT(services, S, releaseScratchTensors),
       [](Inputs &in) { (void)in.st->releaseScratchTensors(nullptr); }},
      {SLOT(services, S, releaseScratchState),
       [](Inputs &in) { in.st->releaseScratchState(in.lib, 1); }},
      {SLOT(services, S, unaryFunction), [](Inputs &in) { (void)in.st->unaryFunction(MF_SIN, 3); }},
      {SLOT(services, S, binaryFunction),
       [](Inputs &in) { (void)in.st->binaryFunction(MF_PLUS, 3, 3); }},
      {SLOT(services, S, relationHoldsReal),
       [](Inputs &in) {
         const mreal v[3] = {1, 2, 3};
         (void)in.st->relationHoldsReal(3, 0, 3, v);
       }},
      {SLOT(services, S, relationHoldsComplex),
       [](Inputs &in) {
         const mcomplex v[2] = {{1, 2}, {1, 2}};
         (void)in.st->relationHoldsComplex(1, 0, 2, v);
       }},
      {SLOT(services, S, spareH), [](Inputs &in) { (void)in.st->spareH(); }},
      {SLOT(services, S, spareI), [](Inputs &in) { (void)in.st->spareI(); }},
      {SLOT(services, S, spareJ), [](Inputs &in) { (void)in.st->spareJ(); }},
      {SLOT(services, S, namedFunction), [](Inputs &in) { (void)in.st->namedFunction("Sort"); }},
      {SLOT(services, S, checkNumber),
       [](Inputs &in) {
         // Close to the largest double, about 1.8e308, but finite, so the overflow check has a
         // value to accept.
         const mreal x = 1e308;
         (void)in.st->checkNumber(&x, TALVEX_TYPE_REAL, MF_CHECK_OVERFLOW);
       }},
      {SLOT(callbacks, H, releaseBlock), [](Inputs &in) { in.cb->releaseBlock(nullptr); }},
      {SLOT(callbacks, H, tensorFree), [](Inputs &in) { in.cb->tensorFree(nullptr); }},
      {SLOT(callbacks, H, spareA), [](Inputs &in) { (void)in.cb->spareA(in.a); }},
      {SLOT(callbacks, H, spareB), [](Inputs &in) { (void)in.cb->spareB(in.a); }},
      {SLOT(callbacks, H, spareC), [](Inputs &in) { in.cb->spareC(in.a); }},
      {SLOT(callbacks, H, tensorGetInteger),
       [](Inputs &in) {
         // The tensor in a is real, so this getter and the complex one take the path that refuses
         // the type, while the real getter reads an element.
         mint v = 0;
         (void)in.cb->tensorGetInteger(in.a, kPositions, &v);
       }},
      {SLOT(callbacks, H, tensorGetReal),
       [](Inputs &in) {
         mreal v = 0;
         (void)in.cb->tensorGetReal(in.a, kPositions, &v);
       }},
      {SLOT(callbacks, H, tensorGetComplex),
       [](Inputs &in) {
         mcomplex v{};
         (void)in.cb->tensorGetComplex(in.a, kPositions, &v);
       }},
      {SLOT(callbacks, H, tensorRank), [](Inputs &in) { (void)in.cb->tensorRank(in.a); }},
      {SLOT(callbacks, H, tensorDimensions), [](Inputs &in) { (void)in.cb->tensorDimensions(in.a); }},
      {SLOT(callbacks, H, tensorType), [](Inputs &in) { (void)in.cb->tensorType(in.a); }},
      {SLOT(callbacks, H, tensorLength), [](Inputs &in) { (void)in.cb->tensorLength(in.a); }},
      {SLOT(callbacks, H, tensorIntegerData), [](Inputs &in) { (void)in.cb->tensorIntegerData(in.a); }},
      {SLOT(callbacks, H, tensorRealData), [](Inputs &in) { (void)in.cb->tensorRealData(in.a); }},
      {SLOT(callbacks, H, tensorComplexData), [](Inputs &in) { (void)in.cb->tensorComplexData(in.a); }},
      {SLOT(callbacks, H, spareD), [](Inputs &in) { in.cb->spareD(); }},
      {SLOT(callbacks, H, abortPoll), [](Inputs &in) { (void)in.cb->abortPoll(); }},
      {SLOT(callbacks, H, spareE), [](Inputs &in) { (void)in.cb->spareE(); }},
      {SLOT(callbacks, H, spareF), [](Inputs &in) { (void)in.cb->spareF(); }},
      {SLOT(callbacks, H, spareG), [](Inputs &in) { (void)in.cb->spareG(); }},
  };
}

class SlotSweep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Done before any sweep, so that one-time start-up allocations are not taken for those of a
    // slot.
    ASSERT_EQ(TalvexRTL_initialize(), 0);
    // This thread's rank-zero set, kept for the thread once made; its own
    // first request is swept in fresh threads below.
    ASSERT_NE(LoadSharedRankZeroMTensor(nullptr, TALVEX_TYPE_INTEGER, 0), nullptr);
  }
};

// Every word of both tables has exactly one row.
TEST_F(SlotSweep, EverySlotOfBothTablesHasARow) {
  // One counter for each pointer-sized word, so a slot added to a table makes its vector longer
  // without a change here.
  std::vector<int> services(sizeof(TalvexServiceTable) / sizeof(void *), 0);
  std::vector<int> callbacks(sizeof(TalvexHostCallbacks) / sizeof(void *), 0);
  auto count = [&](const std::string &table, std::size_t word) {
    auto &seen = table == "services" ? services : callbacks;
    // Stops before the increment could go past the end of the vector. It leaves just the lambda,
    // so the remaining rows are still counted.
    ASSERT_LT(word, seen.size()) << table;
    ++seen[word];
  };
  for (const SlotCall &s : allocatingSlots()) count(s.table, s.word);
  for (const QuietSlot &s : quietSlots()) count(s.table, s.word);
  // A count of 0 means a slot without a row, and 2 means a slot listed twice or in both lists.
  for (std::size_t w = 0; w < services.size(); ++w) EXPECT_EQ(services[w], 1) << "service slot " << w;
  for (std::size_t w = 0; w < callbacks.size(); ++w) EXPECT_EQ(callbacks[w], 1) << "callback slot " << w;
}

// The walk's view of one slot call.
class SlotRun {
 public:
  // Keeps a reference, so the row has to outlive the run; in the sweep the loop keeps the list of
  // rows alive.
  explicit SlotRun(const SlotCall &slot) : slot_(slot) {}
  void prepare() {
    // Drops the old pointers without freeing them, so release() has to come between two calls of
    // prepare().
    in_ = Inputs{};
    in_.lib = TalvexLibraryData_new(1);
    in_.st = in_.lib->services;
    in_.cb = &in_.lib->callbacks;
    slot_.setup(in_);
    // Comes last, so the snapshot shows the operands as the call will find them.
    in_.remember();
  }
  mint call() { return slot_.call(in_); }
  void expectUnchanged() {
    EXPECT_TRUE(in_.unchanged()) << slot_.name << ": an argument or the result variable changed";
    // No row sets result beforehand, so after a failed call the variable must still be null.
    EXPECT_EQ(in_.result, nullptr) << slot_.name << ": a result was left in the variable";
  }
  void release() {
    // Rows leave most of these null and all are passed on, so this relies on the delete accepting
    // null. Two tensors on one block are still two tensors, and each is deleted.
    for (MTensor t : {in_.a, in_.b, in_.c, in_.result, static_cast<MTensor>(in_.pointer)})
      MTensor_delete(t);
    // A successful call may have left a lent vector or cell block on the record, which has to go
    // before the next attempt.
    in_.lib->services->releaseScratchState(in_.lib, 1);
    TalvexLibraryData_free(in_.lib);
  }

 private:
  const SlotCall &slot_;
  Inputs in_;
};

TEST_F(SlotSweep, EveryAllocatingSlotFailsCleanlyAtEachAllocation) {
  for (const SlotCall &slot : allocatingSlots()) {
    SCOPED_TRACE(slot.name);
    SlotRun run(slot);
    // Taken before any attempt, when the run holds nothing yet, so after the walk the count has to
    // be back at this value.
    const long before = mem::liveBlocks();
    const int allocations = talvex::testing::walkAllocations(run, slot.failureCodes);
    EXPECT_GE(allocations, 0);
    // The first request of a thread keeps its rank-zero set for good.
    if (std::string(slot.name) != "rankZeroTensor") {
      EXPECT_EQ(mem::liveBlocks(), before);
    }
  }
}

TEST_F(SlotSweep, QuietSlotsAllocateNothing) {
  for (const QuietSlot &slot : quietSlots()) {
    Inputs in;
    in.lib = TalvexLibraryData_new(1);
    in.st = in.lib->services;
    in.cb = &in.lib->callbacks;
    // Built before the countdown is armed, since the helper uses the tensor without checking for
    // null.
    in.a = reals({2, 3});
    {
      mem::FailAllocationAfter fault(0);
      slot.call(in);
      // Asks the allocator and not the slot, so an allocation is noticed even if the slot hides
      // the failure. It is read inside the block, while the countdown is still armed.
      EXPECT_EQ(mem::failedAllocations(), 0) << slot.name << " allocated";
    }
    MTensor_delete(in.a);
    TalvexLibraryData_free(in.lib);
  }
}

}  // namespace
