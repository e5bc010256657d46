#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "drives/test_root.h"
#include "drives/drive_map.h"
#include "instance/single_instance.h"
#include "testing/small_fs.h"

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
    std::ofstream(RootRunFile("Main", ".lock")) << ::getpid() << " 77\n";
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

// Removing the root's private folder (and with it the lock file) lets no
// second copy in: the running instance still holds its byte of the root
// folder itself. Each program's byte is its own.
TEST(SingleInstance, RemovingThePrivateFolderLetsNoSecondCopyIn) {
  testing::ScopedMachineRoot root;
  auto first = SingleInstance::Acquire("MAIN");
  ASSERT_TRUE(first.acquired());
  std::filesystem::remove_all(root.path() / "run");
  auto second = SingleInstance::Acquire("MAIN");
  EXPECT_FALSE(second.acquired());
  EXPECT_TRUE(second.another_running());
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / "run"));
  for (const char* other : {"SETUP", "SEARCH", "CLIENT", "Main"}) {
    auto own = SingleInstance::Acquire(other);
    EXPECT_TRUE(own.acquired()) << other << ": " << own.status().message();
  }
  { SingleInstance gone = std::move(first); }
  EXPECT_TRUE(SingleInstance::Acquire("MAIN").acquired());
}

// A lock taken for a program we start goes to it as an inherited descriptor
// named on its command line: that program holds it from then on, also once
// the taker has let go. Anything else named there (another program's lock,
// a plain file, the lock file opened but not locked, no number) is not
// adopted, and the start takes its own lock as any other.
TEST(SingleInstance, AHandedLockIsAdoptedOnlyWhenItIsThatLock) {
  testing::ScopedMachineRoot root;
  auto argvOf = [](int fd) { return std::string(kInstanceFdArgument) + std::to_string(fd); };
  auto start = [](const char* program, const std::string& arg) {
    std::string a0 = "X", a1 = "0", a2 = arg;
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    return SingleInstance::AcquireOrAdopt(program, 3, argv);
  };

  auto taken = SingleInstance::Acquire("SETUP");
  ASSERT_TRUE(taken.acquired());
  const int inherited = ::dup(taken.handed_fd());  // what the child finds as its descriptor
  auto child = start("SETUP", argvOf(inherited));
  EXPECT_TRUE(child.acquired());
  EXPECT_TRUE(child.adopted());
  taken.LeaveToChild();
  { SingleInstance gone = std::move(taken); }
  EXPECT_TRUE(SingleInstance::Acquire("SETUP").another_running());
  auto seen = RunningInstance("SETUP");
  ASSERT_TRUE(seen) << "the child's name in the lock file stays";
  EXPECT_EQ(seen->pid, ::getpid());

  // The other programs have run before: their lock files are there.
  for (const char* other : {"SEARCH", "CLIENT", "MAIN"}) SingleInstance::Acquire(other);
  const int plain = ::open((root.path() / "plain").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const int unlocked = ::open(RootRunFile("SETUP", ".lock").c_str(), O_RDWR | O_CLOEXEC);
  struct Case {
    const char* what;
    const char* program;
    std::string arg;
    bool acquired;
  } cases[] = {
      {"another program's lock", "SEARCH", argvOf(inherited), true},
      {"a plain file", "CLIENT", argvOf(plain), true},
      {"the lock file, not locked by us", "SETUP", argvOf(unlocked), false},
      {"no number", "MAIN", std::string(kInstanceFdArgument) + "x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = start(c.program, c.arg);
    EXPECT_EQ(s.acquired(), c.acquired);
    EXPECT_FALSE(s.adopted());
    EXPECT_EQ(s.another_running(), !c.acquired);
  }
  ::close(plain);
  ::close(unlocked);
}

// A lock that cannot be taken for another reason than another instance says
// why, naming the folder or file and the system's reason.
TEST(SingleInstance, ALockThatCannotBeTakenSaysWhy) {
  testing::ScopedMachineRoot root;
  {
    std::ofstream(root.path() / "run") << "not a folder";
    auto s = SingleInstance::Acquire("MAIN");
    EXPECT_FALSE(s.acquired());
    EXPECT_FALSE(s.another_running());
    EXPECT_EQ(s.status().message(), "No private folder in the machine root for the instance lock of MAIN: " +
                                        (root.path() / "run").string() + " is not a folder");
    std::filesystem::remove(root.path() / "run");
  }
  {
    std::ofstream(root.path() / "file") << "x";
    ::setenv("DVR_ROOT", (root.path() / "file" / "root").c_str(), 1);
    auto s = SingleInstance::Acquire("SETUP");
    ::setenv("DVR_ROOT", root.path().c_str(), 1);
    EXPECT_FALSE(s.another_running());
    EXPECT_EQ(s.status().message(), "No private folder in the machine root for the instance lock of SETUP: Cannot create " +
                                        (root.path() / "file" / "root").string() + ": Not a directory");
  }
  {
    testing::SmallFileSystem small(root.path() / "ro", 1 << 20);
    if (!small.ok()) GTEST_SKIP() << small.why();
    ::setenv("DVR_ROOT", small.dir().c_str(), 1);
    std::filesystem::create_directories(small.dir() / "drives" / "C");
    ASSERT_TRUE(small.MakeReadOnly()) << small.why();
    auto s = SingleInstance::Acquire("SEARCH");
    EXPECT_FALSE(s.another_running());
    EXPECT_EQ(s.status().message(), "No private folder in the machine root for the instance lock of SEARCH: Cannot create " +
                                        (small.dir() / "run").string() + ": Read-only file system");
    ::setenv("DVR_ROOT", root.path().c_str(), 1);
  }
}

// The run-time folder of a login: XDG_RUNTIME_DIR set to a private folder of
// the test, or unset (then the root's own folder).
void UseRuntime(const std::optional<std::filesystem::path>& xdg) {
  if (!xdg) {
    ::unsetenv("XDG_RUNTIME_DIR");
    return;
  }
  std::filesystem::create_directories(*xdg);
  std::filesystem::permissions(*xdg, std::filesystem::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", xdg->c_str(), 1);
}

// One instance of each program per machine root, whatever environment
// started it (one and the same too): a service without XDG_RUNTIME_DIR and a desktop login with it,
// or two logins with run-time folders of their own. The second start is
// refused and its request to come to the front reaches the running
// instance's window in that one's run-time folder. Bus endpoints of programs
// killed before they could remove them are gone after the next start.
TEST(SingleInstance, OneInstancePerRootFromEveryEnvironment) {
  testing::ScopedMachineRoot root;
  const std::filesystem::path a = root.path() / "login-a", b = root.path() / "login-b";
  struct Case {
    const char* program;
    std::optional<std::filesystem::path> first, second;
  } cases[] = {
      {"Main", std::nullopt, std::nullopt},  // one environment
      {"MAIN", std::nullopt, a},
      {"SETUP", a, std::nullopt},
      {"SEARCH", a, b},
      {"CLIENT", b, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    int ready[2], told[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(told), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      UseRuntime(c.first);
      auto first = SingleInstance::Acquire(c.program);
      Status st;
      auto window = bus::Endpoint::Create(RuntimeDir(), &st);
      char r = first.acquired() && window && first.PublishWindow(window->handle()) ? 'y' : 'n';
      uint32_t got = 0;
      if (window) window->SetHandler([&](const bus::BusMessage& m) -> int64_t {
        got = m.msg;
        return 0;
      });
      // A window of this program that dies with its socket left behind.
      if (const pid_t killed = ::fork(); killed == 0) {
        auto left = bus::Endpoint::Create(RuntimeDir(), &st);
        ::kill(::getpid(), SIGKILL);
      } else {
        ::waitpid(killed, nullptr, 0);
      }
      if (::write(ready[1], &r, 1) != 1) ::_exit(3);
      for (int i = 0; i < 400 && got == 0 && window; ++i) window->Dispatch(50);
      r = got == kRaiseInstanceMessage ? 'r' : 'x';
      if (::write(told[1], &r, 1) != 1) ::_exit(3);
      ::_exit(0);
    }
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ASSERT_EQ(r, 'y');
    UseRuntime(c.second);
    const auto seen = RunningInstance(c.program);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->pid, child);
    EXPECT_EQ(seen->runDir, c.first ? *c.first / "velmar-dvr" : root.path() / "run");
    auto second = SingleInstance::Acquire(c.program);
    EXPECT_FALSE(second.acquired());
    EXPECT_EQ(second.running_pid(), child);
    EXPECT_TRUE(second.running_window());
    ASSERT_EQ(::read(told[0], &r, 1), 1);
    EXPECT_EQ(r, 'r') << "the running instance was not asked to come to the front";
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    for (int fd : {ready[0], ready[1], told[0], told[1]}) ::close(fd);

    // Both gone now: the next start, from the first one's environment, takes
    // the lock and clears what the killed windows left there.
    UseRuntime(c.first);
    auto next = SingleInstance::Acquire(c.program);
    EXPECT_TRUE(next.acquired());
    size_t sockets = 0;
    for (const auto& e : std::filesystem::directory_iterator(RuntimeDir()))
      sockets += e.symlink_status().type() == std::filesystem::file_type::socket;
    EXPECT_EQ(sockets, 0u);
  }
}

}  // namespace
}  // namespace dvr
