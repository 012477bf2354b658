// Part extraction and assignment: span normalisation, the kinds of part
// selection, validation failures (which write nothing), broadcasting of the
// value, aliasing of result and operands, and a randomised comparison with
// index lists chosen first and then encoded as specifications.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/tensor/tensor_parts.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/tensor_core.hpp"

namespace {

namespace mem = talvex::mem;
using talvex::parts::assignPart;
using talvex::parts::extractPart;
using talvex::parts::normalizeSpan;
using talvex::testing::elements;
using talvex::testing::extent;
using talvex::testing::Owned;
using talvex::testing::rankOf;
using talvex::testing::valuesOf;

// The values must number the product of the extents. Empty dims make a rank-zero tensor, which
// still needs one value, as in ints({}, {0}). Both vectors die on return, so the tensor has to
// hold a copy of them. The caller owns it.
MTensor ints(std::vector<mint> dims, std::vector<mint> values) {
  return MTensor_newCopyFromDataArray(TALVEX_TYPE_INTEGER, static_cast<mint>(dims.size()),
                                      dims.data(), values.data());
}
// 0, 1, 2, ... in row-major order.
MTensor iota(std::vector<mint> dims) {
  // The empty product is 1, so iota({}) is a rank-zero tensor holding 0, while iota({0, 4}) has no
  // elements.
  mint n = 1;
  for (mint d : dims) n *= d;
  std::vector<mint> v(static_cast<size_t>(n));
  for (mint i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i;
  return ints(dims, v);
}

// ---- span normalisation ----

struct SpanCase {
  // Positions count from 1 and negative ones from the end. The last three numbers are the expected
  // results and are compared only when valid is true.
  mint extent, start, end, step;
  bool valid;
  mint nstart, nend, count;
};
// In {6, 2, -1, 2} the end -1 becomes 6, and 2, 4, 6 make a count of 3. An end one step short of
// the start is a valid empty span (3 to 2), but two short is refused (4 to 2). A start of 0
// becomes extent + 1, so 0 to 5 turns into the empty span 6 to 5. The rows with extreme steps have
// a count of 1 and catch arithmetic that would overflow by adding or negating the step.
constexpr SpanCase kSpans[] = {
    {6, 2, -1, 2, true, 2, 6, 3},   {4, -1, 1, -1, true, 4, 1, 4},
    {5, 3, 2, 1, true, 3, 2, 0},    {5, 4, 2, 1, false, 0, 0, 0},
    {5, 1, 5, 0, false, 0, 0, 0},   {5, 5, 1, -2, true, 5, 1, 3},
    {5, 2, 3, -1, true, 2, 3, 0},   {5, 1, 6, 1, false, 0, 0, 0},
    {5, -6, 3, 1, false, 0, 0, 0},  {5, 0, 5, 1, true, 6, 5, 0},
    {5, 1, 0, 1, true, 1, 0, 0},    {5, 1, 5, 7, true, 1, 5, 1},
    {5, 2, 5, 2, true, 2, 5, 2},    {5, 6, 1, -1, false, 0, 0, 0},
    {0, 1, 0, 1, true, 1, 0, 0},    {3, 1, 3, 2147483647, true, 1, 3, 1},
    {3, 3, 1, -2147483647 - 1, true, 3, 1, 1},
};

TEST(Spans, Normalisation) {
  for (const SpanCase &c : kSpans) {
    // Start and end are changed in place, so the loop works on copies. The -7 is no possible
    // count, so a call that succeeds without setting it fails the check below.
    mint s = c.start, e = c.end, count = -7;
    const bool ok = normalizeSpan(c.extent, s, e, c.step, count);
    EXPECT_EQ(ok, c.valid) << c.extent << ": " << c.start << ", " << c.end << ", " << c.step;
    if (ok && c.valid) {
      EXPECT_EQ(s, c.nstart);
      EXPECT_EQ(e, c.nend);
      EXPECT_EQ(count, c.count);
    }
  }
}

// ---- extraction ----

class Parts : public ::testing::Test {
 protected:
  // The baseline is taken before the test body, and the comparison runs after the body's local
  // tensors are destroyed. A block leaked by any test on this fixture therefore fails that test,
  // even where the test itself does not look for leaks.
  void SetUp() override { live_ = mem::liveBlocks(); }
  void TearDown() override { EXPECT_EQ(mem::liveBlocks(), live_); }
  long live_ = 0;
};

TEST_F(Parts, ExtractionFromAMatrix) {
  Owned m(iota({3, 4}));
  Owned out;
  mint two = 2;
  {
    // Each level has a kind and a matching specification: 0 is a single position given as a
    // pointer to mint and drops its dimension, 1 a tensor listing positions, 2 the whole dimension
    // with a null specification, and 3 a span tensor. Row 2 of the 3 x 4 matrix is thus a vector
    // of the offsets 4 to 7.
    const mint kinds[] = {0, 2};
    void *specs[] = {&two, nullptr};
    ASSERT_EQ(extractPart(out.address(), m.get(), 2, kinds, specs), 0);
    ASSERT_EQ(rankOf(out.get()), 1);
    EXPECT_EQ(valuesOf<mint>(out.get()), (std::vector<mint>{4, 5, 6, 7}));
  }
  {
    Owned list(ints({2}, {3, 1}));
    Owned span(ints({3}, {1, 4, 2}));
    // Rows 3 and 1 with columns 1 and 3. The result follows the order of the list, so row 3 (8,
    // 10) comes before row 1 (0, 2). The result tensor from the previous block is reused and has
    // to change its rank.
    const mint kinds[] = {1, 3};
    void *specs[] = {list.get(), span.get()};
    ASSERT_EQ(extractPart(out.address(), m.get(), 2, kinds, specs), 0);
    ASSERT_EQ(rankOf(out.get()), 2);
    EXPECT_EQ(extent(out.get(), 0), 2);
    EXPECT_EQ(extent(out.get(), 1), 2);
    EXPECT_EQ(valuesOf<mint>(out.get()), (std::vector<mint>{8, 10, 0, 2}));
  }
  {
    // Negative positions and a reversed span; a single trailing position.
    Owned list(ints({3}, {-1, 1, -3}));
    Owned span(ints({3}, {-1, 1, -2}));
    // Rows -1, 1, -3 are rows 3, 1, 1, so a list may name a row twice. Columns -1 to 1 by -2 are 4
    // and 2, which gives 11, 9, then 3, 1 two times.
    const mint kinds[] = {1, 3};
    void *specs[] = {list.get(), span.get()};
    ASSERT_EQ(extractPart(out.address(), m.get(), 2, kinds, specs), 0);
    EXPECT_EQ(valuesOf<mint>(out.get()), (std::vector<mint>{11, 9, 3, 1, 3, 1}));
    // Column -2 of four is the third, at offsets 2, 6 and 10.
    mint col = -2;
    const mint kinds2[] = {2, 0};
    void *specs2[] = {nullptr, &col};
    ASSERT_EQ(extractPart(out.address(), m.get(), 2, kinds2, specs2), 0);
    EXPECT_EQ(valuesOf<mint>(out.get()), (std::vector<mint>{2, 6, 10}));
  }
  {
    // Single positions everywhere give a rank-zero result; no specification
    // at all copies the whole tensor.
    mint r = 3, c = 1;
    // Row 3, column 1 is offset 2 * 4 + 0 = 8.
    const mint kinds[] = {0, 0};
    void *specs[] = {&r, &c};
    ASSERT_EQ(extractPart(out.address(), m.get(), 2, kinds, specs), 0);
    EXPECT_EQ(rankOf(out.get()), 0);
    EXPECT_EQ(valuesOf<mint>(out.get()), (std::vector<mint>{8}));
    // With a count of 0 neither array is needed, so both may be null.
    ASSERT_EQ(extractPart(out.address(), m.get(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(valuesOf<mint>(out.get()), valuesOf<mint>(m.get()));
  }
}

TEST_F(Parts, OneElementSpans) {
  Owned v(iota({5}));
  Owned out;
  // A span tensor with one element n takes the first n positions, or the last -n when n is
  // negative: 2 gives 0, 1 and -2 gives 3, 4.
  struct {
    mint n;
    std::vector<mint> expected;
  } rows[] = {{2, {0, 1}}, {-2, {3, 4}}, {5, {0, 1, 2, 3, 4}}, {-5, {0, 1, 2, 3, 4}}};
  for (const auto &row : rows) {
    Owned span(ints({1}, {row.n}));
    const mint kinds[] = {3};
    void *specs[] = {span.get()};
    ASSERT_EQ(extractPart(out.address(), v.get(), 1, kinds, specs), 0) << row.n;
    EXPECT_EQ(valuesOf<mint>(out.get()), row.expected);
  }
  // More positions than the extent are refused in either direction, and so is 0: extraction does
  // not accept an empty selection. Assignment does accept a span of {0}, as a later test shows.
  for (mint n : {0, 6, -6}) {
    Owned span(ints({1}, {n}));
    const mint kinds[] = {3};
    void *specs[] = {span.get()};
    EXPECT_EQ(extractPart(out.address(), v.get(), 1, kinds, specs), 4) << n;
  }
}

// Every row answers 4 and leaves an existing result untouched.
TEST_F(Parts, ExtractionFailures) {
  Owned m(iota({3, 4}));
  // Valid as a tensor, but taking its whole first dimension selects nothing, which extraction
  // refuses just as it refuses an empty list.
  Owned emptyFirst(iota({0, 4}));
  Owned emptyList(ints({0}, {}));
  Owned badList(ints({2}, {1, 5}));
  Owned zeroList(ints({2}, {1, 0}));
  Owned badSpan(ints({3}, {4, 2, 1}));
  Owned zeroStep(ints({3}, {1, 3, 0}));
  Owned twoElements(ints({2}, {1, 3}));
  Owned reals(MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, std::vector<mint>{1}.data(),
                                           std::vector<mreal>{1.0}.data()));
  mint five = 5, zero = 0, minusFour = -4, one = 1;
  // One refused call: the source and its parallel kinds and specifications. The vectors' size is
  // passed as the number of levels.
  struct Row {
    MTensor source;
    std::vector<mint> kinds;
    std::vector<void *> specs;
  } rows[] = {
      {m.get(), {0}, {&five}},
      {m.get(), {0}, {&zero}},
      {m.get(), {0}, {&minusFour}},
      {m.get(), {1}, {emptyList.get()}},
      {m.get(), {2, 1}, {nullptr, badList.get()}},
      {m.get(), {1}, {zeroList.get()}},
      {m.get(), {3}, {badSpan.get()}},
      {m.get(), {3}, {zeroStep.get()}},
      {m.get(), {3}, {twoElements.get()}},  // a span has one or three elements
      {m.get(), {1}, {reals.get()}},        // positions are integers
      {m.get(), {0}, {nullptr}},
      {m.get(), {7}, {nullptr}},
      {m.get(), {2, 2, 2}, {nullptr, nullptr, nullptr}},
      {m.get(), {0, 0, 0}, {&one, &one, &one}},
      {emptyFirst.get(), {2}, {nullptr}},
  };
  // Holds known contents, so that a refused call which had already replaced or resized the result
  // would be noticed.
  Owned out(iota({2}));
  for (const Row &row : rows) {
    EXPECT_EQ(extractPart(out.address(), row.source, static_cast<mint>(row.kinds.size()),
                          row.kinds.data(), row.specs.data()),
              4);
    EXPECT_EQ(valuesOf<mint>(out.get()), (std::vector<mint>{0, 1}));
  }
  // The arguments themselves are checked too: a negative number of levels and a null result
  // address are answered like a bad selection.
  EXPECT_EQ(extractPart(out.address(), m.get(), -1, nullptr, nullptr), 4);
  EXPECT_EQ(extractPart(nullptr, m.get(), 0, nullptr, nullptr), 4);
}

// The callback is a plain function pointer and cannot capture anything, so it leaves what it saw
// in the global gReports for the test to read.
struct Reports {
  const char *label = nullptr;
  intptr_t first = 0, second = 0;
  int calls = 0;
};
Reports gReports;
void recordReport(const char *label, talvex::parts::PartErrorContext *context) {
  gReports.label = label;
  gReports.first = context->block->first;
  gReports.second = context->block->second;
  ++gReports.calls;
}

TEST_F(Parts, ErrorContextReports) {
  Owned m(iota({3, 4}));
  Owned out;
  // The block carries the two numbers and the callback. The context only points to it, so both
  // must stay alive during the calls.
  talvex::parts::PartReportBlock block{0, 0, recordReport};
  talvex::parts::PartErrorContext context{&block};
  mint minusFive = -5, zero = 0, one = 1;
  Owned badSpan(ints({3}, {4, -9, 1}));
  Owned emptyList(ints({0}, {}));
  // A null label means that the call must fail without a report. Otherwise the numbers are those
  // given by the caller, not normalised ones: -5 for a position out of range, 4 and -9 for a bad
  // span. A level beyond the rank is reported as "partd" only if it is a single non-zero position.
  struct Row {
    std::vector<mint> kinds;
    std::vector<void *> specs;
    const char *label;
    intptr_t first, second;
  } rows[] = {
      {{2, 0}, {nullptr, &minusFive}, "partw", -5, 0},
      {{3}, {badSpan.get()}, "take", 4, -9},
      {{2, 2, 0}, {nullptr, nullptr, &one}, "partd", 2, 0},
      {{0}, {&zero}, nullptr, 0, 0},                             // position 0: no report
      {{2, 2, 2}, {nullptr, nullptr, nullptr}, nullptr, 0, 0},   // harmless surplus
      {{2, 2, 1}, {nullptr, nullptr, emptyList.get()}, nullptr, 0, 0},
      {{2, 2, 0}, {nullptr, nullptr, &zero}, nullptr, 0, 0},
  };
  for (const Row &row : rows) {
    // Cleared for each row, so calls counts the reports of this one call and a stale label cannot
    // pass.
    gReports = Reports{};
    EXPECT_EQ(extractPart(out.address(), m.get(), static_cast<mint>(row.kinds.size()),
                          row.kinds.data(), row.specs.data(), &context),
              4);
    if (row.label == nullptr) {
      EXPECT_EQ(gReports.calls, 0);
      continue;
    }
    ASSERT_EQ(gReports.calls, 1);
    EXPECT_STREQ(gReports.label, row.label);
    EXPECT_EQ(gReports.first, row.first);
    EXPECT_EQ(gReports.second, row.second);
  }
  // Assignment beyond the rank reports too.
  gReports = Reports{};
  Owned value(iota({}));
  // Extraction with these same three levels stays silent, as the table above shows, but assignment
  // reports the surplus level.
  const mint kinds[] = {2, 2, 2};
  void *specs[] = {nullptr, nullptr, nullptr};
  EXPECT_EQ(assignPart(value.address(), m.get(), 3, kinds, specs, &context), 4);
  EXPECT_STREQ(gReports.label, "partd");
}

TEST_F(Parts, ExtractionIntoTheSourceItself) {
  Owned m(iota({3, 4}));
  // A second handle to the same tensor, because the call takes the address of the result handle.
  // It must go on pointing to this tensor: m still owns it, and a replacement would leave m with a
  // tensor that may be gone.
  MTensor alias = m.get();
  Owned span(ints({3}, {1, 3, 2}));
  const mint kinds[] = {2, 3};
  void *specs[] = {nullptr, span.get()};
  // Every row keeps columns 1 and 3. The source shrinks from 12 elements to 6 in place, so it must
  // be read before its storage or shape is replaced.
  ASSERT_EQ(extractPart(&alias, m.get(), 2, kinds, specs), 0);
  EXPECT_EQ(alias, m.get());
  EXPECT_EQ(valuesOf<mint>(m.get()), (std::vector<mint>{0, 2, 4, 6, 8, 10}));
}

TEST_F(Parts, ExtractionAllocationFailureLeaksNothing) {
  Owned m(iota({6, 5}));
  Owned list(ints({3}, {1, 5, 2}));
  // Only the rows are selected, so the five columns are carried whole: rows 1, 5 and 2 are the
  // offsets 0 to 4, 20 to 24 and 5 to 9.
  const mint kinds[] = {1};
  void *specs[] = {list.get()};
  // Within ten allocations.
  talvex::testing::walkResult(
      [&](MTensor *out) { return extractPart(out, m.get(), 1, kinds, specs); }, {TENSOR_ERR_SIZE},
      10, [](MTensor out) {
        // Runs on the result of a call that got all its memory.
        EXPECT_EQ(valuesOf<mint>(out),
                  (std::vector<mint>{0, 1, 2, 3, 4, 20, 21, 22, 23, 24, 5, 6, 7, 8, 9}));
      });
}

// A tensor without elements may have extents after its zero whose product
// exceeds 32 bits; the blocks below each level must not overflow on them.
TEST_F(Parts, EmptyTensorsWithLargeTrailingExtents) {
  // 70000 * 70000 is 4,900,000,000, above the 2,147,483,647 that a signed 32-bit number holds,
  // although the tensor has no elements because its first extent is 0.
  const mint wide[] = {0, 70000, 70000};
  const mint tall[] = {2, 0, 70000, 70000};
  Owned empty(MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 3, wide, TENSOR_MODE_CHECKED));
  Owned target(MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 4, tall, TENSOR_MODE_CHECKED));
  ASSERT_NE(empty.get(), nullptr);
  ASSERT_NE(target.get(), nullptr);
  Owned out;
  ASSERT_EQ(extractPart(out.address(), empty.get(), 0, nullptr, nullptr), 0);
  EXPECT_EQ(rankOf(out.get()), 3);
  EXPECT_EQ(extent(out.get(), 2), 70000);
  mint one = 1;
  const mint kinds[] = {0};
  void *specs[] = {&one};
  // Position 1 drops the leading extent 2 and leaves 0 x 70000 x 70000, a result of length 0. The
  // selection itself is not empty, so extraction accepts it.
  ASSERT_EQ(extractPart(out.address(), target.get(), 1, kinds, specs), 0);
  EXPECT_EQ(rankOf(out.get()), 3);
  EXPECT_EQ(out->length, 0);
  // The value has just the shape of the selected part. There is nothing to write, and the call
  // still has to succeed.
  EXPECT_EQ(assignPart(empty.address(), target.get(), 1, kinds, specs), 0);
  const mint all[] = {2};
  void *none[] = {nullptr};
  EXPECT_EQ(assignPart(out.address(), empty.get(), 1, all, none), 0);
}

// ---- assignment ----

TEST_F(Parts, AssignmentBroadcasts) {
  {
    // A rank-zero 0 into the first column.
    Owned m(iota({3, 4}));
    Owned zero(ints({}, {0}));
    mint one = 1;
    // The single position takes no extent from the value, and the whole row dimension finds none
    // in a rank-zero value, so the one element goes to offsets 0, 4 and 8.
    const mint kinds[] = {2, 0};
    void *specs[] = {nullptr, &one};
    ASSERT_EQ(assignPart(zero.address(), m.get(), 2, kinds, specs), 0);
    EXPECT_EQ(valuesOf<mint>(m.get()), (std::vector<mint>{0, 1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11}));
  }
  {
    // A row vector matches no selected count: written into every row.
    Owned m(iota({3, 4}));
    Owned row(ints({4}, {-1, -2, -3, -4}));
    // The level selects 3 rows and the value's only extent is 4, so the level is broadcast along.
    // The 4 then has to agree with the target's trailing extent, which it does.
    const mint kinds[] = {2};
    void *specs[] = {nullptr};
    ASSERT_EQ(assignPart(row.address(), m.get(), 1, kinds, specs), 0);
    EXPECT_EQ(valuesOf<mint>(m.get()),
              (std::vector<mint>{-1, -2, -3, -4, -1, -2, -3, -4, -1, -2, -3, -4}));
  }
  {
    // A column of 2 matches the list of rows, and is broadcast along the
    // selected columns.
    Owned m(iota({3, 4}));
    Owned col(ints({2}, {-5, -6}));
    Owned rows(ints({2}, {3, 1}));
    Owned span(ints({3}, {2, 4, 2}));
    // Both levels select 2, but matching runs from the left, so the value's extent goes to the
    // rows. -5 lands in row 3 at offsets 9 and 11, -6 in row 1 at offsets 1 and 3.
    const mint kinds[] = {1, 3};
    void *specs[] = {rows.get(), span.get()};
    ASSERT_EQ(assignPart(col.address(), m.get(), 2, kinds, specs), 0);
    EXPECT_EQ(valuesOf<mint>(m.get()), (std::vector<mint>{0, -6, 2, -6, 4, 5, 6, 7, 8, -5, 10, -5}));
  }
  {
    // A 2 x 3 block into rows 1, 2 and columns 2..4 of a 3 x 4 x 2 tensor,
    // with a trailing dimension carried whole.
    Owned t(iota({3, 4, 2}));
    std::vector<mint> vals(12);
    for (mint i = 0; i < 12; ++i) vals[static_cast<size_t>(i)] = 100 + i;
    Owned v(ints({2, 3, 2}, vals));
    Owned span(ints({3}, {2, 4, 1}));
    // A one-element span {2} takes the first two rows.
    Owned rows(ints({1}, {2}));
    const mint kinds[] = {3, 3};
    void *specs[] = {rows.get(), span.get()};
    ASSERT_EQ(assignPart(v.address(), t.get(), 2, kinds, specs), 0);
    const std::vector<mint> got = valuesOf<mint>(t.get());
    for (mint r = 0; r < 3; ++r)
      for (mint c = 0; c < 4; ++c)
        for (mint z = 0; z < 2; ++z) {
          const mint at = (r * 4 + c) * 2 + z;
          // The value's own index has 3 columns starting at the target's second. For r = 1, c = 1,
          // z = 0 the target offset is (4 + 1) * 2 = 10 and the value offset is 3 * 2 = 6, so 106
          // is expected there.
          const bool inside = r < 2 && c >= 1;
          EXPECT_EQ(got[static_cast<size_t>(at)], inside ? 100 + (r * 3 + c - 1) * 2 + z : at);
        }
  }
}

TEST_F(Parts, AssignmentFailuresWriteNothing) {
  Owned m(iota({3, 4}));
  Owned realScalar(MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 0, nullptr,
                                                std::vector<mreal>{1.5}.data()));
  Owned intScalar(ints({}, {9}));
  Owned three(ints({3}, {1, 2, 3}));
  Owned fiveRow(ints({5}, {1, 2, 3, 4, 5}));
  Owned badList(ints({2}, {1, 9}));
  mint zero = 0, four = 4, one = 1;
  struct Row {
    MTensor value;
    std::vector<mint> kinds;
    std::vector<void *> specs;
  } rows[] = {
      {realScalar.get(), {0, 0}, {&one, &one}},            // types differ
      {intScalar.get(), {0, 0, 0}, {&one, &one, &one}},    // beyond the rank
      {intScalar.get(), {0, 0}, {&four, &one}},            // position out of range
      {intScalar.get(), {0, 0}, {&zero, &one}},            // position 0
      {intScalar.get(), {2}, {nullptr}},                   // rank-zero value, rows kept
      {three.get(), {0}, {&one}},                          // 3 against the 4 columns
      {fiveRow.get(), {2}, {nullptr}},
      {intScalar.get(), {1, 0}, {badList.get(), &one}},
  };
  // The same target is used for all rows, so one partial write would also show in the checks that
  // follow it.
  const std::vector<mint> before = valuesOf<mint>(m.get());
  for (const Row &row : rows) {
    // The call takes the address of the value handle, so it gets a copy of the handle and the
    // table row stays as it is.
    MTensor v = row.value;
    EXPECT_EQ(assignPart(&v, m.get(), static_cast<mint>(row.kinds.size()), row.kinds.data(),
                         row.specs.data()),
              4);
    EXPECT_EQ(valuesOf<mint>(m.get()), before);
  }
  // An empty selection succeeds and writes nothing, whatever the value.
  Owned emptyList(ints({0}, {}));
  Owned emptySpan(ints({1}, {0}));
  for (MTensor spec : {emptyList.get(), emptySpan.get()}) {
    // The empty list is of kind 1 and the span {0} of kind 3. Both select no rows.
    const mint kinds[] = {spec == emptyList.get() ? 1 : 3};
    void *specs[] = {spec};
    MTensor v = intScalar.get();
    // Selecting nothing does not waive the shape check: the columns are carried whole, so the
    // value must still end in an extent of 4. The row of four sevens below meets that and succeeds
    // without writing.
    EXPECT_EQ(assignPart(&v, m.get(), 1, kinds, specs), 4);  // rank-zero value, columns kept
    Owned row(ints({4}, {7, 7, 7, 7}));
    EXPECT_EQ(assignPart(row.address(), m.get(), 1, kinds, specs), 0);
    EXPECT_EQ(valuesOf<mint>(m.get()), before);
  }
}

TEST_F(Parts, AssignmentKeepsSharersAndReadsItselfSafely) {
  Owned m(iota({2, 3}));
  Owned sharer(MTensor_new());
  // After this m and sharer use one block, so the assignment has to give m a private copy before
  // it writes.
  ASSERT_NE(MTensor_copy(sharer.get(), m.get()), nullptr);
  Owned value(ints({}, {-1}));
  mint one = 1;
  const mint kinds[] = {0, 2};
  void *specs[] = {&one, nullptr};
  ASSERT_EQ(assignPart(value.address(), m.get(), 2, kinds, specs), 0);
  EXPECT_EQ(valuesOf<mint>(m.get()), (std::vector<mint>{-1, -1, -1, 3, 4, 5}));
  EXPECT_EQ(valuesOf<mint>(sharer.get()), (std::vector<mint>{0, 1, 2, 3, 4, 5}));
  // The target as its own value, rows reversed: read from a copy.
  Owned reversed(ints({2}, {2, 1}));
  const mint kinds2[] = {1};
  void *specs2[] = {reversed.get()};
  MTensor self = m.get();
  // Value row 1 goes to target row 2 and value row 2 to target row 1. Read directly from the
  // target, the first write would replace row 2 with -1, -1, -1 and the second would copy that
  // back, leaving -1 everywhere.
  ASSERT_EQ(assignPart(&self, m.get(), 1, kinds2, specs2), 0);
  EXPECT_EQ(valuesOf<mint>(m.get()), (std::vector<mint>{3, 4, 5, -1, -1, -1}));
}

// Out of memory at any step (scratch array, private copy of a shared
// target, copy of a value that is the target itself) answers 403, leaves the
// target's contents and its sharer alone and leaks nothing.
TEST_F(Parts, AssignmentAllocationFailures) {
  bool succeeded = false;
  // Each pass moves the failure one allocation further until a call gets through. The tensors are
  // built anew inside the loop, so no pass depends on what an earlier one left behind.
  for (int k = 0; k < 10 && !succeeded; ++k) {
    Owned m(iota({2, 3}));
    Owned sharer(MTensor_new());
    ASSERT_NE(MTensor_copy(sharer.get(), m.get()), nullptr);
    Owned reversed(ints({2}, {2, 1}));
    const mint kinds[] = {1};
    void *specs[] = {reversed.get()};
    MTensor self = m.get();
    mint rc;
    {
      // The fault covers only the assignment; the setup above and the checks below run with normal
      // allocation.
      mem::FailAllocationAfter fault(k);
      rc = assignPart(&self, m.get(), 1, kinds, specs);
    }
    // Checked whatever the outcome: the sharer must not see a write, whether the call succeeded or
    // stopped halfway.
    EXPECT_EQ(valuesOf<mint>(sharer.get()), (std::vector<mint>{0, 1, 2, 3, 4, 5}));
    if (rc == 0) {
      succeeded = true;
      EXPECT_EQ(valuesOf<mint>(m.get()), (std::vector<mint>{3, 4, 5, 0, 1, 2}));
    } else {
      EXPECT_EQ(rc, TENSOR_ERR_SIZE);
      EXPECT_EQ(valuesOf<mint>(m.get()), (std::vector<mint>{0, 1, 2, 3, 4, 5}));
    }
  }
  // Without this, a call that still failed at the tenth pass would go unnoticed, and the success
  // branch would not have been tested.
  EXPECT_TRUE(succeeded);
}

// A resize that ran out of memory leaves a tensor with its old extents but
// no elements; neither direction reads or writes through it.
TEST_F(Parts, TensorsWithoutStorageAreRefused) {
  Owned lost(iota({3, 4}));
  // 6 x 8 asks for 48 elements where the tensor has room for 12, so the resize has to allocate,
  // and that allocation is made to fail.
  const mint bigger[] = {6, 8};
  mint rc;
  {
    mem::FailAllocationAfter fault(0);
    rc = MTensor_allocateMemoryCommon(lost.get(), TALVEX_TYPE_INTEGER, 2, bigger,
                                      TENSOR_MODE_CHECKED);
  }
  ASSERT_EQ(rc, TENSOR_ERR_SIZE);
  ASSERT_EQ(lost->length, 0);
  Owned out;
  EXPECT_EQ(extractPart(out.address(), lost.get(), 0, nullptr, nullptr), 4);
  // The refused extraction must not leave a new, empty tensor in the handle.
  EXPECT_EQ(out.get(), nullptr);
  mint one = 1;
  const mint kinds[] = {0, 0};
  // Row 1, column 1 is a valid position by the extents alone, so only the lack of elements can
  // cause the refusal.
  void *specs[] = {&one, &one};
  Owned value(ints({}, {7}));
  EXPECT_EQ(assignPart(value.address(), lost.get(), 2, kinds, specs), 4);
  // A value without storage is refused as well.
  Owned m(iota({3, 4}));
  Owned lostRow(iota({4}));
  {
    // Rank 1 uses just the first number of bigger, so the row of 4 should grow to 6 and loses its
    // elements instead.
    mem::FailAllocationAfter fault(0);
    rc = MTensor_allocateMemoryCommon(lostRow.get(), TALVEX_TYPE_INTEGER, 1, bigger,
                                      TENSOR_MODE_CHECKED);
  }
  ASSERT_EQ(rc, TENSOR_ERR_SIZE);
  const mint all[] = {2};
  void *none[] = {nullptr};
  // A row of 4 would fit the target and be written into all three rows if only its extents were
  // looked at.
  EXPECT_EQ(assignPart(lostRow.address(), m.get(), 1, all, none), 4);
  EXPECT_EQ(valuesOf<mint>(m.get()), valuesOf<mint>(Owned(iota({3, 4})).get()));
}

// ---- randomised: index lists first, then encoded as specifications ----

struct Level {
  mint kind;
  std::vector<mint> indices;  // zero-based, what the level selects
  Owned tensor;               // list or span data
  mint position = 0;          // kind 0 data
};

// Encodes a selection as one of the four kinds, using negative forms at
// random.
void encode(std::mt19937 &rng, mint d, Level &level) {
  // Both bounds are inclusive.
  auto pick = [&](mint lo, mint hi) {
    return std::uniform_int_distribution<mint>(lo, hi)(rng);
  };
  // Turns a zero-based index into one of its two spellings: with d = 5, index 4 becomes either 5
  // or -1.
  auto asPosition = [&](mint index) { return pick(0, 1) ? index + 1 : index - d; };
  level.kind = pick(0, 3);
  switch (level.kind) {
    case 0:
      level.indices = {pick(0, d - 1)};
      level.position = asPosition(level.indices[0]);
      break;
    case 1: {
      // Entries are drawn independently, so a list may repeat an index. The order of writes then
      // matters when assigning.
      const mint n = pick(1, 4);
      std::vector<mint> pos;
      for (mint i = 0; i < n; ++i) {
        level.indices.push_back(pick(0, d - 1));
        pos.push_back(asPosition(level.indices.back()));
      }
      *level.tensor.address() = ints({n}, pos);
      break;
    }
    case 2:
      for (mint i = 0; i < d; ++i) level.indices.push_back(i);
      break;
    default: {
      // Steps run from -3 to 3 without 0, which would be invalid.
      mint step = pick(1, 3) * (pick(0, 1) ? 1 : -1);
      const mint first = pick(0, d - 1);
      mint count = 1;
      while (first + count * step >= 0 && first + count * step < d && pick(0, 3) != 0) ++count;
      // The count starts at 1 and grows only while the next index stays in range, so these indices
      // are valid and not empty. The span is encoded from them afterwards, not the other way
      // round.
      for (mint j = 0; j < count; ++j) level.indices.push_back(first + j * step);
      const mint last = level.indices.back();
      // Any end between the last selected index and the next one will do.
      mint end = last + (step > 0 ? pick(0, step - 1) : -pick(0, -step - 1));
      // The drawn end can leave the dimension: for d = 5, last 4 and step 3 it may be 6. Pulling
      // it back to the edge keeps it between the last index and the next, so the selection does
      // not change.
      if (end >= d) end = d - 1;
      if (end < 0) end = 0;
      *level.tensor.address() = ints({3}, {asPosition(first), asPosition(end), step});
      break;
    }
  }
}

// A distinct bit pattern per element, whatever its type.
template <class T>
void stamp(T &element, mint i) {
  // The number goes into the first bytes and the rest is zeroed, so that all bytes are defined for
  // the memcmp comparisons. This needs a T at least as large as mint. For real and complex
  // elements the result is a bit pattern, not the number i.
  std::memset(&element, 0, sizeof(T));
  std::memcpy(&element, &i, sizeof i);
}

template <class T>
void randomRound(std::mt19937 &rng, mint type) {
  auto pick = [&](mint lo, mint hi) {
    return std::uniform_int_distribution<mint>(lo, hi)(rng);
  };
  const mint rank = pick(1, 4);
  std::vector<mint> dims;
  // Extents are at least 1, so no selection is empty. Extraction would refuse such a selection.
  for (mint i = 0; i < rank; ++i) dims.push_back(pick(1, 5));
  mint n = 1;
  for (mint d : dims) n *= d;
  std::vector<T> src(static_cast<size_t>(n));
  // Stamps start at 1, so an element left as zero bytes does not match any source element.
  for (mint i = 0; i < n; ++i) stamp(src[static_cast<size_t>(i)], i + 1);
  Owned source(MTensor_newCopyFromDataArray(type, rank, dims.data(), src.data()));
  // May be 0, which selects the whole tensor, or less than the rank, which leaves the remaining
  // dimensions whole.
  const mint k = pick(0, rank);
  // Sized once and not grown afterwards: specs stores pointers to the position members, which a
  // reallocation would leave dangling.
  std::vector<Level> levels(static_cast<size_t>(k));
  std::vector<mint> kinds;
  std::vector<void *> specs;
  for (mint i = 0; i < k; ++i) {
    Level &level = levels[static_cast<size_t>(i)];
    encode(rng, dims[static_cast<size_t>(i)], level);
    kinds.push_back(level.kind);
    specs.push_back(level.kind == 0 ? static_cast<void *>(&level.position)
                                    : static_cast<void *>(level.tensor.get()));
  }
  // Reference: the source offsets of the selection, in row-major order.
  mint block = 1;
  for (mint i = k; i < rank; ++i) block *= dims[static_cast<size_t>(i)];
  // Starting from the single offset 0, each level replaces a base by base * extent + index. With
  // dims {3, 4}, row index 2 and column index 1 give 2 * 4 + 1 = 9. The bases are the outer loop,
  // so the last level varies fastest. With no levels the one offset 0 remains and stands for the
  // whole tensor.
  std::vector<mint> offsets{0};
  for (mint i = 0; i < k; ++i) {
    std::vector<mint> next;
    for (mint base : offsets)
      for (mint idx : levels[static_cast<size_t>(i)].indices)
        next.push_back(base * dims[static_cast<size_t>(i)] + idx);
    offsets = next;
  }
  std::vector<T> expected;
  // An offset counts blocks of the trailing dimensions, not elements, hence the factor block.
  for (mint o : offsets)
    for (mint j = 0; j < block; ++j) expected.push_back(src[static_cast<size_t>(o * block + j)]);

  Owned out;
  ASSERT_EQ(extractPart(out.address(), source.get(), k, kinds.data(), specs.data()), 0);
  const std::vector<T> got = valuesOf<T>(out.get());
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(std::memcmp(got.data(), expected.data(), sizeof(T) * got.size()), 0);
  // Only single positions drop a dimension; lists and spans with one index keep theirs as an
  // extent of 1.
  mint resultRank = rank;
  for (const Level &level : levels) resultRank -= level.kind == 0 ? 1 : 0;
  EXPECT_EQ(rankOf(out.get()), resultRank);

  // Scatter a fresh value of the extracted shape back: the last write of
  // every selected element wins, everything else stays.
  std::vector<T> fresh(got.size());
  // The source has at most 5 * 5 * 5 * 5 = 625 elements, so stamps from 100000 on cannot be
  // mistaken for old contents.
  for (size_t i = 0; i < fresh.size(); ++i) stamp(fresh[i], 100000 + static_cast<mint>(i));
  std::memcpy(elements<T>(out.get()), fresh.data(), sizeof(T) * fresh.size());
  ASSERT_EQ(assignPart(out.address(), source.get(), k, kinds.data(), specs.data()), 0);
  std::vector<T> model = src;
  // Going through the offsets in order lets a later duplicate overwrite an earlier one, the rule
  // the assignment is held to.
  for (size_t c = 0; c < offsets.size(); ++c)
    for (mint j = 0; j < block; ++j)
      model[static_cast<size_t>(offsets[c] * block + j)] = fresh[c * static_cast<size_t>(block) + static_cast<size_t>(j)];
  const std::vector<T> after = valuesOf<T>(source.get());
  EXPECT_EQ(std::memcmp(after.data(), model.data(), sizeof(T) * model.size()), 0);
}

// One level of a valid selection is spoiled: a position out of range or 0,
// or a span that cannot be normalised. Both directions answer 4 and write
// nothing.
void corruptedRound(std::mt19937 &rng) {
  auto pick = [&](mint lo, mint hi) {
    return std::uniform_int_distribution<mint>(lo, hi)(rng);
  };
  const mint rank = pick(1, 3);
  std::vector<mint> dims;
  for (mint i = 0; i < rank; ++i) dims.push_back(pick(1, 4));
  Owned source(iota(dims));
  const std::vector<mint> before = valuesOf<mint>(source.get());
  const mint k = pick(1, rank);
  std::vector<Level> levels(static_cast<size_t>(k));
  std::vector<mint> kinds;
  std::vector<void *> specs;
  const mint bad = pick(0, k - 1);
  for (mint i = 0; i < k; ++i) {
    Level &level = levels[static_cast<size_t>(i)];
    const mint d = dims[static_cast<size_t>(i)];
    // A valid selection is encoded first, and only the level chosen by bad is then overwritten.
    // With several levels the others remain correct, so the fault may sit before or after valid
    // ones.
    encode(rng, d, level);
    if (i == bad) {
      // For d = 3 these are 0, 4, -4, a number from 5 to 103 and one from -103 to -5: zero, the
      // first values out of range on both sides, and some further out.
      const mint wrong[] = {0, d + 1, -d - 1, d + pick(2, 100), -d - pick(2, 100)};
      const mint w = wrong[pick(0, 4)];
      switch (pick(0, 2)) {
        case 0:
          level.kind = 0;
          level.position = w;
          break;
        case 1:
          level.kind = 1;
          // encode may have stored a tensor here already. It is taken out and deleted before
          // address() is written to, or it would leak and the fixture's block count would fail.
          MTensor_delete(level.tensor.release());
          *level.tensor.address() = ints({3}, {1, w, 1});
          break;
        default:
          level.kind = 3;
          MTensor_delete(level.tensor.release());
          *level.tensor.address() =
              pick(0, 1) ? ints({3}, {1, d + 1 + pick(0, 3), 1}) : ints({3}, {1, d, 0});
          break;
      }
    }
    kinds.push_back(level.kind);
    specs.push_back(level.kind == 0 ? static_cast<void *>(&level.position)
                                    : static_cast<void *>(level.tensor.get()));
  }
  // Differs from anything iota produces, so an unchanged result can be told from one that was
  // filled.
  Owned out(ints({2}, {-7, -8}));
  ASSERT_EQ(extractPart(out.address(), source.get(), k, kinds.data(), specs.data()), 4);
  EXPECT_EQ(valuesOf<mint>(out.get()), (std::vector<mint>{-7, -8}));
  Owned value(ints({}, {-9}));
  ASSERT_EQ(assignPart(value.address(), source.get(), k, kinds.data(), specs.data()), 4);
  EXPECT_EQ(valuesOf<mint>(source.get()), before);
}

// Scatter with broadcasting: the value keeps a random subset of the
// selected counts (a level whose count it leaves out is broadcast along) and
// the target's trailing extents. The model walks every selected element and
// reads the value at the indices of the levels that matched.
void broadcastRound(std::mt19937 &rng) {
  auto pick = [&](mint lo, mint hi) {
    return std::uniform_int_distribution<mint>(lo, hi)(rng);
  };
  const mint rank = pick(1, 4);
  std::vector<mint> dims;
  for (mint i = 0; i < rank; ++i) dims.push_back(pick(1, 4));
  Owned target(iota(dims));
  const mint k = pick(1, rank);
  std::vector<Level> levels(static_cast<size_t>(k));
  std::vector<mint> kinds;
  std::vector<void *> specs;
  std::vector<mint> vdims;
  for (mint i = 0; i < k; ++i) {
    Level &level = levels[static_cast<size_t>(i)];
    encode(rng, dims[static_cast<size_t>(i)], level);
    kinds.push_back(level.kind);
    specs.push_back(level.kind == 0 ? static_cast<void *>(&level.position)
                                    : static_cast<void *>(level.tensor.get()));
    // A level that selects by list, whole dimension or span adds its count to the value's shape
    // about half the time; the rest are meant to be broadcast along. Single positions never add
    // one.
    if (level.kind != 0 && pick(0, 1)) vdims.push_back(static_cast<mint>(level.indices.size()));
  }
  // The number of extents that come from levels; those appended after this point are the target's
  // trailing extents.
  const size_t leading = vdims.size();
  mint block = 1;
  for (mint i = k; i < rank; ++i) {
    vdims.push_back(dims[static_cast<size_t>(i)]);
    block *= dims[static_cast<size_t>(i)];
  }
  // Greedy matching from the left over all of the value's extents; the value
  // fits when exactly its leading ones are matched.
  std::vector<int> matchedAs(static_cast<size_t>(k), -1);
  size_t next = 0;
  for (mint i = 0; i < k; ++i) {
    const Level &level = levels[static_cast<size_t>(i)];
    if (level.kind == 0 || next >= vdims.size()) continue;
    if (static_cast<mint>(level.indices.size()) == vdims[next])
      matchedAs[static_cast<size_t>(i)] = static_cast<int>(next++);
  }
  // The chosen counts are a subsequence of the levels' counts, so matching from the left reaches
  // at least all of them, and a mismatch means that a level took a trailing extent too. For dims
  // {3, 3} with the whole first dimension selected but left out, the value is {3} and leading is
  // 0. The level's 3 matches that trailing extent, next becomes 1, and the assignment must be
  // refused.
  const bool fits = next == leading;
  mint vlen = 1;
  for (mint d : vdims) vlen *= d;
  std::vector<mint> vals(static_cast<size_t>(vlen));
  // The target starts with values below 4 * 4 * 4 * 4 = 256, so 1000 and up marks what was
  // written.
  for (mint i = 0; i < vlen; ++i) vals[static_cast<size_t>(i)] = 1000 + i;
  Owned value(ints(vdims, vals));
  if (!fits) {
    // A leading extent of the value that no level matched: it cannot fit.
    const std::vector<mint> before = valuesOf<mint>(target.get());
    EXPECT_EQ(assignPart(value.address(), target.get(), k, kinds.data(), specs.data()), 4);
    EXPECT_EQ(valuesOf<mint>(target.get()), before);
    return;
  }

  std::vector<mint> model = valuesOf<mint>(target.get());
  // One digit per level, counting through all combinations of selected indices.
  std::vector<mint> counter(static_cast<size_t>(k), 0);
  for (;;) {
    // Both offsets are built level by level as in row-major indexing. A level without a match is
    // left out of voff, so moving along it reads the same value block again, which is the
    // broadcast.
    mint toff = 0, voff = 0;
    for (mint i = 0; i < k; ++i) {
      const Level &level = levels[static_cast<size_t>(i)];
      toff = toff * dims[static_cast<size_t>(i)] + level.indices[static_cast<size_t>(counter[static_cast<size_t>(i)])];
      if (matchedAs[static_cast<size_t>(i)] >= 0)
        voff = voff * vdims[static_cast<size_t>(matchedAs[static_cast<size_t>(i)])] +
               counter[static_cast<size_t>(i)];
    }
    for (mint j = 0; j < block; ++j)
      model[static_cast<size_t>(toff * block + j)] = vals[static_cast<size_t>(voff * block + j)];
    // The last level advances first and carries into the one before it when it wraps. This order
    // also decides which write wins when a list repeats an index. When the carry runs past level
    // 0, i is -1 and all combinations are done.
    mint i = k - 1;
    for (; i >= 0; --i) {
      if (++counter[static_cast<size_t>(i)] < static_cast<mint>(levels[static_cast<size_t>(i)].indices.size()))
        break;
      counter[static_cast<size_t>(i)] = 0;
    }
    if (i < 0) break;
  }
  ASSERT_EQ(assignPart(value.address(), target.get(), k, kinds.data(), specs.data()), 0)
      << "value rank " << vdims.size();
  EXPECT_EQ(valuesOf<mint>(target.get()), model);
}

TEST_F(Parts, RandomBroadcastingAssignmentsAgreeWithAModel) {
  // The fixed seed repeats the same rounds in each run with the same library, and SCOPED_TRACE
  // adds the round number to a failure message.
  std::mt19937 rng(4242);
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(round);
    broadcastRound(rng);
    // A failed ASSERT inside broadcastRound returns only from that function, so the loop has to
    // stop itself.
    if (HasFatalFailure()) return;
  }
}

TEST_F(Parts, CorruptedSelectionsWriteNothing) {
  std::mt19937 rng(1222);
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    corruptedRound(rng);
    if (HasFatalFailure()) return;
  }
}

TEST_F(Parts, RandomSelectionsAgreeWithIndexLists) {
  // One generator serves all three types in turn, so they see different selections. An extra draw
  // anywhere in randomRound or encode shifts everything drawn after it.
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    randomRound<mint>(rng, TALVEX_TYPE_INTEGER);
    randomRound<mreal>(rng, TALVEX_TYPE_REAL);
    randomRound<mcomplex>(rng, TALVEX_TYPE_COMPLEX);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
