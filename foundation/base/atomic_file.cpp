#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/unique_fd.h"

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
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

Status WriteFileAtomic(const std::filesystem::path& path, const void* data, size_t size,
                       AtomicMode mode, mode_t perms) {
  std::string tmpl = path.string() + ".tmpXXXXXX";
  UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));  // mode 0600
  if (!fd) return Fail(path, "temporary file", errno);
  auto abandon = [&](const char* what, int err) {
    ::unlink(tmpl.c_str());
    return Fail(path, what, err);
  };
  if (perms != 0600 && ::fchmod(fd.get(), perms) != 0) return abandon("mode", errno);
  if (!WriteAll(fd.get(), data, size)) return abandon("write", errno);
  if (::fsync(fd.get()) != 0) return abandon("fsync", errno);
  if (::close(fd.release()) != 0) return abandon("close", errno);
  const bool create = mode == AtomicMode::kCreateOnly;
  const int rc = create ? ::link(tmpl.c_str(), path.c_str()) : ::rename(tmpl.c_str(), path.c_str());
  const int err = errno;
  if (rc != 0 || create) ::unlink(tmpl.c_str());
  if (rc != 0) return Fail(path, create ? "create" : "rename", err);
  SyncFolder(path.parent_path());
  return Status::Ok();
}

}  // namespace dvr
