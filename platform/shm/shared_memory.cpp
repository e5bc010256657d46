/*
 * Creates or adopts a block of shared memory and maps it read-write into this process. Each way in
 * first obtains a descriptor, sizes it or checks its size, and then passes it to Map, which builds
 * the owning object. From Map on the descriptor belongs to that object, or is closed if mapping
 * fails. Failures come back as a null pointer with the reason in `error`, if one was given.
 */
#include "shm/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dvr {

namespace {
// Takes the reason from errno at the time of the call; the null result lets callers return it
// directly.
std::unique_ptr<SharedMemory> Fail(Status* error, const std::string& what, StatusKind kind = StatusKind::kFailed) {
  if (error) *error = Status::Error(what + ": " + std::strerror(errno), kind);
  return nullptr;
}
}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::Map(int fd, size_t size, Status* error) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    // close may overwrite errno, which Fail reads for the message.
    const int e = errno;
    close(fd);
    errno = e;
    return Fail(error, "map shared memory", StatusKind::kMapping);
  }
  // The constructor is private, so make_unique cannot be used here.
  std::unique_ptr<SharedMemory> m(new SharedMemory());
  m->fd_ = fd;
  m->data_ = static_cast<uint8_t*>(p);
  m->size_ = size;
  return m;
}

std::unique_ptr<SharedMemory> SharedMemory::Create(size_t size, Status* error) {
  const int fd = memfd_create("MAP_FILE", MFD_CLOEXEC);
  if (fd < 0) return Fail(error, "create shared memory", StatusKind::kNoMemory);
  // A new memfd is empty; ftruncate extends it to `size` with zero bytes.
  if (ftruncate(fd, off_t(size)) != 0) {
    close(fd);
    return Fail(error, "size shared memory", StatusKind::kNoMemory);
  }
  return Map(fd, size, error);
}

std::unique_ptr<SharedMemory> SharedMemory::CreateFile(const std::filesystem::path& path, size_t size,
                                                       Status* error) {
  // With O_EXCL an existing path fails here, before any unlink, so a file made by someone else is
  // left alone.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail(error, "create " + path.string());
  if (ftruncate(fd, off_t(size)) != 0) {
    close(fd);
    unlink(path.c_str());
    return Fail(error, "size " + path.string(), StatusKind::kNoMemory);
  }
  auto m = Map(fd, size, error);
  // Only the creating object remembers the path; one from OpenFile leaves the file in place when
  // destroyed.
  if (m) m->unlink_path_ = path;
  else unlink(path.c_str());
  return m;
}

std::unique_ptr<SharedMemory> SharedMemory::FromFd(int fd, size_t size, Status* error) {
  struct stat st {};
  if (fd < 0) return Fail(error, "shared memory descriptor");
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return Fail(error, "shared memory descriptor");
  }
  // Touching mapped pages past the end of the object raises SIGBUS, so a short one is refused
  // before mapping.
  if (size_t(st.st_size) < size) {
    close(fd);  // the descriptor is ours from here on, mapped or not
    if (error) *error = Status::Error("shared memory is smaller than expected");
    return nullptr;
  }
  // A descriptor placed by dup2 has lost its close-on-exec flag; setting it again keeps the block
  // from programs this process starts.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return Map(fd, size, error);
}

std::unique_ptr<SharedMemory> SharedMemory::OpenFile(const std::filesystem::path& path, size_t size,
                                                     Status* error) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Fail(error, "open " + path.string());
  struct stat st {};
  // The checks use the open descriptor, so they apply to the very file that gets mapped. Any group
  // or other bit refuses it: 0644 & 0077 is 0044.
  if (fstat(fd, &st) != 0 || st.st_uid != getuid() || (st.st_mode & 0077) != 0 || !S_ISREG(st.st_mode) ||
      size_t(st.st_size) < size) {
    close(fd);
    if (error) *error = Status::Error("refused shared memory file " + path.string());
    return nullptr;
  }
  return Map(fd, size, error);
}

SharedMemory::~SharedMemory() {
  if (data_) munmap(data_, size_);
  if (fd_ >= 0) close(fd_);
  if (!unlink_path_.empty()) unlink(unlink_path_.c_str());
}

}  // namespace dvr
