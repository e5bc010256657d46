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

constexpr std::string_view kTempMark = ".tmp";
constexpr size_t kTempLetters = 6;  // mkostemp's XXXXXX

}  // namespace

bool IsAtomicTemporaryName(std::string_view target_name, std::string_view name) {
  if (target_name.empty() || name.size() != target_name.size() + kTempMark.size() + kTempLetters) return false;
  if (name.substr(0, target_name.size()) != target_name) return false;
  if (name.substr(target_name.size(), kTempMark.size()) != kTempMark) return false;
  for (char c : name.substr(target_name.size() + kTempMark.size())) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

int RemoveLeftTemporaries(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  const std::string name = path.filename().string();
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  int removed = 0;
  for (; !ec && it != end; it.increment(ec)) {
    if (!IsAtomicTemporaryName(name, it->path().filename().string())) continue;
    std::error_code kind;
    if (it->symlink_status(kind).type() != fs::file_type::regular) continue;  // only what a write of ours made
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

Status WriteFileAtomic(const std::filesystem::path& path, const void* data, size_t size,
                       AtomicMode mode, mode_t perms) {
  std::string tmpl = path.string() + std::string(kTempMark) + std::string(kTempLetters, 'X');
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
