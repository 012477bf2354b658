/* Machine functions: elementwise kernels over strided vectors, the two
 * dispatch tables, type inference, limits and float classification.
 *
 * Every kernel answers 0 when all elements were written, or the 1-based
 * position k of the first element that failed; elements 1..k-1 are written,
 * k and later ones are untouched. A count of 0 or less writes nothing.
 * Strides count elements of each vector's own type: output first, then the
 * operands in argument order. Valid C11 and C++20. */
#ifndef TALVEX_MACHFUNC_H
#define TALVEX_MACHFUNC_H

#include "runtime/support/support.h"

/* Gives C and C++ callers one calling convention for elementwise kernels: untyped vectors, a
   count, a stride array and, for most of them, a flag word, answered by the position of the first
   failure. An operation code and the operand types select an entry of the two constant tables,
   while a few kernels have shapes of their own and are called by name. Since vectors travel as
   void pointers, nothing in a call reveals their element types; the caller settles them first,
   through the table position or the type queries near the end. The code values, the table rows and
   the signature rows must change together. */
TALVEX_EXTERN_C_BEGIN

typedef mint (*MachUnaryFn)(void *out, const void *a, mint n, const mint *strides,
                            unsigned flags);
/* The stride array holds three entries: output, a, b. A stride of 0 repeats one operand element,
   so {1, 1, 0} pairs each element of a with b[0]. Behind binaryLoop that pattern takes the block
   path, while {2, 1, 0} goes element by element, because the output stride must be 1 for blocks. A
   count of 1 returns from binaryLoop before the array is read. */
typedef mint (*MachBinaryFn)(void *out, const void *a, const void *b, mint n,
                             const mint *strides, unsigned flags);
/* Four strides: output, a, b, c. ternaryLoop uses blocks only when all four are 1; a broadcast
   operand with stride 0 still works there, but through ternaryStrided. No dispatch table has this
   entry type, so ternary kernels are reached by name. */
typedef mint (*MachTernaryFn)(void *out, const void *a, const void *b, const void *c, mint n,
                              const mint *strides, unsigned flags);

/* Operation codes: unary 0..75, binary 256..277.  ORDER MFCODE */
enum {
  /* A code doubles as a row number, so a value can't change unless the rows of kUnarySignatures
     and machfunsarray_1 move with it. Codes 0, 4, 8 and so on up to 32 name no operation but still
     occupy a row of N cells, which keeps the code equal to the index. For the named codes up to 31
     the integer cell is N as well: a real operand gives reals, a complex one gives complex values,
     and an integer vector has no kernel. */
  MF_SIN = 1, MF_COS = 2, MF_TAN = 3,
  /* Each of these lies 4 above its counterpart in the first group: MF_CSC = MF_SIN + 4, MF_SEC =
     MF_COS + 4, MF_COT = MF_TAN + 4. */
  MF_CSC = 5, MF_SEC = 6, MF_COT = 7,
  /* The hyperbolic groups lie 8 above the circular ones, so MF_SINH = MF_SIN + 8 = 9 and, on the
     next line, MF_CSCH = MF_CSC + 8 = 13. */
  MF_SINH = 9, MF_COSH = 10, MF_TANH = 11,
  MF_CSCH = 13, MF_SECH = 14, MF_COTH = 15,
  /* The inverse functions lie 16 above the functions they invert: MF_ASIN = MF_SIN + 16 = 17. */
  MF_ASIN = 17, MF_ACOS = 18, MF_ATAN = 19,
  MF_ACSC = 21, MF_ASEC = 22, MF_ACOT = 23,
  MF_ASINH = 25, MF_ACOSH = 26, MF_ATANH = 27,
  /* The three offsets add up here: MF_ACSCH = 1 + 4 + 8 + 16 = 29. The next code, 32, is the last
     empty row; from 33 on the codes run without gaps and follow no such pattern. */
  MF_ACSCH = 29, MF_ASECH = 30, MF_ACOTH = 31,
  /* The result type starts to depend on the operation from here on. MF_ABSSQUARE gives a real for
     a complex operand, MF_EXP and MF_LOG have no integer kernel, and MF_LOGTWO and MF_LOGTEN do
     have one, which writes integers. */
  MF_ABSSQUARE = 33, MF_EXP = 34, MF_LOG = 35, MF_LOGTWO = 36, MF_LOGTEN = 37,
  /* MF_CONJ and MF_RE have a kernel for complex operands alone. MF_IM accepts the other types too,
     but writes integers for a real operand and reals for a complex one, so its output vector can't
     be sized from the operand type. */
  MF_ABS = 38, MF_ARG = 39, MF_CONJ = 40, MF_IM = 41, MF_RE = 42, MF_MINUS = 43,
  /* MF_SIGN writes integers for a real operand yet complex values for a complex one. The sign
     tests from MF_POSITIVE through MF_NONNEGATIVE write integers and have no complex kernel. */
  MF_SIGN = 44, MF_POSITIVE = 45, MF_NEGATIVE = 46, MF_NONPOSITIVE = 47,
  /* MF_ROUND, MF_FLOOR and MF_CEILING turn a real vector into an integer one, so a finite real may
     have no representable result. None of them has a complex kernel. */
  MF_NONNEGATIVE = 48, MF_ROUND = 49, MF_FLOOR = 50, MF_CEILING = 51,
  /* MF_FRACPART keeps the operand type, complex included, whereas MF_INTPART writes integers and
     stops at reals. The two therefore don't cover the same operands, even though they sound like
     halves of one split. */
  MF_FRACPART = 52, MF_INTPART = 53, MF_EVENQ = 54, MF_ODDQ = 55, MF_SQUARE = 56,
  /* MF_SQRT and MF_RECIP have no integer kernel, as their results are rarely whole. From MF_COPY
     through MF_INTLEN1 the reverse holds: the integer cell is the one that is filled. */
  MF_SQRT = 57, MF_RECIP = 58, MF_COPY = 59, MF_BITNOT = 60, MF_BITLENGTH = 61,
  /* MF_INTEXP1 and MF_INTLEN1 are the one-operand codes; the two-operand forms are MF_INTEXP and
     MF_INTLEN in the binary range. MF_MOD1 takes reals only, MF_SINC reals and complex values. */
  MF_INTEXP1 = 62, MF_INTLEN1 = 63, MF_UNITSTEP = 64, MF_SINC = 65, MF_MOD1 = 66,
  /* MF_NONZERO is the one unary code whose complex kernel writes integers. MF_FIBONACCI and
     MF_LUCASL keep the type of their operand in all three columns. */
  MF_NONZERO = 67, MF_FIBONACCI = 68, MF_LUCASL = 69, MF_GUDERMANNIAN = 70,
  /* Codes 70 to 75 have a real kernel and nothing else. MF_ERFC comes before MF_ERF, so take the
     values by name and don't assume the customary order. */
  MF_INVERSEGUDERMANNIAN = 71, MF_HAVERSINE = 72, MF_INVERSEHAVERSINE = 73,
  MF_ERFC = 74, MF_ERF = 75,
  /* One past the highest unary code, used as the row count of kUnarySignatures and as the bound in
     unaryKernelType. A new code goes in before it and needs a signature row as well as a larger
     literal 76 in machfunsarray_1. If the row is forgotten, the last element is zero-filled, its
     code reads 0, and the static_assert on signaturesInCodeOrder stops the build. */
  MF_UNARY_COUNT = 76,

  /* Subtracted from a binary code to get its row, so MF_PLUS is row 1. The base is itself a code
     without an operation, and row 0 holds N cells. Starting at 256 keeps the binary codes clear of
     the unary ones, so the value of a code tells which table it belongs to. */
  MF_BINARY_BASE = 256,
  /* For these, mixed operands give the wider of the two types. MF_DIV alone has no kernel for two
     integers. As an example, MF_DIV of an integer by a real is row 260 - 256 = 4, column pair
     [0][1], and that cell names a real. */
  MF_PLUS = 257, MF_SUBTRACT = 258, MF_TIMES = 259, MF_DIV = 260, MF_MOD = 261,
  /* MF_QUOTIENT writes integers even for two reals and has no complex form. MF_POW of two integers
     stays an integer, while MF_LOGBASE and MF_ATANTWO have no kernel for two integers. */
  MF_QUOTIENT = 262, MF_POW = 263, MF_LOGBASE = 264, MF_ATANTWO = 265,
  /* The bit operations take a pair of integers and nothing else. MF_CHOP wants a real second
     operand and a real or complex first one, whose type it keeps. MF_ABSERR writes integers for
     two integers and reals for every other pair. */
  MF_BITAND = 266, MF_BITOR = 267, MF_BITXOR = 268, MF_CHOP = 269, MF_ABSERR = 270,
  /* MF_RELERR follows MF_ABSERR except that two integers have no kernel. MF_MAXABS accepts only
     operands of the same type, so a mixed pair finds an empty cell; two complex operands give a
     real. */
  MF_RELERR = 271, MF_MAXABS = 272, MF_INTEXP = 273, MF_INTLEN = 274,
  /* The shifts take an integer count as second operand and keep the type of the first, which may
     be real or complex. Swapping the operands of a real shift therefore lands on an empty cell.
     MF_ABSATLEAST writes integers, and a complex first operand is paired with a real second one. */
  MF_BITSHIFTLEFT = 275, MF_BITSHIFTRIGHT = 276, MF_ABSATLEAST = 277,
  /* A number of rows, unlike MF_UNARY_COUNT, which is also the first code past its range. The
     first value past the binary codes is MF_BINARY_BASE + MF_BINARY_COUNT = 278, the bound
     binaryKernelType tests against. The enumerator has the same value as MF_ASEC, so it must not
     be passed as a code. */
  MF_BINARY_COUNT = 22
};

/* Entry [code][type - 2] for operand types integer, real, complex. */
TALVEX_API extern const MachUnaryFn machfunsarray_1[76][3];
/* Entry [code - 256][typeA - 2][typeB - 2]. */
TALVEX_API extern const MachBinaryFn machfunsarray_2[22][3][3];

/* ---- integer arithmetic ---- */
TALVEX_API mint machfunc_ii_plus(void *out, const void *a, const void *b, mint n,
                                 const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* The typedefs above carry no exception specification. In C++ a function that is noexcept converts
   to such a pointer implicitly, but not the other way round, so a pointer taken from a table can't
   be stored in a noexcept pointer type without a cast. */
TALVEX_API mint machfunc_ii_subtract(void *out, const void *a, const void *b, mint n,
                                     const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ii_times(void *out, const void *a, const void *b, mint n,
                                  const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ii_mod(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ii_maxabs(void *out, const void *a, const void *b, mint n,
                                   const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* Unary kernels get two strides, output then operand. The output may be the operand vector itself,
   since the shared loops read an element before they write it. Two vectors that overlap at an
   offset are a different case: a write could then change an element that is still to be read. */
TALVEX_API mint machfunc_i_minus(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_i_square(void *out, const void *a, mint n, const mint *strides,
                                  unsigned flags) TALVEX_NOEXCEPT;

/* ---- unary real and integer functions ---- */
/* Rounding kernels write mint results; the others write their operand's
 * type (real kernels mreal). */
TALVEX_API mint machfunc_d_round(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_floor(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_ceiling(void *out, const void *a, mint n, const mint *strides,
                                   unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_intpart(void *out, const void *a, mint n, const mint *strides,
                                   unsigned flags) TALVEX_NOEXCEPT;
/* The result type changes here: the four rounding kernels above turn reals into integers, whereas
   this one leaves them real, as the R in the MF_FRACPART row says. */
TALVEX_API mint machfunc_d_fracpart(void *out, const void *a, mint n, const mint *strides,
                                    unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_mod1(void *out, const void *a, mint n, const mint *strides,
                                unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_exp(void *out, const void *a, mint n, const mint *strides,
                               unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_log(void *out, const void *a, mint n, const mint *strides,
                               unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_logtwo(void *out, const void *a, mint n, const mint *strides,
                                  unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_logten(void *out, const void *a, mint n, const mint *strides,
                                  unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_sin(void *out, const void *a, mint n, const mint *strides,
                               unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_cos(void *out, const void *a, mint n, const mint *strides,
                               unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_tan(void *out, const void *a, mint n, const mint *strides,
                               unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_asin(void *out, const void *a, mint n, const mint *strides,
                                unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_acos(void *out, const void *a, mint n, const mint *strides,
                                unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_atan(void *out, const void *a, mint n, const mint *strides,
                                unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_sinh(void *out, const void *a, mint n, const mint *strides,
                                unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_cosh(void *out, const void *a, mint n, const mint *strides,
                                unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_tanh(void *out, const void *a, mint n, const mint *strides,
                                unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_asinh(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_acosh(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_atanh(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_sqrt(void *out, const void *a, mint n, const mint *strides,
                                unsigned flags) TALVEX_NOEXCEPT;
/* The enumeration has no code of this name, so no dispatch by code leads here under its own entry;
   callers name the function. The same holds for machfunc_c_invsqrt and machfunc_c_log1p. */
TALVEX_API mint machfunc_d_invsqrt(void *out, const void *a, mint n, const mint *strides,
                                   unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_square(void *out, const void *a, mint n, const mint *strides,
                                  unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_recip(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_sinc(void *out, const void *a, mint n, const mint *strides,
                                unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_haversine(void *out, const void *a, mint n, const mint *strides,
                                     unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_inversehaversine(void *out, const void *a, mint n, const mint *strides,
                                            unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_gudermannian(void *out, const void *a, mint n, const mint *strides,
                                        unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_inversegudermannian(void *out, const void *a, mint n, const mint *strides,
                                               unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_erf(void *out, const void *a, mint n, const mint *strides,
                               unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_erfc(void *out, const void *a, mint n, const mint *strides,
                                unsigned flags) TALVEX_NOEXCEPT;
/* MF_COPY has an integer cell only, so a real vector finds no kernel under that code. This
   function is there to be called by name. */
TALVEX_API mint machfunc_d_set(void *out, const void *a, mint n, const mint *strides,
                               unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_minus(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_fibonacci(void *out, const void *a, mint n, const mint *strides,
                                     unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_d_lucasl(void *out, const void *a, mint n, const mint *strides,
                                  unsigned flags) TALVEX_NOEXCEPT;
/* The result is an integer as well, which limits the useful operands severely: the values outgrow
   a mint after index 46, as the table below shows. The real kernel above has far more range but
   rounds large values. */
TALVEX_API mint machfunc_i_fibonacci(void *out, const void *a, mint n, const mint *strides,
                                     unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_i_lucasl(void *out, const void *a, mint n, const mint *strides,
                                  unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_i_set(void *out, const void *a, mint n, const mint *strides,
                               unsigned flags) TALVEX_NOEXCEPT;
/* Base-2 logarithm of |x|; exact integers for powers of two, -inf for 0. */
TALVEX_API mreal log2abs(mreal x) TALVEX_NOEXCEPT;
/* F(0..46) and L(0..44): every index whose value fits in a mint. */
TALVEX_API extern const mint fibonacci_table[47];
/* The lengths follow from the 32-bit signed limit 2147483647. F(46) = 1836311903 still fits and
   F(47) = 2971215073 does not; L(44) = 1568397607 fits and L(45) = 2537720636 does not. An index
   must be checked against 46 or 44 before the lookup, as the arrays hold nothing beyond. */
TALVEX_API extern const mint lucasl_table[45];

/* ---- elementary complex kernels ---- */
/* Kernels that check nothing take no flag word (four arguments). The
 * dispatch table holds five-argument twins of them with the same loop. */
typedef mint (*MachUnaryNoFlagFn)(void *out, const void *a, mint n, const mint *strides);
/* A function of this shape must not be cast to MachUnaryFn and called: a call through a pointer to
   a different function type is undefined in both languages. Code that wants one pointer type for
   every unary kernel takes the entry from machfunsarray_1. */
TALVEX_API mint machfunc_c_log(void *out, const void *a, mint n,
                                 const mint *strides) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_log1p(void *out, const void *a, mint n,
                                 const mint *strides) TALVEX_NOEXCEPT;
/* The output holds reals although the operand is complex, so the first stride counts mreal
   elements and the second counts mcomplex elements. */
TALVEX_API mint machfunc_c_arg(void *out, const void *a, mint n,
                                 const mint *strides) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_conj(void *out, const void *a, mint n,
                                 const mint *strides) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_minus(void *out, const void *a, mint n,
                                 const mint *strides) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_set(void *out, const void *a, mint n,
                                 const mint *strides) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_fracpart(void *out, const void *a, mint n,
                                 const mint *strides) TALVEX_NOEXCEPT;
/* From here on the complex kernels take the flag word again and fit MachUnaryFn. */
TALVEX_API mint machfunc_c_exp(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_sqrt(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_invsqrt(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_square(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_recip(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
/* This kernel and machfunc_c_abssquare write reals, in line with the R cells of MF_ABS and
   MF_ABSSQUARE for a complex operand. A caller that allocates by operand type would get the wrong
   element size. */
TALVEX_API mint machfunc_c_abs(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_abssquare(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;

/* ---- unary complex functions ---- */
TALVEX_API mint machfunc_c_logtwo(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_logten(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_sin(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_cos(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_tan(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_sinh(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_cosh(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_tanh(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_asin(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_acos(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_atan(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_asinh(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_acosh(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_atanh(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_sinc(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_fibonacci(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_c_lucasl(void *out, const void *a, mint n, const mint *strides,
                                 unsigned flags) TALVEX_NOEXCEPT;
/* The principal n-th root of every element, with the one n at *n (read for
 * each element; it has no stride). Two strides: output, operand. */
TALVEX_API mint machfunc_c_root(void *out, const void *a, const mint *n, mint count,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;

/* ---- real and complex binary arithmetic ---- */
TALVEX_API mint machfunc_cc_plus(void *out, const void *a, const void *b, mint n,
                                 const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_cc_subtract(void *out, const void *a, const void *b, mint n,
                                     const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_cc_times(void *out, const void *a, const void *b, mint n,
                                  const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_cc_div(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* Two reals, or a real and an integer (converted exactly). quotient
 * writes mint; abserr, relerr and maxabs write mreal. */
TALVEX_API mint machfunc_dd_plus(void *out, const void *a, const void *b, mint n,
                                 const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* No function with the real first and the integer second is declared for addition, though the
   signature table names a type for that pair. Take it from machfunsarray_2, or swap the operands
   here together with their strides. */
TALVEX_API mint machfunc_id_plus(void *out, const void *a, const void *b, mint n,
                                 const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_dd_subtract(void *out, const void *a, const void *b, mint n,
                                     const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* Subtraction depends on the order of its operands, so both mixed orders are declared, this one
   and the next. The vectors are untyped, and passing them in the wrong order compiles and reads
   integers as reals. */
TALVEX_API mint machfunc_id_subtract(void *out, const void *a, const void *b, mint n,
                                     const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_di_subtract(void *out, const void *a, const void *b, mint n,
                                     const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_dd_times(void *out, const void *a, const void *b, mint n,
                                  const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_id_times(void *out, const void *a, const void *b, mint n,
                                  const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_dd_div(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_id_div(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_di_div(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_dd_mod(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* The output vector holds mint elements although both operands are real, so it can't share the
   element layout of either operand. */
TALVEX_API mint machfunc_dd_quotient(void *out, const void *a, const void *b, mint n,
                                     const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_dd_pow(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* An integer exponent has a kernel of its own, so the exponent vector need not be converted to
   reals first. The signature table also names a real result for an integer base with a real
   exponent, a pair that has no named function here. */
TALVEX_API mint machfunc_di_pow(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_dd_abserr(void *out, const void *a, const void *b, mint n,
                                   const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_dd_relerr(void *out, const void *a, const void *b, mint n,
                                   const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_dd_maxabs(void *out, const void *a, const void *b, mint n,
                                   const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* With a complex operand: complex results, except abserr, relerr and
 * maxabs (mreal). */
TALVEX_API mint machfunc_ic_plus(void *out, const void *a, const void *b, mint n,
                                 const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_dc_plus(void *out, const void *a, const void *b, mint n,
                                 const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* Both orders of real and complex are declared for subtraction. The pairs of an integer and a
   complex operand have cells in the signature table but no named function here, so they are
   reached through machfunsarray_2. */
TALVEX_API mint machfunc_cd_subtract(void *out, const void *a, const void *b, mint n,
                                     const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_dc_subtract(void *out, const void *a, const void *b, mint n,
                                     const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_dc_times(void *out, const void *a, const void *b, mint n,
                                  const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_cd_times(void *out, const void *a, const void *b, mint n,
                                  const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ic_times(void *out, const void *a, const void *b, mint n,
                                  const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* Division has a named function for each of the four mixed orders with a complex operand: this one
   and the three after it. */
TALVEX_API mint machfunc_ci_div(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_cd_div(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ic_div(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_dc_div(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ci_pow(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_dc_pow(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* Two complex operands also have a cell in the MF_POW row, but no function of that shape is
   declared here; machfunsarray_2 is the way to it. */
TALVEX_API mint machfunc_cd_pow(void *out, const void *a, const void *b, mint n,
                                const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_cc_abserr(void *out, const void *a, const void *b, mint n,
                                   const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_cc_relerr(void *out, const void *a, const void *b, mint n,
                                   const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_cc_maxabs(void *out, const void *a, const void *b, mint n,
                                   const mint *strides, unsigned flags) TALVEX_NOEXCEPT;

/* ---- fused vector operations and norms ---- */
TALVEX_API mint machfunc_iii_axpy(void *out, const void *x, const void *y, const void *z,
    mint n, const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* The ternary kernels read four strides: output, x, y, z. Unlike the two-operand kernels they have
   no operation code and no type query, so the caller must match the element types to the function
   by hand. */
TALVEX_API mint machfunc_ddd_axpy(void *out, const void *x, const void *y, const void *z,
    mint n, const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ccc_axpy(void *out, const void *x, const void *y, const void *z,
    mint n, const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_iii_axmy(void *out, const void *x, const void *y, const void *z,
    mint n, const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ddd_axmy(void *out, const void *x, const void *y, const void *z,
    mint n, const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ccc_axmy(void *out, const void *x, const void *y, const void *z,
    mint n, const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_iii_ymax(void *out, const void *x, const void *y, const void *z,
    mint n, const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ddd_ymax(void *out, const void *x, const void *y, const void *z,
    mint n, const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ccc_ymax(void *out, const void *x, const void *y, const void *z,
    mint n, const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* This operation comes in a real and a complex form; there is no integer one, unlike the three
   groups above. */
TALVEX_API mint machfunc_ddd_xdymz(void *out, const void *x, const void *y, const void *z,
    mint n, const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ccc_xdymz(void *out, const void *x, const void *y, const void *z,
    mint n, const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* One step of compensated summation: x running sum, y next term, z the
 * running compensation, read and rewritten in place. */
TALVEX_API mint machfunc_ddd_compplus(void *out, const void *x, const void *y, void *z,
    mint n, const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* Because z is written, its parameter is not const and the function does not match MachTernaryFn.
   The caller owns the compensation vector and must carry it unchanged from one step to the next;
   in compensated summation it starts at zero. */
TALVEX_API mint machfunc_ccc_compplus(void *out, const void *x, const void *y, void *z,
    mint n, const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* Norms write one mreal. p = 2147483647 is the infinity norm. Answer 0, the
 * 1-based position of a failed power (general p), or 1001 for a non-finite
 * result under flag bit 2 (and for p <= 0); the output is written only on 0. */
TALVEX_API mint machfunc_d_vectornorm(void *out, mint p, const void *x, mint n, mint stride,
    unsigned flags) TALVEX_NOEXCEPT;
/* The operand is complex but the norm is still one mreal. The stride is a single value, not an
   array, because only x is stepped through. An answer of 3 means the third power failed and
   nothing was stored in the output. */
TALVEX_API mint machfunc_c_vectornorm(void *out, mint p, const void *x, mint n, mint stride,
    unsigned flags) TALVEX_NOEXCEPT;
/* e and y contiguous; y is real for both. */
TALVEX_API mint machfunc_d_scaledvectornorm(void *out, mint p, const mreal *r, const mreal *a,
    const void *e, const mreal *y, mint n, unsigned flags) TALVEX_NOEXCEPT;
/* Only e differs in type between the two forms, which is why it alone among the operands is a void
   pointer. The call takes no strides at all. */
TALVEX_API mint machfunc_c_scaledvectornorm(void *out, mint p, const mreal *r, const mreal *a,
    const void *e, const mreal *y, mint n, unsigned flags) TALVEX_NOEXCEPT;

/* ---- integer powers, bit operations, shifts, digit counts ---- */
TALVEX_API mint machfunc_ii_pow(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ii_bitand(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ii_bitor(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ii_bitxor(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ii_intexp(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ii_intlen(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ii_bitshiftleft(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ii_bitshiftright(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* The shifted operand is real and the count is an integer, and the result stays real. Each vector
   therefore has its own element type, and strides are counted separately in each. */
TALVEX_API mint machfunc_di_bitshiftleft(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_di_bitshiftright(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ci_bitshiftleft(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ci_bitshiftright(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags) TALVEX_NOEXCEPT;
/* Effective shift of an element: its count times direction (+1 left, -1 right). */
TALVEX_API mint machfunc_ii_bitshift(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags, mint direction) TALVEX_NOEXCEPT;
/* With direction -1, a count of 3 gives an effective shift of -3, to the right, and a count of -3
   gives +3, to the left. The extra argument keeps these functions out of MachBinaryFn, so the
   tables hold kernels with a fixed direction instead. */
TALVEX_API mint machfunc_di_bitshift(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags, mint direction) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_ci_bitshift(void *out, const void *a, const void *b, mint n,
    const mint *strides, unsigned flags, mint direction) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_i_intexp(void *out, const void *a, mint n, const mint *strides,
    unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_i_intlen(void *out, const void *a, mint n, const mint *strides,
    unsigned flags) TALVEX_NOEXCEPT;
/* The result is an integer, in contrast to the real and complex kernels of the same operation. */
TALVEX_API mint machfunc_i_logtwo(void *out, const void *a, mint n, const mint *strides,
    unsigned flags) TALVEX_NOEXCEPT;
TALVEX_API mint machfunc_i_logten(void *out, const void *a, mint n, const mint *strides,
    unsigned flags) TALVEX_NOEXCEPT;

/* ---- type inference, limits, float classification ---- */
/* Result type of a kernel (0: none), range type of the operation (7: not
 * defined, -1: identity, 1: truth value). Unknown codes or types give 0 / 7. */
TALVEX_API mint ReturnType1(mint code, mint type) TALVEX_NOEXCEPT;
TALVEX_API mint ReturnRangeType1(mint code, mint type, mint *flag) TALVEX_NOEXCEPT;
/* The order of the types matters. For MF_BITSHIFTLEFT the signature table names a real for a real
   shifted by an integer, and no kernel for the reverse. An answer of 0 means there is no kernel to
   call, so test it before using a table entry. */
TALVEX_API mint ReturnType2(mint code, mint type1, mint type2) TALVEX_NOEXCEPT;
TALVEX_API mint ReturnRangeType2(mint code, mint type1, mint type2) TALVEX_NOEXCEPT;
/* a < b ? a : b, so a NaN first argument gives b; dblmin/dblmax are the
 * same functions under second names. */
TALVEX_API mreal mrealmin(mreal a, mreal b) TALVEX_NOEXCEPT;
TALVEX_API mreal mrealmax(mreal a, mreal b) TALVEX_NOEXCEPT;
/* The comparison is false whenever a NaN takes part, and then b is returned: dblmin(NaN, 2) is 2,
   but dblmin(2, NaN) is NaN. Swapping the arguments can therefore change the result, also for
   zeros of opposite sign, which compare equal. */
TALVEX_API mreal dblmin(mreal a, mreal b) TALVEX_NOEXCEPT;
TALVEX_API mreal dblmax(mreal a, mreal b) TALVEX_NOEXCEPT;
TALVEX_API mint mintmin(mint a, mint b) TALVEX_NOEXCEPT;
TALVEX_API mint mintmax(mint a, mint b) TALVEX_NOEXCEPT;
/* 0 finite, 1 NaN, 2 positive infinity, 3 negative infinity. */
TALVEX_API mint TestException(mreal x) TALVEX_NOEXCEPT;

/* Declarations added below this point would have C++ linkage in a C++ build and would not match
   kernels defined with MF_EXPORTED. */
TALVEX_EXTERN_C_END

#endif /* TALVEX_MACHFUNC_H */
