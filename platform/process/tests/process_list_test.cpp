#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "process/process_list.h"
#include "process/spawn.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

// A stand-in proc folder: one numbered entry per process with its exe link.
fs::path FakeProc(const fs::path& dir, std::initializer_list<std::pair<int, const char*>> procs) {
  fs::create_directories(dir);
  for (auto [pid, exe] : procs) {
    fs::create_directories(dir / std::to_string(pid));
    fs::create_symlink(exe, dir / std::to_string(pid) / "exe");
  }
  fs::create_directories(dir / "self");  // not a process entry
  return dir;
}

TEST(ProcessList, ListsOwnProcessWithModules) {
  CProcessList list;
  ASSERT_TRUE(list.ListAll());
  auto me = std::find_if(list.entries().begin(), list.entries().end(),
                         [](const ProcessEntry& e) { return e.pid == ::getpid(); });
  ASSERT_NE(me, list.entries().end());
  EXPECT_EQ(fs::path(me->file_name), OwnExecutable());
  EXPECT_TRUE(std::any_of(me->modules.begin(), me->modules.end(),
                          [](const ModuleEntry& m) { return m.file_name.find("libc") != std::string::npos; }));
  EXPECT_TRUE(std::none_of(me->modules.begin(), me->modules.end(),
                           [&](const ModuleEntry& m) { return m.file_name == me->file_name; }));
  const std::string name(NameAfterLastSlash(me->file_name));
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  ASSERT_NE(list.Find(upper), nullptr);  // names compare ignoring case
  EXPECT_EQ(list.Find("no-such-program-here"), nullptr);
  EXPECT_EQ(NameAfterLastSlash("noslash"), "noslash");
}

TEST(ProcessList, SuiteRunningCheckComparesNameEndsCaseSensitively) {
  testing::ScopedMachineRoot root;
  const std::string_view names[] = {"SEARCH.EXE", "SERVER.EXE"};
  struct Case {
    const char* exe;
    int expected;
  } cases[] = {
      {"/opt/DVR/SEARCH.EXE", 0},
      {"/opt/dvr/search.exe", 1},
      {"/opt/DVR/RESEARCH.EXE", 0},  // only the end is compared
      {"/ERVER.EXE", 1},
      {"/usr/bin/bash", 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path proc = FakeProc(root.path() / ("proc" + std::to_string(n++)), {{1, "/sbin/init"}, {42, c.exe}});
    EXPECT_EQ(SuiteRunningCheck(names, proc), c.expected) << c.exe;
  }
  EXPECT_EQ(SuiteRunningCheck(names, root.path() / "no-proc"), 0);
  // The configuration program does not look for the recorder.
  auto setup = SuiteCheckNames(SuiteProgram::Setup);
  EXPECT_EQ(std::find(setup.begin(), setup.end(), "Main"), setup.end());
  fs::path proc = FakeProc(root.path() / "procmain", {{7, "/suite/Main/Main"}});
  EXPECT_EQ(SuiteRunningCheck(setup, proc), 1);
  EXPECT_EQ(SuiteRunningCheck(SuiteCheckNames(SuiteProgram::Search), proc), 0);
}

TEST(ProcessList, PidFileIdentity) {
  testing::ScopedMachineRoot root;
  EXPECT_FALSE(FindSuiteProcess("Main"));
  {
    Status s;
    auto pid_file = PidFile::Create("Main", &s);
    ASSERT_TRUE(pid_file) << s.message();
    EXPECT_EQ(FindSuiteProcess("Main"), ::getpid());
    EXPECT_TRUE(SignalSuiteProcess("Main", 0));
    // The record is the machine root's: a program started from a login's
    // environment (a run-time folder of its own) finds it too.
    const fs::path login = root.path() / "login";
    fs::create_directory(login);
    fs::permissions(login, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", login.c_str(), 1);
    EXPECT_EQ(FindSuiteProcess("Main"), ::getpid());
    EXPECT_TRUE(fs::exists(root.path() / "run" / "Main.pid"));
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  EXPECT_FALSE(FindSuiteProcess("Main"));  // removed with the object

  // A pid file whose process runs another executable is not believed.
  std::ofstream(RootRunDir() / "Server.pid") << ::getpid() << "\n/suite/Server/Server\n";
  EXPECT_FALSE(FindSuiteProcess("Server"));
  EXPECT_FALSE(SignalSuiteProcess("Server", SIGTERM));
  std::ofstream(RootRunDir() / "Search.pid") << "garbage\n";
  EXPECT_FALSE(FindSuiteProcess("Search"));
  EXPECT_FALSE(FindSuiteProcess("../etc/passwd"));
}

}  // namespace
}  // namespace dvr
