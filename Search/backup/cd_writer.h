#pragma once
// The program's CD writer: lists the engine's burners, opens the one a
// backup dialog chooses, and burns a tree of files onto its disc on a thread
// of its own while the engine's progress and phases reach the dialog's
// progress bar. The result is shown in a message box captioned "SUCCESS" or
// "FAILURE" and returned to the caller.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup_progress.h"
#include "base/status.h"
#include "cdburn/cd_engine.h"
#include "tavik/event.h"
#include "tavik/thread.h"

namespace dvr::backup {

// Where the writer's message boxes go (the dialog passes them to its thread).
class ICdWriterOwner {
 public:
  virtual void ShowWriterMessage(const std::string& text, const std::string& caption) = 0;

 protected:
  ~ICdWriterOwner() = default;
};

using CdEngineFactory = std::function<std::unique_ptr<CdEngine>(std::string* why)>;
// The engine on libburn over the CD writers of drives.ini.
std::unique_ptr<CdEngine> MachineCdEngine(std::string* why);

class CCDWriter {
 public:
  explicit CCDWriter(CdEngineFactory factory = MachineCdEngine);
  ~CCDWriter();
  CCDWriter(const CCDWriter&) = delete;
  CCDWriter& operator=(const CCDWriter&) = delete;

  // Loads the engine and reads its drive list; false when the engine cannot
  // be loaded or lists nothing. `owner` may be null (no message boxes).
  bool Init(ICdWriterOwner* owner);
  bool ListDrives();

  // The drives kept: every drive of the engine's list but its last (the
  // image-file recorder).
  int driveCount() const { return static_cast<int>(names_.size()); }
  bool writerFlag(int i) const { return i >= 0 && i < driveCount() && writers_[i]; }
  const std::string& driveName(int i) const { return names_[i]; }

  // Opens drive `index` (closing any open one); 1 when it opened, else 0.
  int Open(int index, IBackupStatus* status);

  // Burns `root` under `volume` and returns when the burn has ended: Ok, or
  // the failure as the message box showed it. Setting `abort` (may be null)
  // aborts a running burn.
  Status BurnFiles(const IsoItem& root, const std::string& volume, const std::atomic<bool>* abort);

  void Shutdown();

 private:
  class Events;
  static uint32_t BurnThread(void* self);
  void Burn();
  void ShowStatus(const std::string& text, int position);
  void Message(const std::string& text, const std::string& caption);

  CdEngineFactory factory_;
  std::unique_ptr<CdEngine> engine_;
  ICdWriterOwner* owner_ = nullptr;
  IBackupStatus* status_ = nullptr;
  std::vector<std::string> names_;
  std::vector<bool> writers_;
  int lastPercent_ = 0;

  // One burn's inputs and result, handed to the burn thread.
  const IsoItem* root_ = nullptr;
  std::string volume_;
  const std::atomic<bool>* abort_ = nullptr;
  CdBurnResult result_ = kBurnFailed;
  tavik::CThreadHandle thread_;
  tavik::CEventHandle burnEvent_;
  bool eventMade_ = false;
};

// The message of a burn result ("BurnCD : burn successful", "burn failed", ...;
// a closed or full disc is said so).
const char* BurnResultText(int result);

}  // namespace dvr::backup
