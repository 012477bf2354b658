// The parallel twister's parameter table and its untempered recurrence,
// shared with the tests that prove every set has full period.
#pragma once

#include "runtime/random/random.h"

namespace talvex::rng {

struct Pmt32ParameterSet {
  umint aaa;  // twist matrix word; its low 16 bits are the set's id
  umint maskB;
  umint maskC;
};
extern const Pmt32ParameterSet kPmt32Parameters[PMT32_PARAMETER_SETS];

// Advances all 17 state words once, in index order (later words see the
// already advanced ones), with twist matrix word aaa.
void pmt32Advance(umint *s, umint aaa) noexcept;

// The state record of a parameter set, without state words.
PMT32 pmt32Template(mint id) noexcept;

}  // namespace talvex::rng
