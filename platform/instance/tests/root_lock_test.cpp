// Who may keep a program from starting by a lock on the machine root: only a
// running instance of the suite. A lock of a user who cannot write the root,
// or one that names no process, counts for nothing; any other lock that
// stops a start is said, naming its process.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "instance/root_byte_lock.h"
#include "instance/single_instance.h"
#include "testing/process_threads.h"
#include "testing/root_locker.h"

namespace dvr {
namespace {

using testing::RootLockKind;
using testing::RootLocker;
constexpr const auto& kPrograms = RootLocker::kPrograms;

// The root as the demo makes it: others may read it, not write it.
TEST(RootLock, OnlyAnInstanceOfTheSuiteStopsAStart) {
  testing::ScopedMachineRoot root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  enum class Outcome { kStarts, kAnotherRuns, kSaid };
  struct Case {
    const char* what;
    bool asNobody;
    RootLockKind kind;
    Outcome outcome;
  } cases[] = {
      {"a user who cannot write the root, on the whole folder", true, RootLockKind::kRecordWholeFolder,
       Outcome::kStarts},
      {"a user who cannot write the root, on each program's byte", true, RootLockKind::kRecordEachByte,
       Outcome::kStarts},
      {"a user who cannot write the root, naming no process", true, RootLockKind::kOfdWholeFolder,
       Outcome::kStarts},
      {"a writer, naming no process", false, RootLockKind::kOfdWholeFolder, Outcome::kStarts},
      {"a writer, on each program's byte as an instance holds it", false, RootLockKind::kRecordEachByte,
       Outcome::kAnotherRuns},
      {"a writer, on the whole folder", false, RootLockKind::kRecordWholeFolder, Outcome::kSaid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asNobody && ::geteuid() != 0) {
      std::printf("skipped (only root may become another user): %s\n", c.what);
      continue;
    }
    RootLocker locker(c.asNobody, {c.kind});
    ASSERT_TRUE(locker.ok());
    for (const char* program : kPrograms) {
      SCOPED_TRACE(program);
      auto s = SingleInstance::Acquire(program, {}, 0);
      EXPECT_EQ(s.acquired(), c.outcome == Outcome::kStarts) << s.status().message();
      EXPECT_EQ(s.another_running(), c.outcome == Outcome::kAnotherRuns);
      if (c.outcome == Outcome::kAnotherRuns) {
        EXPECT_EQ(s.running_pid(), locker.pid());
      }
      if (c.outcome == Outcome::kSaid) {
        EXPECT_EQ(s.status().message(), "The machine root " + MachineRoot().string() + " is locked by process " +
                                            std::to_string(locker.pid()) + " (rootlocker) of user root");
      }
      // Once started, the instance holds its byte beside the other lock.
      if (s.acquired()) {
        EXPECT_TRUE(SingleInstance::Acquire(program, {}, 0).another_running());
      }
    }
  }
}

// A lock file whose holder does not hold the program's byte is a program
// handed the lock that has not taken its byte yet: waited for (bounded),
// then another instance once it has; one that never does is said, naming
// the process that took the lock file.
TEST(RootLock, ALockFileHeldWithoutItsByteIsWaitedForThenSaid) {
  testing::ScopedMachineRoot root;
  ASSERT_TRUE(SingleInstance::Acquire("MAIN").acquired());  // the lock file is there
  for (const bool takesByte : {false, true}) {
    SCOPED_TRACE(takesByte ? "the byte taken later" : "the byte never taken");
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(go[1]);
      ::prctl(PR_SET_NAME, "handed");
      const int fd = ::open(RootRunFile("MAIN", ".lock").c_str(), O_RDWR);
      // Each try of the start below opens the root folder for its byte.
      const int tries = ::inotify_init1(IN_CLOEXEC);
      const bool watched = tries >= 0 && ::inotify_add_watch(tries, MachineRoot().c_str(), IN_OPEN) >= 0;
      char c = fd >= 0 && watched && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1) ::_exit(3);
      // The byte is taken at the start's second try, which comes only when
      // it waits; or never, when told to end first.
      for (int opens = 0; takesByte && opens < 2;) {
        pollfd p[2] = {{tries, POLLIN, 0}, {go[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) ::_exit(6);
        if (p[1].revents) ::_exit(0);
        alignas(inotify_event) char events[4096];
        const ssize_t n = ::read(tries, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(events + at);
          opens += (e->mask & IN_ISDIR) && e->len == 0;  // the folder itself
          at += ssize_t(sizeof *e + e->len);
        }
      }
      if (takesByte) {
        const int dir = ::open(MachineRoot().c_str(), O_RDONLY | O_DIRECTORY);
        struct flock l {};
        l.l_type = F_RDLCK;
        l.l_whence = SEEK_SET;
        l.l_start = InstanceRootByte("MAIN");
        l.l_len = 1;
        if (dir < 0 || ::fcntl(dir, F_SETLK, &l) != 0) ::_exit(4);
      }
      if (::read(go[0], &c, 1) < 0) ::_exit(5);
      ::_exit(0);
    }
    ::close(go[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // Waited for as long as a loaded machine may need, or not at all.
    auto s = SingleInstance::Acquire("MAIN", {}, takesByte ? 120'000 : 0);
    EXPECT_FALSE(s.acquired());
    EXPECT_EQ(s.another_running(), takesByte);
    if (takesByte) {
      EXPECT_EQ(s.running_pid(), child);
    } else {
      EXPECT_EQ(s.status().message(), RootRunFile("MAIN", ".lock").string() + " is locked by process " +
                                          std::to_string(child) + " (handed) of user root");
    }
    ::close(go[1]);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ::close(ready[0]);
    ::close(ready[1]);
  }
  EXPECT_TRUE(SingleInstance::Acquire("MAIN").acquired());
}

// The lock is the thread's own: the process opening and closing the root
// folder, as any listing of it does, does not let it go; a forked child has
// no part in it. The thread keeps no copy of the process's descriptors: a
// pipe the process closes is closed.
TEST(RootLock, TheByteStaysWhileTheProcessOpensAndClosesTheRoot) {
  testing::ScopedMachineRoot root;
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  auto held = SingleInstance::Acquire("SEARCH");
  ASSERT_TRUE(held.acquired());
  ::close(pipefd[1]);
  pollfd end{pipefd[0], POLLIN, 0};
  EXPECT_EQ(::poll(&end, 1, 30'000), 1) << "the pipe's writing end is still open";
  ::close(pipefd[0]);
  ::close(::open(MachineRoot().c_str(), O_RDONLY | O_DIRECTORY));
  for (const auto& e : std::filesystem::directory_iterator(MachineRoot())) (void)e;
  std::filesystem::remove_all(RootRunDir());
  EXPECT_TRUE(SingleInstance::Acquire("SEARCH", {}, 0).another_running());
  const pid_t child = ::fork();
  if (child == 0) ::_exit(SingleInstance::Acquire("SEARCH", {}, 0).another_running() ? 0 : 1);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child saw the parent's byte";
  { SingleInstance gone = std::move(held); }
  EXPECT_TRUE(SingleInstance::Acquire("SEARCH", {}, 0).acquired());
}


// The byte's thread takes no signal. A signal sent to its id (as the kernel
// may hand one sent to the process) is taken by a thread that shares the
// process's descriptors, where a handler's write to the process's own pipe
// reaches it; on the byte's thread, with its table of its own, it would not.
int g_signalPipe = -1;
void WriteTakerId(int) {
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  (void)!::write(g_signalPipe, &tid, sizeof tid);
}

TEST(RootLock, ASignalSentToTheBytesThreadIsTakenWhereTheProcessCanActOnIt) {
  testing::ScopedMachineRoot root;
  int pipefd[2];
  ASSERT_EQ(::pipe2(pipefd, O_CLOEXEC), 0);
  g_signalPipe = pipefd[1];
  struct sigaction sa {}, old {};
  sa.sa_handler = WriteTakerId;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR2, &sa, &old), 0);
  {
    auto held = SingleInstance::Acquire("SEARCH");
    ASSERT_TRUE(held.acquired());
    pid_t byteThread = 0;
    for (const auto& t : testing::ThreadsOf(::getpid()))
      if (t.name == kRootByteThreadName) byteThread = t.tid;
    ASSERT_NE(byteThread, 0) << "no thread holds the byte";
    ASSERT_EQ(::kill(byteThread, SIGUSR2), 0);
    pollfd in{pipefd[0], POLLIN, 0};
    ASSERT_EQ(::poll(&in, 1, 30'000), 1) << "the handler's write was lost";
    pid_t taker = 0;
    ASSERT_EQ(::read(pipefd[0], &taker, sizeof taker), ssize_t(sizeof taker));
    EXPECT_NE(taker, byteThread);
  }
  ::sigaction(SIGUSR2, &old, nullptr);
  g_signalPipe = -1;
  ::close(pipefd[0]);
  ::close(pipefd[1]);
}

}  // namespace
}  // namespace dvr
