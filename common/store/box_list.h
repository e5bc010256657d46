#pragma once
// The box list Imagebox.inx and the box summary total.inx on the Windows drive.
#include <cstdint>
#include <functional>
#include <string_view>
#include <span>
#include <vector>

#include "base/status.h"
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

// Start-up check of every box and of total.inx. When total.inx holds exactly
// one record per box it is trusted; otherwise it is rebuilt from the index
// files (and cut to one record per box) while every box is checked, an index
// or mirror missing or cut short made whole from its twin first (each said
// to `log`). The message of the first failure names the file, as the user
// knows it.
using BoxCheckLog = std::function<void(std::string_view)>;
Status CheckBoxes(const StorePathMap& paths, std::span<const BoxListEntry> boxes, const BoxGeometry& geometry,
                  const BoxCheckLog& log = {});

}  // namespace dvr
