#pragma once
// How the backup workers report to the dialog that started them. Both
// dialogs implement both interfaces; the calls come on the worker's thread
// and the dialogs pass every update on to their own thread.
#include "base/status.h"

namespace dvr::backup {

class IBackupProgress {
 public:
  virtual ~IBackupProgress() = default;
  virtual void OnProgress(int percent) = 0;  // 0-100
  // Follow-up work after a job that succeeded.
  virtual void OnAfterBackup() = 0;
  // The job has ended: success, or why it failed.
  virtual void OnComplete(const Status& result) = 0;
};

class IBackupStatus {
 public:
  virtual void SetStatusText(const char* text) = 0;  // shown on the progress bar
  virtual void SetStatusPos(int position) = 0;       // 0-100

 protected:
  ~IBackupStatus() = default;
};

}  // namespace dvr::backup
