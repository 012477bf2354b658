/* A host written in C, linked against the shared library only: it creates,
 * fills, reads, clones and frees tensors through the record's callbacks,
 * applies a kernel through the service table, applies one to scalars on two
 * threads (each with its own rank-zero tensors, reached through the
 * library's thread-local storage) and calls a named operation.
 * Exits 0 when every check holds; prints each failed check. */
#include <pthread.h>
#include <stdio.h>

#include "runtime/host/host.h"
#include "runtime/named/named.h"

static int failures = 0;
static int checks = 0;

#define CHECK(cond)                                            \
  do {                                                         \
    ++checks;                                                  \
    if (!(cond)) {                                             \
      ++failures;                                              \
      printf("check failed at line %d: %s\n", __LINE__, #cond); \
    }                                                          \
  } while (0)

struct ScalarRun {
  const TalvexHostCallbacks *cb;
  const TalvexServiceTable *st;
  mint a, b, sum;
  int rc;
  MTensor resultTensor;
};

/* a + b through the thread's rank-zero tensors; the result tensor (column
 * 2) is the thread's own and holds the sum afterwards. */
static void *scalarSum(void *arg) {
  struct ScalarRun *run = (struct ScalarRun *)arg;
  run->rc = run->st->applyBinary(MF_PLUS, MF_CHECK_INTEGER_OVERFLOW, TALVEX_TYPE_INTEGER, &run->a,
                                 TALVEX_TYPE_INTEGER, &run->b, TALVEX_TYPE_INTEGER, &run->sum);
  run->resultTensor = run->st->rankZeroTensor(NULL, TALVEX_TYPE_INTEGER, 2);
  return NULL;
}

static mint firstInteger(const TalvexHostCallbacks *cb, MTensor t) {
  return t == NULL ? -1 : ((const mint *)cb->tensorIntegerData(t))[0];
}

int main(void) {
  TalvexLibraryData *lib = TalvexLibraryData_new(1);
  const TalvexHostCallbacks *cb;
  const TalvexServiceTable *st;
  MTensor a = NULL, b = NULL, sum = NULL, sorted = NULL;
  const mint dims[2] = {2, 3};
  mint pos[2];
  mint i, j;
  mreal v = 0;
  void *args[1];

  CHECK(lib != NULL);
  if (lib == NULL) return 1;
  cb = &lib->callbacks;
  st = lib->services;
  CHECK(st != NULL && st->version == 1);

  CHECK(cb->tensorNew(TALVEX_TYPE_REAL, 2, dims, &a) == 0);
  for (i = 1; i <= 2; ++i)
    for (j = 1; j <= 3; ++j) {
      pos[0] = i;
      pos[1] = j;
      CHECK(cb->tensorSetReal(a, pos, (mreal)(10 * i - j)) == 0);
    }
  pos[0] = -1; /* last row */
  pos[1] = 1;
  CHECK(cb->tensorGetReal(a, pos, &v) == 0 && v == 19.0);
  pos[0] = 3;
  CHECK(cb->tensorGetReal(a, pos, &v) == TALVEX_ERR_DIMENSION);
  CHECK(cb->tensorGetInteger(a, pos, &i) == TALVEX_ERR_TYPE); /* type before range */
  CHECK(cb->tensorRank(a) == 2 && cb->tensorLength(a) == 6 && cb->tensorType(a) == 3);
  CHECK(cb->tensorRealData(a) != NULL && cb->tensorIntegerData(a) == NULL);

  CHECK(cb->tensorClone(a, &b) == 0);
  CHECK(st->applyBinaryToTensors(MF_PLUS, MF_CHECK_OVERFLOW, a, b, TALVEX_TYPE_REAL, &sum) == 0);
  {
    const mreal *x = (const mreal *)cb->tensorRealData(a);
    const mreal *s = (const mreal *)cb->tensorRealData(sum);
    for (i = 0; i < 6; ++i) CHECK(s[i] == 2 * x[i]);
  }

  {
    struct ScalarRun here = {cb, st, 1, 2, 0, -1, NULL};
    struct ScalarRun there = {cb, st, 20, 22, 0, -1, NULL};
    pthread_t thread;
    scalarSum(&here);
    CHECK(pthread_create(&thread, NULL, scalarSum, &there) == 0 && pthread_join(thread, NULL) == 0);
    CHECK(here.rc == 0 && here.sum == 3 && there.rc == 0 && there.sum == 42);
    CHECK(here.resultTensor != NULL && there.resultTensor != NULL &&
          here.resultTensor != there.resultTensor);
    CHECK(firstInteger(cb, here.resultTensor) == 3 && firstInteger(cb, there.resultTensor) == 42);
  }

  /* Rows of a matrix sort as wholes: (18 16 14) before (38 36 34). */
  args[0] = &sum;
  CHECK(st->namedFunction("Sort")(lib, 1, args, &sorted) == 0);
  CHECK(cb->tensorLength(sorted) == 6);
  CHECK(((const mreal *)cb->tensorRealData(sorted))[0] == 18.0);
  CHECK(st->namedFunction("NoSuchOperation") == NamedFunction_notFound);

  cb->tensorFree(a);
  cb->tensorFree(b);
  cb->tensorFree(sum);
  cb->tensorFree(sorted);
  st->releaseScratchState(lib, 1);
  TalvexLibraryData_free(lib);
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
