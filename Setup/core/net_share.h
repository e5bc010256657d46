#pragma once
// Network shares of folders, as Samba user shares: `net usershare add` and
// `net usershare delete`, started by an argv (never through a shell). Shares
// are made for everyone to read, with guests refused.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dvr::setup {

inline constexpr const char* kDefaultNetProgram = "/usr/bin/net";
inline constexpr const char* kNetOpenFail = "DLL OPEN FAIL";

class CNetShare {
 public:
  using MessageSink = std::function<void(const std::string&)>;
  // `net` must be an absolute path to a program we may run; otherwise the
  // sink shows "DLL OPEN FAIL" once and the object adds and deletes nothing.
  explicit CNetShare(MessageSink sink, std::filesystem::path net = kDefaultNetProgram);
  virtual ~CNetShare() = default;

  // Shares the folder `windows_path` ("X:\Imagebox") under `name`; read-only
  // gives everyone read access, otherwise full access. True when `net` exits 0.
  bool Add(std::string_view windows_path, std::string_view name, std::string_view remark, bool read_only);
  // Removes the share `name`; true when `net` exits 0.
  bool Delete(std::string_view name);
  // Whether a share `name` is there (`net usershare info` shows its path).
  bool Exists(std::string_view name);

  bool usable() const { return usable_; }
  // Why the last Add or Delete failed: what `net` said (its first line), or
  // how it ended when it said nothing.
  const std::string& lastError() const { return lastError_; }

 private:
  // Runs `net` with `args`; true when it exits 0. Its standard output (or,
  // with `errors`, its error output) goes to `output` when given.
  bool Run(const std::vector<std::string>& args, std::string* output = nullptr, bool errors = false);
  // Add and Delete: `net` with `args`, keeping why it failed.
  bool Change(const std::vector<std::string>& args);

  std::filesystem::path net_;
  bool usable_ = false;
  std::string lastError_;
};

// The share of the recording folder of drive `letter`: "X Drive Imagebox Folder".
std::string ImageboxShareName(char letter);

}  // namespace dvr::setup
