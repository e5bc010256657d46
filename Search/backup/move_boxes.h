#pragma once
// MOVE: after a backup, each backed-up box is emptied in the box summary and
// placed in the ring right behind the box being recorded, so the recorder
// reuses it next. The box's own files are not touched.
//
// The store files are read afresh (the recorder may have written them since
// the search program read them), the selection is held by box-list entry and
// the box being recorded is recognised by its entry at the ring's current
// position. Nothing changes unless every selected box may move; the new box
// summary and box list are written to temporary files, the ring state through
// the settings file, and only then put in place.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "settings/settings_records.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr::backup {

struct MoveReport {
  int result = 0;  // 1 when the selected boxes were handled, 0 when refused or failed
  std::vector<std::string> messages;  // to show, in order
  uint32_t moved = 0;
};

// The record put in place of a moved box's summary record.
BoxCatalogRecord EmptyCatalogRecord();

// The ring after moving `selected` (pure: no files). `info` gives T, O, C
// and receives the new O. `skipped` receives boxes no longer listed.
void MoveInRing(std::vector<BoxCatalogRecord>& records, std::vector<BoxListEntry>& entries, ImageboxInfo& info,
                std::span<const BoxListEntry> selected, uint32_t* moved);

MoveReport MoveImageBoxes(const StorePathMap& paths, const std::filesystem::path& settings_file,
                          std::span<const BoxListEntry> selected);

}  // namespace dvr::backup
