/*
 * Starts programs through posix_spawn and collects them when they end. SpawnSibling turns a bare
 * name into a path next to our own folder and hands it to SpawnProgram, which builds the argv,
 * signal settings and descriptor actions for the child. The pid that comes back must later be
 * waited for, either through ReapChild, which reports the exit code, or through StartedPrograms,
 * which discards it.
 */
#include "spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

extern char** environ;

namespace dvr {
namespace {

namespace fs = std::filesystem;

// A slash is refused, so a name cannot lead into another folder. "." and ".." need their own test
// because their characters would pass the loop.
bool PlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

// RAII for the spawn attribute objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

fs::path OwnExecutable() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path{} : p;
}

fs::path OwnExecutableDir() { return OwnExecutable().parent_path(); }

fs::path SiblingProgram(std::string_view name) {
  fs::path dir = OwnExecutableDir();
  if (!PlainName(name) || dir.empty()) return {};
  // From /opt/suite/Main/Main, our folder is /opt/suite/Main and its parent /opt/suite, so
  // "Server" becomes /opt/suite/Server/Server.
  return (dir.parent_path() / std::string(name) / std::string(name)).lexically_normal();
}

Status SpawnProgram(const fs::path& exe, const std::vector<std::string>& args, const SpawnOptions& options,
                    pid_t* pid) {
  if (!exe.is_absolute()) return Status::Error("Refusing to start a program by a relative path: " + exe.string());

  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(exe.string());
  storage.insert(storage.end(), args.begin(), args.end());
  // The pointers are taken only after storage is complete: growing the vector moves its strings
  // and would leave earlier pointers dangling.
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Its destructor releases both spawn objects on each of the returns below.
  SpawnSetup setup;
  if (!options.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir.c_str());
  // The child starts with no blocked signals and SIGPIPE at its default.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // A signal mask and an ignored SIGPIPE both survive exec, so without these settings the child
  // would inherit the caller's.
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Through a high copy, so that dup2 onto child_fd always clears close-on-exec.
  UniqueFd handed;
  if (options.pass_fd >= 0) {
    if (options.child_fd < 0) return Status::Error("No descriptor number given for the child");
    // dup2 of a descriptor onto itself changes nothing, so with pass_fd and child_fd both 3 a
    // close-on-exec flag would stay set. The copy gets number 64 or above and is close-on-exec
    // itself, so it does not stay open in the child.
    handed.reset(fcntl(options.pass_fd, F_DUPFD_CLOEXEC, 64));
    if (!handed) return Status::Error(std::string("Cannot pass a descriptor: ") + std::strerror(errno));
    posix_spawn_file_actions_adddup2(&setup.actions, handed.get(), options.child_fd);
  }

  pid_t child = 0;
  int rc = posix_spawn(&child, exe.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  // posix_spawn returns the error number, so the text comes from rc and not from errno.
  if (rc != 0) return Status::Error("Cannot start " + exe.string() + ": " + std::strerror(rc));
  if (pid) *pid = child;
  return Status::Ok();
}

Status SpawnSibling(std::string_view name, const std::vector<std::string>& args, const SpawnOptions& options,
                    pid_t* pid) {
  fs::path exe = SiblingProgram(name);
  if (exe.empty()) return Status::Error("Unknown program \"" + std::string(name) + "\"");
  return SpawnProgram(exe, args, options, pid);
}

std::optional<int> ReapChild(pid_t pid, bool wait) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  // waitpid gives 0 while the child still runs and -1 when there is no such child; both end here.
  if (r != pid) return std::nullopt;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

void StartedPrograms::ReapEnded() {
  // Each pid is waited for by number, not with -1, so the exit codes of children outside this list
  // remain for ReapChild.
  std::erase_if(pids_, [](pid_t pid) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    return r == pid || (r < 0 && errno == ECHILD);  // ended, or reaped elsewhere
  });
}

}  // namespace dvr
