#include "net_share.h"

#include <unistd.h>

#include <cstdio>

#include "drives/drive_map.h"
#include "process/spawn.h"

namespace dvr::setup {

namespace fs = std::filesystem;

CNetShare::CNetShare(MessageSink sink, fs::path net) : net_(std::move(net)) {
  std::error_code ec;
  usable_ = net_.is_absolute() && fs::is_regular_file(net_, ec) && ::access(net_.c_str(), X_OK) == 0;
  if (!usable_ && sink) sink(kNetOpenFail);
}

bool CNetShare::Add(std::string_view windows_path, std::string_view name, std::string_view remark,
                    bool read_only) {
  if (!usable_ || name.empty()) return false;
  fs::path folder = MapWindowsPath(windows_path);
  if (folder.empty()) return false;
  // Samba keeps the real path: the drive folder may be a link to a mount.
  std::error_code ec;
  fs::path real = fs::weakly_canonical(folder, ec);
  if (ec) real = folder;
  return Run({"usershare", "add", std::string(name), real.string(), std::string(remark),
              read_only ? "Everyone:R" : "Everyone:F", "guest_ok=n"});
}

bool CNetShare::Delete(std::string_view name) {
  if (!usable_ || name.empty()) return false;
  return Run({"usershare", "delete", std::string(name)});
}

bool CNetShare::Run(const std::vector<std::string>& args) {
  pid_t pid = 0;
  Status st = SpawnProgram(net_, args, SpawnOptions{}, &pid);
  if (!st) {
    std::fprintf(stderr, "Setup: %s\n", st.message().c_str());
    return false;
  }
  std::optional<int> code = ReapChild(pid, true);
  return code && *code == 0;
}

std::string ImageboxShareName(char letter) { return std::string(1, letter) + " Drive Imagebox Folder"; }

}  // namespace dvr::setup
