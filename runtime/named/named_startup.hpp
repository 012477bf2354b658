// For runtime/host only: the named operations' start-up initialiser and
// their share of the library-data record's scratch release.
#pragma once

#include "runtime/named/named.h"

namespace talvex::named {

// Phase 1 builds the registry; the other phases have nothing to do. 0, or 5
// when memory ran out (see buildRegistry).
mint namedFunctionsInitialize(mint phase) noexcept;

// The bag store of a record's scratch state (created by the first "Bag" of
// an evaluation, null before). releaseBags releases its bags and keeps the
// store; releaseBagStore releases the store too and nulls *bagStore.
void releaseBags(void *bagStore) noexcept;
void releaseBagStore(void **bagStore) noexcept;

}  // namespace talvex::named
