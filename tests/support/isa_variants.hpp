// Runs a test body once with every instruction-set variant this machine
// and build can run (isa.hpp), so that each variant's results can be
// compared bit for bit with the baseline's on the same inputs.
#pragma once

#include <gtest/gtest.h>

#include "runtime/support/isa.hpp"

namespace isa_test {

// body(level) with that variant in use; the variant in use before is
// restored afterwards.
template <class Body>
void forEachVariant(Body body) {
  const talvex::isa::Level was = talvex::isa::useForTesting(talvex::isa::kBaseline);
  for (int l = talvex::isa::kBaseline; l <= talvex::isa::supported(); ++l) {
    const auto level = static_cast<talvex::isa::Level>(l);
    talvex::isa::useForTesting(level);
    SCOPED_TRACE(::testing::Message() << "instruction-set variant " << l);
    body(level);
  }
  talvex::isa::useForTesting(was);
}

}  // namespace isa_test
