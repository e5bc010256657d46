#pragma once
// The AVI export dialog's logic, without widgets: one chosen box, a target
// drive, one channel or all 16, one file or diskette-sized pieces, with or
// without a time stamp. BACKUP closes the recorder, makes the backup folder
// and starts the converter; a CD target converts into a staging folder on
// drive C: and burns it.
//
// Threads: every operation and every change of the state below runs on the
// user-interface thread. The converter's worker reports through
// IBackupProgress and the CD writer through IBackupStatus; both only post
// to the user-interface thread (ImgBackupView::Post). Cancel, CLOSE and the
// destructor join the worker, which never waits for this thread.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "avi_codecs.h"
#include "avi_converter.h"
#include "backup_context.h"
#include "backup_files.h"
#include "backup_progress.h"
#include "img_backup.h"

namespace dvr::search {
class CCodecPool;
}

namespace dvr::avi {

struct AviBackupState {
  std::string sizeText = " 0 MB";
  bool sizeEnabled = true;
  std::string freeText;
  bool freeEnabled = true;
  std::vector<std::string> driveLines;
  int driveSel = -1;
  int channelMode = 0;  // 0 "1CH", 1 "16CH"
  int channel = 0;      // 0-15: the channel combo's position
  int split = 1;        // 0 "1.44MB(DISKETTE)", 1 "One File"
  bool timeStamp = false;
  std::string progressText = "0%";
  int progressPos = 0;
  bool driveEnabled = true, channelModeEnabled = true, channelEnabled = true, splitEnabled = true,
       timeStampEnabled = true;
  bool backupEnabled = true, cancelEnabled = false, closeEnabled = true;
};

inline constexpr const char* kSplitChoices[] = {"1.44MB(DISKETTE)", "One File"};
inline constexpr const char* kChannelModes[] = {"1CH", "16CH"};

// What the export uses of the search window (user-interface thread only).
class AviBackupHost {
 public:
  virtual ~AviBackupHost() = default;
  // The rows of the selection table whose flag is set (the flags stay).
  virtual std::vector<backup::SelectedBox> TakeSelection() = 0;
  virtual void CloseRecorder(std::function<void(bool gone)> done) = 0;
  virtual void EnableMainWindows(bool on) = 0;
  virtual void OnPlayPause() = 0;
  // The player's codec pool, or null (the export then keeps codecs of its own).
  virtual search::CCodecPool* Codecs() = 0;
};

class CAviBackup final : public backup::IBackupProgress, public backup::IBackupStatus {
 public:
  CAviBackup(backup::BackupContext& context, AviBackupHost& host, backup::ImgBackupView& view, int language_index);
  ~CAviBackup() override;
  CAviBackup(const CAviBackup&) = delete;
  CAviBackup& operator=(const CAviBackup&) = delete;

  // Once, when the dialog is made: the drive lines (the image backup has
  // built the drive table and initialised the CD writer).
  void OnInitDialog();

  // Called by the search window.
  void Reset();
  void LoadSelection();
  void CreateConverter();
  void UpdateSizeText();
  void RemoveFromList(const std::string& box_files, const std::string& audio_folder);

  // Controls.
  void OnBackup();
  void OnCancelConvert();
  void OnCloseDialog();
  void OnDriveChange(int selection);
  void OnChannelModeChange(int mode);
  void OnChannelChange(int channel);
  void OnSplitChange(int split) { state_.split = split; }
  void OnTimeStampClicked(bool on) { state_.timeStamp = on; }

  const AviBackupState& state() const { return state_; }
  const backup::BackupList& list() const { return list_; }
  CAviConverter* converter() const { return converter_.get(); }
  bool converting() const { return converter_ && converter_->running(); }
  // The folder of the last BACKUP (local path).
  const std::filesystem::path& folder() const { return folder_; }

  // IBackupProgress / IBackupStatus: from the worker.
  void OnProgress(int percent) override;
  void OnAfterBackup() override {}
  void OnComplete(const Status& result) override;
  void SetStatusText(const char* text) override;
  void SetStatusPos(int position) override;

 private:
  void SetupJobs();
  void EnableControls(bool on);
  void ResetProgress();
  void StopConverter();
  void OnConvertComplete(const Status& result);
  bool RowIsCd(int row) const;
  std::vector<std::filesystem::path> AudioFiles(bool one_channel) const;
  const backup::BackupFile* BoxFile() const;

  backup::BackupContext& ctx_;
  AviBackupHost& host_;
  backup::ImgBackupView& view_;
  int language_;
  AviBackupState state_;
  backup::DriveTable table_{};
  backup::BackupList list_;
  bool closingRecorder_ = false;
  std::filesystem::path folder_;
  std::unique_ptr<AviCodecSlots> codecs_;
  std::unique_ptr<CAviConverter> converter_;
  // Runs are numbered; reports of a stopped run still queued are dropped.
  std::atomic<uint64_t> run_{0};
  uint64_t stoppedRun_ = 0;
};

}  // namespace dvr::avi
