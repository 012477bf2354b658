/* The console program: adds the two integers on its command line through the
 * compiled function pairsum and exits with its result code. "--help" or "-h"
 * prints the usage and "--version" the version, both on standard output with
 * status 0. */
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "driver/pairsum_module.h"
#include "talvexrtl_version.h"

static const char kUsage[] = "usage: pairsum A B  (A and B are 32-bit decimal integers)\n";
static const char kHelp[] =
    "       pairsum --help | -h | --version\n"
    "Prints \"The sum is A+B \" and a line feed, or \"Error in adding A to B\" when\n"
    "the sum leaves the range -2147483647 ... 2147483647; the exit status is the\n"
    "result code (0, 4 numerical error, 6 addition not available).\n";

/* Reads a decimal integer from the start of text the way "%d" does (leading
 * blanks, an optional sign, digits; the scan stops at the first character
 * that is not part of the number). Unlike "%d" it refuses a number outside
 * the 32-bit range instead of leaving the result undefined. */
static int scanInteger(const char *text, mint *value) {
  char *end = NULL;
  long long v;
  const char *p = text;
  while (isspace((unsigned char)*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  if (!isdigit((unsigned char)*p)) return 0;
  errno = 0;
  v = strtoll(text, &end, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return 0;
  *value = (mint)v;
  return 1;
}

int main(int argc, char **argv) {
  TalvexLibraryData *libData;
  mint a = 0;
  mint b = 0;
  mint sum = 0;
  mint result;

  if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(kUsage, stdout);
    fputs(kHelp, stdout);
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
    puts("pairsum " TALVEX_VERSION_STRING);
    return 0;
  }
  if (argc < 3 || !scanInteger(argv[1], &a) || !scanInteger(argv[2], &b)) {
    fputs(kUsage, stderr);
    return 2;
  }

  libData = TalvexLibraryData_new(1);
  if (libData == NULL) {
    fprintf(stderr, "pairsum: out of memory\n");
    return TALVEX_ERR_MEMORY;
  }
  result = Initialize_pairsum(libData);
  if (result != 0) {
    printf("Error in adding %d to %d", a, b);
  } else {
    result = pairsum(libData, a, b, &sum);
    if (result != 0) printf("Error in adding %d to %d", a, b);
    else printf("The sum is %d \n", sum);
  }
  Uninitialize_pairsum(libData);
  TalvexLibraryData_free(libData);
  return result;
}
