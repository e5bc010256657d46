#pragma once
// Helpers of the tests that run the real recorder program from the build's
// suite folder on a demo machine root.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "drives/drive_map.h"
#include "profile/profile_file.h"
#include "settings/setup_store.h"
#include "store/box_list.h"
#include "store/records.h"
#include "store/store_paths.h"
#include "store_records.h"
#include "testing/free_port.h"
#include "testing/tool_output.h"

namespace dvr::recorder {

inline std::filesystem::path BinaryDir() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return b ? std::filesystem::path(b) : std::filesystem::current_path();
}
inline std::filesystem::path MainProgram() { return BinaryDir() / "suite" / "Main" / "Main"; }

// The exit code of a child within `ms` milliseconds (128 + signal when killed).
inline std::optional<int> WaitExit(pid_t pid, int ms) {
  for (int t = 0;; t += 50) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (t >= ms) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Whether something listens on the loopback port.
inline bool Listening(uint32_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// A port P with P and P + 1 free, so the run's server never meets another one.
using ::dvr::testing::FreePortPair;

inline std::string AutoExcuteInFile() {
  ProfileFile f(CurrentSettingsLocation("Main").SettingsFile());
  return f.GetString(kSetupSection, kAutoExcuteKey).value_or("");
}

// Index entries the running recorder has written so far, in every box (a
// box's head counts its records only when the box is closed).
inline size_t WrittenEntries() {
  ProfileFile settings(CurrentSettingsLocation("Main").SettingsFile());
  ImageboxInfo info{};
  const DirectoryStorePaths paths(MachineRoot());
  std::vector<BoxListEntry> list;
  if (!settings.GetStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info) || !ReadBoxList(paths, &list).ok())
    return 0;
  size_t n = 0;
  for (uint32_t p = 0; p < info.boxCount && p < list.size(); ++p) {
    const std::filesystem::path index = paths.Map(NamesOfBox(list[p]).index);
    for (uint64_t at = kBoxHeaderSize;; at += sizeof(IdxEntry)) {
      const std::vector<uint8_t> e = tools::ReadAt(index, at, sizeof(IdxEntry));
      IdxEntry entry{};
      if (e.size() != sizeof entry) break;
      std::memcpy(&entry, e.data(), sizeof entry);
      if (entry.recordLength == 0) break;
      ++n;
    }
  }
  return n;
}

// A test of the real recorder on an X server of its own: the display, the
// program and the tools to drive and look at it are there. The recorder
// draws on the X server; Qt's own leaks at its exit are not ours. Fatal
// failures: call with ASSERT_NO_FATAL_FAILURE.
inline void PrepareOnScreen() {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under scripts/xvfb_run.sh (the CTest entry does)";
  ASSERT_TRUE(std::filesystem::exists(MainProgram())) << MainProgram();
  for (const char* tool : {"xdotool", "import"}) ASSERT_TRUE(dvr::testing::HaveTool(tool)) << tool;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
}

// Waits up to `ms` milliseconds (by the clock) for `ready` to hold.
template <typename F>
bool WaitFor(F ready, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ready();
}

}  // namespace dvr::recorder
