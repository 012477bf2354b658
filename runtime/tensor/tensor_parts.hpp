// For runtime/tensor, runtime/named, runtime/random and runtime/host.
// Part extraction and assignment: one specification per leading dimension
// (a single position, a list of positions, all positions, or a span with a
// step), normalised into selections, validated against a tensor's extents,
// and used to gather a part into a new tensor or scatter a value into it.
//
// Invariants: nothing is written unless validation passed; every index used
// in a move has been range-checked against its extent; selections and their
// scratch array live for one operation.
#pragma once

#include <cstdint>

#include "runtime/tensor/tensor.h"

namespace talvex::tensor::parts {

// Specification kinds, as generated code passes them.
enum : mint {
  kSpecPosition = 0,  // data: pointer to one mint; the dimension disappears
  kSpecList = 1,      // data: MTensor of integers, first extent = count
  kSpecAll = 2,       // data: none
  kSpecSpan = 3       // data: MTensor of integers, (n) or (start, end, step)
};

struct PartErrorContext;

// Report block of an error context: three words.
struct PartReportBlock {
  intptr_t first;   // "partw": the position as given; "take": the span's start
  intptr_t second;  // "take": the span's end as given
  void (*report)(const char *label, PartErrorContext *context);
};

// Optional error context; the runtime's own callers pass none.
struct PartErrorContext {
  PartReportBlock *block;
};

// Normalises a span (start, end, step) against an extent. On success start
// and end hold their positive forms, count the number of selected indices
// (possibly 0), and the answer is true. A step of 0 is never valid.
[[nodiscard]] bool normalizeSpan(mint extent, mint &start, mint &end, mint step,
                                 mint &count) noexcept;

// Gathers the part of `source` selected by `nspecs` specifications into
// *result (created when null, reshaped otherwise; *result may be the source
// itself). 0; 4 when the specifications do not select a non-empty part of
// the source; 401/403 when the result cannot be allocated (*result is then
// as MTensor_allocateCommon leaves it).
[[nodiscard]] mint extractPart(MTensor *result, MTensor source, mint nspecs, const mint *kinds,
                               void *const *specs, PartErrorContext *context = nullptr) noexcept;

// Scatters *value into the part of `target` selected by the specifications,
// broadcasting the value along levels that match none of its extents. The
// target is made unique before it is written. 0 (also for an empty selection,
// where nothing is written); 4 when the specifications or the value do not
// fit (nothing written); 403 when a private copy cannot be made.
[[nodiscard]] mint assignPart(MTensor *value, MTensor target, mint nspecs, const mint *kinds,
                              void *const *specs, PartErrorContext *context = nullptr) noexcept;

// Exchanges the contents (storage, properties, length) of two tensor
// records, so that a result computed aside can take the place of an operand
// the caller named as the destination. Each record keeps its own properties
// record and inline extents (they share its allocation): their contents
// change places instead.
void swapContents(MTensor a, MTensor b) noexcept;

}  // namespace talvex::tensor::parts

// The short name the other folders use.
namespace talvex {
namespace parts = tensor::parts;
}
