/*
 * Wraps POSIX descriptors and file-system calls so that a failed open, read, write, copy, move or
 * delete becomes an exception built from errno. The open variants differ only in the flags they
 * hand to Open, which records the name that later errors, copies, moves and deletes use. Copy and
 * Move return an error code instead of throwing, so the handle's methods and the free functions
 * can share them and attach their own text. Seeks and access checks report through their return
 * value.
 */
#include "file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "exceptions.h"

namespace dvr::tavik {
namespace {

namespace fs = std::filesystem;

// errno of the failure, or 0.
int Copy(const std::string& from, const std::string& to) {
  std::error_code ec;
  // With no copy options an existing target is an error. EEXIST stands in if false comes back
  // without a code, so a copy that did not happen never reads as 0.
  if (!fs::copy_file(from, to, fs::copy_options::none, ec)) return ec ? ec.value() : EEXIST;
  return 0;
}

int Move(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE has the kernel check and rename in one step; a separate existence test would
  // leave a gap in which the target could appear.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EXDEV) return errno;
  // Another file system: copy, then remove the source.
  if (int err = Copy(from, to)) return err;
  if (::unlink(from.c_str()) != 0) return errno;
  return 0;
}

}  // namespace

CFileHandle::~CFileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

void CFileHandle::Open(const std::string& name, int flags) {
  Close();
  // Set before the open, so the exception can carry the name.
  name_ = name;
  fd_ = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  if (fd_ < 0) throw CGettingLastException(errno, name_);
}

void CFileHandle::OpenForUpdate(const std::string& name) { Open(name, O_RDWR); }
void CFileHandle::OpenForRead(const std::string& name) { Open(name, O_RDONLY); }
void CFileHandle::OpenForReading(const std::string& name) { Open(name, O_RDONLY); }
void CFileHandle::OpenOrCreate(const std::string& name) { Open(name, O_RDWR | O_CREAT); }
void CFileHandle::OpenOrCreateShared(const std::string& name) { Open(name, O_RDWR | O_CREAT); }
void CFileHandle::OpenOrCreate(const std::string& name, uint32_t, uint32_t) { Open(name, O_RDWR | O_CREAT); }

uint32_t CFileHandle::Read(void* buffer, uint32_t count, int* eof) {
  ssize_t n;
  do {
    n = ::read(fd_, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw CGettingLastException(errno, name_);
  // Only ever set, not cleared, so the caller starts it at 0. A short read leaves it alone: 5
  // bytes left and a buffer of 16 return 5, and the next call returns 0 and sets it.
  if (n == 0 && eof) *eof = 1;
  return static_cast<uint32_t>(n);
}

uint32_t CFileHandle::Write(const void* buffer, uint32_t count) {
  const auto* p = static_cast<const char*>(buffer);
  uint32_t done = 0;
  // A single write may take only part of the data. With count 11 and 4 bytes accepted, the next
  // round offers the 7 from p + 4.
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CGettingLastException(errno, name_);
    }
    done += static_cast<uint32_t>(n);
  }
  return done;
}

int64_t CFileHandle::SeekFromStart(int64_t offset) { return ::lseek(fd_, offset, SEEK_SET); }
int64_t CFileHandle::SeekFromCurrent(int64_t offset) { return ::lseek(fd_, offset, SEEK_CUR); }
int64_t CFileHandle::SeekFromEnd(int64_t offset) { return ::lseek(fd_, offset, SEEK_END); }
int64_t CFileHandle::Tell() { return ::lseek(fd_, 0, SEEK_CUR); }

uint64_t CFileHandle::Size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw CGettingLastException(errno, name_);
  return static_cast<uint64_t>(st.st_size);
}

void CFileHandle::CopyTo(const std::string& new_name) {
  if (int err = Copy(name_, new_name)) throw CGettingLastException(err, name_);
}

void CFileHandle::MoveTo(const std::string& new_name) {
  if (int err = Move(name_, new_name)) throw CGettingLastException(err, name_);
  // Reached only after a successful move; a failed one keeps the old name.
  name_ = new_name;
}

void CFileHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the handle closed, so the destructor cannot close a descriptor number that has since
  // been given out again.
  fd_ = -1;
}

void CFileHandle::Delete() {
  Close();
  if (::unlink(name_.c_str()) != 0) throw CGettingLastException(errno, name_);
}

void CopyFile(const std::string& from, const std::string& to) {
  if (int err = Copy(from, to)) throw CGettingLastException(err, "");
}

void MoveFile(const std::string& from, const std::string& to) {
  if (int err = Move(from, to)) throw CGettingLastException(err, "");
}

void DeleteFile(const std::string& name) {
  if (::unlink(name.c_str()) != 0) throw CGettingLastException(errno, name);
}

int CheckAccess(const std::string& path) { return ::access(path.c_str(), F_OK) == 0 ? 1 : 0; }
int CheckWriteAccess(const std::string& path) { return ::access(path.c_str(), W_OK) == 0 ? 1 : 0; }
int CheckReadAccess(const std::string& path) { return ::access(path.c_str(), R_OK) == 0 ? 1 : 0; }

}  // namespace dvr::tavik
