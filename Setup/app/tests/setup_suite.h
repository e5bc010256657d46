#pragma once
// The tests that run the real configuration program: a copy of the build's
// suite beside it (one file system, so the program is linked rather than
// copied) with Setup and its pictures, and a stand-in recorder that writes
// down how it was started.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "drives/drive_map.h"
#include "instance/single_instance.h"
#include "settings/install_defaults.h"
#include "settings/setup_defaults.h"
#include "settings/setup_handover.h"
#include "settings/setup_store.h"

extern char** environ;

namespace dvr::setup::testing {

namespace fs = std::filesystem;

inline fs::path BinaryDir() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return b ? fs::path(b) : fs::current_path();
}

inline std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class SetupSuite {
 public:
  // `recorder_log`: where the stand-in recorder writes "<argv0>|<argc - 1>".
  explicit SetupSuite(const fs::path& recorder_log) {
    const fs::path real = BinaryDir() / "suite" / "Setup";
    std::string tmpl = (BinaryDir() / "Setup" / "app" / "suite-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    fs::create_directories(dir_ / "Setup");
    std::error_code ec;
    fs::create_hard_link(real / "Setup", dir_ / "Setup" / "Setup", ec);
    if (ec) fs::copy_file(real / "Setup", dir_ / "Setup" / "Setup", ec);
    for (const auto& e : fs::directory_iterator(real, ec))
      if (e.path().filename() != "Setup") fs::create_symlink(e.path(), dir_ / "Setup" / e.path().filename(), ec);
    fs::create_directories(dir_ / "Main");
    std::ofstream(dir_ / "Main" / "Main") << "#!/bin/sh\necho \"$0|$#\" > \"" << recorder_log.string() << "\"\n";
    ::chmod((dir_ / "Main" / "Main").c_str(), 0755);
  }
  ~SetupSuite() {
    for (pid_t p : started_)
      if (!WaitExit(p, 0)) {
        ::kill(p, SIGKILL);
        ::waitpid(p, nullptr, 0);
      }
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  SetupSuite(const SetupSuite&) = delete;
  SetupSuite& operator=(const SetupSuite&) = delete;

  fs::path program() const { return dir_ / "Setup" / "Setup"; }
  fs::path recorder() const { return dir_ / "Main" / "Main"; }

  // Starts Setup (or another program of the build) with its error output in
  // `log`; whatever is still running at the end is killed.
  pid_t Start(const fs::path& log, const fs::path& other = {}) { return Spawn(log, other, -1); }
  // Starts Setup as the recorder does after its own Setup login: with the
  // instance lock taken for it (its descriptor 3, named on the command line).
  pid_t StartWithLock(const fs::path& log) {
    SingleInstance lock = SingleInstance::Acquire("SETUP");
    EXPECT_TRUE(lock.acquired()) << lock.status().message();
    const pid_t pid = Spawn(log, {}, lock.handed_fd());
    lock.LeaveToChild();
    return pid;
  }
  // The same with a fresh hand-over file written first.
  pid_t StartHandedOver(const fs::path& log) {
    EXPECT_TRUE(WriteSetupHandOver(RootRunDir(), RealClock().NowMs()).ok());
    return StartWithLock(log);
  }
  // The exit code within `ms` milliseconds (128 + signal when killed).
  std::optional<int> WaitExit(pid_t pid, int ms = 30000) {
    if (const auto it = codes_.find(pid); it != codes_.end()) return it->second;
    std::optional<int> code;
    const auto reaped = [&] {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) != pid) return false;
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    };
    if (!reaped()) WaitFor(reaped, ms);
    if (code) codes_[pid] = *code;
    return code;
  }

 private:
  pid_t Spawn(const fs::path& log, const fs::path& other, int lock_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int high = lock_fd >= 0 ? ::fcntl(lock_fd, F_DUPFD_CLOEXEC, 64) : -1;
    if (high >= 0) posix_spawn_file_actions_adddup2(&actions, high, kHandedInstanceFd);
    const std::string exe = (other.empty() ? program() : other).string();
    std::string zero = "0", handed = std::string(kInstanceFdArgument) + std::to_string(kHandedInstanceFd);
    char* plain[] = {const_cast<char*>(exe.c_str()), nullptr};
    char* withLock[] = {const_cast<char*>(exe.c_str()), zero.data(), handed.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, high >= 0 ? withLock : plain, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (high >= 0) ::close(high);
    started_.push_back(pid);
    return pid;
  }

  fs::path dir_;
  std::vector<pid_t> started_;
  std::map<pid_t, int> codes_;
};

// Complete settings with the given hand-over value, older than anything the
// program writes.
inline void WriteSettings(int auto_excute) {
  auto r = std::make_unique<SetupRecords>();
  SetDefaultSetupInfo(*r, FactoryInstallDefaults());
  r->autoExcute = auto_excute;
  r->mdsetLoaded = true;
  const SettingsLocation where = CurrentSettingsLocation("");
  ASSERT_TRUE(SaveSetupInfo(*r, where).ok());
  fs::last_write_time(where.SettingsFile(), fs::last_write_time(where.SettingsFile()) - std::chrono::hours(1));
}

}  // namespace dvr::setup::testing
