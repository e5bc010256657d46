// The session's end while a program starts and once its window runs: held
// in a call during the start, the program ends; otherwise the window takes
// the request and ends through its own path, however long that takes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "process/session_end.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

// What a child does after it made its SessionEnd (two seconds of deadline)
// and said it is ready.
enum class Child { kHeldAtStart, kLoopAtStart, kRunningButBusy };

// Waits for a request to come in.
void AwaitRequest(const SessionEnd& end) {
  pollfd p{end.fd(), POLLIN, 0};
  while (::poll(&p, 1, -1) != 1) {
  }
}

// A start-up deadline still armed would end the child as SIGTERM does.
[[noreturn]] void ExitUnlessArmed(int code) { ::_exit(::alarm(0) != 0 ? 4 : code); }

[[noreturn]] void RunChild(Child kind, const fs::path& fifo, int ready) {
  SessionEnd end(2);
  if (kind == Child::kRunningButBusy) end.Running();
  (void)!::write(ready, "r", 1);
  switch (kind) {
    case Child::kHeldAtStart:
      // Nobody ever writes: open waits for good.
      (void)::open(fifo.c_str(), O_RDONLY);
      ::_exit(1);
    case Child::kLoopAtStart: {
      // A message box at start: its loop takes the request, and the end may
      // then take as long as it needs: no deadline is left armed.
      AwaitRequest(end);
      end.Take();
      ExitUnlessArmed(7);
    }
    case Child::kRunningButBusy: {
      // The window runs and takes the request whenever it looks: the request
      // arms no deadline.
      AwaitRequest(end);
      ExitUnlessArmed(7);
    }
  }
  ::_exit(3);
}

// Exit code, or 128 + signal; -1 when the child had not ended in 60 s.
int WaitChild(pid_t pid) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd p{pidfd, POLLIN, 0};
  if (pidfd < 0 || ::poll(&p, 1, 60000) != 1) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (pidfd >= 0) ::close(pidfd);
    return -1;
  }
  ::close(pidfd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SessionEnd, StopDuringTheStartEndsTheProgramOrReachesItsWindow) {
  std::string tmpl = (fs::temp_directory_path() / "dvr-session-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path fifo = fs::path(tmpl) / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    Child kind;
    const char* what;
    int status;
  } const cases[] = {
      {Child::kHeldAtStart, "held in open() while it starts: ended as by SIGTERM", 128 + SIGTERM},
      {Child::kLoopAtStart, "a loop at start took it: ends its own way", 7},
      {Child::kRunningButBusy, "the window runs: it takes the request when it can", 7},
  };
  pid_t pids[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pids[i] = ::fork();
    ASSERT_GE(pids[i], 0);
    if (pids[i] == 0) {
      ::close(ready[0]);
      RunChild(cases[i].kind, fifo, ready[1]);
    }
    ::close(ready[1]);
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(pids[i], SIGTERM);
  }
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(WaitChild(pids[i]), cases[i].status) << cases[i].what;
  fs::remove_all(tmpl);
}

}  // namespace
}  // namespace dvr
