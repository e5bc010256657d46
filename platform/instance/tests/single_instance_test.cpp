#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "drives/test_root.h"
#include "drives/drive_map.h"
#include "instance/single_instance.h"

namespace dvr {
namespace {

TEST(SingleInstance, SecondStartAsksTheFirstToRaise) {
  testing::ScopedMachineRoot root;
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first instance: holds the lock until told to go.
    auto first = SingleInstance::Acquire("Main");
    char c = first.acquired() ? 'y' : 'n';
    if (::write(pipefd[1], &c, 1) != 1) ::_exit(3);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(pipefd[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  pid_t raised = 0;
  auto second = SingleInstance::Acquire("Main", [&](pid_t pid) { raised = pid; });
  EXPECT_FALSE(second.acquired());
  EXPECT_EQ(second.running_pid(), child);
  EXPECT_EQ(raised, child);
  auto other = SingleInstance::Acquire("Search");  // each program has its own lock
  EXPECT_TRUE(other.acquired());

  ::kill(child, SIGTERM);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  // The lock goes with the process, even one that never cleaned up.
  auto third = SingleInstance::Acquire("Main");
  EXPECT_TRUE(third.acquired());
  ::close(pipefd[0]);
  ::close(pipefd[1]);
}

TEST(SingleInstance, SecondStartRaisesThePublishedWindowOverTheBus) {
  testing::ScopedMachineRoot root;
  int ready[2], told[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(told), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first instance publishes its window and reports what reaches it.
    auto first = SingleInstance::Acquire("Search");
    Status st;
    auto window = bus::Endpoint::Create(RuntimeDir(), &st);
    char c = first.acquired() && window && first.PublishWindow(window->handle()) ? 'y' : 'n';
    uint32_t got = 0;
    if (window) window->SetHandler([&](const bus::BusMessage& m) -> int64_t {
      got = m.msg;
      return 0;
    });
    if (::write(ready[1], &c, 1) != 1) ::_exit(3);
    for (int i = 0; i < 100 && got == 0; ++i) window->Dispatch(50);
    c = got == kRaiseInstanceMessage ? 'r' : 'x';
    if (::write(told[1], &c, 1) != 1) ::_exit(3);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  auto second = SingleInstance::Acquire("Search");
  EXPECT_FALSE(second.acquired());
  EXPECT_EQ(second.running_pid(), child);
  EXPECT_TRUE(second.running_window());
  ASSERT_EQ(::read(told[0], &c, 1), 1);
  EXPECT_EQ(c, 'r');
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  for (int fd : {ready[0], ready[1], told[0], told[1]}) ::close(fd);
}

TEST(SingleInstance, ReleasedWithTheObjectAndNotInheritedByChildren) {
  testing::ScopedMachineRoot root;
  {
    auto first = SingleInstance::Acquire("Setup");
    ASSERT_TRUE(first.acquired());
    EXPECT_FALSE(SingleInstance::Acquire("Setup").acquired());  // also within one process
    // A program we start execs with the descriptor closed. The close-on-exec
    // pipe tells us when the exec has happened.
    int exec_seen[2];
    ASSERT_EQ(::pipe2(exec_seen, O_CLOEXEC), 0);
    pid_t child = ::fork();
    if (child == 0) {
      ::execl("/bin/sleep", "sleep", "5", nullptr);
      ::_exit(1);
    }
    ::close(exec_seen[1]);
    char c;
    ASSERT_EQ(::read(exec_seen[0], &c, 1), 0);
    ::close(exec_seen[0]);
    SingleInstance moved(std::move(first));
    EXPECT_TRUE(moved.acquired());
    {
      SingleInstance gone = std::move(moved);
    }
    EXPECT_TRUE(SingleInstance::Acquire("Setup").acquired());
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
  }
  EXPECT_FALSE(SingleInstance::Acquire("../x").acquired());
}

// Another process sees the running instance (pid and window) only while its
// lock is held; a lock file left behind names nobody.
TEST(SingleInstance, RunningInstanceIsSeenOnlyWhileTheLockIsHeld) {
  testing::ScopedMachineRoot root;
  EXPECT_FALSE(RunningInstance("Main"));
  {
    auto held = SingleInstance::Acquire("Main");
    ASSERT_TRUE(held.acquired());
    auto seen = RunningInstance("Main");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->pid, ::getpid());
    EXPECT_FALSE(seen->window);
    ASSERT_TRUE(held.PublishWindow(77).ok());
    seen = RunningInstance("Main");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->window, 77u);
    EXPECT_FALSE(RunningInstance("Setup"));
  }
  // A lock file that names us while nobody holds the lock.
  {
    std::ofstream(RuntimeFile("Main", ".lock")) << ::getpid() << " 77\n";
  }
  EXPECT_FALSE(RunningInstance("Main"));
  // A proc folder whose lock table lists another holder.
  const auto fake = root.path() / "proc";
  std::filesystem::create_directories(fake);
  auto held = SingleInstance::Acquire("Main");
  ASSERT_TRUE(held.acquired());
  std::ofstream(fake / "locks") << "1: FLOCK  ADVISORY  WRITE 1 fe:00:1 0 EOF\n";
  EXPECT_FALSE(RunningInstance("Main", fake));
}

}  // namespace
}  // namespace dvr
