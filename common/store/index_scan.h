#pragma once
// Finding the frames written after a box's head was last saved.
#include <cstdint>
#include <span>

#include "store/records.h"

namespace dvr {

// The head records the entries up to the last close. Entries written after
// that (before a crash or power cut) follow in the index file; this counts
// how many of `following` (the entries from last index + 1 on) continue the
// box's record chain: each starts where the previous record ended, is at least
// a frame header long and fits the data file, names a camera 0-15, carries a
// valid date, and is not older than the one before it (nor than the head's
// last entry).
uint32_t CountRecoverableEntries(const BoxFileHeader& index_head, std::span<const IdxEntry> following,
                                 const BoxGeometry& geometry);

}  // namespace dvr
