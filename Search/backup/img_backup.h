#pragma once
// The image backup dialog's logic, without widgets: lists the chosen boxes'
// files, shows the target drives, copies to a hard disk or burns a CD on a
// worker thread, keeps the list of earlier backups for the automatic road
// and runs MOVE after a backup that succeeded.
//
// Threads: every operation and every change of the state below runs on the
// user-interface thread. The worker reads only what StartCopy handed it; its
// reports (status texts, the CD writer's message boxes, the end) reach the
// user-interface thread through ImgBackupView::Post. The user-interface
// thread joins the worker only in Cancel, WaitWorkerEnd and the destructor;
// the worker never waits for it.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup_context.h"
#include "backup_files.h"
#include "backup_progress.h"
#include "copy_job.h"
#include "img_backup_host.h"
#include "move_boxes.h"
#include "tavik/thread.h"

namespace dvr::backup {

// What the dialog shows.
struct ImgBackupState {
  std::string sizeText = " 0 MB";
  bool sizeEnabled = true;
  std::string freeText;
  bool freeEnabled = true;
  std::vector<std::string> driveLines;
  int driveSel = -1;
  bool driveEnabled = true;
  std::string progressText = "0%";
  int progressPos = 0;
  bool backupEnabled = true, cancelEnabled = false, closeEnabled = true;
  bool moveEnabled = true, moveChecked = false;
};

enum class MessageKind { Information, Exclamation, Error };

class ImgBackupView {
 public:
  virtual ~ImgBackupView() = default;
  // Runs `fn` on the user-interface thread (callable from any thread).
  virtual void Post(std::function<void()> fn) = 0;
  // The state changed: show it.
  virtual void Refresh() = 0;
  virtual void Hide() = 0;
  virtual void Message(const std::string& text, const std::string& caption, MessageKind kind) = 0;
  // A line for the program's error output.
  virtual void Log(const std::string& text) = 0;
};

inline constexpr const char* kAlreadyBackedUp = "Those data were Already Backed up.";
inline constexpr const char* kBackupCompletion = "Backup Completion";
inline constexpr const char* kNeedsCapacity = "Needs more drive CAPACITY for backup.";
inline constexpr const char* kNoAutoDrive = "No drive for the automatic backup is present.";

class CImgBackup final : public IBackupProgress, public IBackupStatus, public ICdWriterOwner {
 public:
  CImgBackup(BackupContext& context, ImgBackupHost& host, ImgBackupView& view);
  ~CImgBackup() override;
  CImgBackup(const CImgBackup&) = delete;
  CImgBackup& operator=(const CImgBackup&) = delete;

  // Once, when the dialog is made: drive table, CD writer, drive lines.
  void OnInitDialog();

  // Called by the search window.
  void PrepareBackup();
  void RemoveSelection();  // the calendar's unpicked day: its boxes' files leave the list
  void RemoveFromList(const std::string& box_files, const std::string& audio_folder);
  int MarkAutoClose();
  int WaitWorkerEnd();
  void Reset();  // size text "0 MB", counters zero, file list empty
  void ClearMoveBox();
  void DisableCancel();

  // Controls.
  void OnBackup();
  void OnCancelBackup();
  void OnCloseDialog();
  void OnDriveChange(int selection);
  void OnMoveClicked(bool checked);

  const ImgBackupState& state() const { return state_; }
  const BackupList& list() const { return list_; }
  const DriveTable& drives() const { return table_; }
  bool autoMode() const { return autoMode_; }
  bool workerRunning() const { return running_.load(); }

  // IBackupProgress / IBackupStatus / ICdWriterOwner: from the worker.
  void OnProgress(int) override {}
  void OnAfterBackup() override;
  void OnComplete(const Status& result) override;
  void SetStatusText(const char* text) override;
  void SetStatusPos(int position) override;
  void ShowWriterMessage(const std::string& text, const std::string& caption) override;

 private:
  struct Job;
  void CollectFiles(const std::vector<SelectedBox>& boxes);
  void ShowSize();
  void ResetProgress();
  void StartCopy();
  void EnableControls(bool on);
  int FindAutoDrive() const;
  int AutoTargetRow() const;
  bool RowIsCd(int row) const;
  char RowLetter(int row) const;
  void OnBackupComplete(const RunResult& result, const MoveReport& move, bool moved);
  void EndAutoRoad(const std::string& text);
  static uint32_t CopyThread(void* self);
  void RunJob(Job& job);
  bool JoinWorker(uint32_t ms);

  BackupContext& ctx_;
  ImgBackupHost& host_;
  ImgBackupView& view_;
  ImgBackupState state_;

  DriveTable table_;
  std::vector<std::string> hardDiskNames_;
  int chosenRow_ = -1;
  std::vector<SelectedBox> selection_;
  BackupList list_;
  bool autoMode_ = false;
  bool autoRequested_ = false;
  bool closingRecorder_ = false;

  std::atomic<bool> running_{false};
  std::atomic<bool> abort_{false};
  // Runs are numbered; reports of a cancelled run still queued are dropped.
  std::atomic<uint64_t> run_{0};
  uint64_t cancelledRun_ = 0;
  std::unique_ptr<Job> job_;
  tavik::CThreadHandle worker_;
  bool workerStarted_ = false;
};

}  // namespace dvr::backup
