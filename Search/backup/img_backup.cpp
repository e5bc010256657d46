/*
 * Runs an image backup from the chosen boxes to the finished copy, for the dialog's buttons and
 * for the automatic road alike. PrepareBackup turns the host's selection into a file list,
 * StartCopy freezes that list and the target into a Job, and RunJob copies or burns it on the
 * worker thread. Results come back as functions posted to the view and end in OnBackupComplete,
 * except for a cancelled run, which OnCancelBackup tidies up itself. `running_` and `abort_` are
 * the stop signals shared by the two threads, and a new Job may replace the old one only after the
 * earlier worker has been joined.
 */
#include "img_backup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "backup_folder.h"
#include "cd_listing.h"
#include "old_backup_list.h"

namespace dvr::backup {

namespace fs = std::filesystem;

namespace {
constexpr uint64_t kMB = 0x100000;
// How long the destructor waits for a worker before it says so and waits on.
constexpr uint32_t kWorkerStopMs = 30'000;
}  // namespace

// What one run hands its worker, and what the worker found.
struct CImgBackup::Job {
  // A copy of the list, so that picking or removing boxes during the run does not change what the
  // worker reads.
  std::vector<BackupFile> files;
  uint64_t estimate = 0;
  bool cd = false;
  fs::path base;           // hard disk: the target's "Back" folder
  std::string shownBase;   // "E:\Back"
  bool autoMode = false;
  std::vector<SYSTEMTIME> lastRecords;  // of the chosen boxes, for OldBackupList.lst
  bool move = false;
  std::vector<BoxListEntry> boxes;  // the boxes whose files the run copies, for MOVE

  RunResult result;
  // The folders the copy made, kept so that a cancelled run can delete them.
  std::vector<fs::path> folders;
  MoveReport moveReport;
  bool moved = false;
};

CImgBackup::CImgBackup(BackupContext& context, ImgBackupHost& host, ImgBackupView& view)
    : ctx_(context), host_(host), view_(view) {}

CImgBackup::~CImgBackup() {
  // Both signals are needed: the copy and the CD listing watch `running_`, the burn watches
  // `abort_`.
  running_ = false;
  abort_ = true;
  if (!workerStarted_) return;
  // The worker stops at its next piece (a burn is aborted); it never waits
  // for this thread, so the join ends.
  if (!JoinWorker(kWorkerStopMs)) {
    view_.Log("Image backup: waiting for the backup worker to stop");
    // The wait has no limit because the worker uses this object and its job, which must not go
    // away under it.
    JoinWorker(tavik::INFINITE);
  }
}

// True when no worker was ever started or the thread has ended, false when the time ran out.
bool CImgBackup::JoinWorker(uint32_t ms) { return !workerStarted_ || worker_.Wait(ms); }

void CImgBackup::OnInitDialog() {
  CDriveList builder(ctx_.driveTable, ctx_.drives, ctx_.engine);
  builder.Build();
  // The dialog works on its own copy of the shared table.
  table_ = ctx_.driveTable;
  hardDiskNames_.clear();
  state_.driveLines.clear();
  for (int i = 0; i < table_.count; ++i) {
    const DriveRow& r = table_.rows[static_cast<size_t>(i)];
    if (!r.cdWriter) hardDiskNames_.push_back(r.name);
    state_.driveLines.push_back(std::string(r.name) + (r.cdWriter ? " CD-RW" : " HDD"));
  }
  // The writer gets its owner before the first row is selected, since selecting a CD row opens the
  // writer.
  ctx_.writer.Init(this);
  state_.driveSel = table_.count > 0 ? 0 : -1;
  OnDriveChange(state_.driveSel);
  state_.sizeText = " 0 MB";
  view_.Refresh();
}

// ---- Selection and listing -------------------------------------------------

void CImgBackup::CollectFiles(const std::vector<SelectedBox>& boxes) {
  // In view state 0 the list is kept and the new files join those collected before; in other
  // states each selection starts afresh.
  if (host_.ViewState() != 0) list_.Clear();
  std::vector<BoxListEntry> entries;
  for (const SelectedBox& b : boxes) entries.push_back(b.entry);
  list_.Collect(ctx_.paths, entries);
}

void CImgBackup::ShowSize() {
  char buf[48];
  std::snprintf(buf, sizeof buf, " %llu MB", static_cast<unsigned long long>(list_.totalBytes() / 1024 / 1024));
  state_.sizeText = buf;
  state_.sizeEnabled = false;
}

void CImgBackup::ResetProgress() {
  state_.progressPos = 0;
  state_.progressText = "0%";
}

void CImgBackup::PrepareBackup() {
  selection_ = host_.TakeSelection(false);
  CollectFiles(selection_);
  ShowSize();
  ResetProgress();
  // MarkAutoClose sets both flags when the named drive is found, and only the request when it is
  // not.
  if (autoRequested_ && !autoMode_) {
    // The automatic road asked for a drive that is not here: it ends as it
    // does with nothing to copy, so the recorder starts again.
    EndAutoRoad(kNoAutoDrive);
    return;
  }
  if (list_.totalBytes() != 0) {
    if (autoMode_) {
      if (int row = AutoTargetRow(); row >= 0) state_.driveSel = row;
      OnDriveChange(state_.driveSel);
      StartCopy();
    } else {
      OnDriveChange(state_.driveSel);
    }
  } else if (autoMode_) {
    EndAutoRoad(kAlreadyBackedUp);
    return;
  }
  view_.Refresh();
}

void CImgBackup::EndAutoRoad(const std::string& text) {
  state_.progressText = text;
  // Both flags are cleared before the host is told, so a later PrepareBackup takes the manual
  // road.
  autoMode_ = false;
  autoRequested_ = false;
  view_.Log(text);
  view_.Refresh();
  view_.Hide();
  host_.OnBackupDone();
}

void CImgBackup::RemoveSelection() {
  selection_ = host_.TakeSelection(true);
  std::vector<BoxListEntry> entries;
  for (const SelectedBox& b : selection_) entries.push_back(b.entry);
  list_.Remove(ctx_.paths, entries);
  ShowSize();
  ResetProgress();
  if (list_.totalBytes() != 0) OnDriveChange(state_.driveSel);
  view_.Refresh();
}

void CImgBackup::RemoveFromList(const std::string& box_files, const std::string& audio_folder) {
  list_.RemoveFromList(box_files, audio_folder);
}

void CImgBackup::Reset() {
  state_.sizeText = "0 MB";
  list_.Clear();
  view_.Refresh();
}

void CImgBackup::ClearMoveBox() {
  state_.moveChecked = false;
  view_.Refresh();
}

void CImgBackup::DisableCancel() {
  state_.cancelEnabled = false;
  view_.Refresh();
}

void CImgBackup::OnMoveClicked(bool checked) { state_.moveChecked = checked; }

// ---- Automatic mode --------------------------------------------------------

int CImgBackup::MarkAutoClose() {
  // Recorded even when no drive matches, so that PrepareBackup can end the automatic road instead
  // of waiting for a click.
  autoRequested_ = true;
  if (FindAutoDrive() != 1) return 0;
  autoMode_ = true;
  return 1;
}

int CImgBackup::FindAutoDrive() const { return AutoTargetRow() >= 0 ? 1 : 0; }

// The k-th hard-disk row pairs with the k-th drive entry of BackupInfo; an
// empty name never matches.
int CImgBackup::AutoTargetRow() const {
  const BackupInfo& b = host_.Backup();
  int k = 0;
  for (int row = 0; row < table_.count; ++row) {
    const DriveRow& r = table_.rows[static_cast<size_t>(row)];
    if (r.cdWriter) continue;
    if (k < 26) {
      // The length is bounded by the field, so a name that fills it without a NUL is still read
      // correctly.
      std::string wanted(b.drives[k], strnlen(b.drives[k], sizeof b.drives[k]));
      if (!wanted.empty() && wanted == r.name) return row;
    }
    // CD rows do not count. With C:, a CD writer D: and E:, the row of E: is compared with entry
    // 1, not entry 2.
    ++k;
  }
  return -1;
}

// ---- Drives ----------------------------------------------------------------

bool CImgBackup::RowIsCd(int row) const {
  return row >= 0 && row < table_.count && table_.rows[static_cast<size_t>(row)].cdWriter != 0;
}

// The row must be valid; StartCopy checks it before calling.
char CImgBackup::RowLetter(int row) const { return table_.rows[static_cast<size_t>(row)].name[0]; }

// Shows the row's free space and, for a CD row, opens its burner. It also switches the Backup
// button on, so callers that want another state set the controls afterwards. A selection outside
// the table changes nothing.
void CImgBackup::OnDriveChange(int selection) {
  if (selection < 0 || selection >= table_.count) return;
  chosenRow_ = selection;
  state_.driveSel = selection;
  const DriveRow& r = table_.rows[static_cast<size_t>(selection)];
  char buf[48];
  // " %.0d MB free": a zero prints no digits.
  if (r.freeMB == 0) std::snprintf(buf, sizeof buf, " MB free");
  else std::snprintf(buf, sizeof buf, " %llu MB free", static_cast<unsigned long long>(r.freeMB));
  state_.freeText = buf;
  state_.freeEnabled = false;
  state_.backupEnabled = true;
  if (r.cdWriter) ctx_.writer.Open(table_.cdIndex[static_cast<size_t>(selection)], this);
  view_.Refresh();
}

// ---- Backup ----------------------------------------------------------------

void CImgBackup::OnBackup() {
  // A click is ignored while the recorder is still being closed as well as during a run, so one
  // backup cannot be started twice.
  if (closingRecorder_ || running_) return;
  const int row = state_.driveSel;
  if (row < 0 || row >= table_.count) return;
  chosenRow_ = row;
  const uint64_t total = list_.totalBytes();
  if (total == 0) return;
  if (!RowIsCd(row)) {
    const DriveRow& r = table_.rows[static_cast<size_t>(row)];
    if (r.freeMB == 0) return;
    // The first row is not checked (as the table was built).
    if (row > 0 && r.freeMB < total / kMB) {
      view_.Message(kNeedsCapacity, "", MessageKind::Exclamation);
      return;
    }
  }
  // Set before the call, so that a callback that runs at once still leaves it false.
  closingRecorder_ = true;
  host_.CloseRecorder([this](bool gone) {
    closingRecorder_ = false;
    // If the recorder did not go, no run begins and the button can be pressed again.
    if (gone) StartCopy();
  });
}

void CImgBackup::StartCopy() {
  if (running_) return;
  // RunJob clears `running_` before it reads the job for the last time, so a false flag does not
  // prove that the thread is done. The join keeps the job from being replaced under it.
  if (workerStarted_) JoinWorker(tavik::INFINITE);  // the earlier run has ended
  const int row = state_.driveSel;
  if (row < 0 || row >= table_.count) return;
  auto job = std::make_unique<Job>();
  job->files = list_.files();
  job->estimate = list_.totalBytes();
  job->cd = RowIsCd(row);
  const std::string letter(1, RowLetter(row));
  job->shownBase = letter + ":\\Back";
  if (!job->cd) job->base = ctx_.paths.Map(job->shownBase);
  job->autoMode = autoMode_;
  for (const SelectedBox& b : selection_) job->lastRecords.push_back(b.lastRecord);
  job->move = state_.moveChecked;
  for (const BackupFile& f : job->files) {
    // Several files of one box give a single entry, and audio files give none, so MOVE gets each
    // box once.
    BoxListEntry e = MakeBoxListEntry(f.drive, f.box);
    if (!f.audio && std::find(job->boxes.begin(), job->boxes.end(), e) == job->boxes.end()) job->boxes.push_back(e);
  }
  job_ = std::move(job);
  // The run number and both flags are set before the thread starts: the worker takes `running_` as
  // leave to go on, and its reports carry the number.
  ++run_;
  running_ = true;
  abort_ = false;
  EnableControls(false);
  try {
    worker_.Start(&CImgBackup::CopyThread, this);
    workerStarted_ = true;
  } catch (...) {
    // No thread was started, so nothing will report an end; the flag and the controls are put back
    // here.
    running_ = false;
    EnableControls(true);
    view_.Message("The backup cannot start.", "FAILURE", MessageKind::Error);
  }
  view_.Refresh();
}

uint32_t CImgBackup::CopyThread(void* self) {
  auto* me = static_cast<CImgBackup*>(self);
  me->RunJob(*me->job_);
  return 0;
}

void CImgBackup::RunJob(Job& job) {
  if (job.cd) {
    std::optional<IsoItem> tree = ListCdTree(ctx_.paths, job.files, ctx_.clock, running_);
    if (!tree) {
      job.result = RunResult::Cancelled();
    } else {
      Status s = ctx_.writer.BurnFiles(*tree, VolumeName(ctx_.clock.LocalTime()), &abort_);
      // An aborted burn also returns an error. With `running_` already false it counts as
      // cancelled, so no failure is shown for it.
      if (s) job.result = RunResult::Done();
      else if (!running_) job.result = RunResult::Cancelled();
      else job.result = RunResult::Failed(s.message());
    }
  } else {
    CopyJob copy(ctx_.paths, ctx_.clock, running_, *this, job.base, job.shownBase);
    job.result = copy.Run(job.files, job.estimate);
    job.folders = copy.folders();
  }
  // OnCancelBackup is waiting for this thread and resets the dialog itself, so no completion is
  // posted.
  if (job.result.kind == RunResult::kCancelled) return;  // a cancelled run ends without completion
  if (job.result.kind == RunResult::kDone) {
    if (job.autoMode) {
      // Only a finished automatic run moves the list of earlier backups forward. If writing it
      // fails, the reason is logged and the backup still counts as done.
      if (Status s = WriteOldBackupList(ctx_.paths, NewestTime(job.lastRecords)); !s)
        view_.Post([this, why = s.message()] { view_.Log(why); });
    }
    // MOVE runs while `running_` is still true, so no new backup can start while the boxes are
    // being moved.
    OnAfterBackup();
  }
  // Cleared before the completion is posted, so the user-interface thread finds no run in progress
  // when it handles it.
  running_ = false;
  OnComplete(job.result.kind == RunResult::kDone ? Status::Ok() : Status::Error(job.result.failure));
}

void CImgBackup::OnAfterBackup() {
  // On the worker: MOVE's file work, when the MOVE box was checked.
  Job& job = *job_;
  if (!job.move) return;
  job.moveReport = MoveImageBoxes(ctx_.paths, ctx_.settingsFile, job.boxes);
  job.moved = true;
}

void CImgBackup::OnComplete(const Status& result) {
  RunResult r = result ? RunResult::Done() : RunResult::Failed(result.message());
  // The MOVE report is copied into the posted function, because a later run may have replaced the
  // job by the time it is called.
  view_.Post([this, r, move = job_->moveReport, moved = job_->moved] { OnBackupComplete(r, move, moved); });
}

void CImgBackup::OnBackupComplete(const RunResult& result, const MoveReport& move, bool moved) {
  state_.progressPos = 0;
  const bool cd = job_ && job_->cd;
  if (result.kind == RunResult::kDone) {
    state_.progressText = kBackupCompletion;
  } else {
    std::string text = "Backup failed: " + result.failure;
    state_.progressText = text;
    view_.Log(text);
    // A failed burn has shown its own message box already.
    if (!cd && !autoMode_) view_.Message(text, "FAILURE", MessageKind::Error);
  }
  // Comes before EnableControls, which sets the final state of the buttons.
  OnDriveChange(state_.driveSel);
  EnableControls(true);
  view_.Refresh();
  // The host is told after a failure too, so the automatic road ends either way.
  if (autoMode_) host_.OnBackupDone();
  if (moved) {
    for (const std::string& m : move.messages) view_.Message(m, "", MessageKind::Exclamation);
    // The settings are read again whenever MOVE ran, but the boxes and dialogs are refreshed only
    // when it returned 1.
    host_.LoadSetup();
    if (move.result == 1) {
      host_.ReloadImageBoxes();
      host_.ResetBackupDialogs();
      host_.RefreshAfterBackup();
    }
  }
}

void CImgBackup::OnCancelBackup() {
  running_ = false;
  abort_ = true;
  autoMode_ = false;
  autoRequested_ = false;
  // Reports of this run that are still queued are dropped by this number. Runs count from 1, so
  // the initial 0 matches none.
  cancelledRun_ = run_;
  if (workerStarted_) {
    JoinWorker(tavik::INFINITE);  // stops at its next piece; it never waits for us
    // Only after the join, since this may open the burner the worker was using.
    OnDriveChange(state_.driveSel);
    // Only a run that really stopped leaves its folders to remove: one that
    // had finished (and perhaps moved boxes) keeps its copy.
    if (job_ && job_->result.kind == RunResult::kCancelled)
      for (const fs::path& f : job_->folders) DeleteFolderTree(f);
  }
  ResetProgress();
  EnableControls(true);
  view_.Refresh();
}

void CImgBackup::OnCloseDialog() {
  host_.EnableMainWindows(true);
  view_.Hide();
  host_.OnPlayPause();
}

int CImgBackup::WaitWorkerEnd() {
  if (!workerStarted_) return 1;
  // Waits at most a second and returns 0 if the worker is still busy, so the caller can ask again.
  // Once it has ended, the dialog closes as it does by its Close button.
  if (!worker_.Wait(1000)) return 0;
  host_.EnableMainWindows(true);
  view_.Hide();
  host_.OnPlayPause();
  return 1;
}

void CImgBackup::EnableControls(bool on) {
  state_.driveEnabled = on;
  state_.backupEnabled = on;
  state_.closeEnabled = on;
  state_.moveEnabled = on;
  // Cancel is the opposite of the others: it can be pressed only while they are locked.
  state_.cancelEnabled = !on;
}

// ---- Reports from the worker ---------------------------------------------

void CImgBackup::SetStatusText(const char* text) {
  // The text is copied because the caller's buffer may be gone when the function runs. The run
  // number is taken now, on the worker, so it names the run that made the report.
  view_.Post([this, t = std::string(text), run = run_.load()] {
    if (run == cancelledRun_) return;
    state_.progressText = t;
    view_.Refresh();
  });
}

void CImgBackup::SetStatusPos(int position) {
  view_.Post([this, position, run = run_.load()] {
    if (run == cancelledRun_) return;
    state_.progressPos = position;
    view_.Refresh();
  });
}

void CImgBackup::ShowWriterMessage(const std::string& text, const std::string& caption) {
  // Posted without a run number, so unlike the status reports it is shown even if the run has been
  // cancelled.
  view_.Post([this, text, caption] {
    view_.Message(text, caption, caption == "SUCCESS" ? MessageKind::Information : MessageKind::Error);
  });
}

}  // namespace dvr::backup
