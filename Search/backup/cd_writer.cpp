/*
 * Drives the CD engine for the backup dialogs. Init must load the engine and Open must choose a
 * drive before BurnFiles can write. BurnFiles leaves the inputs in members, starts a thread that
 * burns them, and blocks until it ends, so the members need no lock. Events carries the engine's
 * reports from that thread to the status display and the abort flag back to the engine.
 */
#include "cd_writer.h"

#include <cstdio>

#include "drives/drive_map.h"

namespace dvr::backup {

std::unique_ptr<CdEngine> MachineCdEngine(std::string* why) {
  std::vector<std::string> targets;
  // Targets are gathered in drive letter order; letters without a CD writer are skipped.
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (auto t = CdWriterTarget(letter)) targets.push_back(*t);
  return LoadLibburnEngine(targets, why);
}

const char* BurnResultText(int result) {
  switch (result) {
    case kBurnOk: return "BurnCD : burn successful";
    case kBurnUnknownFormat: return "BurnCD : UNKNOWN cd format";
    case kBurnInvalidDrive: return "invalid drive";
    case kBurnFailed: return "burn failed";
    case kBurnNotAllowed: return "function not allowed";
    case kBurnDriveNotAllowed: return "drive not allowed";
    case kBurnUserAborted: return "user aborted";
    case kBurnBadMessageFile: return "bad message file";
    case kBurnDiscClosed: return "The CD is closed: no backup can be added to it.";
    case kBurnDiscFull: return "The CD has no room left for this backup.";
    default: return "unknown error";
  }
}

// The engine's reports during a burn, on the burn thread.
class CCDWriter::Events final : public CdBurnEvents {
 public:
  explicit Events(CCDWriter& w) : w_(w) {}
  void OnProgress(int percent) override {
    // Kept so that phase and log texts, which carry no percentage, leave the bar where it stands.
    w_.lastPercent_ = percent;
    char text[64];
    std::snprintf(text, sizeof text, "Writing on CD  %d%%", percent);
    w_.ShowStatus(text, percent);
  }
  void OnPhase(const std::string& text) override { w_.ShowStatus(text, w_.lastPercent_); }
  void OnLogLine(const std::string& text) override { w_.ShowStatus(text, w_.lastPercent_); }
  // Without an abort flag the burn cannot be cancelled.
  bool Aborted() override { return w_.abort_ && w_.abort_->load(); }

 private:
  CCDWriter& w_;
};

CCDWriter::CCDWriter(CdEngineFactory factory) : factory_(std::move(factory)) {}

CCDWriter::~CCDWriter() { Shutdown(); }

bool CCDWriter::Init(ICdWriterOwner* owner) {
  Shutdown();
  // Set before the drives are listed, since an empty list already shows a message through the
  // owner.
  owner_ = owner;
  std::string why;
  engine_ = factory_ ? factory_(&why) : nullptr;
  if (!engine_) return false;
  return ListDrives();
}

bool CCDWriter::ListDrives() {
  names_.clear();
  writers_.clear();
  if (!engine_) return false;
  std::vector<CdEngineDrive> drives = engine_->Drives();
  if (drives.empty()) {
    Message("Threa is no available device", "FAILURE");
    return false;
  }
  // The last drive of the list, the image-file recorder, is never used.
  for (size_t i = 0; i + 1 < drives.size(); ++i) {
    names_.push_back(drives[i].name);
    writers_.push_back(drives[i].writer);
  }
  return true;
}

int CCDWriter::Open(int index, IBackupStatus* status) {
  // Stored even when opening fails; the object must outlive the reports sent to it.
  status_ = status;
  if (!engine_ || index < 0 || index >= driveCount()) return 0;
  if (!engine_->OpenDevice(static_cast<size_t>(index))) return 0;
  if (!eventMade_) {
    burnEvent_.Create();
    eventMade_ = true;
  }
  return 1;
}

Status CCDWriter::BurnFiles(const IsoItem& root, const std::string& volume, const std::atomic<bool>* abort) {
  ShowStatus("Writing on CD 0%", 0);
  lastPercent_ = 0;
  // No engine or no open drive counts as a missing disc and gives the "Insert CD" message.
  const CdMedia media = engine_ && engine_->deviceOpen() ? engine_->DiscInfo() : CdMedia::Missing;
  if (media != CdMedia::Writable) {
    // Said before anything is written; a disc that holds backups keeps them.
    const std::string text = media == CdMedia::Closed ? BurnResultText(kBurnDiscClosed) : "Insert CD";
    Message(text, "FAILURE");
    return Status::Error(text);
  }
  // The inputs must be in place before the thread starts. The root and the abort flag are borrowed
  // from the caller, which stays blocked here until the burn ends.
  root_ = &root;
  volume_ = volume;
  abort_ = abort;
  result_ = kBurnFailed;
  try {
    thread_.Start(&CCDWriter::BurnThread, this);
  } catch (...) {
    Message("burn failed", "FAILURE");
    return Status::Error("burn failed");
  }
  burnEvent_.Set();
  // Once the thread has ended, its result can be read and the borrowed pointers dropped.
  thread_.Wait(tavik::INFINITE);
  root_ = nullptr;
  abort_ = nullptr;
  if (result_ != kBurnOk) return Status::Error(BurnResultText(result_));
  ShowStatus("Writing on CD was completed  0%", 100);
  return Status::Ok();
}

uint32_t CCDWriter::BurnThread(void* self) {
  auto* w = static_cast<CCDWriter*>(self);
  w->burnEvent_.Wait(tavik::INFINITE);
  w->Burn();
  return 0;
}

void CCDWriter::Burn() {
  Events events(*this);
  result_ = engine_->Burn(*root_, volume_, events);
  // Runs on the burn thread while BurnFiles still waits, so the owner must not need the waiting
  // thread to show the message.
  Message(BurnResultText(result_), result_ == kBurnOk ? "SUCCESS" : "FAILURE");
}

void CCDWriter::Shutdown() {
  // The device is closed while the engine still exists. Init and the destructor both come through
  // here, and a call without an engine does no harm.
  if (engine_) engine_->CloseDevice();
  engine_.reset();
  names_.clear();
  writers_.clear();
}

void CCDWriter::ShowStatus(const std::string& text, int position) {
  if (!status_) return;
  status_->SetStatusText(text.c_str());
  status_->SetStatusPos(position);
}

void CCDWriter::Message(const std::string& text, const std::string& caption) {
  if (owner_) owner_->ShowWriterMessage(text, caption);
}

}  // namespace dvr::backup
