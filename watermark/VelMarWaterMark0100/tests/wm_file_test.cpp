// Marking a bitmap file in place.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "VelMarWaterMark0100/wm_api.h"
#include "wm_test_images.h"

namespace {

namespace fs = std::filesystem;
using wmtest::Bytes;

// Counts the entries of the folder itself, not of folders below it. The tests expect 1, so a
// temporary file left behind is noticed.
size_t FilesIn(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The mask drops the file type and keeps the permission bits. If stat() fails, the zeroed
  // structure gives mode 0.
  return st.st_mode & 07777;
}

TEST(DrawFile, MarksInPlaceKeepingTheMode) {
  wmtest::TempFolder dir;
  const fs::path file = dir.path / "still.bmp";
  const Bytes original = wmtest::Scene(64, 48);
  wmtest::WriteFile(file, original);
  ::chmod(file.c_str(), 0640);
  ASSERT_EQ(WM_DrawWaterMark(file.c_str()), 1);
  EXPECT_EQ(wmtest::ReadFile(file), wmtest::Marked(original));
  EXPECT_EQ(ModeOf(file), 0640u);
  EXPECT_EQ(FilesIn(dir.path), 1u);
}

TEST(DrawFile, RefusesWhatItCannotTake) {
  wmtest::TempFolder dir;
  EXPECT_EQ(WM_DrawWaterMark(nullptr), 0);
  EXPECT_EQ(WM_DrawWaterMark(""), 0);
  EXPECT_EQ(WM_DrawWaterMark((dir.path / "missing.bmp").c_str()), 0);
  EXPECT_EQ(WM_DrawWaterMark(dir.path.c_str()), 0);
  const fs::path text = dir.path / "note.bmp";
  wmtest::WriteFile(text, Bytes{'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(WM_DrawWaterMark(text.c_str()), 0);
  EXPECT_EQ(wmtest::ReadFile(text), (Bytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(FilesIn(dir.path), 1u);
}

TEST(DrawFile, ReadOnlyFileIsLeftAsItWas) {
  wmtest::TempFolder dir;
  const fs::path file = dir.path / "still.bmp";
  const Bytes original = wmtest::Scene(64, 48);
  wmtest::WriteFile(file, original);
  ::chmod(file.c_str(), 0444);
  // Replacing a file needs write permission on its folder, not on the file, and this folder is
  // writable. The refusal therefore has to come from the file's own mode.
  EXPECT_EQ(WM_DrawWaterMark(file.c_str()), 0);
  EXPECT_EQ(wmtest::ReadFile(file), original);
  EXPECT_EQ(ModeOf(file), 0444u);
  EXPECT_EQ(FilesIn(dir.path), 1u);
}

// In a folder the user cannot write, the file (writable itself) cannot be
// replaced: it stays as it was and nothing else appears. The administrator
// writes every folder, so then the call runs as an ordinary user.
TEST(DrawFile, UnwritableFolderKeepsTheOriginal) {
  // This outer folder is set to 0755 below so that the ordinary user can reach the locked one
  // inside it.
  wmtest::TempFolder dir;
  const fs::path sub = dir.path / "locked";
  fs::create_directory(sub);
  const fs::path file = sub / "still.bmp";
  const Bytes original = wmtest::Scene(64, 48);
  wmtest::WriteFile(file, original);
  ::chmod(file.c_str(), 0666);
  ::chmod(sub.c_str(), 0555);
  ::chmod(dir.path.c_str(), 0755);
  int answer = -1;
  if (::geteuid() != 0) {
    answer = WM_DrawWaterMark(file.c_str());
  } else {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no ordinary user to run as";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The group goes first, because after setuid() the process may no longer change it. Code 99
      // keeps a failed switch apart from the expected 0, and _exit() ends the child without
      // running the parent's cleanup, which would otherwise run twice.
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(99);
      ::_exit(WM_DrawWaterMark(file.c_str()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    answer = WEXITSTATUS(status);
  }
  // These checks do not stop the test, so the folder is made writable again even when one fails.
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(wmtest::ReadFile(file), original);
  EXPECT_EQ(FilesIn(sub), 1u);
  ::chmod(sub.c_str(), 0755);
}

}  // namespace
