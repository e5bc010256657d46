// The real recorder on demo machine roots spoilt one way each: every start
// that cannot go on ends with a non-zero exit status and a message that
// names what is wrong; none crashes (the sanitizers would end it otherwise).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "demo_machine.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "instance/single_instance.h"
#include "profile/profile_file.h"
#include "settings/setup_store.h"
#include "started_setup.h"
#include "testing/root_locker.h"
#include "testing/small_fs.h"

extern char** environ;

namespace dvr::recorder {
namespace {

namespace fs = std::filesystem;

fs::path MainProgram() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return fs::absolute(fs::path(b ? b : ".") / "suite" / "Main" / "Main");
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts a program of the suite on the machine root of DVR_ROOT, its output into `output`.
pid_t StartProgram(const fs::path& program, const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string exe = program.string();
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}
pid_t StartMain(const fs::path& output) { return StartProgram(MainProgram(), output); }

// The exit status once the program has ended by itself (bounded); -1 when
// it had to be killed, 128 + signal when a signal ended it.
int WaitMain(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  for (int t = 0; t < 120000; t += 50) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

struct Spoil {
  const char* what;
  std::function<void(tools::DemoOptions&)> options;  // before the machine is prepared
  std::function<void()> spoil;                       // after
  int status;
  const char* message;
};

void MakeFifo(const fs::path& p) {
  fs::remove(p);
  ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
}

// A link to a device that reads as /dev/zero: a node of its numbers beside
// the file where one may be made, so that nothing the recorder might make
// beside the target by mistake lands in /dev.
void LinkToDevZero(const fs::path& p) {
  fs::remove(p);
  const fs::path node = p.parent_path() / "zero-device";
  const bool made = ::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0;
  fs::create_symlink(made ? node : fs::path("/dev/zero"), p);
}

void SetStruct(const char* key, const std::string& value) {
  ProfileFile(CurrentSettingsLocation("Main").SettingsFile()).WriteString(kSetupSection, key, value);
}

TEST(RecorderStart, EveryFailedStartEndsNonZeroWithANamedMessage) {
  ASSERT_TRUE(fs::exists(MainProgram())) << MainProgram();
  const Spoil cases[] = {
      {"CameraInfo unreadable", {}, [] { SetStruct(kCameraInfoKey, "0102"); }, 1,
       "settings record CameraInfo cannot be read"},
      {"BackupInfo missing", {},
       [] { ProfileFile(CurrentSettingsLocation("Main").SettingsFile()).DeleteKey(kSetupSection, kBackupInfoKey); },
       1, "settings record BackupInfo missing"},
      {"motion file a folder", {},
       [] {
         const fs::path md = CurrentSettingsLocation("Main").MDSetFile();
         fs::remove(md);
         fs::create_directory(md);
       },
       1, "motion settings file VelmarDvrMDSet.dat cannot be read: not a regular file"},
      // What is no regular file is not waited on, nor read without end.
      {"settings file a FIFO", {}, [] { MakeFifo(CurrentSettingsLocation("Main").SettingsFile()); }, 1,
       "settings file VelmarDvrSet.ini cannot be read: not a regular file"},
      {"settings file a link to /dev/zero", {}, [] { LinkToDevZero(CurrentSettingsLocation("Main").SettingsFile()); }, 1,
       "settings file VelmarDvrSet.ini cannot be read: not a regular file"},
      {"box list a FIFO", {}, [] { MakeFifo(FindNoCase(DrivePath('C'), "Imagebox.inx")); }, 1,
       "box list Imagebox.inx cannot be read: not a regular file"},
      {"box list cut to 6 bytes", {}, [] { fs::resize_file(FindNoCase(DrivePath('C'), "Imagebox.inx"), 6); }, 1,
       "Image Box Error: the box list Imagebox.inx holds 6 bytes, which is not a whole number of 4-byte entries"},
      // A box list the start cannot make again: D: holds a box the ring
      // does not count, so the drives do not tell the ring's boxes.
      {"box list entry on B:", {},
       [] {
         std::ofstream(DrivePath('D') / "Imagebox" / "IMG00009.BOX") << "IMGB";
         const fs::path list = FindNoCase(DrivePath('C'), "Imagebox.inx");
         std::fstream f(list, std::ios::binary | std::ios::in | std::ios::out);
         const uint32_t bad = 0x00000001;  // drive number 0: B:
         f.write(reinterpret_cast<const char*>(&bad), 4);
       },
       2, "box list entry 0 (0x00000001) names no drive C: to Z:"},
      {"box list naming a box twice", {},
       [] {
         std::ofstream(DrivePath('D') / "Imagebox" / "IMG00009.BOX") << "IMGB";
         const fs::path list = FindNoCase(DrivePath('C'), "Imagebox.inx");
         std::fstream f(list, std::ios::binary | std::ios::in | std::ios::out);
         uint32_t first = 0;
         f.read(reinterpret_cast<char*>(&first), 4);
         f.seekp(4);
         f.write(reinterpret_cast<const char*>(&first), 4);
       },
       2,
       "Image Box Error: the box list C:\\Imagebox.inx names D:\\Imagebox\\IMG00000.BOX at positions 0 and 1, and "
       "the box files on the drives are not the boxes per drive the settings count: the list cannot be made again"},
      {"total.inx cannot be made", {},
       [] {
         fs::remove(DrivePath('C') / "total.inx");
         fs::create_directory(DrivePath('C') / "total.inx");
       },
       2, "Error=>C:\\total.inx    File Open Error (not a regular file)"},
  };
  struct Run {
    std::unique_ptr<testing::ScopedMachineRoot> root;
    pid_t pid = -1;
    fs::path output;
  };
  std::vector<Run> runs;
  for (const Spoil& c : cases) {
    Run r;
    r.root = std::make_unique<testing::ScopedMachineRoot>();
    tools::DemoOptions o;
    o.server = false;
    o.cameras = 16;
    o.audioCameras = {};
    if (c.options) c.options(o);
    ASSERT_TRUE(tools::PrepareDemoMachine(o).ok()) << c.what;
    if (c.spoil) c.spoil();
    // Run side by side, each on its own root and with its own output.
    r.output = r.root->path() / "output.txt";
    r.pid = StartMain(r.output);
    EXPECT_GT(r.pid, 0) << c.what;
    runs.push_back(std::move(r));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const int status = WaitMain(runs[i].pid);
    const std::string output = Slurp(runs[i].output);
    EXPECT_EQ(status, cases[i].status) << output;
    EXPECT_NE(output.find(cases[i].message), std::string::npos) << output;
    // A recorder that ends towards the configuration program starts it
    // (when built); it is ended here, before its machine root goes.
    if (status == 1 && fs::exists(MainProgram().parent_path().parent_path() / "Setup" / "Setup")) {
      EXPECT_GT(StopStartedSetup(runs[i].root->path() / "run", 30000), 1) << "Setup was not started";
    }
  }
  while (!runs.empty()) runs.pop_back();  // each root puts back the one before it
}

TEST(RecorderStart, FullSettingsDriveIsNamedAsTheCause) {
  ASSERT_TRUE(fs::exists(MainProgram())) << MainProgram();
  testing::ScopedMachineRoot root;
  testing::SmallFileSystem c_drive(DrivePath('C'), 8u << 20);
  if (!c_drive.ok()) GTEST_SKIP() << "small file systems not available: " << c_drive.why();
  tools::DemoOptions o;
  o.server = false;
  o.cameras = 4;
  o.audioCameras = {};
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  fs::remove(DrivePath('C') / "total.inx");
  c_drive.Fill();
  const fs::path output = root.path() / "output.txt";
  const int status = WaitMain(StartMain(output));
  const std::string text = Slurp(output);
  EXPECT_EQ(status, 2) << text;
  EXPECT_NE(text.find("Error=>C:\\total.inx    File Open Error (No space left on device)"), std::string::npos) << text;
}

}  // namespace
}  // namespace dvr::recorder

namespace dvr::recorder {
namespace {

// A machine root the programs cannot write: each of them says so with the
// folder and the system's reason, and ends with a non-zero status, instead
// of ending at once as if another copy of it ran.
TEST(RecorderStart, AReadOnlyRootIsSaidByEveryProgram) {
  const fs::path suite = MainProgram().parent_path().parent_path();
  testing::ScopedMachineRoot root;
  testing::SmallFileSystem readOnly(root.path() / "ro", 1u << 20);
  if (!readOnly.ok()) GTEST_SKIP() << "small file systems not available: " << readOnly.why();
  ::setenv("DVR_ROOT", readOnly.dir().c_str(), 1);
  // The lock comes before anything else a program reads: the drives' folders will do.
  fs::create_directories(readOnly.dir() / "drives" / "C" / "WINDOWS");
  ASSERT_TRUE(readOnly.MakeReadOnly()) << readOnly.why();
  const std::string said = "Cannot create " + (readOnly.dir() / "run").string() + ": Read-only file system";
  for (const char* program : {"Main", "Setup", "Search", "Client"}) {
    SCOPED_TRACE(program);
    const fs::path exe = suite / program / program;
    ASSERT_TRUE(fs::exists(exe)) << exe;
    const fs::path output = root.path() / (std::string(program) + ".txt");
    const int status = WaitMain(StartProgram(exe, output));
    const std::string text = Slurp(output);
    EXPECT_EQ(status, 2) << text;
    EXPECT_NE(text.find(std::string(program) + " cannot start: "), std::string::npos) << text;
    EXPECT_NE(text.find(said), std::string::npos) << text;
  }
  ::setenv("DVR_ROOT", root.path().c_str(), 1);
}

// Locks on the machine root that are not a running instance of the suite:
// one of a user who cannot write the root (here nobody, on the demo root of
// mode 0755) lets the recorder start; one of a process that may write the
// root, over every program's byte, is said by each program in its message,
// naming the process, and the start ends with a non-zero status.
TEST(RecorderStart, OnlyAnInstanceOfTheSuiteKeepsAProgramFromStarting) {
  const fs::path suite = MainProgram().parent_path().parent_path();
  testing::ScopedMachineRoot root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  {
    tools::DemoOptions o;
    o.server = false;
    o.cameras = 4;
    o.audioCameras = {};
    ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  }
  using testing::RootLockKind;
  if (::geteuid() == 0) {
    testing::RootLocker nobody(true, {RootLockKind::kRecordEachByte});
    testing::RootLocker nobodyOfd(true, {RootLockKind::kOfdWholeFolder});
    ASSERT_TRUE(nobody.ok() && nobodyOfd.ok());
    const fs::path output = root.path() / "Main-nobody.txt";
    const pid_t pid = StartMain(output);
    std::optional<InstanceOwner> running;
    // Up once its window is published: a session's end that comes before
    // the window's loop runs, and that the start does not reach in time,
    // ends the recorder as the signal's default action does.
    auto up = [&] { return (running = RunningInstance("MAIN")) && running->window; };
    for (int t = 0; t < 120000 && !up() && ::waitpid(pid, nullptr, WNOHANG) == 0; t += 50)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(running && running->pid == pid && running->window) << Slurp(output);
    ::kill(pid, SIGTERM);  // the session ends: the recorder ends (status 0)
    EXPECT_EQ(WaitMain(pid), 0) << Slurp(output);
  }
  testing::RootLocker writer(false, {RootLockKind::kRecordWholeFolder});
  ASSERT_TRUE(writer.ok());
  const std::string said = "cannot start: The machine root " + MachineRoot().string() + " is locked by process " +
                           std::to_string(writer.pid()) + " (rootlocker) of user root.";
  for (const char* program : {"Main", "Setup", "Search", "Client"}) {
    SCOPED_TRACE(program);
    const fs::path exe = suite / program / program;
    const fs::path output = root.path() / (std::string(program) + ".txt");
    const int status = WaitMain(StartProgram(exe, output));
    const std::string text = Slurp(output);
    EXPECT_EQ(status, 2) << text;
    EXPECT_NE(text.find(std::string(program) + " " + said), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace dvr::recorder
