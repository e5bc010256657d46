/*
 * Runs an AVI export from selection to final report. LoadSelection fills the file list; OnBackup
 * checks the drive and has the recorder closed, and that callback enters SetupJobs, which makes
 * the folder and starts the converter's worker. Reports come back as posted closures tagged with a
 * run number, so those of a stopped run can be told apart and dropped. Results land in state_,
 * which view_.Refresh() then shows.
 */
#include "avi_backup.h"

#include <cstdio>

#include "backup_folder.h"
#include "pool_codec_slots.h"
#include "util/text_case.h"

namespace dvr::avi {

namespace fs = std::filesystem;
using backup::BackupFile;
using backup::MessageKind;

namespace {
constexpr uint64_t kMB = 0x100000;

// The channel digits of "A%05d%02d%03d.<ext>", or -1.
int AudioChannel(const std::string& name) {
  // The pattern is exactly 15 characters with the dot at index 11, so the channel sits at 6 and 7:
  // A0001207003.WAV is too short, while A0001207003.WAV gives 7.
  if (name.size() != 15 || name[11] != '.') return -1;
  const char a = name[6], b = name[7];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}
}  // namespace

CAviBackup::CAviBackup(backup::BackupContext& context, AviBackupHost& host, backup::ImgBackupView& view,
                       int language_index)
    : ctx_(context), host_(host), view_(view), language_(language_index) {}

CAviBackup::~CAviBackup() {
  // The worker has to be gone before members are destroyed: run_ is declared after converter_, so
  // it would go first while a report could still read it.
  if (converter_) converter_->Stop();
  converter_.reset();  // joins its worker, which never waits for this thread
}

void CAviBackup::OnInitDialog() {
  // The table is copied, so row numbers here keep their meaning even if the context's table
  // changes. With no drives the selection is -1, which OnDriveChange ignores.
  table_ = ctx_.driveTable;
  state_.driveLines.clear();
  for (int i = 0; i < table_.count; ++i) {
    const backup::DriveRow& r = table_.rows[size_t(i)];
    state_.driveLines.push_back(std::string(r.name) + (r.cdWriter ? " CD-RW" : " HDD"));
  }
  state_.driveSel = table_.count > 0 ? 0 : -1;
  OnDriveChange(state_.driveSel);
}

// ---- Selection, files and sizes --------------------------------------------------

void CAviBackup::Reset() {
  // The drive choice, the time stamp and an existing converter are left as they are.
  list_.Clear();
  state_.sizeText = "0 MB";
  state_.channelMode = 0;
  state_.channel = 0;
  state_.split = 1;
  view_.Refresh();
}

void CAviBackup::LoadSelection() {
  std::vector<BoxListEntry> boxes;
  for (const backup::SelectedBox& b : host_.TakeSelection()) boxes.push_back(b.entry);
  list_.Clear();
  list_.Collect(ctx_.paths, boxes);
  ResetProgress();
  // Choosing the same drive again turns BACKUP on and, for a CD row, opens the writer; an empty
  // list skips this.
  if (list_.totalBytes() != 0) OnDriveChange(state_.driveSel);
  view_.Refresh();
}

// The box's data file, picked by its exact name.
const BackupFile* CAviBackup::BoxFile() const {
  for (const BackupFile& f : list_.files()) {
    char want[16];
    // Box 12 looks for IMG00012.BOX, in upper or lower case. The result points into the list, so
    // don't keep it across a Clear.
    std::snprintf(want, sizeof want, "IMG%05u.BOX", f.box);
    if (!f.audio && EqualNoCase(f.name, want)) return &f;
  }
  return nullptr;
}

void CAviBackup::CreateConverter() {
  // A converter, once made, is reused until OnCloseDialog drops it. Without a box file converter_
  // stays null, which callers must check.
  if (converter_ || list_.files().empty()) return;
  const BackupFile* box = BoxFile();
  if (!box) return;
  // Only the last three characters change: IMG00012.BOX becomes IMG00012.IDX in the same folder.
  const std::string index = box->path.substr(0, box->path.size() - 3) + "IDX";
  if (search::CCodecPool* pool = host_.Codecs()) codecs_ = std::make_unique<PoolCodecSlots>(*pool);
  else codecs_ = std::make_unique<OwnCodecSlots>();
  converter_ = std::make_unique<CAviConverter>(ctx_.paths.Map(box->path), ctx_.paths.Map(index), *codecs_,
                                               &ctx_.writer, ctx_.clock);
  // A bad index is reported, but converter_ stays set.
  if (!converter_->indexStatus()) view_.Message(converter_->indexStatus().message(), "", MessageKind::Exclamation);
}

// The box's audio files (local paths), by name: all, or those of the chosen channel.
std::vector<fs::path> CAviBackup::AudioFiles(bool one_channel) const {
  std::vector<fs::path> out;
  for (const BackupFile& f : list_.files()) {
    if (!f.audio) continue;
    const int ch = AudioChannel(f.name);
    // A name that doesn't fit the pattern is left out even when all channels are wanted.
    if (ch < 0 || (one_channel && ch != state_.channel)) continue;
    out.push_back(ctx_.paths.Map(f.path));
  }
  return out;
}

void CAviBackup::UpdateSizeText() {
  char buf[48];
  // All channels show the size of the listed files; one channel needs the converter's estimate,
  // and without a converter the old text stays. Both round down: 1,572,864 bytes show as 1 MB.
  if (state_.channelMode == 1) {
    std::snprintf(buf, sizeof buf, " %llu MB", static_cast<unsigned long long>(list_.totalBytes() / 1024 / 1024));
    state_.sizeText = buf;
  } else if (converter_) {
    const uint64_t bytes = converter_->EstimateSize(state_.channel, AudioFiles(true));
    std::snprintf(buf, sizeof buf, "%llu MB", static_cast<unsigned long long>(bytes >> 20));
    state_.sizeText = buf;
  }
  state_.sizeEnabled = false;
  view_.Refresh();
}

void CAviBackup::RemoveFromList(const std::string& box_files, const std::string& audio_folder) {
  list_.RemoveFromList(box_files, audio_folder);
}

// ---- Controls ---------------------------------------------------------------------

bool CAviBackup::RowIsCd(int row) const {
  return row >= 0 && row < table_.count && table_.rows[size_t(row)].cdWriter != 0;
}

void CAviBackup::OnDriveChange(int selection) {
  if (selection < 0 || selection >= table_.count) return;
  state_.driveSel = selection;
  const backup::DriveRow& r = table_.rows[size_t(selection)];
  char buf[48];
  // " %.0d MB free": a zero prints no digits.
  if (r.freeMB == 0) std::snprintf(buf, sizeof buf, " MB free");
  else std::snprintf(buf, sizeof buf, " %llu MB free", static_cast<unsigned long long>(r.freeMB));
  state_.freeText = buf;
  state_.freeEnabled = false;
  state_.backupEnabled = true;
  // Passing this object makes it the receiver of the writer's status reports.
  if (r.cdWriter) ctx_.writer.Open(table_.cdIndex[size_t(selection)], this);
  view_.Refresh();
}

void CAviBackup::OnChannelModeChange(int mode) {
  state_.channelMode = mode == 1 ? 1 : 0;
  state_.channelEnabled = state_.channelMode == 0;
  UpdateSizeText();
}

void CAviBackup::OnChannelChange(int channel) {
  if (channel < 0 || channel > 15) return;
  state_.channel = channel;
  UpdateSizeText();
}

void CAviBackup::OnBackup() {
  // closingRecorder_ covers the gap between the button press and the recorder's answer, when
  // converting() is still false.
  if (closingRecorder_ || converting()) return;
  const int row = state_.driveSel;
  if (row < 0 || row >= table_.count) return;
  // The size compared is that of the source files, in whole megabytes rounded down: 5,767,168
  // bytes (5.5 MB) count as 5 and pass with 5 MB free.
  const uint64_t total = list_.totalBytes();
  if (total == 0) return;
  if (!RowIsCd(row)) {
    const backup::DriveRow& r = table_.rows[size_t(row)];
    if (r.freeMB == 0) return;
    // The first row is never refused for capacity.
    if (row > 0 && r.freeMB < total / kMB) {
      view_.Message(backup::kNeedsCapacity, "", MessageKind::Exclamation);
      return;
    }
  }
  // Set before the call, so that a host answering at once can't have its reset to false
  // overwritten.
  closingRecorder_ = true;
  host_.CloseRecorder([this](bool gone) {
    closingRecorder_ = false;
    if (gone) SetupJobs();
  });
}

void CAviBackup::SetupJobs() {
  CreateConverter();
  const BackupFile* box = BoxFile();
  // Checked again because this runs from the recorder's callback, possibly well after OnBackup's
  // own checks.
  if (!converter_ || !box || converting()) return;
  const int row = state_.driveSel;
  const bool cd = RowIsCd(row);
  // A CD target converts into a staging folder on drive C:.
  const std::string base = std::string(1, cd ? 'C' : table_.rows[size_t(row)].name[0]) + ":\\Back";
  std::string name;
  if (Status s = backup::MakeBackupFolder(ctx_.paths.Map(base), base, box->drive, ctx_.clock, &folder_, &name); !s) {
    view_.Message(s.message(), "FAILURE", MessageKind::Error);
    return;
  }
  ConvertSettings s;
  s.channel = state_.channel;
  s.allChannels = state_.channelMode == 1;
  s.limitMB = state_.split == 0 ? 1.4 : 0.0;
  s.timeStamp = state_.timeStamp;
  s.cd = cd;
  s.folder = folder_;
  // The first eight characters drop the extension: IMG00012.BOX gives the stem IMG00012 inside the
  // new folder.
  s.stem = (folder_ / box->name.substr(0, 8)).string();
  // Sound goes with a hard-disk target; the converter pairs the files by name.
  if (!cd) s.audio = AudioFiles(false);
  // Raised before Start, since the worker's reports read run_ and must carry the new number from
  // the first one on.
  ++run_;
  const auto enable = [this, run = run_.load()](bool on) {
    view_.Post([this, run, on] {
      if (run == stoppedRun_) return;
      EnableControls(on);
      view_.Refresh();
    });
  };
  if (!converter_->Start(std::move(s), this, enable)) {
    view_.Message("The conversion cannot start.", "FAILURE", MessageKind::Error);
    return;
  }
  EnableControls(false);
  view_.Refresh();
}

void CAviBackup::StopConverter() {
  if (!converting()) return;
  converter_->Stop();
  // The result is read only after this wait, when the worker can no longer change it.
  converter_->WaitForThread(tavik::INFINITE);  // it stops before its next entry
  // A run that had ended anyway keeps its report; a stopped one's is dropped.
  if (converter_->result().kind == backup::RunResult::kCancelled) stoppedRun_ = run_;
}

void CAviBackup::OnCancelConvert() {
  if (converting()) {
    StopConverter();
    // Only a cancelled run loses its folder; one that finished before the stop took effect keeps
    // its files.
    if (converter_->result().kind == backup::RunResult::kCancelled) backup::DeleteFolderTree(folder_);
  }
  ResetProgress();
  EnableControls(true);
  view_.Refresh();
}

void CAviBackup::OnCloseDialog() {
  StopConverter();  // the folder stays
  ResetProgress();
  EnableControls(true);
  // The converter was handed *codecs_, so it has to go before the codecs do.
  converter_.reset();
  codecs_.reset();
  host_.EnableMainWindows(true);
  view_.Hide();
  host_.OnPlayPause();
}

void CAviBackup::EnableControls(bool on) {
  state_.driveEnabled = on;
  state_.backupEnabled = on;
  state_.closeEnabled = on;
  state_.channelModeEnabled = on;
  state_.splitEnabled = on;
  state_.timeStampEnabled = on;
  // The channel choice returns only in one-channel mode, so enabling everything doesn't undo
  // OnChannelModeChange.
  state_.channelEnabled = on && state_.channelMode == 0;
  state_.cancelEnabled = !on;
}

void CAviBackup::ResetProgress() {
  state_.progressPos = 0;
  state_.progressText = "0%";
}

// ---- Reports from the worker ------------------------------------------------------

void CAviBackup::OnProgress(int percent) {
  // The run number is taken when the report is made and compared when it is handled. After run 3
  // is cancelled its queued reports are dropped, while those of run 4 pass.
  view_.Post([this, percent, run = run_.load()] {
    if (run == stoppedRun_) return;
    char buf[64];
    std::snprintf(buf, sizeof buf, language_ == 6 ? "processado %d%%" : "It's converting imagebox to avifile %d%%",
                  percent);
    state_.progressPos = percent;
    state_.progressText = buf;
    view_.Refresh();
  });
}

void CAviBackup::OnComplete(const Status& result) {
  // The status is captured by copy, as the reference may be gone by the time the closure runs.
  view_.Post([this, result, run = run_.load()] {
    if (run == stoppedRun_) return;
    OnConvertComplete(result);
  });
}

void CAviBackup::OnConvertComplete(const Status& result) {
  state_.progressPos = 0;
  if (result) {
    state_.progressText = backup::kBackupCompletion;
    // Skipped records don't make the run a failure: the completion text stays and the counts are
    // logged and shown as a warning.
    if (converter_ && converter_->skipped() > 0) {
      const SkipCounts& k = converter_->skips();
      char buf[256];
      std::snprintf(buf, sizeof buf,
                    "%u records of the box could not be exported and were skipped "
                    "(%u damaged, %u missing, %u too large, %u of an unknown kind, %u not encoded, %u above the "
                    "size limit).",
                    k.total(), k.badRecord, k.missing, k.tooLarge, k.unknownKind, k.notEncoded, k.overLimit);
      view_.Log(buf);
      view_.Message(buf, "", MessageKind::Exclamation);
    }
  } else {
    const std::string text = "Backup failed: " + result.message();
    state_.progressText = text;
    view_.Log(text);
    view_.Message(result.message(), "FAILURE", MessageKind::Error);
  }
  // OnDriveChange turns on BACKUP alone; EnableControls then restores the other controls and turns
  // Cancel off.
  OnDriveChange(state_.driveSel);
  EnableControls(true);
  view_.Refresh();
}

void CAviBackup::SetStatusText(const char* text) {
  // The text is copied into a string because the caller's buffer need not outlive this call.
  view_.Post([this, t = std::string(text), run = run_.load()] {
    if (run == stoppedRun_) return;
    state_.progressText = t;
    view_.Refresh();
  });
}

void CAviBackup::SetStatusPos(int position) {
  view_.Post([this, position, run = run_.load()] {
    if (run == stoppedRun_) return;
    state_.progressPos = position;
    view_.Refresh();
  });
}

}  // namespace dvr::avi
