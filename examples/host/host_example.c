/* A complete host: creates the library-data record (which starts the
 * runtime), builds a real vector through the host callbacks, sorts it and
 * sums it through named operations of the service table, reads the results
 * and frees everything it owns. Prints what it computed; exits 0 when every
 * call answered as expected, 1 otherwise.
 *
 * Build it against an installed package (see CMakeLists.txt beside it, or
 * `cc host_example.c $(pkg-config --cflags --libs talvexrtl)`). */
#include <stdio.h>

#include "runtime/host/host.h"

static int fail(const char *what, mint rc) {
  printf("%s answered %d\n", what, (int)rc);
  return 1;
}

int main(void) {
  static const mreal values[] = {3.5, -1.0, 8.0, 2.25};
  const mint n = (mint)(sizeof values / sizeof values[0]);
  TalvexLibraryData *lib = TalvexLibraryData_new(1);
  const TalvexHostCallbacks *cb;
  const TalvexServiceTable *st;
  MTensor vector = NULL;
  MTensor sorted = NULL; /* must start null: a tensor already here would be reused */
  void *args[2];
  mint flags = MF_CHECK_OVERFLOW;
  mreal total = 0.0;
  mint pos, rc, status = 0;

  if (lib == NULL || lib->services == NULL) return 1;
  cb = &lib->callbacks;
  st = lib->services;

  /* A rank-1 real tensor of n elements; positions are 1-based. */
  rc = cb->tensorNew(TALVEX_TYPE_REAL, 1, &n, &vector);
  if (rc != TALVEX_OK) return fail("tensorNew", rc);
  for (pos = 1; pos <= n; ++pos) cb->tensorSetReal(vector, &pos, values[pos - 1]);

  /* Named operations take pointers to their arguments' storage: for a
   * tensor, the address of the variable that holds it. */
  args[0] = &vector;
  rc = st->namedFunction("Sort")(lib, 1, args, &sorted);
  if (rc != TALVEX_OK) {
    status = fail("Sort", rc);
  } else {
    printf("sorted:");
    for (pos = 1; pos <= cb->tensorLength(sorted); ++pos) {
      mreal v = 0.0;
      cb->tensorGetReal(sorted, &pos, &v);
      printf(" %g", v);
    }
    printf("\n");
  }

  /* A scalar result goes to a variable of the operation's result type. */
  args[1] = &flags;
  rc = st->namedFunction("TotalAll")(lib, 2, args, &total);
  if (rc != TALVEX_OK) status = fail("TotalAll", rc);
  else printf("total: %g\n", total);

  /* Unknown names still give a callable handler; it answers 12. */
  rc = st->namedFunction("NoSuchOperation")(lib, 1, args, &total);
  printf("unknown name answers %d\n", (int)rc);
  if (rc != TALVEX_NAMED_ERR_ARGUMENTS) status = 1;

  /* Results belong to the caller. */
  cb->tensorFree(sorted);
  cb->tensorFree(vector);
  st->releaseScratchState(lib, 1);
  TalvexLibraryData_free(lib);
  return status;
}
