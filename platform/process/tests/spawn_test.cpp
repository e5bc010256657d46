#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "process/spawn.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(Spawn, SiblingGetsArgvVerbatimAndWorkingFolder) {
  testing::ScopedMachineRoot root;
  const fs::path out = root.path() / "out.txt";
  const fs::path work = root.path() / "drives" / "C";
  // Shell characters stay plain text: no shell ever sees them.
  const std::string tricky = "a b;$(touch " + (root.path() / "pwned").string() + ")'\"*";
  pid_t pid = 0;
  ASSERT_TRUE(SpawnSibling("process_probe", {out.string(), "7", tricky}, {work}, &pid));
  EXPECT_EQ(ReapChild(pid, true), 7);
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(fs::path(lines[0]), fs::canonical(work));
  EXPECT_EQ(fs::path(lines[1]), SiblingProgram("process_probe"));
  EXPECT_EQ(lines[4], tricky);
  EXPECT_FALSE(fs::exists(root.path() / "pwned"));
  EXPECT_EQ(SiblingProgram("process_probe"),
            OwnExecutableDir().parent_path() / "process_probe" / "process_probe");
}

// The machine root is one folder for the whole suite: a relative DVR_ROOT is
// anchored where the first program started and reaches the programs it starts,
// in their own working folders, as that same folder.
TEST(Spawn, ARelativeRootReachesAStartedProgramAbsolute) {
  testing::ScopedMachineRoot root;
  const fs::path out = root.path() / "out.txt";
  const fs::path here = fs::current_path();
  fs::current_path(root.path());
  ::setenv("DVR_ROOT", "./demo/../relroot", 1);
  AnchorMachineRoot();
  fs::current_path(here);
  const fs::path expected = fs::canonical(root.path()) / "relroot";
  EXPECT_EQ(MachineRoot(), expected);
  pid_t pid = 0;
  ASSERT_TRUE(SpawnSibling("process_probe", {out.string(), "0"}, {root.path() / "drives"}, &pid));
  EXPECT_EQ(ReapChild(pid, true), 0);
  const auto lines = Lines(out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(fs::path(lines[4]), expected);
  // An absolute root is left as it is.
  ::setenv("DVR_ROOT", "/srv/dvr/../dvr", 1);
  AnchorMachineRoot();
  EXPECT_STREQ(std::getenv("DVR_ROOT"), "/srv/dvr/../dvr");
}

TEST(Spawn, RefusesBadNamesAndReportsMissingPrograms) {
  for (const char* name : {"", "..", "../x", "a/b", "sh -c"}) EXPECT_TRUE(SiblingProgram(name).empty()) << name;
  pid_t pid = -1;
  EXPECT_FALSE(SpawnSibling("../process_probe", {}, {}, &pid));
  EXPECT_FALSE(SpawnProgram("process_probe", {}, {}, &pid));  // relative: refused
  Status s = SpawnSibling("NoSuchProgram", {}, {}, &pid);
  EXPECT_FALSE(s);
  EXPECT_NE(s.message().find("NoSuchProgram"), std::string::npos);
  EXPECT_FALSE(SpawnSibling("process_probe", {"/dev/null", "0"}, {"/no/such/folder"}, &pid));
  EXPECT_EQ(pid, -1);
}

// Programs left to run on their own do not stay behind as zombies once ended.
TEST(Spawn, StartedProgramsAreReapedOnceEnded) {
  StartedPrograms started;
  pid_t quick = 0, slow = 0;
  ASSERT_TRUE(SpawnProgram("/bin/true", {}, {}, &quick));
  ASSERT_TRUE(SpawnProgram("/bin/sleep", {"30"}, {}, &slow));
  started.Add(quick);
  started.Add(slow);
  started.Add(0);  // a start that failed
  EXPECT_EQ(started.running(), 2u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (started.running() > 1 && std::chrono::steady_clock::now() < deadline) {
    started.ReapEnded();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(started.running(), 1u);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(quick)));  // no zombie left
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(slow)));
  ::kill(slow, SIGKILL);
  EXPECT_EQ(ReapChild(slow, true), 128 + SIGKILL);
  started.ReapEnded();  // reaped elsewhere: dropped all the same
  EXPECT_EQ(started.running(), 0u);
}

}  // namespace
}  // namespace dvr
