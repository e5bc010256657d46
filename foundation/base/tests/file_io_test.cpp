// Opening the suite's own files: only a regular file of the size its format
// allows is opened, and nothing else is waited on or read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/file_io.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

TEST(OpenRegularFile, OpensOnlyARegularFileOfAnAllowedSize) {
  std::string tmpl = (fs::temp_directory_path() / "dvr-fileio-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  const fs::path file = dir / "f.dat";
  struct Case {
    const char* what;
    std::function<void()> make;
    int flags;
    uint64_t max;
    const char* message;  // "" opens
    StatusKind kind;
  };
  const Case cases[] = {
      {"a regular file", [&] { std::ofstream(file) << "12345"; }, O_RDONLY, kAnyFileSize, "", StatusKind::kOk},
      {"one of the largest size allowed", [&] { std::ofstream(file) << "12345"; }, O_RDWR, 5, "", StatusKind::kOk},
      {"one larger", [&] { std::ofstream(file) << "123456"; }, O_RDONLY, 5,
       "Cannot open f: 6 bytes, more than the 5 it may hold", StatusKind::kFailed},
      {"missing", [] {}, O_RDONLY, kAnyFileSize, "Cannot open f: No such file or directory", StatusKind::kNotFound},
      {"missing, made", [] {}, O_RDWR | O_CREAT, kAnyFileSize, "", StatusKind::kOk},
      // No FIFO is waited on (no writer holds this one open), no device read.
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, O_RDONLY, kAnyFileSize,
       "Cannot open f: not a regular file", StatusKind::kFailed},
      {"a FIFO, made if missing", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, O_WRONLY | O_CREAT,
       kAnyFileSize, "Cannot open f: not a regular file", StatusKind::kFailed},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, O_RDONLY, kAnyFileSize,
       "Cannot open f: not a regular file", StatusKind::kFailed},
      {"a folder", [&] { fs::create_directory(file); }, O_RDONLY, kAnyFileSize, "Cannot open f: not a regular file",
       StatusKind::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file);
    c.make();
    UniqueFd fd;
    const Status s = OpenRegularFile(file, c.flags, &fd, "f", c.max);
    EXPECT_EQ(s.message(), c.message);
    EXPECT_EQ(s.kind(), c.kind);
    EXPECT_EQ(fd.valid(), s.ok());
    if (s.ok()) {
      // Reads and writes block again, as on any file.
      EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
    } else {
      EXPECT_EQ(FailureCause(s, "f"), std::string(c.message).substr(std::string("Cannot open f: ").size()));
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dvr
