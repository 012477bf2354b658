/* Runtime host interface: the library-data record, its host callback table,
 * the compile-library service table and the runtime start-up.
 * The three records are a binary interface: slot order is fixed and checked
 * at compile time against word offsets. Valid C11 and C++20. */
#ifndef TALVEX_HOST_H
#define TALVEX_HOST_H

#include "runtime/machfunc/machfunc.h"
#include "runtime/named/named.h"
#include "runtime/support/support.h"
#include "runtime/tensor/tensor.h"

/* A host works through one record that carries two tables of plain function pointers. The
   callbacks create, read, write and inspect tensors, while the services apply machine functions to
   tensors and scalars and lend scratch storage tied to the record. Failures come back as result
   codes or null pointers, so a caller tests these before it uses an output. Several entries read
   the output variable first, to reuse the tensor it holds, so it must be null or hold a valid
   tensor before the call. */
TALVEX_EXTERN_C_BEGIN

/* A scratch tensor vector, lent to generated code for one evaluation. */
typedef struct TalvexScratchTensors {
  MTensor *tensors;
  mint count;
  mint inUse; /* 1 while lent out */
} TalvexScratchTensors;

/* Host callbacks: the first 27 words of the library-data record. */
typedef struct TalvexHostCallbacks {
  void (*releaseBlock)(void *block);                                          /* 0 */
  /* Once out is known to be non-null, *out is cleared before the other checks, so a handle kept
     there is lost even when the call fails. Extents {3, -1} give 2, and a rank of 33 gives 5
     without reading dims. */
  mint (*tensorNew)(mint type, mint rank, const mint *dims, MTensor *out);    /* 1 */
  void (*tensorFree)(MTensor t);                                              /* 2 */
  /* Reads *out first: null creates a tensor, another tensor is overwritten, and t itself only has
     its data made unique. */
  mint (*tensorClone)(MTensor t, MTensor *out);                               /* 3 */
  mint (*spareA)(MTensor t);                                                  /* 4 */
  mint (*spareB)(MTensor t);                                                  /* 5 */
  void (*spareC)(MTensor t);                                                  /* 6 */
  /* pos holds one entry per dimension and may be null only for rank zero. A shared block is copied
     before the store, so a data pointer fetched earlier may no longer belong to this tensor. */
  mint (*tensorSetInteger)(MTensor t, const mint *pos, mint value);           /* 7 */
  mint (*tensorSetReal)(MTensor t, const mint *pos, mreal value);             /* 8 */
  mint (*tensorSetComplex)(MTensor t, const mint *pos, mcomplex value);       /* 9 */
  /* For a target of extents {4, 3} and a source of {3}, npos must be 1. A flat index of 2 then
     gives offset 2 * 3 = 6, and elements 6 to 8 are replaced. */
  mint (*tensorSetSubTensor)(MTensor target, MTensor source, const mint *pos,
                             mint npos);                                      /* 10 */
  mint (*tensorGetInteger)(MTensor t, const mint *pos, mint *out);            /* 11 */
  mint (*tensorGetReal)(MTensor t, const mint *pos, mreal *out);              /* 12 */
  mint (*tensorGetComplex)(MTensor t, const mint *pos, mcomplex *out);        /* 13 */
  /* With npos 0, *out becomes the source handle itself, so later writes through it change the
     source. With npos equal to the rank, the result is a rank-zero tensor of one element. */
  mint (*tensorGetSubTensor)(MTensor source, const mint *pos, mint npos,
                             MTensor *out);                                   /* 14 */
  mint (*tensorRank)(MTensor t);                                              /* 15 */
  /* Points into the tensor's own properties, not at a copy; null for a null tensor. */
  mint *(*tensorDimensions)(MTensor t);                                       /* 16 */
  mint (*tensorType)(MTensor t);                                              /* 17 */
  mint (*tensorLength)(MTensor t);                                            /* 18 */
  /* Null unless the element type matches. The block is not made private here, so a store through
     the pointer reaches every tensor that shares it. */
  void *(*tensorIntegerData)(MTensor t);                                      /* 19 */
  void *(*tensorRealData)(MTensor t);                                         /* 20 */
  void *(*tensorComplexData)(MTensor t);                                      /* 21 */
  void (*spareD)(void);                                                       /* 22 */
  mint (*abortPoll)(void);                                                    /* 23 */
  mint (*spareE)(void);                                                       /* 24 */
  mint (*spareF)(void);                                                       /* 25 */
  /* Answers TALVEX_ERR_UNAVAILABLE, unlike the other spare callbacks that return a value, which
     answer 0. */
  mint (*spareG)(void);                                                       /* 26 */
} TalvexHostCallbacks;

/* The compile-library service table: 27 words, built once, never freed. */
typedef struct TalvexServiceTable {
  intptr_t version; /* 0: always 1 */
  TalvexScratchTensors *(*getScratchTensors)(TalvexLibraryData *libData, mint n);   /* 1 */
  TalvexScratchTensors *(*releaseScratchTensors)(TalvexScratchTensors *v);          /* 2 */
  void (*releaseScratchState)(TalvexLibraryData *libData, mint flag);                 /* 3 */
  MTensor (*newTensor)(void);                                                         /* 4 */
  mint (*allocateTensor)(MTensor *t, mint type, mint rank, mint *dims);               /* 5 */
  void (*shareTensor)(MTensor *dst, MTensor src);                                     /* 6 */
  mint (*copyTensor)(MTensor *dst, MTensor src);                                      /* 7 */
  mint (*appendTensor)(MTensor target, MTensor piece, mint *position);                /* 8 */
  mint (*partByPositions)(MTensor *result, MTensor src, const mint *pos, mint k);     /* 9 */
  mint (*partBySpecs)(MTensor *result, MTensor src, mint nspecs, const mint *kinds,
                      void **specs);                                                  /* 10 */
  mint (*setPartBySpecs)(MTensor *value, MTensor target, mint nspecs, const mint *kinds,
                         void **specs);                                               /* 11 */
  MachUnaryFn (*unaryFunction)(mint code, mint type);                                 /* 12 */
  /* The result variable is updated even when the kernel fails with 4, so its former contents
     cannot be relied on after that code. */
  mint (*applyUnaryToTensor)(mint code, unsigned flags, MTensor src, mint resultType,
                             MTensor *result);                                        /* 13 */
  mint (*applyUnaryToScalar)(mint code, unsigned flags, mint type, const void *operand,
                             mint resultType, void *result);                          /* 14 */
  MachBinaryFn (*binaryFunction)(mint code, mint typeA, mint typeB);                  /* 15 */
  mint (*applyBinaryToTensors)(mint code, unsigned flags, MTensor a, MTensor b,
                               mint resultType, MTensor *result);                     /* 16 */
  /* Type 0 means the operand pointer addresses an MTensor variable, not the tensor itself. If
     either tensor has nonzero rank, result is taken as an MTensor variable; otherwise it must have
     room for one scalar of resultType. */
  mint (*applyBinary)(mint code, unsigned flags, mint typeA, const void *a, mint typeB,
                      const void *b, mint resultType, void *result);                  /* 17 */
  mint (*relationHoldsReal)(mint relation, mreal tolerance, mint count,
                            const mreal *values);                                     /* 18 */
  mint (*relationHoldsComplex)(mint relation, mreal tolerance, mint count,
                               const mcomplex *values);                               /* 19 */
  mint (*spareH)(void);                                                               /* 20 */
  mint (*spareI)(void);                                                               /* 21 */
  void **(*scratchCells)(TalvexLibraryData *libData, mint n);                         /* 22 */
  mint (*spareJ)(void);                                                               /* 23 */
  NamedFunctionHandler (*namedFunction)(const char *name);                            /* 24 */
  mint (*checkNumber)(const void *value, mint type, unsigned flags);                  /* 25 */
  /* Hands out the tensor held in a shared slot, not a fresh one, so a later load into the same
     slot can change its value. */
  MTensor (*rankZeroTensor)(const void *value, mint type, mint column);               /* 26 */
} TalvexServiceTable;

/* The library-data record: 30 words. */
struct TalvexLibraryData {
  /* Held by value as the first member, so a pointer to the record is also a pointer to its
     callbacks. */
  TalvexHostCallbacks callbacks;      /* words 0-26 */
  TalvexScratchState *scratch;        /* word 27 */
  /* Test for null before calling through it. */
  const TalvexServiceTable *services; /* word 28; null for a refused version */
  mint filled;                        /* word 29; 1 once the callbacks are set */
};

TALVEX_API TalvexLibraryData *TalvexLibraryData_new(mint version) TALVEX_NOEXCEPT;
TALVEX_API void TalvexLibraryData_free(TalvexLibraryData *libData) TALVEX_NOEXCEPT;
TALVEX_API mint TalvexRTL_initialize(void) TALVEX_NOEXCEPT;
TALVEX_API mint InitializeRuntimeLibrary(void) TALVEX_NOEXCEPT;
TALVEX_API mint InitRuntimeLibrary(mint phase) TALVEX_NOEXCEPT;

TALVEX_EXTERN_C_END

#endif /* TALVEX_HOST_H */
