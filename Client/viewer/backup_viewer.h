#pragma once
// The backup viewer of local search: the suite's "Viewer" program beside
// this one, started with the argument "2" in its own folder, and the check
// whether one runs (which mutes the network sound).
#include <sys/types.h>

#include <filesystem>

#include "base/status.h"

namespace dvr::client {

class CBackupViewer {
 public:
  // Starts the program (the suite's sibling "Viewer" unless told another)
  // with "2" in its own folder; the viewer's own working folder stays as it is.
  Status Start(std::filesystem::path exe = {});
  // True when a process whose executable is named "Viewer" (any case) runs;
  // a child of ours that ended is reaped first.
  bool CheckRunning(const std::filesystem::path& proc = "/proc");

 private:
  pid_t child_ = 0;
};

}  // namespace dvr::client
