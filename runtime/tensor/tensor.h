/* Tensor core: the MTensor record, its shared storage and lifecycle,
 * copying, coercion and shape rules, and part extraction.
 * Valid C11 and C++20.
 *
 * Invariants of a consistent tensor: length is the product of the extents
 * (1 for rank 0); the data block's capacity is at least length times the
 * element size; rank is 0..32; elements are dense, last index fastest. A
 * block whose share count is above 1 is read-only until the writer has made
 * it unique. */
#ifndef TALVEX_TENSOR_H
#define TALVEX_TENSOR_H

#include "runtime/support/support.h"

TALVEX_EXTERN_C_BEGIN

/* Shared element storage; every tensor without elements points to the one
 * process-wide empty block, whose share count never changes. */
typedef struct DataBlock {
  void *elements;    /* 16-byte aligned; null for the empty block */
  umint capacity;    /* bytes */
  mint shareCount;   /* tensors that point here */
} DataBlock;

typedef struct TensorDetail {
  mreal bound;
  mint bits;
} TensorDetail;

typedef struct TensorProperty {
  TensorDetail *detail; /* optional */
  mint *dimensions;     /* null for rank 0 */
  mint rank;            /* 0 to 32 */
  mint type;            /* element type code; 0 until allocated */
} TensorProperty;

/* A tensor record shares one allocation with its properties record, the
 * extents of a rank up to 4 and a data block of its own (which holds a
 * small element array too, and which other tensors may share), so records
 * are never copied or exchanged by value: MTensor_copy shares contents, and
 * only the runtime exchanges them. */
typedef struct MTensorRecord {
  DataBlock *data;
  TensorProperty *properties;
  mint length; /* product of the extents; 1 for rank 0, 0 when fresh */
} MTensorRecord;

typedef MTensorRecord *MTensor;

/* The mode argument of the allocation routines: checked callers pass
 * TENSOR_MODE_CHECKED and get 2147483647 / 403 for a negative extent or an
 * overflowing size; TENSOR_MODE_TRUSTED callers vouch for their extents. */
enum { TENSOR_MODE_TRUSTED = 0, TENSOR_MODE_CHECKED = 2 };

/* Highest rank a tensor can have. */
enum { TENSOR_MAX_RANK = 32 };

/* ---- record and lifecycle ---- */

/* Element size in bytes by type code 0..4. */
TALVEX_API extern const mint MTensor_typeSizeTable[5];

/* An empty tensor (no data block, rank 0, type 0, length 0); null when
 * memory runs out. */
TALVEX_API MTensor MTensor_new(void) TALVEX_NOEXCEPT;
/* Back to the empty state; the record and its properties stay. */
TALVEX_API void MTensor_freeMemory(MTensor tensor) TALVEX_NOEXCEPT;
/* Null is ignored. */
TALVEX_API void MTensor_delete(MTensor tensor) TALVEX_NOEXCEPT;

/* Product of the first `rank` extents (1 for rank 0). With a nonzero mode a
 * negative extent or an overflow answers 2147483647. */
TALVEX_API mint NumberOfElements_common(mint rank, const mint *dimensions,
                                        mint mode) TALVEX_NOEXCEPT;

/* Type, shape and (uninitialised) storage for an existing tensor.
 * 0; 401 rank outside 0..32; 402 negative extent (tensor unchanged); 403 out
 * of memory or a size beyond 32 bits; TALVEX_ERR_TYPE (1) for a type code
 * other than 2, 3, 4. */
TALVEX_API mint MTensor_allocateMemoryCommon(MTensor tensor, mint type, mint rank,
                                             const mint *dimensions,
                                             mint mode) TALVEX_NOEXCEPT;
/* As above, creating the tensor when *tensor is null; a tensor created here
 * is deleted again, and *tensor reset to null, when allocation fails. */
TALVEX_API mint MTensor_allocateCommon(MTensor *tensor, mint type, mint rank,
                                       const mint *dimensions, mint mode) TALVEX_NOEXCEPT;
/* A new allocated tensor, or null on any failure. */
TALVEX_API MTensor MTensor_newAllocatedCommon(mint type, mint rank, const mint *dimensions,
                                              mint mode) TALVEX_NOEXCEPT;
/* Takes over `array` (from the aligned allocator) without copying. On a null
 * answer, or when the shape has no elements, the caller keeps the array. */
TALVEX_API MTensor MTensor_newUsingDataArray(mint type, mint rank, const mint *dimensions,
                                             void *array) TALVEX_NOEXCEPT;
/* A new tensor holding a copy of `array`; null on failure and for a
 * zero-element shape that is empty in a dimension other than the last. */
TALVEX_API MTensor MTensor_newCopyFromDataArray(mint type, mint rank, const mint *dimensions,
                                                const void *array) TALVEX_NOEXCEPT;
/* New extents, same storage and length; answers the tensor, or null (tensor
 * unchanged) for a rank outside 0..32 or when memory runs out. */
TALVEX_API MTensor MTensor_resetDimensions(MTensor tensor, mint rank,
                                           const mint *dimensions) TALVEX_NOEXCEPT;
/* Gives storage back when it is more than twice too large by more than 100
 * bytes; keeps the old storage when memory for the smaller one runs out. */
TALVEX_API void MTensor_reallocateAndCopyData(MTensor tensor) TALVEX_NOEXCEPT;
/* 1 when no other tensor shares the data block (the empty block counts as
 * unique), else 0. */
TALVEX_API mint MTensor_uniqueDataQ(MTensor tensor) TALVEX_NOEXCEPT;

/* A new rank-zero tensor of type 2, 3 or 4 holding a copy of *value (left
 * uninitialised for a null value); null for another type or without memory. */
TALVEX_API MTensor LoadNewRankZeroMTensor(const void *value, mint type) TALVEX_NOEXCEPT;
/* The calling thread's rank-zero tensor of `type` (2, 3, 4) in column
 * `index` (0, 1, 2), loaded with *value unless value is null. Null for
 * other arguments, before start-up, when the thread's set cannot be
 * created, or when a value is given and the slot no longer holds a
 * rank-zero tensor of that type (nothing is written then). */
TALVEX_API MTensor *LoadSharedRankZeroMTensor(const void *value, mint type,
                                              mint index) TALVEX_NOEXCEPT;

/* (+infinity, 0); null without memory. */
TALVEX_API TensorDetail *TensorDetail_new(void) TALVEX_NOEXCEPT;
/* Frees *detail and nulls it; null pointers are ignored. */
TALVEX_API void TensorDetail_delete(TensorDetail **detail) TALVEX_NOEXCEPT;
/* Gives `destination` the detail of `source` (none when it has none).
 * 0, or 403 when a detail record cannot be created (destination unchanged). */
TALVEX_API mint TensorDetail_copy(TensorProperty *destination,
                                  const TensorProperty *source) TALVEX_NOEXCEPT;
/* Rank `rank` (0..32), type 0, an uninitialised dimensions array, and a
 * detail record when withDetail is nonzero; null on failure. */
TALVEX_API TensorProperty *TensorProperty_new(mint rank, mint withDetail) TALVEX_NOEXCEPT;
/* Frees dimensions, detail and the record; null is ignored. */
TALVEX_API void TensorProperty_delete(TensorProperty *properties) TALVEX_NOEXCEPT;
/* A deep copy, or null on failure. */
TALVEX_API TensorProperty *TensorProperty_copy(const TensorProperty *source) TALVEX_NOEXCEPT;

/* ---- copying, coercion and shape rules ---- */

/* Makes `destination` share the data block of `source` and take its type
 * and shape; the detail record of the destination stays. Answers the
 * destination, or null when memory for its extents runs out (destination
 * unchanged). */
TALVEX_API MTensor MTensor_copy(MTensor destination, MTensor source) TALVEX_NOEXCEPT;
/* As MTensor_copy, creating the destination when *destination is null.
 * Null on failure; a destination created here is deleted again. */
TALVEX_API MTensor MTensor_makeCopy(MTensor *destination, MTensor source) TALVEX_NOEXCEPT;
/* Drops the detail record and allocates like `model`; codes as
 * MTensor_allocateMemoryCommon. */
TALVEX_API mint MTensor_allocateMemoryLikeCommon(MTensor tensor, MTensor model,
                                                 mint mode) TALVEX_NOEXCEPT;
/* A private deep copy; codes as MTensor_allocateMemoryCommon. */
TALVEX_API mint MTensor_copyUniqueCommon(MTensor destination, MTensor source,
                                         mint mode) TALVEX_NOEXCEPT;
/* A private copy of a shared block: 0, or 403 (tensor still sharing). */
TALVEX_API mint MTensor_makeDataUniqueCommon(MTensor tensor, mint mode) TALVEX_NOEXCEPT;
/* `count` consecutive elements of the destination's type; no range checks. */
TALVEX_API void MTensor_copyContiguousData(MTensor destination, mint destinationIndex,
                                           MTensor source, mint sourceIndex,
                                           mint count) TALVEX_NOEXCEPT;
/* Strided copy between tensors of the destination's type; no conversion. */
TALVEX_API void MTensor_copySomeData(MTensor destination, mint destinationIndex,
                                     mint destinationStride, MTensor source, mint sourceIndex,
                                     mint sourceStride, mint count) TALVEX_NOEXCEPT;
/* Strided copy with conversion between the two tensors' types. */
TALVEX_API void MTensor_copySomeDataCoerce(MTensor destination, mint destinationIndex,
                                           mint destinationStride, MTensor source,
                                           mint sourceIndex, mint sourceStride,
                                           mint count) TALVEX_NOEXCEPT;
/* The element mover on raw arrays. Reals become integers rounded to
 * nearest, ties to even; a rounded value outside -2147483647..2147483646
 * ends a run from a real source and is skipped from a complex source. */
TALVEX_API void GenericData_copySomeCoerce(void *destination, mint destinationType,
                                           mint destinationIndex, mint destinationStride,
                                           const void *source, mint sourceType,
                                           mint sourceIndex, mint sourceStride,
                                           mint count) TALVEX_NOEXCEPT;
/* Element `index` as a real; sets *error to 1 (and answers 0.0) for a
 * complex element with a nonzero imaginary part or a tensor of another
 * type, else leaves *error alone. */
TALVEX_API mreal TensorDataToReal(MTensor tensor, mint index, mint *error) TALVEX_NOEXCEPT;
/* Every element becomes `value`, converted to the tensor's type. */
TALVEX_API void MTensor_initialize(MTensor tensor, mint value) TALVEX_NOEXCEPT;
/* 1 when the first n extents agree (1 for n = 0), else 0. */
TALVEX_API mint EquivalentDimensions(mint n, const mint *a, const mint *b) TALVEX_NOEXCEPT;
/* 1 when the leading min(rank a, rank b) extents agree, else 0. */
TALVEX_API mint MTensor_compatibleDimensionsQ(MTensor a, MTensor b) TALVEX_NOEXCEPT;
/* 1 for equal rank, type and extents, else 0. */
TALVEX_API mint MTensor_equivalentQ(MTensor a, MTensor b) TALVEX_NOEXCEPT;
/* 0 when not compatible; else 1, with the rank and the own extents array
 * of the tensor with the larger rank (a's on a tie). */
TALVEX_API mint MTensor_maxCompatibleDimensions(MTensor a, MTensor b, mint *rank,
                                                mint **dimensions) TALVEX_NOEXCEPT;
/* Bytes of the allocations the tensor holds: its own allocation, a longer
 * extents array, the detail record and its data block (a block shared with
 * other tensors counts for each of them); 2147483647 at most. */
TALVEX_API mint MTensor_getByteCount(MTensor tensor) TALVEX_NOEXCEPT;

TALVEX_EXTERN_C_END

#endif /* TALVEX_TENSOR_H */
