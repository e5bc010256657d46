// The test launcher: what a test leaves behind (a process, however detached,
// or a file in its temporary folder) fails it, is named, and is gone after.
#include <signal.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/tool_output.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs `script` by sh under the launcher, from a folder of the test's own.
class TestRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "test-run-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Outcome Run(const std::string& script, const std::string& options = "") {
    Outcome o;
    // The launcher's own messages go to stderr, so 2>&1 is what brings them into the output. The
    // script stands between single quotes and so must hold none itself. Files it writes by
    // relative name land in dir_, which outlives the launcher's temporary folder.
    o.output = dvr::testing::ToolOutput("cd '" + dir_.string() + "' && " DVR_TEST_RUN_PROGRAM " " + options +
                                            " sh -c '" + script + "' 2>&1",
                                        &o.status);
    return o;
  }
  std::string Read(const char* name) {
    std::ifstream in(dir_ / name);
    std::string word;
    in >> word;
    return word;
  }
  // Signal 0 is not delivered; kill only reports whether the process can be signalled.
  bool Alive(const std::string& pid) { return !pid.empty() && ::kill(std::stoi(pid), 0) == 0; }

  fs::path dir_;
};

TEST_F(TestRun, PassesTheTestsOwnOutcomeWhenNothingIsLeft) {
  // The background sleep has ended by the time wait returns, so the launcher finds nothing left.
  const Outcome ok = Run("echo \"$TMPDIR\" > tmp; sleep 0.2 & wait; exit 0");
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_EQ(ok.output, "");
  // The test had a temporary folder of its own, gone now.
  const std::string tmp = Read("tmp");
  // An unwritten tmp file reads as an empty path, whose parent is empty too; this keeps the exists
  // check below from passing on nothing.
  EXPECT_NE(fs::path(tmp).parent_path(), fs::path());
  EXPECT_NE(fs::path(tmp), fs::temp_directory_path());
  EXPECT_FALSE(fs::exists(tmp));

  EXPECT_EQ(Run("exit 3").status, 3);
}

TEST_F(TestRun, AProcessLeftRunningFailsTheTestAndIsEnded) {
  struct Case {
    const char* how;
    const char* script;
  };
  // Both scripts exit 0, so a nonzero status comes from the launcher. In the second, the backslash
  // keeps the outer sh from expanding $!, so pid holds the number of the inner shell's sleep.
  for (const Case& c : {Case{"a child", "sleep 300 & echo $! > pid"},
                        Case{"a detached grandchild", "setsid sh -c \"sleep 300 & echo \\$! > pid\"; exit 0"}}) {
    SCOPED_TRACE(c.how);
    const Outcome o = Run(c.script);
    const std::string pid = Read("pid");
    ASSERT_FALSE(pid.empty()) << o.output;
    EXPECT_NE(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("left running: " + pid + " sleep 300"), std::string::npos) << o.output;
    EXPECT_FALSE(Alive(pid));
  }
}

TEST_F(TestRun, AFileLeftInTheTemporaryFolderFailsTheTestAndIsRemoved) {
  const Outcome o = Run("echo \"$TMPDIR\" > tmp; mkdir \"$TMPDIR/dvr-root-1\"; exit 0");
  EXPECT_NE(o.status, 0);
  EXPECT_NE(o.output.find("left in the temporary folder: dvr-root-1"), std::string::npos) << o.output;
  EXPECT_FALSE(fs::exists(Read("tmp")));
}

TEST_F(TestRun, ATestPastItsDeadlineIsEndedWithWhatItStarted) {
  // The wait keeps sh running past the 1 s deadline; the SIGTERM that then ends it gives 128 + 15
  // = 143 as the status.
  const Outcome o = Run("sleep 300 & echo $! > pid; wait", "--deadline 1");
  EXPECT_NE(o.status, 0);
  EXPECT_NE(o.output.find("did not end within 1 s"), std::string::npos) << o.output;
  EXPECT_FALSE(Alive(Read("pid")));
}

}  // namespace
