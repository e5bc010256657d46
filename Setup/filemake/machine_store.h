#pragma once
// The store preparation's view of this machine: its drives (from the drive
// map) and the ring state record in the settings file.
#include <vector>

#include "base/status.h"
#include "settings/settings_records.h"
#include "store/image_box_store.h"
#include "store/prepare/file_maker.h"

namespace dvr {

// Drives A: to Z: with their kinds and sizes.
std::vector<DriveDesc> MachineDrives();

// ImageboxInfo in section SetupInfo of the machine's settings file.
class ProfileRingState final : public RingStateFile {
 public:
  Status Save(const ImageboxInfo& info) override;
  // Zeros when the record is missing or unreadable (no boxes yet).
  ImageboxInfo Load() const;
};

}  // namespace dvr
