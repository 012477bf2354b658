/* What a code generator emits for diffnorm(v) = Norm(Differences(Sort(v)))
 * on a real vector. Its intermediate tensors live in scratch tensors of the
 * record; the elementwise steps are machine functions found once through
 * the two lookups and called with flag words; the whole-tensor steps are
 * named operations found by name.
 *
 * The fast path squares the differences with a product checked for
 * overflow and underflow, and sums the squares. A square that is not finite,
 * or a nonzero one below the smallest normal double (its digits lost), stops
 * the product at its position; then the scaled norm of the named operation
 * "Norm" recomputes the result, so that huge and tiny differences cost
 * accuracy nowhere and time only when they occur. The differences need only
 * the finite check: a subnormal difference of two doubles is exact. */
#include "examples/diffnorm/diffnorm_module.h"

static mint needsInitialising = 1;
static const TalvexServiceTable *savedServices = NULL;
static MachBinaryFn subtractFunction = NULL;
static MachBinaryFn timesFunction = NULL;
static MachUnaryFn sqrtFunction = NULL;
static NamedFunctionHandler sortFunction = NULL;
static NamedFunctionHandler totalAllFunction = NULL;
static NamedFunctionHandler normFunction = NULL;

/* Output, first operand, second operand. */
static const mint kUnitStrides[3] = {1, 1, 1};

/* Scratch tensor slots of one evaluation. */
enum { kSorted, kDifferences, kSquares, kScratchCount };

mint Initialize_diffnorm(TalvexLibraryData *libData) {
  if (needsInitialising == 0) return 0;
  savedServices = libData->services;
  subtractFunction = savedServices->binaryFunction(MF_SUBTRACT, TALVEX_TYPE_REAL, TALVEX_TYPE_REAL);
  timesFunction = savedServices->binaryFunction(MF_TIMES, TALVEX_TYPE_REAL, TALVEX_TYPE_REAL);
  sqrtFunction = savedServices->unaryFunction(MF_SQRT, TALVEX_TYPE_REAL);
  if (subtractFunction == NULL || timesFunction == NULL || sqrtFunction == NULL)
    return TALVEX_ERR_UNAVAILABLE;
  /* Never null: an unknown name would answer 12 when called. */
  sortFunction = savedServices->namedFunction("Sort");
  totalAllFunction = savedServices->namedFunction("TotalAll");
  normFunction = savedServices->namedFunction("Norm");
  needsInitialising = 0;
  return 0;
}

/* The result codes of named operations that can reach here, as the
 * function's own: a sum that is not finite is a numerical error. */
static mint ownCode(mint rc) { return rc == TALVEX_NAMED_ERR_OVERFLOW ? TALVEX_ERR_NUMERICAL : rc; }

static mint evaluate(TalvexLibraryData *libData, MTensor v, mreal *result) {
  const TalvexHostCallbacks *cb = &libData->callbacks;
  TalvexScratchTensors *scratch;
  MTensor *t;
  const mreal *s;
  mreal *d;
  mint n, m, rc, position;
  mint finiteFlags = MF_CHECK_OVERFLOW;
  mreal sumOfSquares = 0.0, norm = 0.0;
  void *args[2];

  if (cb->tensorType(v) != TALVEX_TYPE_REAL) return TALVEX_ERR_TYPE;
  if (cb->tensorRank(v) != 1) return TALVEX_ERR_RANK;
  n = cb->tensorLength(v);
  if (n < 2) {
    *result = 0.0;
    return 0;
  }
  m = n - 1;

  /* The slots of a fresh vector are null, so each step creates its tensor;
   * a vector kept from an earlier evaluation has them and they are reused. */
  scratch = savedServices->getScratchTensors(libData, kScratchCount);
  t = scratch->tensors;

  args[0] = &v;
  rc = sortFunction(libData, 1, args, &t[kSorted]);
  if (rc != 0) return ownCode(rc);
  rc = savedServices->allocateTensor(&t[kDifferences], TALVEX_TYPE_REAL, 1, &m);
  if (rc != 0) return rc;
  rc = savedServices->allocateTensor(&t[kSquares], TALVEX_TYPE_REAL, 1, &m);
  if (rc != 0) return rc;

  /* d[k] = s[k + 1] - s[k]: the first operand starts one element later. */
  s = (const mreal *)cb->tensorRealData(t[kSorted]);
  d = (mreal *)cb->tensorRealData(t[kDifferences]);
  if (subtractFunction(d, s + 1, s, m, kUnitStrides, MF_CHECK_OVERFLOW) != 0)
    return TALVEX_ERR_NUMERICAL;

  /* Squares; a nonzero answer is the 1-based position of the first square
   * that failed a check, and the squares from there on are not written. */
  position = timesFunction(cb->tensorRealData(t[kSquares]), d, d, m, kUnitStrides,
                           MF_CHECK_OVERFLOW | MF_CHECK_UNDERFLOW);
  if (position == 0) {
    args[0] = &t[kSquares];
    args[1] = &finiteFlags;
    rc = totalAllFunction(libData, 2, args, &sumOfSquares);
  }
  if (position != 0 || rc == TALVEX_NAMED_ERR_OVERFLOW) {
    /* Too large or too small to square, or too large to sum: the scaled
     * norm of the differences. */
    args[0] = &t[kDifferences];
    args[1] = &finiteFlags;
    rc = normFunction(libData, 2, args, &norm);
    if (rc != 0) return ownCode(rc);
  } else if (rc != 0) {
    return rc;
  } else if (sqrtFunction(&norm, &sumOfSquares, 1, kUnitStrides, 0) != 0) {
    return TALVEX_ERR_NUMERICAL;
  }
  *result = norm;
  return 0;
}

mint diffnorm(TalvexLibraryData *libData, MTensor v, mreal *result) {
  const mint rc = evaluate(libData, v, result);
  /* Flag 1 also deletes the scratch tensors: nothing of this evaluation
   * outlives it, on the failure paths as on the success path. */
  savedServices->releaseScratchState(libData, 1);
  return rc;
}

void Uninitialize_diffnorm(TalvexLibraryData *libData) {
  (void)libData;
  if (needsInitialising == 0) needsInitialising = 1;
}
