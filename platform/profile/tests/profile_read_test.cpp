// What stands where a profile file should be but is no regular file of a
// profile file's size is never read: no wait on a FIFO, no endless read of a
// device, no huge file held in memory. It reads as unreadable, and says why.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>

#include <gtest/gtest.h>

#include "profile/profile_file.h"
#include "temp_dir.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

TEST(ProfileRead, WhatIsNoProfileFileIsNotReadAndSaysWhy) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "x.ini";
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* why;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, "not a regular file"},
      {"a folder", [&] { fs::create_directory(file); }, "not a regular file"},
      {"larger than a profile file may be",
       [&] {
         std::ofstream(file) << "[S]\r\nk=v\r\n";
         fs::resize_file(file, kProfileFileMaxBytes + 1);
       },
       "4194305 bytes, more than the 4194304 it may hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file);
    c.make();
    const ProfileFile f(file);
    EXPECT_EQ(f.ReadProblem(), c.why);
    EXPECT_FALSE(f.GetString("S", "k"));
    EXPECT_TRUE(f.GetSection("S").empty());
  }
  // A write over a FIFO or through a link to a device fails with the same
  // cause and leaves it as it was, without a lock file made beside it.
  // (The device is a node of /dev/zero's numbers made here, where one is
  // allowed, so that a lock file made by mistake never lands in /dev.)
  const fs::path device = dir.path() / "device";
  const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0;
  for (const bool fifo : {true, false}) {
    if (!fifo && !have_device) continue;
    fs::remove_all(file);
    if (fifo) ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    else fs::create_symlink(device, file);
    const Status s = ProfileFile(file).WriteString("S", "k", "v");
    EXPECT_EQ(s.message(), "Cannot read " + file.string() + ": not a regular file");
    EXPECT_EQ(fs::is_fifo(file), fifo);
    EXPECT_FALSE(fs::exists(fs::path(fs::canonical(file).string() + ".lock")));
  }
  fs::remove_all(file);
  ProfileFile f(file);
  // A missing file and a regular one have no problem.
  EXPECT_EQ(f.ReadProblem(), "");
  ASSERT_TRUE(f.WriteString("S", "k", "v"));
  EXPECT_EQ(f.ReadProblem(), "");
  EXPECT_EQ(f.GetString("S", "k"), "v");
}

}  // namespace
}  // namespace dvr
