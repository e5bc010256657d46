#pragma once
// Helpers of the tests that run the real recorder program from the build's
// suite folder on a demo machine root.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "profile/profile_file.h"
#include "settings/setup_store.h"
#include "testing/free_port.h"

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
