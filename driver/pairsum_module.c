/* What a code generator emits for a compiled function whose body is one
 * integer addition: it never adds by itself, but asks the runtime once for
 * the integer addition machine function and calls it on one-element vectors
 * with overflow checking on. */
#include "driver/pairsum_module.h"

static mint needsInitialising = 1;
static const TalvexServiceTable *savedServices = NULL;
static MachBinaryFn additionFunction = NULL;

/* Output, first operand, second operand. */
static const mint kUnitStrides[3] = {1, 1, 1};

mint Initialize_pairsum(TalvexLibraryData *libData) {
  if (needsInitialising == 0) return 0;
  savedServices = libData->services;
  additionFunction = savedServices->binaryFunction(MF_PLUS, TALVEX_TYPE_INTEGER, TALVEX_TYPE_INTEGER);
  if (additionFunction == NULL) return TALVEX_ERR_UNAVAILABLE;
  needsInitialising = 0;
  return 0;
}

mint pairsum(TalvexLibraryData *libData, mint a, mint b, mint *result) {
  mint sum = 0;
  const mint x = a;
  const mint y = b;
  const mint rc = additionFunction(&sum, &x, &y, 1, kUnitStrides, MF_CHECK_INTEGER_OVERFLOW);
  if (rc == 0) *result = sum;
  savedServices->releaseScratchState(libData, 1);
  return rc == 0 ? 0 : TALVEX_ERR_NUMERICAL;
}

void Uninitialize_pairsum(TalvexLibraryData *libData) {
  (void)libData;
  if (needsInitialising == 0) needsInitialising = 1;
}
