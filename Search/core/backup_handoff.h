#pragma once
// The hand-off between the search window and its two backup dialogs (image
// backup and AVI export). The dialogs live in their own folder; the search
// window knows them only through these interfaces, and they reach back
// through IBackupHost. Either may be missing: then the backup buttons stay
// disabled and the automatic backup says the dialog could not be made.
#include <functional>
#include <string>

#include "search_setup.h"

namespace dvr::search {

class CCodecPool;

// The image backup dialog, as the search window uses it.
class IImageBackupDialog {
 public:
  virtual ~IImageBackupDialog() = default;
  // The reset of the search window: size text "0 MB", both byte counters
  // zero, file list empty.
  virtual void Reset() = 0;
  virtual void ClearMoveBox() = 0;
  // Enters the automatic mode when one of its target drives is named in
  // BackupInfo; non-zero then.
  virtual int MarkAutoClose() = 0;
  // Takes the selected rows of the selection table and lists their files; in
  // automatic mode starts the copy at once (or, with nothing to copy, posts
  // the end of the backup to the search window).
  virtual void PrepareBackup() = 0;
  // As PrepareBackup without the automatic road; clears the selected flag of
  // each row it takes (a day taken out of the calendar's collection).
  virtual void LoadSelection() = 0;
  // 1 when no copy runs (any more); 0 while it still runs.
  virtual int WaitWorkerEnd() = 0;
  // Drops every listed file whose first 20 characters equal `first`, then
  // those that begin with `second`.
  virtual void RemoveFromList(const std::string& first, const std::string& second) = 0;
  virtual void Show() = 0;
  virtual void DisableCancel() = 0;
};

// The AVI export dialog, as the search window uses it.
class IAviBackupDialog {
 public:
  virtual ~IAviBackupDialog() = default;
  // Counters zero, file list empty, the selection boxes back to their first
  // entries (split: its second).
  virtual void Reset() = 0;
  virtual void LoadSelection() = 0;
  virtual void CreateConverter() = 0;
  virtual void UpdateSizeText() = 0;
  virtual void RemoveFromList(const std::string& first, const std::string& second) = 0;
  virtual void Show() = 0;
};

// What the backup dialogs use of the search window.
class IBackupHost {
 public:
  virtual ~IBackupHost() = default;
  // The store data they copy from: settings records, box list, summary and
  // the selection table.
  virtual CSearchSetup& Setup() = 0;
  // 0 no day chosen, 1 a day's boxes listed, 2 a box open for playback.
  virtual int ViewState() const = 0;
  // 1 image backup, 0 AVI export.
  virtual int ActiveBackupDialog() const = 0;
  // 1 when the image backup takes every listed box.
  virtual int BackUpAll() const = 0;
  // Closes a running recorder before a backup; `done(true)` once it is gone
  // (or none ran), `done(false)` when it could not be closed (the user has
  // been told; no backup must start). Waits are served from the window's timer.
  virtual void CloseRecorder(std::function<void(bool gone)> done) = 0;
  virtual void DropRecordingImageBox() = 0;
  virtual void EnableMainWindows(bool on) = 0;
  virtual void OnPlayPause() = 0;
  virtual void ReloadImageBoxes() = 0;
  virtual void ResetBackupDialogs() = 0;
  virtual void RefreshAfterBackup() = 0;
  // Reads the settings and store files again (after boxes were moved).
  virtual bool LoadSetup() = 0;
  // The automatic backup has ended or had nothing to copy.
  virtual void OnBackupDone() = 0;
  // The player's codec pool: the AVI export replaces a channel's objects
  // through CCodecPool::Slot while playback is paused (codec_pool.h).
  virtual CCodecPool* Codecs() { return nullptr; }
};

}  // namespace dvr::search
