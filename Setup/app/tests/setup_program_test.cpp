// The configuration program as a process on the simulated board: one instance
// at a time, the recorder's hand-over file taken at the start by the Setup
// the recorder started (and only a fresh, private one lets it skip the
// login), and the session's end saves and starts nothing.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "drives/test_root.h"
#include "instance/root_byte_lock.h"
#include "profile/profile_file.h"
#include "settings/setup_handover.h"
#include "setup_suite.h"
#include "testing/process_threads.h"

namespace dvr::setup {
namespace {

using namespace testing;

class SetupProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(BinaryDir() / "suite" / "Setup" / "Setup"));
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  fs::path SettingsFile() const { return CurrentSettingsLocation("").SettingsFile(); }
  fs::path RecorderLog() const { return root.path() / "recorder.txt"; }
  // The running instance has made its window (its lock file names it).
  static bool WindowUp() { return ReadText(RootRunFile("SETUP", ".lock")).find(' ') != std::string::npos; }

  dvr::testing::ScopedMachineRoot root;
  SetupSuite suite{RecorderLog()};
};

// The second start comes from another login's environment (a run-time
// folder of its own): the instance is the machine root's all the same.
TEST_F(SetupProgram, ASecondStartEndsWithoutAWindow) {
  WriteSettings(0);
  const pid_t first = suite.Start(root.path() / "first.log");
  ASSERT_TRUE(WaitFor(WindowUp)) << ReadText(root.path() / "first.log");
  const fs::path login = root.path() / "login";
  fs::create_directory(login);
  fs::permissions(login, fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", login.c_str(), 1);
  const pid_t second = suite.Start(root.path() / "second.log");
  ::unsetenv("XDG_RUNTIME_DIR");
  const auto code = suite.WaitExit(second);
  ASSERT_TRUE(code) << "the second start did not end";
  EXPECT_EQ(*code, 0);
  EXPECT_FALSE(suite.WaitExit(first, 0)) << "the first one ended";
  ::kill(first, SIGTERM);
  EXPECT_EQ(suite.WaitExit(first), std::optional<int>(0));
}

TEST_F(SetupProgram, TheHandOverSkipsTheLoginOnceAndTheSessionsEndSavesAndStartsNothing) {
  WriteSettings(1);
  const fs::path log = root.path() / "setup.log";
  const pid_t pid = suite.StartHandedOver(log);
  ASSERT_TRUE(WaitFor([&] { return ReadText(log).find("hand-over, without a login") != std::string::npos; }))
      << ReadText(log);
  EXPECT_FALSE(fs::exists(RootRunDir() / kSetupHandOverFile));  // taken: it counts once
  const auto before = fs::last_write_time(SettingsFile());
  ::kill(pid, SIGTERM);
  EXPECT_EQ(suite.WaitExit(pid), std::optional<int>(0)) << ReadText(log);
  EXPECT_GT(fs::last_write_time(SettingsFile()), before) << "not saved";
  EXPECT_EQ(ProfileFile(SettingsFile()).GetInt("SetupInfo", "AutoExcute", -1), 1);
  EXPECT_FALSE(fs::exists(RecorderLog())) << "the session's end started the recorder";
}

// The end of the login reaches Setup whichever of its threads the kernel
// hands the signal to, at the login or opened through the hand-over: no
// thread that takes it is cut off from the process's descriptors, and one
// sent to the id of the thread that holds the root's byte (which keeps a
// table of its own) ends Setup as the main thread's would.
TEST_F(SetupProgram, TheSessionsEndReachesSetupWhicheverThreadTakesIt) {
  struct Case {
    const char* what;
    bool handedOver;
    const char* said;
  } cases[] = {
      {"at the login", false, "the session ends at the login; nothing was saved"},
      {"through the hand-over", true, "the session ends; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSettings(c.handedOver ? 1 : 0);
    const fs::path log = root.path() / "setup.log";
    const pid_t pid = c.handedOver ? suite.StartHandedOver(log) : suite.Start(log);
    ASSERT_TRUE(WaitFor(WindowUp)) << ReadText(log);
    const auto cut = dvr::testing::ThreadsCutOffFromDescriptors(pid, SIGTERM);
    ASSERT_TRUE(cut) << "the kernel cannot compare descriptor tables";
    for (const auto& t : *cut) ADD_FAILURE() << "thread " << t.tid << " (" << t.name << ") would lose the signal";
    pid_t byteThread = 0;
    for (const auto& t : dvr::testing::ThreadsOf(pid))
      if (t.name == kRootByteThreadName) byteThread = t.tid;
    ASSERT_NE(byteThread, 0) << "no thread holds the root's byte";
    const auto before = fs::last_write_time(SettingsFile());
    ::kill(byteThread, SIGTERM);
    EXPECT_EQ(suite.WaitExit(pid), std::optional<int>(0)) << ReadText(log);
    EXPECT_NE(ReadText(log).find(c.said), std::string::npos) << ReadText(log);
    if (c.handedOver) {
      EXPECT_GT(fs::last_write_time(SettingsFile()), before) << "not saved";
    }
    EXPECT_FALSE(fs::exists(RecorderLog())) << "the session's end started the recorder";
  }
}

// A hand-over file that is not fresh and private, or that finds a Setup the
// recorder did not start (one started by hand holds no lock taken for it),
// opens nothing without a login; the file is gone after that start.
TEST_F(SetupProgram, WithoutAValidHandOverTheLoginShows) {
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* logged;
    bool byRecorder = true;
  } cases[] = {
      {"none", [] {}, nullptr},
      {"fresh, Setup started by hand",
       [] { ASSERT_TRUE(WriteSetupHandOver(RootRunDir(), RealClock().NowMs()).ok()); }, nullptr, false},
      {"mode 0644",
       [] {
         ASSERT_TRUE(WriteSetupHandOver(RootRunDir(), RealClock().NowMs()).ok());
         ::chmod((RootRunDir() / kSetupHandOverFile).c_str(), 0644);
       },
       "refused (not mode 0600)"},
      {"31 s old",
       [] { ASSERT_TRUE(WriteSetupHandOver(RootRunDir(), RealClock().NowMs() - 31'000).ok()); },
       "refused (too old)"},
  };
  for (const Case& c : cases) {
    WriteSettings(1);
    c.make();
    const fs::path log = root.path() / "setup.log";
    const pid_t pid = c.byRecorder ? suite.StartWithLock(log) : suite.Start(log);
    ASSERT_TRUE(WaitFor(WindowUp)) << c.what << ": " << ReadText(log);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(suite.WaitExit(pid), std::optional<int>(0)) << c.what;
    const std::string text = ReadText(log);
    EXPECT_EQ(text.find("without a login"), std::string::npos) << c.what << ": " << text;
    if (c.logged) {
      EXPECT_NE(text.find(c.logged), std::string::npos) << c.what << ": " << text;
    }
    EXPECT_FALSE(fs::exists(RootRunDir() / kSetupHandOverFile)) << c.what;
    EXPECT_FALSE(fs::exists(RecorderLog())) << c.what;
  }
}

}  // namespace
}  // namespace dvr::setup
