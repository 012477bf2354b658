/* The console program of the example module diffnorm: reads reals from its
 * command line, puts them in a real vector through the host callbacks and
 * prints the 2-norm of their successive differences in sorted order.
 *   diffnorm 3 1 2      prints "The norm is 1.4142135623730951"
 * Exit status: the function's result code, or 2 for an argument that is
 * not a number. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "examples/diffnorm/diffnorm_module.h"

static const char kUsage[] = "usage: diffnorm X1 X2 ...  (real numbers)\n";

int main(int argc, char **argv) {
  TalvexLibraryData *libData;
  MTensor v = NULL;
  const mint n = argc - 1;
  mreal norm = 0.0;
  mint i, rc, badArgument = 0;

  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(kUsage, stdout);
    return 0;
  }
  libData = TalvexLibraryData_new(1);
  if (libData == NULL) return TALVEX_ERR_MEMORY;
  rc = libData->callbacks.tensorNew(TALVEX_TYPE_REAL, 1, &n, &v);
  for (i = 1; rc == 0 && !badArgument && i <= n; ++i) {
    char *end = NULL;
    const mreal x = strtod(argv[i], &end);
    badArgument = end == argv[i] || *end != '\0';
    if (!badArgument) rc = libData->callbacks.tensorSetReal(v, &i, x);
  }
  if (badArgument) {
    fputs(kUsage, stderr);
  } else {
    if (rc == 0) rc = Initialize_diffnorm(libData);
    if (rc == 0) rc = diffnorm(libData, v, &norm);
    if (rc == 0) printf("The norm is %.17g\n", norm);
    else printf("Error in diffnorm: code %d\n", (int)rc);
    Uninitialize_diffnorm(libData);
  }
  libData->callbacks.tensorFree(v);
  TalvexLibraryData_free(libData);
  return badArgument ? 2 : rc;
}
