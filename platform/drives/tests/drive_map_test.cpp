/*
 * Checks the drive mapping on a throwaway machine root. ScopedMachineRoot points DVR_ROOT at a new
 * temporary folder, unsets XDG_RUNTIME_DIR and creates drives/C/WINDOWS, so each test adds just
 * the folders, links and drives.ini entries it needs. The functions read the environment at each
 * call, so a test can change a variable midway and see the next result follow it.
 */
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "testing/df_space.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

TEST(DriveMap, RootFromEnvironment) {
  testing::ScopedMachineRoot root;
  EXPECT_EQ(MachineRoot(), root.path());
  EXPECT_EQ(DrivePath('d'), root.path() / "drives" / "D");
  EXPECT_TRUE(DrivePath('1').empty());
  EXPECT_EQ(WindowsFolder(), root.path() / "drives" / "C" / "WINDOWS");

  ::unsetenv("DVR_ROOT");
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  // With DVR_ROOT gone the next choices show in turn: XDG_DATA_HOME first, then HOME once that is
  // unset too.
  EXPECT_EQ(MachineRoot(), fs::path("/data/home/velmar-dvr"));
  ::unsetenv("XDG_DATA_HOME");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(MachineRoot(), fs::path("/home/someone/.local/share/velmar-dvr"));
  ::setenv("HOME", home.c_str(), 1);
}

TEST(DriveMap, MapsWindowsPathsCaseInsensitively) {
  testing::ScopedMachineRoot root;
  const fs::path c = root.path() / "drives" / "C";
  fs::create_directories(c / "Data" / "Sub");
  std::ofstream(c / "Data" / "Sub" / "PtzInfo.ini") << "x";

  struct Case {
    const char* in;
    // An empty path here means that the text must be refused.
    fs::path out;
  } cases[] = {
      {"C:\\DATA\\sub\\PTZINFO.INI", c / "Data" / "Sub" / "PtzInfo.ini"},
      {"c:/data/SUB/ptzinfo.ini", c / "Data" / "Sub" / "PtzInfo.ini"},
      {"C:\\Data\\new\\File.txt", c / "Data" / "new" / "File.txt"},
      {"C:\\", c},
      {"C:\\a\\..\\Data", c / "Data"},
      {"C:\\.\\Data\\\\Sub", c / "Data" / "Sub"},
      {"E:\\x", root.path() / "drives" / "E" / "x"},
      {"C:\\..\\..\\etc\\passwd", {}},
      {"C:\\Data\\..\\..\\D\\x", {}},
      {"C:relative", {}},
      {"relative\\path", {}},
      {"\\\\server\\share", {}},
      {"1:\\x", {}},
  };
  // C:\Data\..\..\D\x is refused at its second ..: the first takes Data off the list and the
  // second finds it empty, so the path cannot cross into drive D. E:\x maps although drives/E was
  // not created, since missing parts are kept as spelled.
  for (const auto& t : cases) EXPECT_EQ(MapWindowsPath(t.in), t.out) << t.in;
}

TEST(DriveMap, RuntimeDirIsPrivate) {
  testing::ScopedMachineRoot root;
  fs::path dir = RuntimeDir();
  // XDG_RUNTIME_DIR is unset by the fixture, so the folder comes from the root.
  ASSERT_EQ(dir, root.path() / "run");
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A loosened folder is tightened again; a symlink in its place is refused.
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(RuntimeDir(), dir);
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove(dir);
  // The target is a real folder, so the refusal must come from the link itself, which lstat
  // reports without following.
  fs::create_directory_symlink("/tmp", dir);
  EXPECT_TRUE(RuntimeDir().empty());
}

TEST(DriveMap, RootRunFilesOnlyForPlainNames) {
  testing::ScopedMachineRoot root;
  EXPECT_EQ(RootRunFile("Main", ".lock"), root.path() / "run" / "Main.lock");
  EXPECT_EQ(RootRunFile("a_b-1.2", ".pid"), root.path() / "run" / "a_b-1.2.pid");
  // Empty text and a leading dot stop four of these; a slash, a space and a backslash stop the
  // other three.
  for (const char* bad : {"", ".hidden", "..", "a/b", "../x", "a b", "a\\b"})
    EXPECT_TRUE(RootRunFile(bad, ".pid").empty()) << bad;
  // A login's own run-time folder takes the endpoints; the root's own files stay in the root.
  const fs::path xdg = root.path() / "xdg";
  fs::create_directory(xdg);
  ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
  EXPECT_EQ(RuntimeDir(), xdg / "velmar-dvr");
  EXPECT_TRUE(IsPrivateFolder(xdg / "velmar-dvr"));
  EXPECT_EQ(RootRunFile("Main", ".lock"), root.path() / "run" / "Main.lock");
  EXPECT_FALSE(IsPrivateFolder(xdg));  // made by the test, not private
}

TEST(DriveMap, KindsAndSpace) {
  testing::ScopedMachineRoot root;
  fs::create_directories(root.path() / "drives" / "E");
  fs::create_directories(root.path() / "drives" / "G");
  // D gets an entry but no folder, so its kind comes from the file alone; G has a folder, which
  // does not save it from its unknown Kind.
  std::ofstream(root.path() / "drives.ini")
      << "[d]\nKind=CdWriter\nTarget=stdio:/tmp/disc.iso\n[E]\nKind=removable\n[G]\nKind=Floppy\n";
  EXPECT_EQ(GetDriveKind('C'), DriveKind::Fixed);
  EXPECT_EQ(GetDriveKind('D'), DriveKind::CdWriter);
  EXPECT_EQ(GetDriveKind('e'), DriveKind::Removable);
  EXPECT_EQ(GetDriveKind('F'), DriveKind::Missing);
  EXPECT_EQ(GetDriveKind('G'), DriveKind::Missing) << "a bad entry lists no drive";
  EXPECT_FALSE(IsNetworkFileSystem(root.path()));
  EXPECT_FALSE(IsNetworkFileSystem({}));
  EXPECT_EQ(CdWriterTarget('D'), "stdio:/tmp/disc.iso");
  EXPECT_FALSE(CdWriterTarget('E'));

  ASSERT_TRUE(FreeBytes('C'));
  EXPECT_GT(*TotalBytes('C'), 0u);
  EXPECT_LE(*FreeBytes('C'), *TotalBytes('C'));
  EXPECT_FALSE(FreeBytes('F'));
  EXPECT_FALSE(SpaceOfDrive('F'));
  // AllFreeBytes counts f_bfree, which includes the blocks kept for root; FreeBytes counts
  // f_bavail, which leaves them out.
  EXPECT_GE(*AllFreeBytes('C'), *FreeBytes('C'));
}

// A drive's space is what df gives for its folder, through a symlink too:
// the bytes available to us, not those kept for root.
TEST(DriveMap, SpaceIsWhatDfShows) {
  testing::ScopedMachineRoot root;
  const fs::path elsewhere = root.path() / "mount";
  fs::create_directories(elsewhere);
  // statvfs follows the link, so E reports the file system of the mount folder.
  fs::create_directory_symlink(elsewhere, root.path() / "drives" / "E");
  for (char letter : {'C', 'E'}) {
    const fs::path folder = DrivePath(letter);
    EXPECT_TRUE(dvr::testing::MatchesDfAvailable(folder, [&]() -> std::optional<int64_t> {
      const auto space = SpaceOfDrive(letter);
      if (!space) return std::nullopt;
      return int64_t(space->freeBytes);
    })) << letter;
    const auto df = dvr::testing::DfOf(folder);
    ASSERT_TRUE(df);
    EXPECT_EQ(SpaceOfDrive(letter)->totalBytes, df->size) << letter;
  }
}

}  // namespace
}  // namespace dvr
