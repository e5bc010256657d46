#pragma once
// What the search program loads at start: the hand-over flag, the settings
// records it reads, the box list and the box summary. The store files are
// outside input (the recorder writes them while we read): every length is
// checked before it sizes a table. Nothing here writes a store file; the only
// write is the hand-over flag.
#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "settings/settings_records.h"
#include "settings/setup_store.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr::search {

#pragma pack(push, 1)
// One row of the selection table: a box (its position in the box list and the
// summary) and whether it is chosen for a backup.
struct BoxSelectionEntry {
  uint32_t box;
  uint8_t selected;
};
#pragma pack(pop)
static_assert(sizeof(BoxSelectionEntry) == 5);

// A message box: text and caption, shown with the error icon.
struct SetupMessage {
  std::string text;
  std::string caption;
  bool operator==(const SetupMessage&) const = default;
};

inline constexpr const char* kImageBoxError = "Image Box Error";

class CSearchSetup {
 public:
  CSearchSetup(SettingsLocation where, const StorePathMap& paths);

  // Reads, in this order, AutoExcute, CommonInfo (with EtcInfo), ImageboxInfo,
  // the box list and the box summary; stops at the first that fails and
  // appends its message(s). True when all were read.
  bool LoadSetup(std::vector<SetupMessage>* messages);

  bool ReadAutoExcute();
  bool ReadCommonInfo();
  bool ReadImageboxInfo();
  // `box_list_error` is set when the list exists but cannot be taken whole
  // (unreadable, or longer than the 1,048,575 entries a list holds).
  bool ReadImageBoxInx(bool* box_list_error);
  bool ReadTotalInx();
  // BackupInfo; a missing record leaves it zero.
  void ReadBackupInfo();
  // AutoExcute = "0" (the hand-over is done).
  Status WriteAutoExcuteZero();

  // The summary record of box `i` (i < boxCount()).
  const BoxCatalogRecord& record(uint32_t i) const { return summary_[i]; }
  uint32_t boxCount() const { return static_cast<uint32_t>(summary_.size()); }
  // Box list entry of box `i`; always inside the list's full capacity.
  BoxListEntry boxEntry(uint32_t i) const { return i < boxList_.size() ? boxList_[i] : 0; }
  const std::vector<BoxListEntry>& boxList() const { return boxList_; }
  const std::vector<BoxCatalogRecord>& summary() const { return summary_; }

  // The selection table: one row per box of the summary; rows 0..count-1 in use.
  std::vector<BoxSelectionEntry>& selection() { return selection_; }
  const std::vector<BoxSelectionEntry>& selection() const { return selection_; }
  uint32_t selectionCount() const { return selectionCount_; }
  void setSelectionCount(uint32_t n) { selectionCount_ = n; }

  int autoExcute = -1;
  CommonInfo common{};
  EtcInfo etc{};
  BackupInfo backup{};
  ImageboxInfo imagebox{};

  const SettingsLocation& where() const { return where_; }
  const StorePathMap& paths() const { return paths_; }

 private:
  SettingsLocation where_;
  const StorePathMap& paths_;
  std::vector<BoxListEntry> boxList_;
  std::vector<BoxCatalogRecord> summary_;
  std::vector<BoxSelectionEntry> selection_;
  uint32_t selectionCount_ = 0;
};

}  // namespace dvr::search
