#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
}  // namespace dvr
