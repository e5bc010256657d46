#pragma once
// For tests: a fresh machine root in a temporary folder, set as DVR_ROOT (with
// the run-time folder inside it) for the test's lifetime, then removed.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace dvr::testing {

class ScopedMachineRoot {
 public:
  ScopedMachineRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "dvr-root-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    Save("DVR_ROOT", &old_root_);
    Save("XDG_RUNTIME_DIR", &old_runtime_);
    ::setenv("DVR_ROOT", root_.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::create_directories(root_ / "drives" / "C" / "WINDOWS");
  }
  ~ScopedMachineRoot() {
    Restore("DVR_ROOT", old_root_);
    Restore("XDG_RUNTIME_DIR", old_runtime_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ScopedMachineRoot(const ScopedMachineRoot&) = delete;
  ScopedMachineRoot& operator=(const ScopedMachineRoot&) = delete;
  const std::filesystem::path& path() const { return root_; }

 private:
  static void Save(const char* name, std::optional<std::string>* out) {
    if (const char* v = std::getenv(name)) *out = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& v) {
    if (v) ::setenv(name, v->c_str(), 1);
    else ::unsetenv(name);
  }
  std::filesystem::path root_;
  std::optional<std::string> old_root_, old_runtime_;
};

}  // namespace dvr::testing
