// The recorder's one-time hand-over file to Setup: written new and private,
// taken once, and refused when it is old, loose, or not a plain file.
#include "settings/setup_handover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "drives/test_root.h"

namespace dvr {
namespace {

// GoogleTest builds a new fixture object for each test, so each one gets its own root and starts
// without a hand-over file.
class HandOverTest : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return root.path(); }
  std::filesystem::path file() const { return dir() / kSetupHandOverFile; }
  dvr::testing::ScopedMachineRoot root;
};

TEST_F(HandOverTest, WrittenPrivateAndTakenOnce) {
  // Under this umask a file created with the usual 0666 would end up as 0644, so the 0600 found
  // below must come from the writer itself.
  const mode_t old = ::umask(0022);
  ASSERT_TRUE(WriteSetupHandOver(dir(), 5000).ok());
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::lstat(file().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // An age of exactly the maximum is still accepted; taking the file also removes it.
  EXPECT_EQ(TakeSetupHandOver(dir(), 5000 + kSetupHandOverMaxAgeMs), HandOverCheck::Valid);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(TakeSetupHandOver(dir(), 5001), HandOverCheck::Missing);  // read twice
}

TEST_F(HandOverTest, ALeftOverFileIsReplacedAndAFailedStartRemovesIt) {
  // Had this old time survived the write, the file would be 89,999 ms old when taken, and the
  // result would be Stale instead of Valid.
  std::ofstream(file()) << "1\n";
  ASSERT_TRUE(WriteSetupHandOver(dir(), 90000).ok());
  EXPECT_EQ(TakeSetupHandOver(dir(), 90000), HandOverCheck::Valid);
  ASSERT_TRUE(WriteSetupHandOver(dir(), 90000).ok());
  RemoveSetupHandOver(dir());
  EXPECT_EQ(TakeSetupHandOver(dir(), 90000), HandOverCheck::Missing);
  // An empty folder path must be reported as a failure.
  EXPECT_FALSE(WriteSetupHandOver({}, 1).ok());
}

// Every refused file is removed as well, so a bad one cannot be met again at the next start. Times
// are in milliseconds: a file stamped 1000 and taken at 32,000 is 31 s old and Stale.
TEST_F(HandOverTest, RefusedFormsAreRemovedToo) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    int64_t now;
    HandOverCheck result;
  };
  // The returned lambda copies the text pointer and the mode, as it runs after this call has
  // ended. It sets the mode with chmod after writing, so the umask has no say in it.
  const auto plain = [](const char* text, mode_t mode) {
    return [=](const std::filesystem::path& p) {
      std::ofstream(p) << text;
      ::chmod(p.c_str(), mode);
    };
  };
  const Case cases[] = {
      {"31 s old", plain("1000\n", 0600), 1000 + 31'000, HandOverCheck::Stale},
      {"from the future", plain("9000\n", 0600), 1000, HandOverCheck::Stale},
      {"mode 0644", plain("1000\n", 0644), 1000, HandOverCheck::WrongMode},
      {"no time", plain("soon\n", 0600), 1000, HandOverCheck::Unreadable},
      {"empty", plain("", 0600), 1000, HandOverCheck::Unreadable},
      {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, 1000,
       HandOverCheck::NotRegular},
  };
  for (const Case& c : cases) {
    c.make(file());
    EXPECT_EQ(TakeSetupHandOver(dir(), c.now), c.result) << c.what;
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file(), ec))) << c.what;
    // Clears whatever a failed case left behind, so that the next one can create its own file or
    // folder under the same name.
    std::filesystem::remove_all(file(), ec);
  }
}

TEST_F(HandOverTest, ASymlinkIsRemovedNotFollowed) {
  const auto target = dir() / "target";
  // The target is a fresh hand-over file made by the real writer, so the link is the only reason
  // left to refuse it.
  ASSERT_TRUE(WriteSetupHandOver(dir(), 1000).ok());
  std::filesystem::rename(file(), target);
  std::filesystem::create_symlink(target, file());
  EXPECT_EQ(TakeSetupHandOver(dir(), 1000), HandOverCheck::NotRegular);
  std::error_code ec;
  // symlink_status looks at the link itself; a check that follows links would report on the target
  // instead.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file(), ec)));
  EXPECT_TRUE(std::filesystem::exists(target));  // what it pointed at is left alone
}

}  // namespace
}  // namespace dvr
