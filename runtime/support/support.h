/* Shared scalar types, result codes, flag bits and export macros of the
 * runtime, plus the exported bit utilities and the tolerance comparison of
 * reals.  Valid C11 and C++20.
 *
 * mint is 32 bits on every platform; records that the binary interface
 * calls "words" are pointer-sized, so 32-bit builds reproduce the
 * reference layouts exactly. */
#ifndef TALVEX_SUPPORT_H
#define TALVEX_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define TALVEX_API __attribute__((visibility("default")))
#else
#define TALVEX_API
#endif

#ifdef __cplusplus
#define TALVEX_NOEXCEPT noexcept
#define TALVEX_EXTERN_C_BEGIN extern "C" {
#define TALVEX_EXTERN_C_END }
#else
#define TALVEX_NOEXCEPT
#define TALVEX_EXTERN_C_BEGIN
#define TALVEX_EXTERN_C_END
#endif

typedef int32_t mint;
typedef uint32_t umint;
typedef double mreal;
/* Two reals, real part first; layout-compatible with std::complex<double>. */
typedef struct mcomplex {
  mreal re;
  mreal im;
} mcomplex;

/* Result codes of host callbacks, service-table slots, generated code and
 * named operations. */
enum {
  TALVEX_OK = 0,
  TALVEX_ERR_TYPE = 1,        /* wrong element type */
  TALVEX_ERR_RANK = 2,        /* bad rank or count */
  TALVEX_ERR_DIMENSION = 3,   /* position out of range, shapes differ */
  TALVEX_ERR_NUMERICAL = 4,   /* machine-function failure, bad part spec or value */
  TALVEX_ERR_MEMORY = 5,      /* out of memory */
  TALVEX_ERR_UNAVAILABLE = 6  /* not available (missing kernel, stub slot) */
};

/* Result codes that only named-operation handlers return, next to the
 * shared codes above. */
enum {
  TALVEX_NAMED_ERR_EMPTY = 7,       /* "Complement"/"Intersection": no part, rank not 1 */
  TALVEX_NAMED_ERR_ARGUMENTS = 12,  /* wrong argument count or unknown kind tag */
  TALVEX_NAMED_RANDOM = 14,         /* the answer of "Random" */
  TALVEX_NAMED_ERR_ABORTED = 1000,  /* stopped by the abort hook */
  TALVEX_NAMED_ERR_OVERFLOW = 1001  /* a sum, difference or product left its type's range */
};

/* The tensor core's own codes; translated at the host boundary. */
enum {
  TENSOR_ERR_RANK = 401,   /* rank above 32 */
  TENSOR_ERR_EXTENT = 402, /* negative extent */
  TENSOR_ERR_SIZE = 403    /* out of memory, or a size that overflows 32 bits */
};

/* Element type codes. */
enum {
  TALVEX_TYPE_NONE = 0,
  TALVEX_TYPE_BOOLEAN = 1, /* range type only */
  TALVEX_TYPE_INTEGER = 2,
  TALVEX_TYPE_REAL = 3,
  TALVEX_TYPE_COMPLEX = 4
};

/* Machine-function flag word bits. */
enum {
  MF_CHECK_UNDERFLOW = 1u,
  MF_CHECK_OVERFLOW = 2u,
  MF_CHECK_INTEGER_OVERFLOW = 4u
};

/* Checked integer results stay inside the symmetric range. */
#define TALVEX_MINT_MAX ((mint)2147483647)
#define TALVEX_MINT_MIN_SYMMETRIC ((mint)-2147483647)
/* Smallest normal double: the underflow threshold of every tiny check. */
#define TALVEX_TINY 2.2250738585072014e-308

/* Singly linked list node: two words. */
typedef struct TalvexListNode {
  void *payload;
  struct TalvexListNode *next;
} TalvexListNode;

/* One per library-data record (runtime/host/host.h), zero-filled at
 * creation: what the host, the named operations and the random subsystem
 * keep for one evaluation. */
typedef struct TalvexScratchState {
  void *bagStore;                 /* created on first use */
  TalvexListNode *randomBlocks;   /* random-state snapshots, newest first */
  TalvexListNode *tensorVectors;  /* TalvexScratchTensors, newest first */
  TalvexListNode *cellBlocks;     /* scratchCells blocks, newest first */
  mint optionBits;
} TalvexScratchState;

TALVEX_EXTERN_C_BEGIN
/* ---- bit utilities ---- */
/* Words are unsigned 32-bit; multi-word naturals are word arrays, least
 * significant word first. */
TALVEX_API extern const mint nztab[67];
TALVEX_API mint MintBitLength(mint a) TALVEX_NOEXCEPT;
TALVEX_API mint BigitBitLength(umint u) TALVEX_NOEXCEPT;
TALVEX_API mint GMPBitLength(const umint *w, mint n) TALVEX_NOEXCEPT;
TALVEX_API mint numzbitsint(mint a) TALVEX_NOEXCEPT;
TALVEX_API mint numzbitsbigit(umint u) TALVEX_NOEXCEPT;
/* 0 when n <= 0 or every word is zero (there is no lowest one bit). */
TALVEX_API mint GMPZeroBitCount(const umint *w, mint n) TALVEX_NOEXCEPT;
TALVEX_API mint bitcount(umint u) TALVEX_NOEXCEPT;
TALVEX_API umint BinaryBits(umint u) TALVEX_NOEXCEPT;
TALVEX_API mint GMPPowerOfTwo(const mint *w, mint n) TALVEX_NOEXCEPT;
/* n/32 + 1 zeroed words from the aligned allocator (release it with the
 * runtime allocator's release); null for n < 0 or when memory runs out. */
TALVEX_API umint *New_BV(mint n) TALVEX_NOEXCEPT;
/* Negative indices and a null vector are ignored (BV_SetQ answers 0). */
TALVEX_API void BV_Mark(umint *bv, mint i) TALVEX_NOEXCEPT;
TALVEX_API umint BV_SetQ(const umint *bv, mint i) TALVEX_NOEXCEPT;

/* ---- tolerance comparison ----
 * A tolerance t counts bits: t <= 0 compares exactly, t >= 53 makes any two
 * nonzero reals of one sign equal, and in between two reals of one sign are
 * equal when |x - y| < max(|x|, |y|) * 2^(t - 53). Zeros and reals of
 * different signs always compare exactly. */

/* 2^(t - 53). */
TALVEX_API mreal ToleranceShiftFactor(mreal t) TALVEX_NOEXCEPT;
/* -1, 0 or 1 as x is below, equal to or above y under tolerance t. */
TALVEX_API mint CompareMRealMReal(mreal t, mreal x, mreal y) TALVEX_NOEXCEPT;

TALVEX_EXTERN_C_END

#endif /* TALVEX_SUPPORT_H */
