#pragma once
// A box's index file and its mirror hold the same entries and heads (the
// mirror's free-entries field aside). When one of them is missing, empty or
// cut short while the other is whole (its full size, its magic right), the
// damaged one is made whole again from its twin, head included.
#include <string>

#include "base/status.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr {

// Mends the twins of one box. `mended` receives what was done, one line for
// the event log, or stays empty when both were whole. An error when a twin
// cannot be used (not a regular file, unreadable, longer than an index) or
// when both are damaged: the box cannot be used then, and nothing is written.
Status MendIndexTwins(const StorePathMap& paths, const BoxNames& names, const BoxGeometry& geometry,
                      std::string* mended);

}  // namespace dvr
