#include "testing/small_fs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace dvr::testing {

namespace fs = std::filesystem;

namespace {

// Mounts made by a test should never outlive it: the first one moves the
// process into a mount namespace of its own (possible while it runs one
// thread), which the system drops with the process, even after a crash.
void PrivateMounts() {
  static bool tried = false;
  if (tried) return;
  tried = true;
  if (::unshare(CLONE_NEWNS) == 0) ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

}  // namespace

SmallFileSystem::SmallFileSystem(fs::path dir, uint64_t bytes) : dir_(std::move(dir)) {
  if (::geteuid() != 0) {
    why_ = "a small file system needs root to mount (user id " + std::to_string(::geteuid()) + ")";
    return;
  }
  std::error_code ec;
  fs::create_directories(dir_, ec);
  PrivateMounts();
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = "tmpfs cannot be mounted on " + dir_.string() + ": " + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

void SmallFileSystem::Fill() {
  const int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::vector<char> block(4096, 'F');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // The last pages may take less than a block.
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

void SmallFileSystem::FillLeaving(uint64_t bytes) {
  Fill();
  std::error_code ec;
  const uint64_t size = fs::file_size(dir_ / "filler", ec);
  const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
  const uint64_t freed = (bytes + page - 1) / page * page;
  if (!ec) fs::resize_file(dir_ / "filler", size > freed ? size - freed : 0, ec);
}

bool SmallFileSystem::MakeReadOnly() {
  if (!mounted_) return false;
  if (::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0) return true;
  why_ = "tmpfs on " + dir_.string() + " cannot be made read-only: " + std::strerror(errno);
  return false;
}

void SmallFileSystem::Free() {
  std::error_code ec;
  fs::remove(dir_ / "filler", ec);
}

}  // namespace dvr::testing
