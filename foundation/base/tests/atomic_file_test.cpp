#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/atomic_file.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(AtomicFile, ReplaceCreateOnlyAndFailuresLeaveNoTrace) {
  std::string tmpl = (fs::temp_directory_path() / "dvr-atomic-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  const fs::path file = dir / "f.dat";

  ASSERT_TRUE(WriteFileAtomic(file, "one", 3, AtomicMode::kCreateOnly));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A create never replaces what is there.
  EXPECT_FALSE(WriteFileAtomic(file, "two", 3, AtomicMode::kCreateOnly));
  EXPECT_EQ(Slurp(file), "one");

  // A replace takes the mode the caller keeps.
  ASSERT_TRUE(WriteFileAtomic(file, "three", 5, AtomicMode::kReplace, 0640));
  EXPECT_EQ(Slurp(file), "three");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A target that cannot be replaced is reported with its name; no temporary stays.
  fs::create_directory(dir / "sub");
  Status s = WriteFileAtomic(dir / "sub", "x", 1);
  EXPECT_FALSE(s);
  EXPECT_NE(s.message().find("sub"), std::string::npos);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2u);  // f.dat and sub

  fs::remove_all(dir);
}

// The temporary files beside `file`, by name.
std::vector<std::string> Temporaries(const fs::path& file) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    if (IsAtomicTemporaryName(file.filename().string(), e.path().filename().string()))
      names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A writer in a process of its own that has written its temporary file and
// not put it in place: it stops there (`stay`) until killed, or ends at once
// as a writer killed in the middle would. Returns its pid and the name of its
// temporary file.
std::pair<pid_t, std::string> HalfWrite(const fs::path& file, bool stay) {
  const std::vector<std::string> before = Temporaries(file);
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    StagedFile staged(file);
    const char c = staged.Write("half", 4) ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1 || !stay) ::_exit(0);  // no destructor: the temporary stays
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  EXPECT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  ::close(ready[0]);
  ::close(ready[1]);
  if (!stay) EXPECT_EQ(::waitpid(child, nullptr, 0), child);
  std::string made;
  for (const std::string& name : Temporaries(file))
    if (std::find(before.begin(), before.end(), name) == before.end()) made = name;
  EXPECT_FALSE(made.empty());
  return {child, made};
}

// Every write of a file first removes the temporary files that writers of
// that file left when they ended before putting them in place, and only
// those: a writer still at work (in another process or in this one) keeps
// its own, and so does an older temporary that does not say who wrote it.
TEST(AtomicFile, TheNextWriteRemovesTheTemporariesOfEndedWritersOnly) {
  std::string tmpl = (fs::temp_directory_path() / "dvr-atomic-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  const fs::path file = dir / "f.dat";
  ASSERT_TRUE(WriteFileAtomic(file, "one", 3));

  StagedFile ours(file);  // this process's own write under way
  ASSERT_TRUE(ours.Write("ours", 4));
  ASSERT_EQ(Temporaries(file).size(), 1u);
  const std::string oursName = Temporaries(file)[0];
  const auto working = HalfWrite(file, true);
  const auto killed = HalfWrite(file, false);
  ASSERT_EQ(killed.second.rfind("f.dat.tmp" + std::to_string(killed.first) + "-", 0), 0u) << killed.second;
  // A writer whose pid was given again to a process that started later (this
  // one, which did not start one tick after the boot).
  const std::string recycled = "f.dat.tmp" + std::to_string(::getpid()) + "-1-Ab12Cd";
  std::ofstream(dir / recycled) << "left";
  struct Left {
    std::string name;
    bool removed;
  } left[] = {
      {killed.second, true},
      {recycled, true},
      {working.second, false},
      {"f.dat.tmpAb12Cd", false},    // an older write: its writer is not known
      {"g.dat.tmp1-1-Ab12Cd", false},  // another file's
  };
  std::ofstream(dir / "f.dat.tmpAb12Cd") << "left";
  std::ofstream(dir / "g.dat.tmp1-1-Ab12Cd") << "left";
  // What is not a regular file stays, and so does what a link names.
  fs::create_directory(dir / ("f.dat.tmp1-1-Dir001"));
  std::ofstream(dir / "elsewhere") << "kept";
  fs::create_symlink(dir / "elsewhere", dir / "f.dat.tmp1-1-Link01");

  ASSERT_TRUE(WriteFileAtomic(file, "two", 3));
  for (const Left& l : left) EXPECT_EQ(fs::exists(dir / l.name), !l.removed) << l.name;
  EXPECT_TRUE(fs::exists(dir / oursName));
  EXPECT_TRUE(fs::is_directory(dir / "f.dat.tmp1-1-Dir001"));
  EXPECT_TRUE(fs::is_symlink(dir / "f.dat.tmp1-1-Link01"));
  EXPECT_EQ(Slurp(dir / "elsewhere"), "kept");
  EXPECT_EQ(Slurp(file), "two");

  // Those writers go on: ours puts its version in place, the other one's
  // temporary goes once it has ended.
  ASSERT_TRUE(ours.Commit());
  EXPECT_EQ(Slurp(file), "ours");
  ::kill(working.first, SIGKILL);
  ASSERT_EQ(::waitpid(working.first, nullptr, 0), working.first);
  ASSERT_TRUE(WriteFileAtomic(file, "three", 5));
  EXPECT_FALSE(fs::exists(dir / working.second));
  const std::vector<std::string> kept = {"f.dat.tmp1-1-Dir001", "f.dat.tmp1-1-Link01", "f.dat.tmpAb12Cd"};
  EXPECT_EQ(Temporaries(file), kept);
  // A staged version never put in place goes with its object.
  {
    StagedFile dropped(file);
    ASSERT_TRUE(dropped.Write("dropped", 7));
  }
  EXPECT_EQ(Temporaries(file), kept);
  EXPECT_EQ(Slurp(file), "three");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dvr
