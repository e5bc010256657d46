/*
 * Writes a file so that its path shows either the earlier state or the complete new content. The
 * data goes to a temporary file, is flushed and closed, and only then gets the final name by
 * rename or link; syncing the folder comes last. The temporary file sits beside the target because
 * neither call works across file systems.
 */
#include "settings/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace dvr {

namespace {

Status Fail(const std::filesystem::path& path, const char* what, int err) {
  return Status::Error("Cannot write " + path.string() + ": " + what + ": " + std::strerror(err));
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void SyncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

Status WriteFileAtomic(const std::filesystem::path& path, const void* data, size_t size,
                       AtomicMode mode) {
  std::string tmpl = path.string() + ".tmpXXXXXX";
  int fd = ::mkstemp(tmpl.data());  // mode 0600
  if (fd < 0) return Fail(path, "temporary file", errno);
  auto abandon = [&](const char* what) {
    // Kept first, as close and unlink may change errno.
    int err = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return Fail(path, what, err);
  };
  if (!WriteAll(fd, data, size)) return abandon("write");
  if (::fsync(fd) != 0) return abandon("fsync");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return Fail(path, "close", err);
  }
  // link fails if the path already exists, where rename would replace the file.
  int rc = mode == AtomicMode::kCreateOnly ? ::link(tmpl.c_str(), path.c_str())
                                           : ::rename(tmpl.c_str(), path.c_str());
  int err = errno;
  // A successful link leaves two names for the data, so the temporary one is removed; a successful
  // rename has already used it up.
  if (rc != 0 || mode == AtomicMode::kCreateOnly) ::unlink(tmpl.c_str());
  if (rc != 0) return Fail(path, mode == AtomicMode::kCreateOnly ? "create" : "rename", err);
  SyncFolder(path.parent_path());
  return Status::Ok();
}

}  // namespace dvr
