#pragma once
// The box list Imagebox.inx and the box summary total.inx on the Windows drive.
#include <cstdint>
#include <span>
#include <vector>

#include "base/status.h"
#include "store/box_check.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr {

// Reads the whole box list (at most 1,048,575 entries). A missing file, a
// length that is not a whole number of entries or too long is an error.
Status ReadBoxList(const StorePathMap& paths, std::vector<BoxListEntry>* out);
// Replaces the box list with `entries` followed by zeros up to 4,194,300
// bytes (written to a temporary file, synced and renamed into place).
Status WriteBoxList(const StorePathMap& paths, std::span<const BoxListEntry> entries);

// Writes one 160-byte record of total.inx at its ring position.
Status WriteCatalogRecord(const StorePathMap& paths, uint32_t position, const BoxCatalogRecord& record);

// Start-up check of every box and of total.inx: every box is checked and
// mended (store/box_check.h), each finding said to `log`; no damaged box
// fails the check. total.inx is cut or grown to one record per box, and a
// record that differs from what its box's index holds now (zeros for a box
// that cannot be read) is written again. Fails only when total.inx cannot be
// opened or written; the message names it, as the user knows it.
Status CheckBoxes(const StorePathMap& paths, std::span<const BoxListEntry> boxes, const BoxGeometry& geometry,
                  const BoxCheckLog& log = {});

}  // namespace dvr
