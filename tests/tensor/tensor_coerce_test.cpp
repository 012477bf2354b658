// Conversion between element types: the table, the range rule, the element
// reads and the fill, checked against direct conversions in <cmath>.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/harness.hpp"
#include "tests/support/tensor_core.hpp"

namespace {

using namespace talvex::testing;
constexpr mint kChecked = TENSOR_MODE_CHECKED;
// Marks destination elements that must not be written; none of the sources in these tests converts
// to it.
constexpr mint kUntouched = -999;

// Nearest integer, ties to even, for |x| well inside the mint range.
mint nearestEven(double x) { return static_cast<mint>(std::nearbyint(x)); }

TEST(Coerce, RealToIntegerRoundsTiesToEven) {
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The two large values lie just
  // inside the range once rounded, to 2147483646 and -2147483647.
  const mreal src[] = {2.5, 3.5, -2.5, -3.5, 0.5, 1.5, -0.5, 2147483646.4, -2147483647.4, 7.49999};
  const mint expected[] = {2, 4, -2, -4, 0, 2, 0, 2147483646, -2147483647, 7};
  mint dst[10];
  // Each side is given as data, type, first index and stride, destination first, and the element
  // count comes last.
  GenericData_copySomeCoerce(dst, TALVEX_TYPE_INTEGER, 0, 1, src, TALVEX_TYPE_REAL, 0, 1, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dst[i], expected[i]) << src[i];
}

TEST(Coerce, RealRunStopsAtTheFirstOutOfRangeValue) {
  // The 2.0 after the bad value would fit, but the run ends at 3.0e9, so dst[2] must stay as it
  // was.
  const mreal src[] = {1.0, 3.0e9, 2.0};
  mint dst[3] = {kUntouched, kUntouched, kUntouched};
  GenericData_copySomeCoerce(dst, TALVEX_TYPE_INTEGER, 0, 1, src, TALVEX_TYPE_REAL, 0, 1, 3);
  EXPECT_EQ(dst[0], 1);
  EXPECT_EQ(dst[1], kUntouched);
  EXPECT_EQ(dst[2], kUntouched);

  // The bounds: 2147483647 and -2147483648 are not stored.
  const mreal edges[] = {-2147483647.0, 2147483646.0, 2147483646.6};
  mint out[3] = {kUntouched, kUntouched, kUntouched};
  GenericData_copySomeCoerce(out, TALVEX_TYPE_INTEGER, 0, 1, edges, TALVEX_TYPE_REAL, 0, 1, 3);
  EXPECT_EQ(out[0], -2147483647);
  EXPECT_EQ(out[1], 2147483646);
  // The range is judged on the rounded value: 2147483646.6 rounds to 2147483647, which is refused
  // although a mint could hold it.
  EXPECT_EQ(out[2], kUntouched);
  // The lower bound is excluded in the same way, and as it comes first, the 5.0 after it is not
  // stored either.
  const mreal low[] = {-2147483648.0, 5.0};
  mint out2[2] = {kUntouched, kUntouched};
  GenericData_copySomeCoerce(out2, TALVEX_TYPE_INTEGER, 0, 1, low, TALVEX_TYPE_REAL, 0, 1, 2);
  EXPECT_EQ(out2[0], kUntouched);
  EXPECT_EQ(out2[1], kUntouched);
}

// A long run stops in the middle too, with unit and other strides, and a
// NaN stops it like an out-of-range value.
TEST(Coerce, LongRealRunStopsAtTheFirstOutOfRangeValue) {
  struct Case {
    mint ds, ss, stop;
    mreal bad;
  };
  // The stops lie near the start (3), in the middle and on the very last element (99), so a
  // conversion that works in blocks is caught if it stores anything from the block holding the bad
  // value.
  const Case cases[] = {{1, 1, 70, 3.0e9},  {1, 1, 3, -2147483648.0}, {2, 3, 41, 1.0e300},
                        {1, 2, 99, -5e9}, {1, 1, 50, std::numeric_limits<mreal>::quiet_NaN()}};
  const mint n = 100;
  for (const Case &c : cases) {
    std::vector<mreal> src(static_cast<size_t>(n * c.ss));
    // k + 0.25 rounds back to k, so a stored element shows which source element it came from.
    for (mint k = 0; k < n; ++k) src[static_cast<size_t>(k * c.ss)] = k + 0.25;
    src[static_cast<size_t>(c.stop * c.ss)] = c.bad;
    std::vector<mint> dst(static_cast<size_t>(n * c.ds), kUntouched);
    GenericData_copySomeCoerce(dst.data(), TALVEX_TYPE_INTEGER, 0, c.ds, src.data(),
                               TALVEX_TYPE_REAL, 0, c.ss, n);
    for (mint k = 0; k < n; ++k)
      ASSERT_EQ(dst[static_cast<size_t>(k * c.ds)], k < c.stop ? k : kUntouched)
          << "stop " << c.stop << " strides " << c.ds << "," << c.ss << " at " << k;
  }
}

TEST(Coerce, ComplexToIntegerSkipsOnlyTheOffendingElements) {
  // Unlike a real source, a complex one does not end at a bad element: each is judged by itself
  // and the later ones are still stored. Only the real part counts, so {1, 5} gives 1 and {-2.5,
  // 1} gives -2.
  const mcomplex src[] = {{1, 5}, {3.0e9, 0}, {2, 0}, {-2.5, 1}, {-3.0e9, 0}, {7.5, 0}};
  mint dst[6];
  for (mint &d : dst) d = kUntouched;
  GenericData_copySomeCoerce(dst, TALVEX_TYPE_INTEGER, 0, 1, src, TALVEX_TYPE_COMPLEX, 0, 1, 6);
  const mint expected[] = {1, kUntouched, 2, -2, kUntouched, 8};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dst[i], expected[i]) << i;
}

TEST(Coerce, ComplexToRealDropsTheImaginaryPart) {
  const mcomplex src[] = {{1.5, 2.0}, {-0.0, 1.0}};
  mreal dst[2] = {0, 0};
  GenericData_copySomeCoerce(dst, TALVEX_TYPE_REAL, 0, 1, src, TALVEX_TYPE_COMPLEX, 0, 1, 2);
  EXPECT_EQ(dst[0], 1.5);
  // -0.0 compares equal to 0.0, so only the sign bit shows that the real part was copied
  // unchanged.
  EXPECT_TRUE(std::signbit(dst[1]));
}

TEST(Coerce, UnknownTypesMoveNothing) {
  const mint src[2] = {1, 2};
  mint dst[2] = {kUntouched, kUntouched};
  // Each bad code is tried as the destination type and as the source type, with the other side
  // valid.
  for (mint bad : {0, 1, 5, -1}) {
    GenericData_copySomeCoerce(dst, bad, 0, 1, src, TALVEX_TYPE_INTEGER, 0, 1, 2);
    GenericData_copySomeCoerce(dst, TALVEX_TYPE_INTEGER, 0, 1, src, bad, 0, 1, 2);
  }
  EXPECT_EQ(dst[0], kUntouched);
  EXPECT_EQ(dst[1], kUntouched);
  // Both types are valid here, but a count of 0 must write nothing.
  GenericData_copySomeCoerce(dst, TALVEX_TYPE_INTEGER, 0, 1, src, TALVEX_TYPE_INTEGER, 0, 1, 0);
  EXPECT_EQ(dst[0], kUntouched);
}

// Every pair of types, every stride pair, against a direct conversion.
struct StrideCase {
  // Element k goes from index si + k * ss to index di + k * ds, for k from 0 to n - 1.
  mint di, ds, si, ss, n;
};
// A source stride of 0 repeats element 4 six times, and {22, -1, 0, 1, 23} writes backwards down
// to index 0. All indices must stay below the 1100 elements the test allocates; the largest here
// is 999.
constexpr StrideCase kStrides[] = {{0, 1, 0, 1, 1},  {0, 1, 0, 1, 23}, {1, 2, 0, 1, 9},
                                   {0, 1, 2, 3, 10}, {3, 3, 1, 2, 8},  {0, 1, 4, 0, 6},
                                   {22, -1, 0, 1, 23}, {0, 1, 0, 1, 1000}};

double sourceValue(std::mt19937 &rng) {
  // The values stay far inside the mint range, so no conversion to integer stops early or skips an
  // element.
  std::uniform_real_distribution<double> u(-1.0e6, 1.0e6);
  const double v = u(rng);
  // Half of them exact halves, to exercise the tie rule.
  return (rng() & 1) ? std::floor(v) + 0.5 : v;
}

TEST(Coerce, AllTypePairsMatchADirectConversion) {
  std::mt19937 rng(20261222);
  const mint n = 1100;
  for (mint stype = TALVEX_TYPE_INTEGER; stype <= TALVEX_TYPE_COMPLEX; ++stype) {
    for (mint dtype = TALVEX_TYPE_INTEGER; dtype <= TALVEX_TYPE_COMPLEX; ++dtype) {
      for (const StrideCase &c : kStrides) {
        Owned src(MTensor_newAllocatedCommon(stype, 1, &n, kChecked));
        Owned dst(MTensor_newAllocatedCommon(dtype, 1, &n, kChecked));
        std::vector<double> re(n), im(n);
        for (mint i = 0; i < n; ++i) {
          re[i] = stype == TALVEX_TYPE_INTEGER ? std::floor(sourceValue(rng)) : sourceValue(rng);
          // The imaginary part is 0 for integer and real sources, which is also what widening to
          // complex must produce, so one check of im serves all source types.
          im[i] = stype == TALVEX_TYPE_COMPLEX ? sourceValue(rng) : 0.0;
          if (stype == TALVEX_TYPE_INTEGER) elements<mint>(src.get())[i] = static_cast<mint>(re[i]);
          if (stype == TALVEX_TYPE_REAL) elements<mreal>(src.get())[i] = re[i];
          if (stype == TALVEX_TYPE_COMPLEX) elements<mcomplex>(src.get())[i] = {re[i], im[i]};
        }
        // Filling the whole block with a known byte and keeping a copy lets the test find writes
        // outside the requested positions.
        std::memset(dst->data->elements, 0x7F, capacityOf(dst.get()));
        std::vector<unsigned char> before(capacityOf(dst.get()));
        std::memcpy(before.data(), dst->data->elements, before.size());
        MTensor_copySomeDataCoerce(dst.get(), c.di, c.ds, src.get(), c.si, c.ss, c.n);

        std::vector<bool> written(n, false);
        for (mint k = 0; k < c.n; ++k) {
          const mint di = c.di + k * c.ds, si = c.si + k * c.ss;
          written[di] = true;
          // Conversion to integer and to real looks at re alone, so a complex source is expected
          // to lose its imaginary part.
          switch (dtype) {
            case TALVEX_TYPE_INTEGER:
              ASSERT_EQ(elements<mint>(dst.get())[di], nearestEven(re[si])) << stype << " " << k;
              break;
            case TALVEX_TYPE_REAL:
              ASSERT_EQ(elements<mreal>(dst.get())[di], re[si]) << stype << " " << k;
              break;
            default:
              ASSERT_EQ(elements<mcomplex>(dst.get())[di].re, re[si]) << stype << " " << k;
              ASSERT_EQ(elements<mcomplex>(dst.get())[di].im, im[si]) << stype << " " << k;
          }
        }
        const size_t size = static_cast<size_t>(MTensor_typeSizeTable[dtype]);
        // The gaps between strides and the elements beyond the run are compared byte by byte with
        // the copy, so even a partial write shows, whatever the type.
        for (mint i = 0; i < n; ++i) {
          if (written[i]) continue;
          ASSERT_EQ(std::memcmp(static_cast<unsigned char *>(dst->data->elements) + i * size,
                                before.data() + i * size, size),
                    0)
              << "element " << i << " written, " << stype << "->" << dtype;
        }
      }
    }
  }
}

TEST(Coerce, IntegerExtremesConvertExactly) {
  // The smallest mint is written as a subtraction because 2147483648 does not fit in an int. A
  // double has 53 bits of precision, so each 32-bit value converts without rounding.
  const mint src[] = {2147483647, -2147483647 - 1, 0, -1};
  mreal d[4];
  mcomplex c[4];
  GenericData_copySomeCoerce(d, TALVEX_TYPE_REAL, 0, 1, src, TALVEX_TYPE_INTEGER, 0, 1, 4);
  GenericData_copySomeCoerce(c, TALVEX_TYPE_COMPLEX, 0, 1, src, TALVEX_TYPE_INTEGER, 0, 1, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d[i], static_cast<double>(src[i]));
    EXPECT_EQ(c[i].re, static_cast<double>(src[i]));
    EXPECT_EQ(c[i].im, 0.0);
  }
}

TEST(ElementRead, TensorDataToReal) {
  const mcomplex cs[] = {{2.0, 0.0}, {2.0, 1.0}};
  const mint two[1] = {2};
  Owned c(MTensor_newCopyFromDataArray(TALVEX_TYPE_COMPLEX, 1, two, cs));
  mint error = 0;
  EXPECT_EQ(TensorDataToReal(c.get(), 0, &error), 2.0);
  EXPECT_EQ(error, 0);
  // Reading a single element is stricter than the copy: a nonzero imaginary part is an error with
  // result 0.0, where the copy would just drop it.
  EXPECT_EQ(TensorDataToReal(c.get(), 1, &error), 0.0);
  EXPECT_EQ(error, 1);

  const mint is[] = {-5, 7};
  Owned i(MTensor_newCopyFromDataArray(TALVEX_TYPE_INTEGER, 1, two, is));
  // The failed read above left 1 here. It is cleared once, so the check after the real read covers
  // the integer read as well.
  error = 0;
  EXPECT_EQ(TensorDataToReal(i.get(), 1, &error), 7.0);
  const mreal ds[] = {0.125, -1e300};
  Owned d(MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, two, ds));
  EXPECT_EQ(TensorDataToReal(d.get(), 1, &error), -1e300);
  EXPECT_EQ(error, 0);

  // A new tensor has no elements, so even index 0 must report an error.
  Owned fresh(MTensor_new());
  EXPECT_EQ(TensorDataToReal(fresh.get(), 0, &error), 0.0);
  EXPECT_EQ(error, 1);
}

TEST(ElementFill, InitializeConvertsTheValue) {
  const mint dims[2] = {3, 5};
  for (mint type = TALVEX_TYPE_INTEGER; type <= TALVEX_TYPE_COMPLEX; ++type) {
    Owned t(MTensor_newAllocatedCommon(type, 2, dims, kChecked));
    MTensor_initialize(t.get(), -42);
    // The 3 by 5 tensor is read as 15 elements in a row. For the complex type the zero error flag
    // also proves that the imaginary parts were set to 0, since TensorDataToReal refuses any
    // other.
    for (mint k = 0; k < 15; ++k) {
      mint error = 0;
      EXPECT_EQ(TensorDataToReal(t.get(), k, &error), -42.0) << type;
      EXPECT_EQ(error, 0);
    }
  }
  Owned fresh(MTensor_new());
  MTensor_initialize(fresh.get(), 3);  // no elements: nothing to do
  EXPECT_EQ(fresh->data, nullptr);
}

}  // namespace
