// "Transpose" and "ConjugateTranspose" through the registry, against a
// naive index-mapping reference on random tensors with fixed seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor.h"
#include "tests/support/harness.hpp"

namespace {

namespace mem = talvex::mem;
using namespace talvex::testing;
using Dims = std::vector<mint>;

// Compares transposition by name with a slow reference that works out, for every result element,
// which source element belongs there. Random tensors are built from a seeded generator, and the
// comparison is made on raw bytes, so one path serves integer, real and complex elements. Calls
// are made both into a separate result and into the variable that holds the argument, which takes
// the in-place path. Later tests cover shared storage, error codes and failing allocations.
// Tensors made here are deleted by hand at the end of each test or round, so a variable may be
// deleted only once even when two name the same tensor.
MTensor makeTensor(mint type, const Dims &dims, std::mt19937 &g) {
  MTensor t = MTensor_newAllocatedCommon(type, mint(dims.size()), dims.data(), TENSOR_MODE_CHECKED);
  std::uniform_int_distribution<mint> d(-1000, 1000);
  for (mint i = 0; i < t->length; ++i) {
    if (type == TALVEX_TYPE_INTEGER) static_cast<mint *>(t->data->elements)[i] = d(g);
    if (type == TALVEX_TYPE_REAL) static_cast<double *>(t->data->elements)[i] = d(g) / 8.0;
    if (type == TALVEX_TYPE_COMPLEX)
      static_cast<mcomplex *>(t->data->elements)[i] = {d(g) / 4.0, d(g) / 16.0};
  }
  return t;
}
std::size_t elementSize(MTensor t) { return MTensor_typeSizeTable[t->properties->type]; }
// The bytes are copied out, so a snapshot taken before an in-place call still holds the old
// contents afterwards.
std::vector<unsigned char> bytesOf(MTensor t) {
  const auto *p = static_cast<const unsigned char *>(t->data->elements);
  return std::vector<unsigned char>(p, p + std::size_t(t->length) * elementSize(t));
}

// The reference: result element at index r is T's element at the source
// index whose level k is r[p_k - 1] (k < g), then r's trailing levels.
// Conjugates complex elements when asked.
std::vector<unsigned char> naive(MTensor t, const std::vector<mint> &perm, Dims &outDims,
                                 bool conj) {
  const Dims d = dimsOf(t);
  const mint rank = mint(d.size()), g = mint(perm.size());
  // The highest target is the number of result levels the permutation produces. It is smaller than
  // g when targets repeat, as in {1, 1}, where two source levels merge into one diagonal. An empty
  // permutation gives 0, so all levels are trailing and the result is the identity.
  const mint m = perm.empty() ? 0 : *std::max_element(perm.begin(), perm.end());
  outDims.assign(m, 0);
  // Source level k supplies the extent of result level perm[k]. With repeated targets the last
  // write stands, which needs equal extents: dims {3, 4, 3, 5} with {2, 1, 2} give {4, 3}, and the
  // trailing 5 makes {4, 3, 5}.
  for (mint k = 0; k < g; ++k) outDims[perm[k] - 1] = d[k];
  for (mint k = g; k < rank; ++k) outDims.push_back(d[k]);
  const std::size_t es = elementSize(t);
  // A zero extent makes the total 0, so the loop below is skipped and never takes a remainder by
  // zero.
  std::size_t total = 1;
  for (mint x : outDims) total *= x;
  std::vector<unsigned char> out(total * es);
  std::vector<mint> r(outDims.size(), 0);
  const auto *src = static_cast<const unsigned char *>(t->data->elements);
  for (std::size_t n = 0; n < total; ++n) {
    std::size_t rem = n;
    // Turns the flat position into indices, last level fastest. For a result of 5 by 3, position 5
    // gives r = {1, 2}.
    for (std::size_t j = outDims.size(); j-- > 0;) {
      r[j] = mint(rem % outDims[j]);
      rem /= outDims[j];
    }
    std::size_t off = 0;
    // Rebuilds the source offset from the same indices. Continuing with a 3 by 5 source and {2,
    // 1}, the levels read r[1] = 2 and r[0] = 1, so the offset is 2 * 5 + 1 = 11. Repeated targets
    // make two source levels read the same index, which walks the diagonal.
    for (mint k = 0; k < rank; ++k) {
      // Trailing levels follow the m permuted ones in the result but the g permuted ones in the
      // source, hence the shift by m - g.
      const mint idx = k < g ? r[perm[k] - 1] : r[m + k - g];
      off = off * d[k] + idx;
    }
    std::copy_n(src + off * es, es, out.begin() + n * es);
    if (conj && t->properties->type == TALVEX_TYPE_COMPLEX) {
      mcomplex z;
      std::copy_n(out.begin() + n * es, es, reinterpret_cast<unsigned char *>(&z));
      // Negating a zero imaginary part gives -0.0, whose bytes differ from 0.0, so the comparison
      // expects that sign as well.
      z.im = -z.im;
      std::copy_n(reinterpret_cast<unsigned char *>(&z), es, out.begin() + n * es);
    }
  }
  return out;
}

// Passes the three-argument form: tensor, permutation and the rank the caller expects. An empty
// permutation is still passed as a tensor and means the identity, whereas transposeOne leaves it
// out and gets a swap of the first two levels. p holds the permutation until the call has
// returned.
mint transposeWith(const char *name, MTensor t, const std::vector<mint> &perm, mint expected,
                   MTensor *result) {
  Owned p(newTensor(perm));
  return call(name, Args().tensor(t).tensor(p.get()).integer(expected), result);
}
mint transposeOne(const char *name, MTensor t, MTensor *result) {
  return call(name, {&t}, result);
}

class Transpose : public ::testing::Test {
 protected:
};

// The permutation is 1-based and says where each source level goes, not where each result level
// comes from: dims {2, 3, 4} with {3, 1, 2} give {3, 4, 2}.
struct PermCase {
  Dims dims;
  std::vector<mint> perm;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter of
// a failing case.
void PrintTo(const PermCase &c, std::ostream *os) {
  *os << "dims " << ::testing::PrintToString(c.dims) << " perm " << ::testing::PrintToString(c.perm);
}

class Permutations : public Transpose, public ::testing::WithParamInterface<PermCase> {};

TEST_P(Permutations, MatchTheIndexMappingForEveryType) {
  const PermCase pc = GetParam();
  // The seed depends only on the two lengths, so a case gets the same data whichever other cases
  // run. For {3, 5} with {2, 1} it is 17 + 62 + 2 = 81.
  std::mt19937 g(17 + pc.dims.size() * 31 + pc.perm.size());
  for (mint type : {TALVEX_TYPE_INTEGER, TALVEX_TYPE_REAL, TALVEX_TYPE_COMPLEX}) {
    for (const char *name : {"Transpose", "ConjugateTranspose"}) {
      SCOPED_TRACE(::testing::Message() << name << " type " << type);
      const bool conj = name[0] == 'C';
      MTensor t = makeTensor(type, pc.dims, g);
      // The argument's bytes and the reference have to be taken before any call, because the
      // in-place call below overwrites t.
      const auto before = bytesOf(t);
      Dims wantDims;
      const auto want = naive(t, pc.perm, wantDims, conj);
      MTensor out = nullptr;
      ASSERT_EQ(transposeWith(name, t, pc.perm, mint(wantDims.size()), &out), 0);
      EXPECT_EQ(dimsOf(out), wantDims);
      EXPECT_EQ(bytesOf(out), want);
      EXPECT_EQ(bytesOf(t), before);  // the argument is left as found
      EXPECT_EQ(dimsOf(t), pc.dims);
      // The argument's own variable as the result.
      MTensor self = t;
      // The result variable already holds the argument, so this must run last. The tensor object
      // has to stay the same while its dims and elements change.
      ASSERT_EQ(transposeWith(name, self, pc.perm, mint(wantDims.size()), &self), 0);
      EXPECT_EQ(self, t);
      EXPECT_EQ(dimsOf(self), wantDims);
      EXPECT_EQ(bytesOf(self), want);
      MTensor_delete(out);
      MTensor_delete(t);
    }
  }
}

// A result row is as long as the source's first extent, so 722, 723 and 720 decide the even, odd
// and whole-line rows. With 8-byte reals, 4 MiB is 524288 elements: 722 by 738 has 532836 and 8 by
// 65544 has 524352, both just past it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Permutations,
    ::testing::Values(PermCase{{3, 5}, {2, 1}},                 // swap
                      PermCase{{130, 70}, {2, 1}},              // more than one tile
                      PermCase{{32, 16}, {2, 1}},               // whole register tiles only
                      PermCase{{15, 17}, {2, 1}},               // less than a tile one way
                      // Results of 4 MiB of reals and more are written by
                      // streaming stores when their rows start aligned: an
                      // even row length streams, an odd one does not; both
                      // end in partial blocks and partial tiles. Row lengths
                      // of whole cache lines start the tiles at a line, so
                      // rows before the first tile are left over too, and
                      // with eight rows there may be no whole tile at all.
                      PermCase{{722, 738}, {2, 1}},
                      PermCase{{723, 737}, {2, 1}},
                      PermCase{{720, 738}, {2, 1}},
                      PermCase{{8, 65544}, {2, 1}},
                      PermCase{{2, 724, 730}, {1, 3, 2}},       // batched, each streaming
                      PermCase{{3, 33, 18}, {1, 3, 2}},         // batched tiles with edges
                      PermCase{{4, 6, 3}, {2, 1}},              // swap over blocks of 3
                      PermCase{{4, 6, 40}, {2, 1}},             // blocks past the bulk threshold
                      PermCase{{2, 3, 4}, {3, 1, 2}},           // general
                      PermCase{{2, 3, 4}, {2, 3, 1}},
                      PermCase{{2, 3, 4}, {1, 3, 2}},           // batch of swaps
                      PermCase{{5, 1, 7, 3}, {4, 2, 1, 3}},     // extent-1 level dropped
                      PermCase{{3, 4, 5, 6}, {3, 4, 1, 2}},     // fuses to a swap
                      PermCase{{3, 4, 5, 6}, {2, 4, 1, 3}},     // strided copy
                      PermCase{{40, 50, 3}, {2, 3, 1}},         // chunked level
                      PermCase{{70, 3, 66}, {3, 2, 1}},
                      PermCase{{6, 5, 4, 3, 2}, {5, 3, 1, 4, 2}},
                      PermCase{{2, 3, 4, 5}, {3, 1, 2}},        // trailing level kept
                      PermCase{{1, 5, 1}, {3, 1, 2}},           // nothing moves
                      PermCase{{4, 4}, {1, 1}},                 // diagonal
                      PermCase{{3, 2, 3, 2}, {1, 2, 1, 2}},     // two diagonals
                      PermCase{{3, 4, 3, 5}, {2, 1, 2}},        // diagonal with a trailing level
                      PermCase{{2, 3}, {1, 2}},                 // identity
                      PermCase{{2, 3}, {}},                     // empty permutation
                      PermCase{{0, 3, 2}, {3, 1, 2}},           // no elements
                      PermCase{{3, 0}, {2, 1}}));

TEST_F(Transpose, OneArgumentFormSwapsTheFirstTwoLevelsInPlaceAndNot) {
  // The shapes mix square ones, ones where one extent divides the other, and ones with neither. A
  // third level travels as a block, which the reference reproduces by treating it as trailing.
  std::mt19937 g(5);
  const Dims shapes[] = {{3, 5}, {5, 3}, {4, 4}, {4, 8}, {8, 4}, {3, 6}, {6, 3}, {4, 4, 2},
                         {3, 5, 2}, {1, 7}, {7, 1}, {2, 3, 20}};
  for (const Dims &d : shapes)
    for (mint type : {TALVEX_TYPE_INTEGER, TALVEX_TYPE_REAL, TALVEX_TYPE_COMPLEX})
      for (const char *name : {"Transpose", "ConjugateTranspose"}) {
        SCOPED_TRACE(::testing::Message() << name << " type " << type << " " << d[0] << "x" << d[1]);
        MTensor t = makeTensor(type, d, g);
        Dims wantDims;
        const auto want = naive(t, {2, 1}, wantDims, name[0] == 'C');
        MTensor out = nullptr;
        ASSERT_EQ(transposeOne(name, t, &out), 0);
        EXPECT_EQ(dimsOf(out), wantDims);
        EXPECT_EQ(bytesOf(out), want);
        // The separate result was built first because this call replaces t's dims and elements.
        // Afterwards t itself is checked, since self names the same tensor.
        MTensor self = t;
        ASSERT_EQ(transposeOne(name, self, &self), 0);
        EXPECT_EQ(dimsOf(t), wantDims);
        EXPECT_EQ(bytesOf(t), want);
        MTensor_delete(out);
        MTensor_delete(t);
      }
}

TEST_F(Transpose, TwiceIsTheIdentity) {
  std::mt19937 g(9);
  MTensor t = makeTensor(TALVEX_TYPE_COMPLEX, {7, 9, 2}, g);
  const auto before = bytesOf(t);
  MTensor once = nullptr, twice = nullptr;
  // Each pass flips the sign of the imaginary parts, so two passes restore every byte, including
  // the sign of a zero.
  ASSERT_EQ(transposeOne("ConjugateTranspose", t, &once), 0);
  ASSERT_EQ(transposeOne("ConjugateTranspose", once, &twice), 0);
  EXPECT_EQ(dimsOf(twice), dimsOf(t));
  EXPECT_EQ(bytesOf(twice), before);
  // And a general permutation followed by its inverse.
  MTensor r = makeTensor(TALVEX_TYPE_REAL, {3, 4, 5, 6}, g);
  MTensor p = nullptr, back = nullptr;
  ASSERT_EQ(transposeWith("Transpose", r, {2, 4, 1, 3}, 4, &p), 0);
  // The second permutation undoes the first: {2, 4, 1, 3} sends level 1 to 2, so the inverse has 1
  // in place 2, and so on, giving {3, 1, 4, 2}. The dims go from {3, 4, 5, 6} to {5, 3, 6, 4} and
  // back.
  ASSERT_EQ(transposeWith("Transpose", p, {3, 1, 4, 2}, 4, &back), 0);
  EXPECT_EQ(bytesOf(back), bytesOf(r));
  for (MTensor x : {t, once, twice, r, p, back}) MTensor_delete(x);
}

TEST_F(Transpose, SharingCopyingAndOwnData) {
  std::mt19937 g(1);
  // With an extent of 1 the elements keep their order, so only the dims differ between argument
  // and result.
  MTensor real = makeTensor(TALVEX_TYPE_REAL, {1, 5}, g);
  MTensor out = nullptr;
  ASSERT_EQ(transposeOne("Transpose", real, &out), 0);
  EXPECT_EQ(dimsOf(out), (Dims{5, 1}));
  EXPECT_EQ(out->data, real->data);  // shared, nothing copied
  MTensor_delete(out);
  MTensor cplx = makeTensor(TALVEX_TYPE_COMPLEX, {1, 5}, g);
  // The pointer must be cleared after the delete, because a non-null result variable is taken as a
  // tensor to reuse.
  out = nullptr;
  // The order is unchanged for complex elements too, yet here the result is expected to have
  // storage of its own.
  ASSERT_EQ(transposeOne("Transpose", cplx, &out), 0);
  EXPECT_NE(out->data, cplx->data);
  EXPECT_EQ(bytesOf(out), bytesOf(cplx));
  MTensor_delete(out);
  out = nullptr;
  ASSERT_EQ(transposeWith("Transpose", real, {1, 2}, 2, &out), 0);
  EXPECT_NE(out->data, real->data);  // identity: a copy with its own data
  EXPECT_EQ(bytesOf(out), bytesOf(real));
  MTensor_delete(out);
  MTensor_delete(real);
  MTensor_delete(cplx);
}

TEST_F(Transpose, InPlaceOnSharedDataLeavesTheOtherOwnerAlone) {
  std::mt19937 g(2);
  MTensor t = makeTensor(TALVEX_TYPE_INTEGER, {3, 5}, g);
  MTensor other = nullptr;
  // The copy shares t's storage, so the in-place call has to move t to other storage before it
  // writes, or the other owner would see the change.
  ASSERT_NE(MTensor_makeCopy(&other, t), nullptr);
  const auto before = bytesOf(other);
  MTensor self = t;
  ASSERT_EQ(transposeOne("Transpose", self, &self), 0);
  EXPECT_EQ(dimsOf(t), (Dims{5, 3}));
  EXPECT_EQ(dimsOf(other), (Dims{3, 5}));
  EXPECT_EQ(bytesOf(other), before);
  MTensor_delete(other);
  MTensor_delete(t);
}

// Reals have no imaginary part to negate, so both names must give identical bytes.
TEST_F(Transpose, ConjugateTransposeOfARealMatrixEqualsTranspose) {
  std::mt19937 g(4);
  MTensor t = makeTensor(TALVEX_TYPE_REAL, {4, 6}, g);
  MTensor a = nullptr, b = nullptr;
  ASSERT_EQ(transposeOne("Transpose", t, &a), 0);
  ASSERT_EQ(transposeOne("ConjugateTranspose", t, &b), 0);
  EXPECT_EQ(bytesOf(a), bytesOf(b));
  for (MTensor x : {t, a, b}) MTensor_delete(x);
}

TEST_F(Transpose, ReusesAnExistingResultTensor) {
  std::mt19937 g(6);
  MTensor t = makeTensor(TALVEX_TYPE_REAL, {3, 4}, g);
  // The old result differs from the needed one in type, rank and length: 8 integers in three
  // levels against 12 reals in two. The tensor object itself must survive.
  MTensor out = makeTensor(TALVEX_TYPE_INTEGER, {2, 2, 2}, g);
  MTensor existing = out;
  Dims wantDims;
  const auto want = naive(t, {2, 1}, wantDims, false);
  ASSERT_EQ(transposeOne("Transpose", t, &out), 0);
  EXPECT_EQ(out, existing);
  EXPECT_EQ(bytesOf(out), want);
  MTensor_delete(out);
  MTensor_delete(t);
}

// A row holds the call's inputs and the code it must answer. The expected rank is passed as given,
// so it can disagree with what the permutation produces.
struct ErrorCase {
  Dims dims;
  std::vector<mint> perm;
  mint expectedRank;
  mint rc;
};
void PrintTo(const ErrorCase &c, std::ostream *os) {
  *os << "dims " << ::testing::PrintToString(c.dims) << " perm " << ::testing::PrintToString(c.perm)
      << " code " << c.rc;
}
class Errors : public Transpose, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, AnswerTheirCodes) {
  const ErrorCase ec = GetParam();
  std::mt19937 g(8);
  MTensor t = makeTensor(TALVEX_TYPE_REAL, ec.dims, g);
  MTensor out = nullptr;
  EXPECT_EQ(transposeWith("Transpose", t, ec.perm, ec.expectedRank, &out), ec.rc);
  // The result is deleted whatever the code was, since a rank mismatch answers an error and still
  // hands back a built tensor.
  MTensor_delete(out);
  MTensor_delete(t);
}

// Code 2 covers two conditions: an entry above the rank, as in {1, 4, 2}, and a valid permutation
// whose result rank is not the expected one. Code 4 marks entries that cannot describe a result,
// such as {3, 1, 3}, which fills levels 1 and 3 but leaves 2 empty.
INSTANTIATE_TEST_SUITE_P(
    Codes, Errors,
    ::testing::Values(ErrorCase{{2, 3}, {1, 1}, 1, 4},        // diagonal extents differ
                      ErrorCase{{2, 3}, {2}, 2, 4},           // length 1, entry not 1
                      ErrorCase{{2, 3}, {1, 2, 3}, 3, 3},     // more entries than levels
                      ErrorCase{{2, 3, 4}, {1, 4, 2}, 3, 2},  // entry above the rank
                      ErrorCase{{2, 3, 4}, {0, 1, 2}, 3, 4},  // entry below 1
                      ErrorCase{{2, 3, 4}, {3, 1, 3}, 2, 4},  // target 2 without a source
                      ErrorCase{{2, 3, 4}, {3, 1, 2}, 2, 2},  // expected rank differs
                      ErrorCase{{2, 3}, {2, 1}, 3, 2}));

TEST_F(Transpose, ExpectedRankMismatchStillBuildsTheResult) {
  std::mt19937 g(12);
  MTensor t = makeTensor(TALVEX_TYPE_INTEGER, {2, 3, 4}, g);
  MTensor out = nullptr;
  // The permutation yields rank 3 but 5 is announced, so the code is 2 although the elements are
  // complete.
  ASSERT_EQ(transposeWith("Transpose", t, {3, 1, 2}, 5, &out), 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(dimsOf(out), (Dims{3, 4, 2}));
  // Element (j, k, i) of the result is element (i, j, k) of the argument.
  const mint *src = static_cast<const mint *>(t->data->elements);
  const mint *dst = static_cast<const mint *>(out->data->elements);
  // For i = 1, j = 0, k = 2 the result offset is (0 * 4 + 2) * 2 + 1 = 5 and the source offset is
  // (1 * 3 + 0) * 4 + 2 = 14.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(dst[(j * 4 + k) * 2 + i], src[(i * 3 + j) * 4 + k]);
  MTensor_delete(out);
  MTensor_delete(t);
}

TEST_F(Transpose, RejectsBadArguments) {
  std::mt19937 g(13);
  MTensor v = makeTensor(TALVEX_TYPE_REAL, {4}, g);
  MTensor m = makeTensor(TALVEX_TYPE_REAL, {2, 2}, g);
  MTensor realPerm = makeTensor(TALVEX_TYPE_REAL, {2}, g);
  MTensor matrixPerm = makeTensor(TALVEX_TYPE_INTEGER, {1, 2}, g);
  MTensor out = nullptr;
  // A vector has no second level to swap with, which answers 2.
  EXPECT_EQ(transposeOne("Transpose", v, &out), 2);
  mint two = 2;
  void *args2[2] = {&m, &m};
  // Two arguments match neither the one-argument nor the three-argument form. The functions are
  // called directly from here on, so the argument count can be set freely.
  EXPECT_EQ(namedFunction("Transpose")(nullptr, 2, args2, &out), 12);
  void *args3[3] = {&m, &realPerm, &two};
  EXPECT_EQ(namedFunction("Transpose")(nullptr, 3, args3, &out), 4);
  // This permutation holds two integers but is a 1 by 2 matrix, so its shape rather than its type
  // is wrong.
  args3[1] = &matrixPerm;
  EXPECT_EQ(namedFunction("ConjugateTranspose")(nullptr, 3, args3, &out), 4);
  EXPECT_EQ(out, nullptr);
  for (MTensor x : {v, m, realPerm, matrixPerm}) MTensor_delete(x);
}

TEST_F(Transpose, OutOfMemoryAnswersFiveAndLeaksNothing) {
  std::mt19937 g(14);
  struct Run {
    Dims dims;
    std::vector<mint> perm;  // empty: the one-argument form
    mint type;
    bool inPlace;
  };
  const Run runs[] = {{{3, 5}, {}, TALVEX_TYPE_REAL, false},
                      {{3, 5}, {}, TALVEX_TYPE_COMPLEX, true},
                      {{4, 8}, {}, TALVEX_TYPE_COMPLEX, true},
                      {{4, 4, 3}, {}, TALVEX_TYPE_INTEGER, true},
                      {{2, 3, 4}, {3, 1, 2}, TALVEX_TYPE_REAL, false},
                      {{2, 3, 4}, {3, 1, 2}, TALVEX_TYPE_COMPLEX, true},
                      {{2, 3}, {1, 2}, TALVEX_TYPE_COMPLEX, false}};
  for (const Run &run : runs) {
    MTensor t = makeTensor(run.type, run.dims, g);
    Dims wantDims;
    // Conjugation is requested for every run because the function called is ConjugateTranspose;
    // the reference applies it to complex elements only.
    const auto want = naive(t, run.perm.empty() ? std::vector<mint>{2, 1} : run.perm, wantDims,
                            true);
    // The baseline includes t, which lives through all rounds of this run, so each round must
    // return to exactly this count.
    const long before = mem::liveBlocks();
    // Each round lets the fault strike later, and the loop ends with the first call that succeeds.
    for (int k = 0;; ++k) {
      MTensor arg = nullptr;
      ASSERT_NE(MTensor_makeCopy(&arg, t), nullptr);  // shares t's data: in place must copy first
      MTensor out = run.inPlace ? arg : nullptr;
      MTensor perm = run.perm.empty() ? nullptr : newTensor(run.perm);
      mint expected = mint(wantDims.size());
      mint rc;
      {
        // The inner block limits the fault to the call, so the setup before it and the checks
        // after it can allocate freely.
        mem::FailAllocationAfter fault(k);
        // The array always has three entries, but the count passed below is 1 when no permutation
        // is given, which leaves the other two out of the call.
        void *args[3] = {&arg, &perm, &expected};
        rc = namedFunction("ConjugateTranspose")(nullptr, run.perm.empty() ? 1 : 3, args, &out);
      }
      if (rc == 0) {
        EXPECT_EQ(dimsOf(out), wantDims);
        EXPECT_EQ(bytesOf(out), want);
      } else {
        ASSERT_EQ(rc, 5) << k;
      }
      // In place, out and arg name the same tensor and it must be deleted once. Otherwise out is
      // released after failed calls too, so that whatever they left there does not count as a
      // leak.
      if (out != arg) MTensor_delete(out);
      MTensor_delete(arg);
      MTensor_delete(perm);
      ASSERT_EQ(mem::liveBlocks(), before) << k;
      if (rc == 0) break;
    }
    MTensor_delete(t);
  }
}

// A failure in place leaves the argument as found: every scratch block is
// had before the first element moves.
TEST_F(Transpose, InPlaceFailureLeavesTheArgumentAsFound) {
  std::mt19937 g(15);
  struct Run {
    Dims dims;
    mint type;
  };
  const Run runs[] = {{{8, 4}, TALVEX_TYPE_COMPLEX}, {{4, 8}, TALVEX_TYPE_COMPLEX},
                      {{3, 5}, TALVEX_TYPE_COMPLEX}, {{3, 5, 2}, TALVEX_TYPE_REAL},
                      {{4, 4, 3}, TALVEX_TYPE_INTEGER}};
  for (const Run &run : runs) {
    SCOPED_TRACE(::testing::Message() << run.dims[0] << "x" << run.dims[1] << " type " << run.type);
    for (int k = 0;; ++k) {
      // A fresh tensor is made for every k, and as the generator moves on its values differ each
      // time, so the snapshot and the reference are recomputed as well. Nothing else shares its
      // storage, unlike in the previous test.
      MTensor t = makeTensor(run.type, run.dims, g);
      const auto before = bytesOf(t);
      Dims wantDims;
      const auto want = naive(t, {2, 1}, wantDims, false);
      MTensor self = t;
      mint rc;
      {
        mem::FailAllocationAfter fault(k);
        rc = transposeOne("Transpose", self, &self);
      }
      // The variable must keep naming the same tensor on success and on failure, which also makes
      // the deletes of t below correct.
      ASSERT_EQ(self, t);
      if (rc == 0) {
        EXPECT_EQ(dimsOf(t), wantDims);
        EXPECT_EQ(bytesOf(t), want);
        MTensor_delete(t);
        break;
      }
      ASSERT_EQ(rc, 5) << k;
      // The dims are checked along with the bytes, because new dims over untouched elements would
      // also be a half-finished change.
      EXPECT_EQ(dimsOf(t), run.dims) << k;
      EXPECT_EQ(bytesOf(t), before) << k;
      MTensor_delete(t);
    }
  }
}

}  // namespace
