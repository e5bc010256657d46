#pragma once
// A machine root of a benchmark's own under /tmp: DVR_ROOT and a private
// run-time folder point into it, and it goes, with all in it, at the end.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace dvr::bench {

class BenchRoot {
 public:
  // "/tmp/<name>_XXXXXX"; false when it cannot be made.
  bool Make(const std::string& name) {
    std::string pattern = "/tmp/" + name + "_XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    root_ = pattern;
    const std::filesystem::path run = root_ / "xdg";
    std::error_code ec;
    std::filesystem::create_directories(run, ec);
    if (ec || chmod(run.c_str(), 0700) != 0) return false;
    setenv("DVR_ROOT", root_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    return true;
  }
  ~BenchRoot() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace dvr::bench
