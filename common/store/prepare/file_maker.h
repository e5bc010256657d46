#pragma once
// Preparation of the recording store: lists the recording drives with their
// sizes and the boxes already there, makes new boxes (three files of fixed
// size each, with their space really allocated), and then rebuilds the box
// list and the ring state so that they name exactly the boxes that exist.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "settings/settings_records.h"
#include "store/image_box_store.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr {

enum class DriveType { Missing, Fixed, Removable, CdRom };

struct DriveDesc {
  char letter = 'C';
  DriveType type = DriveType::Missing;
  std::optional<uint64_t> totalBytes;  // nullopt when the size query failed
  std::optional<uint64_t> freeBytes;   // bytes available to us
};

// One row of the drive table.
struct DriveRow {
  char letter = 'C';
  int64_t totalMb = 0;    // shown total (first row: minus 10 MB)
  int64_t freeMb = 0;     // shown free (first row: minus 10 MB)
  uint32_t present = 0;   // boxes of this drive in the ring
  uint32_t maxBoxes = 0;  // boxes that still fit (free MB / 100, first row minus 10; never below 0)
};

// The drives listed, in letter order: fixed drives and removable drives other than A: and B:.
std::vector<DriveDesc> ListedDrives(const std::vector<DriveDesc>& all);

// "Processing Completed %d%%" (language 6: "Completo %d%%"), never above 100.
std::string ProgressText(uint64_t done, uint64_t total, int language);

class CFileMaker {
 public:
  using Progress = std::function<void(uint32_t made, uint32_t total)>;

  CFileMaker(const StorePathMap& paths, RingStateFile& ring_file, BoxGeometry geometry = {});

  // Reads the ring state given and the box list, and builds the drive table.
  // A box list that cannot be read while the ring counts boxes is an error
  // ("Image Box Error"); the table is then still shown but nothing can be made.
  // A missing list is no error here, but MakeBoxes refuses to make boxes.
  Status Load(const ImageboxInfo& info, const std::vector<DriveDesc>& drives);

  const std::vector<DriveRow>& rows() const { return rows_; }
  const ImageboxInfo& info() const { return info_; }
  const std::vector<BoxListEntry>& boxList() const { return list_; }

  // Makes add[r] new boxes on row r (drives C: to Z: only: the box list names
  // no other). Files are made and checked first; then the box list and the
  // ring state are written naming only the boxes made. The ring's oldest and
  // current positions keep naming the same boxes.
  Status MakeBoxes(const std::vector<uint32_t>& add, const Progress& progress = {});

 private:
  Status MakeOneBox(char letter, uint32_t number);
  void BuildRows(const std::vector<DriveDesc>& drives);
  uint32_t FirstFreeNumber(char letter, uint32_t from) const;

  const StorePathMap& paths_;
  RingStateFile& ringFile_;
  BoxGeometry geometry_;
  ImageboxInfo info_{};
  std::vector<BoxListEntry> list_;  // the ring's boxCount entries
  bool listOk_ = true;
  std::string listError_;
  std::vector<DriveDesc> drives_;
  std::vector<DriveRow> rows_;
};

}  // namespace dvr
