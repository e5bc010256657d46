#include "net_share.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/unique_fd.h"

#include "drives/drive_map.h"
#include "process/spawn.h"

namespace dvr::setup {

namespace fs = std::filesystem;

// What is kept of `net`'s output: a share's description is a few lines.
constexpr size_t kMaxNetOutput = 64 * 1024;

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
  return Change({"usershare", "add", std::string(name), real.string(), std::string(remark),
                 read_only ? "Everyone:R" : "Everyone:F", "guest_ok=n"});
}

bool CNetShare::Delete(std::string_view name) {
  if (!usable_ || name.empty()) return false;
  return Change({"usershare", "delete", std::string(name)});
}

bool CNetShare::Change(const std::vector<std::string>& args) {
  std::string said;
  lastError_.clear();
  if (Run(args, &said, true)) return true;
  // Said on standard error as before, and kept for the user.
  if (!said.empty()) std::fprintf(stderr, "%s%s", said.c_str(), said.back() == '\n' ? "" : "\n");
  lastError_ = said.substr(0, said.find('\n'));
  if (lastError_.empty()) lastError_ = "net " + args[0] + " " + args[1] + " failed";
  return false;
}

bool CNetShare::Exists(std::string_view name) {
  if (!usable_ || name.empty()) return false;
  std::string shown;
  if (!Run({"usershare", "info", std::string(name)}, &shown)) return false;
  // One "[name]" block of "key=value" lines; nothing for a share that is not there.
  return shown.starts_with("path=") || shown.find("\npath=") != std::string::npos;
}

bool CNetShare::Run(const std::vector<std::string>& args, std::string* output, bool errors) {
  SpawnOptions options;
  UniqueFd readEnd, writeEnd;
  if (output) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    options.pass_fd = writeEnd.get();
    options.child_fd = errors ? STDERR_FILENO : STDOUT_FILENO;
  }
  pid_t pid = 0;
  Status st = SpawnProgram(net_, args, options, &pid);
  writeEnd.reset();  // the child holds its own copy: the end of its output is seen
  if (!st) {
    std::fprintf(stderr, "Setup: %s\n", st.message().c_str());
    return false;
  }
  if (output) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (output->size() < kMaxNetOutput) output->append(buf, static_cast<size_t>(n));
    }
  }
  std::optional<int> code = ReapChild(pid, true);
  return code && *code == 0;
}

std::string ImageboxShareName(char letter) { return std::string(1, letter) + " Drive Imagebox Folder"; }

}  // namespace dvr::setup
