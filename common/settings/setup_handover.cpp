/*
 * Passes a one-time timestamp between two programs through a file in a shared folder.
 * WriteSetupHandOver creates it, RemoveSetupHandOver withdraws it, and TakeSetupHandOver opens it,
 * unlinks it and only then judges kind, owner, mode and age through the open descriptor. Writer
 * and reader must use the same folder and the same monotonic clock.
 */
#include "settings/setup_handover.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "base/private_file.h"
#include "base/unique_fd.h"

namespace dvr {
namespace {

std::filesystem::path HandOverPath(const std::filesystem::path& dir) { return dir / kSetupHandOverFile; }

}  // namespace

Status WriteSetupHandOver(const std::filesystem::path& dir, int64_t now_ms) {
  if (dir.empty()) return Status::Error("No private folder in the machine root for the hand-over to Setup");
  const std::filesystem::path path = HandOverPath(dir);
  // O_EXCL below fails on an existing name, so a leftover must go first; ENOENT just means there
  // was none.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return Status::Error("Cannot remove the old " + path.string() + ": " + std::strerror(errno));
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Status::Error("Cannot create " + path.string() + ": " + std::strerror(errno));
  const std::string text = std::to_string(now_ms) + "\n";
  // The umask may have taken bits away; the reader wants exactly 0600.
  if (::fchmod(fd.get(), 0600) != 0 || ::write(fd.get(), text.data(), text.size()) != ssize_t(text.size())) {
    // Kept now because the unlink may change errno.
    const std::string why = std::strerror(errno);
    ::unlink(path.c_str());
    return Status::Error("Cannot write " + path.string() + ": " + why);
  }
  return Status::Ok();
}

void RemoveSetupHandOver(const std::filesystem::path& dir) {
  if (!dir.empty()) ::unlink(HandOverPath(dir).c_str());
}

const char* HandOverCheckText(HandOverCheck check) {
  switch (check) {
    case HandOverCheck::Valid: return "valid";
    case HandOverCheck::Missing: return "none";
    case HandOverCheck::NotRegular: return "not a regular file";
    case HandOverCheck::WrongOwner: return "not ours";
    case HandOverCheck::WrongMode: return "not mode 0600";
    case HandOverCheck::Stale: return "too old";
    case HandOverCheck::Unreadable: return "unreadable";
  }
  return "?";
}

HandOverCheck TakeSetupHandOver(const std::filesystem::path& dir, int64_t now_ms) {
  if (dir.empty()) return HandOverCheck::Missing;
  const std::filesystem::path path = HandOverPath(dir);
  // Opened before the unlink, since the descriptor stays readable once the name is gone.
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open; O_NOFOLLOW makes a symlink
  // fail with ELOOP.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  const int open_error = fd ? 0 : errno;
  // Only the one who removes it may use it: a second reader finds nothing.
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return HandOverCheck::Missing;
    if (errno == EISDIR) ::rmdir(path.c_str());
    return HandOverCheck::NotRegular;
  }
  if (!fd) {
    // The name appeared between the open and the unlink, so it was removed unread.
    if (open_error == ENOENT) return HandOverCheck::Missing;
    return open_error == ELOOP ? HandOverCheck::NotRegular : HandOverCheck::Unreadable;
  }
  switch (CheckPrivateFile(fd.get())) {
    case PrivateFileCheck::kOurs: break;
    case PrivateFileCheck::kNotRegular: return HandOverCheck::NotRegular;
    case PrivateFileCheck::kWrongOwner: return HandOverCheck::WrongOwner;
    case PrivateFileCheck::kWrongMode: return HandOverCheck::WrongMode;
  }
  // An int64_t needs at most 20 characters plus the newline, so 31 bytes hold it.
  char buf[32] = {};
  const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return HandOverCheck::Unreadable;
  int64_t written = 0;
  const auto [end, ec] = std::from_chars(buf, buf + n, written);
  if (ec != std::errc() || end == buf || (end < buf + n && *end != '\n')) return HandOverCheck::Unreadable;
  const int64_t age = now_ms - written;
  // With written = 100000, a now_ms of 130000 gives age 30000 and passes; 130001 is stale. A
  // negative age can come from a file left before a reboot, which restarts the monotonic clock.
  if (age < 0 || age > kSetupHandOverMaxAgeMs) return HandOverCheck::Stale;
  return HandOverCheck::Valid;
}

}  // namespace dvr
