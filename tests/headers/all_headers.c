/* Compiled as C11 with -Wpedantic -Werror: every public header must stay
 * valid C. */
#include "driver/pairsum_module.h"
#include "runtime/host/host.h"
#include "runtime/machfunc/machfunc.h"
#include "runtime/named/named.h"
#include "runtime/random/random.h"
#include "runtime/support/support.h"
#include "runtime/tensor/tensor.h"

int talvex_all_headers_compile_as_c(void);
int talvex_all_headers_compile_as_c(void) { return (int)sizeof(TalvexLibraryData); }
