#pragma once
// What the image backup uses of the search window. Calls come on the
// window's (user-interface) thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include "base/systemtime.h"
#include "settings/settings_records.h"
#include "store/records.h"

namespace dvr::backup {

// One chosen box of the search window's selection table.
struct SelectedBox {
  uint32_t index = 0;            // position in the box list and the summary
  BoxListEntry entry = 0;        // the box itself (drive and number)
  SYSTEMTIME lastRecord{};       // time of its last record, from the summary
};

class ImgBackupHost {
 public:
  virtual ~ImgBackupHost() = default;
  // 0 no day chosen, 1 a day's boxes listed, 2 a box open for playback.
  virtual int ViewState() const = 0;
  // 1 when the image backup is the active backup dialog, 0 for the AVI export.
  virtual int ActiveBackupDialog() const = 0;
  // The rows of the selection table whose flag is set, in table order;
  // `clear` clears the flags taken.
  virtual std::vector<SelectedBox> TakeSelection(bool clear) = 0;
  virtual const BackupInfo& Backup() const = 0;
  // Closes a running recorder; `done(true)` once it is gone (or none ran).
  virtual void CloseRecorder(std::function<void(bool gone)> done) = 0;
  virtual void EnableMainWindows(bool on) = 0;
  virtual void OnPlayPause() = 0;
  virtual void ReloadImageBoxes() = 0;
  virtual void ResetBackupDialogs() = 0;
  virtual void RefreshAfterBackup() = 0;
  virtual bool LoadSetup() = 0;
  // The automatic backup has ended (WM_USER + 1).
  virtual void OnBackupDone() = 0;
};

}  // namespace dvr::backup
