// Every registered operation, on a few representative inputs, with each of
// its allocations failed in turn: a failing call answers the operation's
// out-of-memory code, leaves no block behind, and leaves its arguments and
// the caller's result variable exactly as they were. Tensor results are
// tried into an empty variable, a variable holding an unrelated tensor, and
// a variable holding the first tensor argument.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/named/named_internal.hpp"
#include "runtime/random/random.h"
#include "runtime/tensor/tensor.h"
#include "tests/support/allocation_walk.hpp"

namespace {

using talvex::named::kRegisteredNameCount;
using talvex::named::registeredName;

// ---- argument descriptions ----

enum class Kind { kInteger, kReal, kComplex, kTensor, kBag };

// Describes one argument without building it: kind selects which of the other fields prepare()
// reads, and the rest stay at zero. The helpers below fill the seven members by position, so a
// reordered or inserted field means changing their initialiser lists too.
struct Arg {
  Kind kind;
  mint i = 0;
  mreal r = 0;
  mcomplex z{0, 0};
  mint type = 0;
  // For a tensor these must cover the product of dims, or twice that for complex, because
  // newTensor() indexes them without a check. Integer elements also pass through double on their
  // way to mint.
  std::vector<double> values;  // tensor elements (complex: re, im pairs)
  std::vector<mint> dims;
};

Arg I(mint v) { return {Kind::kInteger, v, 0, {0, 0}, 0, {}, {}}; }
Arg R(mreal v) { return {Kind::kReal, 0, v, {0, 0}, 0, {}, {}}; }
Arg C(mreal re, mreal im) { return {Kind::kComplex, 0, 0, {re, im}, 0, {}, {}}; }
// Takes dims as given, so an empty list stays a rank-zero shape here. The vector default belongs
// to TI, TR and TC, which replace an empty list before they come here.
Arg tensorArg(mint type, std::vector<double> v, std::vector<mint> dims) {
  Arg a{Kind::kTensor, 0, 0, {0, 0}, 0, {}, {}};
  a.type = type;
  a.values = std::move(v);
  a.dims = std::move(dims);
  return a;
}
// Integer, real and complex tensors; a vector when no dims are given.
Arg TI(std::vector<double> v, std::vector<mint> dims = {}) {
  // Derives the length from the values: {1, 2, 3} gets dims {3}. A rank-zero tensor is therefore
  // out of reach through this helper, and TS goes to tensorArg() directly.
  if (dims.empty()) dims = {static_cast<mint>(v.size())};
  return tensorArg(TALVEX_TYPE_INTEGER, std::move(v), std::move(dims));
}
Arg TR(std::vector<double> v, std::vector<mint> dims = {}) {
  if (dims.empty()) dims = {static_cast<mint>(v.size())};
  return tensorArg(TALVEX_TYPE_REAL, std::move(v), std::move(dims));
}
Arg TC(std::vector<double> v, std::vector<mint> dims = {}) {
  // Two doubles make one complex element, so {1, 2, 3, 4} becomes a vector of length 2 holding
  // 1+2i and 3+4i.
  if (dims.empty()) dims = {static_cast<mint>(v.size() / 2)};
  return tensorArg(TALVEX_TYPE_COMPLEX, std::move(v), std::move(dims));
}
// A rank-zero integer tensor.
Arg TS(double v) { return tensorArg(TALVEX_TYPE_INTEGER, {v}, {}); }
// The number of an integer bag holding 3, 1, 2, made before the walk.
Arg Bag() { return {Kind::kBag, 0, 0, {0, 0}, 0, {}, {}}; }

// Tells call() which result pointer to hand over: null for kNone, the address of the tensor
// variable for kTensor, the scalar buffer for the others. It also decides how many states of the
// result variable sweepParams() tries.
enum class Result { kNone, kInteger, kReal, kComplex, kTensor };

// A row is an aggregate filled by position, and the members with defaults come last so that a row
// can leave them off. NamedRun and SweepParam refer to a row instead of copying it, so rows must
// outlive the tests.
struct Case {
  const char *label;  // letters and digits only: part of the test name
  const char *op;
  std::vector<Arg> args;
  Result result;
  // Handed to walkAllocations() as the allowed answers when an allocation fails. There can be more
  // than one, as for Delete, whose code depends on which allocation failed.
  std::vector<mint> outOfMemory;
  // Compared with the answer of the warm-up call, and again in release() before the undo call. The
  // Random row sets TALVEX_NAMED_RANDOM here, since that is the answer expected of it in place of
  // TALVEX_OK.
  mint success = TALVEX_OK;  // the code of a call that gets through
  // Draw once before each call: a generator that a random block shares is
  // copied on its next use, and that copy is the thread's state, not the
  // call's.
  bool drawFirst = false;
  // Called without arguments after each call that got through, to take
  // back what it left in the library data.
  const char *undo = nullptr;
};

// The operations do not share one out-of-memory code: rows with kMem expect TALVEX_ERR_MEMORY,
// rows with kSize expect TENSOR_ERR_SIZE. A new row needs the code its own operation answers.
const std::vector<mint> kMem{TALVEX_ERR_MEMORY};
const std::vector<mint> kSize{TENSOR_ERR_SIZE};
// "Delete": 3 when its result cannot be allocated, 5 for its scratch array.
const std::vector<mint> kDelete{TALVEX_ERR_DIMENSION, TALVEX_ERR_MEMORY};
// Inputs passed together with these flags have to stay small enough not to trip a check, as each
// case must first reach its success code.
constexpr mint kCheckAll = 7;  // every check bit of the machine functions

// Builds the table on the first call and answers the same object afterwards, so pointers to its
// rows stay valid. The rows copy kMem, kSize and kDelete, which must be constructed before that
// first call. Labels have to differ, since gtest wants unique test names; an op may repeat with
// inputs of another shape or type.
const std::vector<Case> &cases() {
  static const std::vector<Case> table = {
      {"DimensionsMatrix", "Dimensions", {TI({1, 2, 3, 4, 5, 6}, {2, 3})}, Result::kTensor, kMem},
      {"SortReals", "Sort", {TR({3, 1, 2, 9, -4})}, Result::kTensor, kMem},
      {"SortSorted", "Sort", {TI({1, 2, 3})}, Result::kTensor, kMem},
      {"SortRows", "Sort", {TC({3, 0, 1, 0, 2, 0, 1, 1}, {2, 2})}, Result::kTensor, kMem},
      {"OrderingReals", "Ordering", {TR({3, 1, 2, 9, -4})}, Result::kTensor, kMem},
      {"OrderingRows", "Ordering", {TI({3, 4, 1, 2}, {2, 2})}, Result::kTensor, kMem},
      {"IntegerDigits", "IntegerDigits", {I(-1234), I(10)}, Result::kTensor, kMem},
      {"IntegerDigitsPadded", "IntegerDigits", {I(5), I(2), I(6)}, Result::kTensor, kMem},
      {"MedianVector", "Median", {TR({5, 1, 3, 2})}, Result::kReal, kMem},
      {"MedianMatrix", "Median", {TR({4, 1, 3, 2, 6, 5}, {3, 2})}, Result::kTensor, kMem},
      {"TakeSpan", "Take", {TI({1, 2, 3, 4, 5, 6}, {2, 3}), I(1), TI({2}), I(1), TI({1, 3, 2})},
       Result::kTensor, kSize},
      {"TakeCount", "Take", {TR({1, 2, 3, 4, 5}), I(0), I(-2)}, Result::kTensor, kSize},
      {"DropSpan", "Drop", {TI({1, 2, 3, 4, 5, 6, 7}), I(1), TI({2, 6, 2})}, Result::kTensor,
       kSize},
      {"MinI", "MinI", {I(4), I(-2), I(7)}, Result::kInteger, kMem},
      {"MinIT", "MinIT", {TI({3, 1}), TI({5, -1, 2}, {3})}, Result::kInteger, kMem},
      {"MinIG", "MinIG", {I(2), I(5), I(0), TI({9, 6})}, Result::kInteger, kMem},
      {"MinR", "MinR", {R(1.5), R(-2)}, Result::kReal, kMem},
      {"MinRT", "MinRT", {TR({3, 1}), TI({0, 2})}, Result::kReal, kMem},
      {"MinRG", "MinRG", {I(2), I(5), I(3), R(0.5), I(0), TR({9, 6})}, Result::kReal, kMem},
      {"MaxI", "MaxI", {I(4), I(-2), I(7)}, Result::kInteger, kMem},
      {"MaxIT", "MaxIT", {TI({3, 1}), TI({5, -1, 2})}, Result::kInteger, kMem},
      {"MaxIG", "MaxIG", {I(2), I(5), I(0), TI({9, 6})}, Result::kInteger, kMem},
      {"MaxR", "MaxR", {R(1.5), R(-2)}, Result::kReal, kMem},
      {"MaxRT", "MaxRT", {TR({3, 1}), TI({0, 2})}, Result::kReal, kMem},
      {"MaxRG", "MaxRG", {I(2), I(5), I(3), R(0.5), I(0), TR({9, 6})}, Result::kReal, kMem},
      {"DotVVReals", "DotVV", {TR({1, 2, 3}), TR({4, 5, 6}), I(kCheckAll)}, Result::kReal, kMem},
      {"DotVVComplex", "DotVV", {TC({1, 2, 3, 4}), TC({5, 6, 7, 8}), I(kCheckAll)},
       Result::kComplex, kMem},
      {"DotMatrixVector", "Dot", {TR({1, 2, 3, 4, 5, 6}, {2, 3}), TR({1, 0, -1}), I(kCheckAll)},
       Result::kTensor, kMem},
      {"DotIntegers", "Dot", {TI({1, 2, 3, 4}, {2, 2}), TI({5, 6, 7, 8}, {2, 2}), I(kCheckAll)},
       Result::kTensor, kMem},
      {"DotLarge", "Dot",
       {TR(std::vector<double>(64, 1.5), {8, 8}), TR(std::vector<double>(64, 0.5), {8, 8}),
        I(kCheckAll)},
       Result::kTensor, kMem},
      {"OuterList", "OuterList", {TI({1, 2}), TI({3, 4, 5}), I(1), I(1)}, Result::kTensor, kMem},
      {"OuterTimes", "OuterTimes", {TR({1, 2}), TR({3, 4, 5}), I(1), I(1), I(kCheckAll)},
       Result::kTensor, kMem},
      {"OuterPlus", "OuterPlus", {TI({1, 2}, {1, 2}), TI({3, 4}), I(2), I(1), I(kCheckAll)},
       Result::kTensor, kMem},
      {"InsertVector", "Insert", {TI({1, 2, 3}), TS(9), TI({2, 4}, {2, 1})},
       Result::kTensor, kMem},
      {"DeleteVector", "Delete", {TI({1, 2, 3, 4}), TI({2, 4}, {2, 1})}, Result::kTensor, kDelete},
      {"ReverseMatrix", "Reverse", {TR({1, 2, 3, 4, 5, 6}, {3, 2})}, Result::kTensor, kSize},
      {"JoinVectors", "Join", {TI({1, 2}), TI({3}), TI({4, 5})}, Result::kTensor, kSize},
      {"UnionIntegers", "Union", {TI({3, 1, 3}), TI({2, 1})}, Result::kTensor, kMem},
      {"ComplementIntegers", "Complement", {TI({5, 1, 3, 1}), TI({3}), TI({4, 5})},
       Result::kTensor, kMem},
      {"IntersectionIntegers", "Intersection", {TI({1, 2, 3}), TI({2, 3, 3}), TI({3})},
       Result::kTensor, kMem},
      {"RotateLeftMatrix", "RotateLeft", {TI({1, 2, 3, 4, 5, 6}, {3, 2}), TI({1, 1})},
       Result::kTensor, kSize},
      {"RotateRightVector", "RotateRight", {TR({1, 2, 3})}, Result::kTensor, kSize},
      {"IteratorCountI", "IteratorCountI", {I(1), I(10), I(3)}, Result::kInteger, kMem},
      {"IteratorCountR", "IteratorCountR", {R(0), R(1), R(0.25)}, Result::kInteger, kMem},
      {"FlattenMatrix", "Flatten", {TI({1, 2, 3, 4, 5, 6}, {3, 2}), I(1)}, Result::kTensor,
       kMem},
      {"PositionVector", "Position", {TI({1, 2, 1, 3}), TS(1)}, Result::kTensor, kMem},
      {"CountVector", "Count", {TI({1, 2, 1, 3}), TS(1)}, Result::kInteger, kMem},
      {"MemberQVector", "MemberQ", {TI({1, 2, 1, 3}), TS(3)}, Result::kInteger, kMem},
      {"FreeQVector", "FreeQ", {TI({1, 2, 1, 3}), TS(4)}, Result::kInteger, kMem},
      {"OrderedQReals", "OrderedQ", {TR({1, 2, 2, 3})}, Result::kInteger, kMem},
      {"PartitionMatrix", "Partition", {TI({1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 3}), TI({2, 2}),
                                        TI({1, 1})},
       Result::kTensor, kMem},
      {"PartitionShared", "Partition", {TR({1, 2, 3, 4, 5, 6}), TI({3}), TI({3})},
       Result::kTensor, kMem},
      {"TransposeMatrix", "Transpose", {TI({1, 2, 3, 4, 5, 6}, {2, 3})}, Result::kTensor, kMem},
      {"TransposePermutation", "Transpose",
       {TR({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2}), TI({3, 1, 2}), I(3)}, Result::kTensor, kMem},
      {"ConjugateTransposeMatrix", "ConjugateTranspose", {TC({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2})},
       Result::kTensor, kMem},
      {"PadLeftVector", "PadLeft", {TI({1, 2}), TI({5}), TI({0, 9}), TI({1})}, Result::kTensor,
       kSize},
      {"PadRightMatrix", "PadRight", {TR({1, 2, 3, 4}, {2, 2}), TI({3, 3}), TR({0}, {1, 1}),
                                      TI({0, 0})},
       Result::kTensor, kSize},
      {"TotalMatrix", "Total", {TI({1, 2, 3, 4}, {2, 2}), I(kCheckAll)}, Result::kTensor, kMem},
      {"TotalCube", "Total", {TR({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2}), I(kCheckAll)},
       Result::kTensor, kMem},
      {"TotalAllMatrix", "TotalAll", {TR({1, 2, 3, 4}, {2, 2}), I(kCheckAll)}, Result::kReal,
       kMem},
      {"AccumulateVector", "Accumulate", {TI({1, 2, 3, 4}), I(kCheckAll)}, Result::kTensor, kMem},
      {"AccumulateMatrix", "Accumulate", {TR({1, 2, 3, 4}, {2, 2}), I(kCheckAll)},
       Result::kTensor, kMem},
      {"NormVector", "Norm", {TR({3, 4}), I(kCheckAll)}, Result::kReal, kMem},
      {"NormComplexOrder", "Norm", {TC({3, 4, 0, 1}), I(3), I(kCheckAll)}, Result::kReal, kMem},
      {"DifferencesVector", "Differences", {TI({1, 4, 9, 16}), TI({1}), I(kCheckAll)},
       Result::kTensor, kMem},
      {"DifferencesMatrix", "Differences", {TR({1, 4, 9, 16, 2, 3}, {3, 2}), TI({1, 1}),
                                            I(kCheckAll)},
       Result::kTensor, kMem},
      {"RatiosVector", "Ratios", {TR({1, 2, 8, 64}), TI({2}), I(kCheckAll)}, Result::kTensor,
       kMem},
      {"SmallDet", "SmallDet", {TR({2, 1, 0, 1, 3, 1, 0, 1, 4}, {3, 3})}, Result::kReal, kMem},
      {"RandomInteger", "RandomInteger", {I(1), I(6)}, Result::kInteger, kSize},
      {"RandomIntegers", "RandomIntegers", {I(1), I(6), TI({2, 3})}, Result::kTensor, kSize},
      {"RandomReal", "RandomReal", {R(0), R(2)}, Result::kReal, kSize},
      {"RandomReals", "RandomReals", {R(0), R(2), TI({5})}, Result::kTensor, kSize},
      {"RandomComplex", "RandomComplex", {C(0, 0), C(1, 1)}, Result::kComplex, kSize},
      {"RandomComplexes", "RandomComplexes", {C(0, 0), C(1, 1), TI({2, 2})}, Result::kTensor,
       kSize},
      {"RandomChoice", "RandomChoice", {TR({1, 2, 3, 4}), TI({6})}, Result::kTensor, kSize},
      {"RandomChoiceWeights", "RandomChoiceWeights", {TR({1, 2, 3}), TR({1, 2, 0.5}), TI({5})},
       Result::kTensor, kSize},
      {"RandomSample", "RandomSample", {TI({5, 6, 7, 8, 9}), I(3)}, Result::kTensor, kSize},
      {"RandomSampleWeights", "RandomSampleWeights", {TI({5, 6, 7, 8}), TR({1, 2, 3, 4}), I(3)},
       Result::kTensor, kSize},
      {"SeedRandom", "SeedRandom", {I(3), I(42)}, Result::kNone, kSize},
      {"BlockRandomBegin", "BlockRandomBegin", {}, Result::kNone, kMem, TALVEX_OK, true,
       "BlockRandomEnd"},
      {"BlockRandomEnd", "BlockRandomEnd", {}, Result::kNone, kSize},
      {"RandomNormal", "RandomNormal", {R(0), R(1), TI({4})}, Result::kTensor, kSize},
      {"RandomNormalOdd", "RandomNormal", {R(0), R(1), TI({3})}, Result::kTensor, kSize},
      {"RandomBeta", "RandomBeta", {R(2), R(3), TI({4})}, Result::kTensor, kSize},
      {"Random", "Random", {}, Result::kInteger, kSize, TALVEX_NAMED_RANDOM},
      {"TallyIntegers", "Tally", {TI({4, 4, 1, 4, 1})}, Result::kTensor, kMem},
      {"Bag", "Bag", {I(TALVEX_TYPE_REAL)}, Result::kInteger, kMem},
      {"StuffBagScalar", "StuffBagScalar", {Bag(), I(5)}, Result::kNone, kMem},
      {"StuffBag", "StuffBag", {Bag(), TI({7, 8, 9})}, Result::kNone, kMem},
      {"BagPartAll", "BagPart", {Bag(), I(2)}, Result::kTensor, kMem},
      {"BagPartList", "BagPart", {Bag(), I(1), TI({3, 1})}, Result::kTensor, kMem},
      {"BagPartOne", "BagPart", {Bag(), I(0), I(2)}, Result::kInteger, kMem},
      {"CompareTensor", "CompareTensor", {I(0), R(0), TR({1, 2}), TI({1, 2})}, Result::kInteger,
       kMem},
      {"CoerceTensor", "CoerceTensor", {I(TALVEX_TYPE_INTEGER), TR({1.25, 2.5, -3})},
       Result::kTensor, kMem},
      {"CopyTensor", "CopyTensor", {TC({1, 2, 3, 4})}, Result::kTensor, kMem},
      {"CrossTwo", "Cross", {TI({1, 2})}, Result::kTensor, kMem},
      {"CrossThree", "Cross", {TR({1, 0, 0}), TR({0, 1, 0})}, Result::kTensor, kMem},
  };
  return table;
}

// ---- the state a failing call must leave alone ----

MTensor newTensor(const Arg &a) {
  // The rank comes from dims alone, so the argument made by TS asks for rank zero and supplies a
  // single value.
  const mint rank = static_cast<mint>(a.dims.size());
  MTensor t = MTensor_newAllocatedCommon(a.type, rank, a.dims.data(), TENSOR_MODE_CHECKED);
  // The ASSERT macros need a function returning void, so a failed allocation is recorded here and
  // null goes back to the caller, which stores it as the argument.
  EXPECT_NE(t, nullptr);
  if (t == nullptr) return nullptr;
  // Runs to the record's own length rather than to values.size(). Complex element k takes values
  // 2k and 2k + 1, so element 1 of {1, 2, 3, 4} is {3, 4}.
  for (mint k = 0; k < t->length; ++k) {
    if (a.type == TALVEX_TYPE_INTEGER)
      static_cast<mint *>(t->data->elements)[k] = static_cast<mint>(a.values[k]);
    else if (a.type == TALVEX_TYPE_REAL)
      static_cast<mreal *>(t->data->elements)[k] = a.values[k];
    else
      static_cast<mcomplex *>(t->data->elements)[k] = {a.values[2 * k], a.values[2 * k + 1]};
  }
  return t;
}

// Everything of a tensor a caller can observe: the record and what it
// points to, the shape, the elements and the share count of the storage.
struct TensorState {
  // Compared byte by byte, so a swapped properties or data pointer counts as a change even when
  // the new block has equal content.
  MTensorRecord record{};
  // The share count exposes a call that took a share of an argument's storage and then failed
  // without giving it back.
  mint rank = 0, type = 0, shareCount = 0;
  std::vector<mint> dims;
  // Raw bytes instead of numbers: a change from 0.0 to -0.0 counts, and a NaN equals itself.
  std::vector<unsigned char> bytes;
  bool operator==(const TensorState &o) const {
    return std::memcmp(&record, &o.record, sizeof record) == 0 && rank == o.rank &&
           type == o.type && shareCount == o.shareCount && dims == o.dims && bytes == o.bytes;
  }
};

// Copies the state out, so a later call cannot alter the saved side of the comparison. It reads
// through the tensor's pointers, so the tensor must not have been freed. A null tensor gives the
// default state.
TensorState stateOf(MTensor t) {
  TensorState s;
  if (t == nullptr) return s;
  s.record = *t;
  s.rank = t->properties->rank;
  s.type = t->properties->type;
  s.dims.assign(t->properties->dimensions, t->properties->dimensions + s.rank);
  if (t->data != nullptr) {
    s.shareCount = t->data->shareCount;
    // The element size is looked up by type. With type zero or no storage the bytes stay empty,
    // and the comparison rests on the other fields.
    if (t->data->elements != nullptr && s.type != 0) {
      const auto *p = static_cast<const unsigned char *>(t->data->elements);
      s.bytes.assign(p, p + t->length * MTensor_typeSizeTable[s.type]);
    }
  }
  return s;
}

// The result variable before the call: empty; holding an unrelated tensor;
// holding the first tensor argument; holding an unrelated tensor of the
// result's own type and shape (whose storage a handler may reuse).
enum class Variable { kEmpty, kHolding, kArgument, kSameShape };
// Gives the tail of the test name, as in SortRealsIntoHolding. The default branch serves
// kSameShape; a further enumerator needs its own case, or two tests would share a name.
const char *variableName(Variable v) {
  switch (v) {
    case Variable::kEmpty: return "IntoEmpty";
    case Variable::kHolding: return "IntoHolding";
    case Variable::kArgument: return "IntoArgument";
    default: return "IntoSameShape";
  }
}

// One run of one case: fresh argument cells and result variable each time.
class NamedRun {
 public:
  // Builds nothing yet. One round is prepare(), call() and release(), with expectUnchanged()
  // between the last two when the call failed. The library data and the bag remain the caller's.
  NamedRun(const Case &c, Variable v, TalvexLibraryData *lib, mint bag)
      : case_(c), variable_(v), lib_(lib), bag_(bag) {}

  // Builds the argument cells, then the result variable, then the snapshot of both. The containers
  // are cleared without freeing the tensors they point to, so an earlier round must have gone
  // through release() first.
  void prepare() {
    if (case_.drawFirst) {
      mreal x = 0;
      EXPECT_EQ(UniformRandomMReals(&x, 1, 0.0, 1.0), 0);
    }
    tensors_.clear();
    ints_.clear();
    reals_.clear();
    complexes_.clear();
    args_.clear();
    MTensor firstTensor = nullptr;
    for (const Arg &a : case_.args) {
      switch (a.kind) {
        case Kind::kInteger:
          args_.push_back(&ints_.emplace_back(a.i));
          break;
        case Kind::kBag:
          // The cell is fresh but the bag behind the number is not remade, so what a successful
          // call does to the bag carries over into later rounds.
          args_.push_back(&ints_.emplace_back(bag_));
          break;
        case Kind::kReal:
          args_.push_back(&reals_.emplace_back(a.r));
          break;
        case Kind::kComplex:
          args_.push_back(&complexes_.emplace_back(a.z));
          break;
        case Kind::kTensor:
          // The operation receives the address of the cell, not the tensor itself, and could
          // replace the pointer in it; cellsBefore_ is kept to notice that.
          args_.push_back(&tensors_.emplace_back(newTensor(a)));
          if (firstTensor == nullptr) firstTensor = tensors_.back();
          break;
      }
    }
    // Argument tensors come first and in argument order, which lets expectUnchanged() turn an
    // index below cellsBefore_.size() into an argument number.
    owned_.assign(tensors_.begin(), tensors_.end());
    // A known pattern over the whole buffer, so that even a partly written scalar result shows up
    // after a failed call.
    std::memset(&scalar_, 0x5A, sizeof scalar_);
    variable_cell_ = nullptr;
    if (variable_ == Variable::kHolding) {
      const mint two = 2;
      variable_cell_ = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, &two, TENSOR_MODE_CHECKED);
      static_cast<mreal *>(variable_cell_->data->elements)[0] = 7.5;
      static_cast<mreal *>(variable_cell_->data->elements)[1] = -8.25;
      owned_.push_back(variable_cell_);
    } else if (variable_ == Variable::kArgument) {
      // The same tensor is now reachable from an argument cell and from the result variable,
      // though the two cells are separate. It is already in owned_, so it is not added again.
      variable_cell_ = firstTensor;
    } else if (variable_ == Variable::kSameShape) {
      // Needs the type and dims that useResultShapeOf() brought over from an earlier successful
      // run; without them the type would still be zero.
      variable_cell_ = MTensor_newAllocatedCommon(shapeType_, static_cast<mint>(shapeDims_.size()),
                                                  shapeDims_.data(), TENSOR_MODE_CHECKED);
      // Known bytes make a partial write into reused storage visible. An empty tensor has nothing
      // to fill.
      if (variable_cell_->length > 0)
        std::memset(variable_cell_->data->elements, 0x3C,
                    variable_cell_->length * MTensor_typeSizeTable[shapeType_]);
      owned_.push_back(variable_cell_);
    }
    // Taken last, once the variable's tensor has its contents; an earlier snapshot would report
    // the setup itself as a change.
    before_.clear();
    for (MTensor t : owned_) before_.push_back(stateOf(t));
    cellsBefore_.assign(tensors_.begin(), tensors_.end());
    variableBefore_ = variable_cell_;
  }

  // Looks the operation up by name and passes the cells in table order. The answer is kept in rc_
  // because release() needs it to decide whether there is something to undo.
  mint call() {
    void *result = case_.result == Result::kTensor ? static_cast<void *>(&variable_cell_)
                   : case_.result == Result::kNone ? nullptr
                                                    : static_cast<void *>(&scalar_);
    rc_ = namedFunction(case_.op)(lib_, static_cast<mint>(args_.size()), args_.data(), result);
    return rc_;
  }

  // The type and shape of the tensor a successful call left in the variable.
  void learnResultShape() {
    ASSERT_NE(variable_cell_, nullptr);
    // Has to run between a successful call and release(), which deletes the tensor and empties the
    // variable.
    shapeType_ = variable_cell_->properties->type;
    shapeDims_.assign(variable_cell_->properties->dimensions,
                      variable_cell_->properties->dimensions + variable_cell_->properties->rank);
  }
  // Copies only the type and dims, no tensor, so the other run may already have been released.
  void useResultShapeOf(const NamedRun &other) {
    shapeType_ = other.shapeType_;
    shapeDims_ = other.shapeDims_;
  }

  // Meant for a failed call: a successful one may rightly replace or rewrite the result variable.
  // Pointers are compared first, then the contents of the tensors that existed before the call.
  void expectUnchanged() {
    EXPECT_EQ(variable_cell_, variableBefore_) << "the result variable was replaced";
    EXPECT_TRUE(std::vector<MTensor>(tensors_.begin(), tensors_.end()) == cellsBefore_)
        << "an argument variable was replaced";
    // Goes through owned_ and not the cells, so the original tensors are examined even if a cell
    // now points elsewhere. The index past the arguments is the tensor held by the variable.
    for (std::size_t k = 0; k < owned_.size(); ++k)
      EXPECT_TRUE(stateOf(owned_[k]) == before_[k])
          << (k < cellsBefore_.size() ? "tensor argument " + std::to_string(k)
                                      : std::string("the tensor in the result variable"))
          << " changed";
    unsigned char pattern[sizeof scalar_];
    std::memset(pattern, 0x5A, sizeof pattern);
    EXPECT_EQ(std::memcmp(&scalar_, pattern, sizeof pattern), 0) << "the scalar result was written";
  }

  void release() {
    // A failed call should have left nothing to take back, so undo runs only after success. For
    // BlockRandomBegin this ends each block before the next round begins another.
    if (case_.undo != nullptr && rc_ == case_.success) {
      EXPECT_EQ(namedFunction(case_.undo)(lib_, 0, nullptr, nullptr), 0);
    }
    // Forgets the answer, so a second release() does not undo the same call again.
    rc_ = -1;
    // One tensor can be listed in owned_, in tensors_ and in the result variable at once, as with
    // kArgument. The set reduces these to one entry, so that it is deleted once; a result newly
    // put into an empty variable is found only through variable_cell_.
    std::set<MTensor> all(owned_.begin(), owned_.end());
    all.insert(variable_cell_);
    for (MTensor t : tensors_) all.insert(t);
    for (MTensor t : all) MTensor_delete(t);
    owned_.clear();
    tensors_.clear();
    variable_cell_ = nullptr;
  }

 private:
  const Case &case_;
  Variable variable_;
  TalvexLibraryData *lib_;
  mint bag_;
  // The argument cells live in deques because args_ keeps their addresses: emplace_back on a deque
  // leaves references to earlier elements valid, while a growing vector would move them.
  std::deque<MTensor> tensors_;
  std::deque<mint> ints_;
  std::deque<mreal> reals_;
  std::deque<mcomplex> complexes_;
  std::vector<void *> args_;
  std::vector<MTensor> owned_;  // argument tensors, then the held one
  std::vector<TensorState> before_;
  std::vector<MTensor> cellsBefore_;
  MTensor variable_cell_ = nullptr, variableBefore_ = nullptr;
  mint rc_ = -1;
  mint shapeType_ = 0;
  std::vector<mint> shapeDims_;
  // One buffer serves the three scalar kinds, and the pattern check covers its full size whichever
  // member the operation writes.
  union {
    mint i;
    mreal r;
    mcomplex z;
  } scalar_;
};

// Points into the table of cases(), which is static and const, so the pointer holds for the whole
// run.
struct SweepParam {
  const Case *c;
  Variable variable;
};

// Expands the table: a scalar or empty result gives one test, a tensor result up to four.
// IntegerDigits has no tensor argument to alias, so it gets three; SortReals gets four.
std::vector<SweepParam> sweepParams() {
  std::vector<SweepParam> v;
  for (const Case &c : cases()) {
    bool hasTensor = false;
    for (const Arg &a : c.args) hasTensor |= a.kind == Kind::kTensor;
    if (c.result != Result::kTensor) {
      v.push_back({&c, Variable::kEmpty});
      continue;
    }
    for (Variable var :
         {Variable::kEmpty, Variable::kHolding, Variable::kArgument, Variable::kSameShape})
      if (var != Variable::kArgument || hasTensor) v.push_back({&c, var});
  }
  return v;
}

// Printed by label, so that no pointer bytes reach the test output.
void PrintTo(const SweepParam &p, std::ostream *os) {
  *os << p.c->label << variableName(p.variable);
}

class NamedAllocationSweep : public ::testing::TestWithParam<SweepParam> {
 protected:
  // Each test gets library data of its own, used for the bag, the shape run and the walk alike.
  void SetUp() override {
    ASSERT_EQ(TalvexRTL_initialize(), 0);
    lib_ = TalvexLibraryData_new(1);
    ASSERT_NE(lib_, nullptr);
  }
  void TearDown() override { TalvexLibraryData_free(lib_); }
  TalvexLibraryData *lib_ = nullptr;
};

// Runs in stages: make the bag if the case needs one, learn the result shape if the variable calls
// for it, make one successful call, then walk the allocations. A failed ASSERT ends the test,
// since later stages build on the earlier ones.
TEST_P(NamedAllocationSweep, FailedCallLeavesEverythingAsItWas) {
  const Case &c = *GetParam().c;
  // Stays at -1 until a bag is made; the condition in the loop then lets several bag arguments
  // share that one bag.
  mint bag = -1;
  for (const Arg &a : c.args)
    if (a.kind == Kind::kBag && bag < 0) {
      mint type = TALVEX_TYPE_INTEGER;
      void *bagArgs[] = {&type};
      ASSERT_EQ(namedFunction("Bag")(lib_, 1, bagArgs, &bag), 0);
      for (mint x : {3, 1, 2}) {
        void *stuff[] = {&bag, &x};
        ASSERT_EQ(namedFunction("StuffBagScalar")(lib_, 2, stuff, nullptr), 0);
      }
    }
  NamedRun run(c, GetParam().variable, lib_, bag);
  if (GetParam().variable == Variable::kSameShape) {
    // A separate run into an empty variable shows which type and shape the operation produces, so
    // the table need not state them.
    NamedRun shape(c, Variable::kEmpty, lib_, bag);
    shape.prepare();
    ASSERT_EQ(shape.call(), c.success) << c.op;
    shape.learnResultShape();
    shape.release();
    run.useResultShapeOf(shape);
  }
  // Once without failures first, so that state made on first use (thread
  // generators, stores) exists before the walk counts blocks.
  run.prepare();
  ASSERT_EQ(run.call(), c.success) << c.op;
  run.release();
  // A negative answer from the walk counts as a failure of its own, besides the expectations
  // raised during it.
  const int allocations = talvex::testing::walkAllocations(run, c.outOfMemory, c.success);
  EXPECT_GE(allocations, 0);
}

INSTANTIATE_TEST_SUITE_P(Registered, NamedAllocationSweep, ::testing::ValuesIn(sweepParams()),
                         [](const ::testing::TestParamInfo<SweepParam> &info) {
                           return std::string(info.param.c->label) +
                                  variableName(info.param.variable);
                         });

// The table reaches every registered operation.
TEST(NamedAllocationSweepTable, CoversEveryRegisteredName) {
  // Several rows may name the same operation; the set keeps each name once, so count() below is
  // either 0 or 1.
  std::set<std::string> covered;
  for (const Case &c : cases()) covered.insert(c.op);
  for (mint k = 0; k < kRegisteredNameCount; ++k)
    EXPECT_EQ(covered.count(registeredName(k)), 1u) << registeredName(k);
  // The loop finds registered names that have no row. The size check catches the reverse, a row
  // whose op is not registered, which would make the set larger than the registry.
  EXPECT_EQ(covered.size(), static_cast<std::size_t>(kRegisteredNameCount));
}

}  // namespace
