/* Tensor core: the MTensor record, its shared storage and lifecycle,
 * copying, coercion and shape rules, and part extraction.
 * Valid C11 and C++20. */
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

typedef struct MTensorRecord {
  DataBlock *data;
  TensorProperty *properties;
  mint length; /* product of the extents; 1 for rank 0, 0 when fresh */
} MTensorRecord;

typedef MTensorRecord *MTensor;

TALVEX_API MTensor MTensor_new(void) TALVEX_NOEXCEPT;
TALVEX_API void MTensor_delete(MTensor tensor) TALVEX_NOEXCEPT;

TALVEX_EXTERN_C_END

#endif /* TALVEX_TENSOR_H */
