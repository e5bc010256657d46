/*
 * Checks that a block is really shared between processes and that its descriptor and file are
 * cleaned up. A forked child maps the parent's block and writes an answer into it; a file block is
 * then opened a second time, refused once its mode is loosened, and gone after its creator is
 * destroyed.
 */
#include "shm/shared_memory.h"
#include "testing/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace dvr {
namespace {

namespace fs = std::filesystem;

TEST(SharedMemory, ChildSeesTheBlockThroughItsDescriptor) {
  Status st;
  auto m = SharedMemory::Create(0x200000, &st);
  ASSERT_TRUE(m) << st.message();
  std::memcpy(m->data() + 0x100000, "hello", 5);
  const pid_t pid = fork();
  if (pid == 0) {
    // FromFd takes over what it is given, so it gets a duplicate and `m` keeps its own descriptor.
    const int fd = dup(m->fd());
    Status cst;
    auto c = SharedMemory::FromFd(fd, 0x200000, &cst);
    // The child reports through its exit code; _exit skips the test framework's clean-up inherited
    // from the parent.
    if (!c || std::memcmp(c->data() + 0x100000, "hello", 5) != 0) _exit(1);
    std::memcpy(c->data(), "back", 4);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::memcmp(m->data(), "back", 4), 0);
  // A block smaller than asked for is refused, not mapped past its end.
  const int small = dup(m->fd());
  // The block has 0x200000 bytes, half of what is asked for here.
  EXPECT_FALSE(SharedMemory::FromFd(small, 0x400000, &st));
  EXPECT_EQ(fcntl(small, F_GETFD), -1);  // the refused descriptor is closed, not leaked
}

TEST(SharedMemory, FileBlockIsPrivateAndRemovedWithItsCreator) {
  const fs::path dir = dvr::testing::NewTempFolder("shm_test");
  const fs::path path = dir / "MAP_FILE";
  Status st;
  {
    auto m = SharedMemory::CreateFile(path, 4096, &st);
    ASSERT_TRUE(m) << st.message();
    struct stat s {};
    ASSERT_EQ(stat(path.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
    EXPECT_FALSE(SharedMemory::CreateFile(path, 4096, &st));  // never reuses a file it did not make
    auto other = SharedMemory::OpenFile(path, 4096, &st);
    ASSERT_TRUE(other);
    chmod(path.c_str(), 0644);
    EXPECT_FALSE(SharedMemory::OpenFile(path, 4096, &st));
  }
  // `other` is destroyed first and leaves the file; `m` then removes it.
  EXPECT_FALSE(fs::exists(path));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dvr
