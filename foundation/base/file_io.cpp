/*
 * Opens files and transfers bytes at explicit offsets, turning system call errors into Status
 * messages that carry the caller's display name. Reads and writes repeat until the full size has
 * moved or an error stops them. Data writes go through WriteVAt, which tries a single call and
 * leaves any remainder to WriteRest. Descriptors passed in stay open and their file position is
 * not used, because each transfer names its own offset.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <climits>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace dvr {

namespace {
// A missing file gets its own status kind, so callers can tell it from other failures without
// parsing the text.
Status Failure(const char* what, const std::string& name, int err) {
  return Status::Error(std::string(what) + " " + name + ": " + std::strerror(err),
                       err == ENOENT ? StatusKind::kNotFound : StatusKind::kFailed);
}
Status WriteRest(int fd, std::span<const iovec> pieces, size_t done, off_t offset, const std::string& shown_name);

}  // namespace

Status OpenFile(const std::filesystem::path& path, int flags, UniqueFd* out, const std::string& shown_name,
                mode_t mode) {
  if (path.empty()) return Status::Error("Cannot map " + shown_name);
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failure("Cannot open", shown_name, errno);
  *out = UniqueFd(fd);
  return Status::Ok();
}

// Checks the type twice: by path before opening, then on the descriptor, which describes what was
// really opened even if the path changed in between. `*out` is assigned only after every check has
// passed.
Status OpenRegularFile(const std::filesystem::path& path, int flags, UniqueFd* out, const std::string& shown_name,
                       uint64_t max_bytes) {
  if (path.empty()) return Status::Error("Cannot map " + shown_name);
  const Status not_regular = Status::Error("Cannot open " + shown_name + ": not a regular file");
  // Looked at before it is opened: opening a device can act on it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing path is acceptable only when the open below is going to create it.
    if (errno != ENOENT || !(flags & O_CREAT)) return Failure("Cannot open", shown_name, errno);
  } else if (!S_ISREG(st.st_mode)) {
    return not_regular;
  }
  // Opened without blocking: what replaced the file meanwhile is looked at
  // before it is read.
  UniqueFd fd;
  // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer to appear.
  if (Status s = OpenFile(path, flags | O_NONBLOCK, &fd, shown_name); !s) return s;
  if (::fstat(fd.get(), &st) != 0) return Failure("Cannot open", shown_name, errno);
  if (!S_ISREG(st.st_mode)) return not_regular;
  // The limit is inclusive: a file of exactly `max_bytes` is accepted.
  if (static_cast<uint64_t>(st.st_size) > max_bytes)
    return Status::Error("Cannot open " + shown_name + ": " + std::to_string(st.st_size) + " bytes, more than the " +
                         std::to_string(max_bytes) + " it may hold");
  const int fl = ::fcntl(fd.get(), F_GETFL);
  // Non-blocking mode served the open alone, so the flag is cleared before the caller gets the
  // descriptor, even if the caller's own flags had it.
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return Failure("Cannot open", shown_name, errno);
  *out = std::move(fd);
  return Status::Ok();
}

// For "Cannot open settings: Permission denied" and the name "settings" this gives "Permission
// denied". A message without the name and colon comes back whole.
std::string FailureCause(const Status& failure, const std::string& shown_name) {
  const std::string& m = failure.message();
  const std::string mark = shown_name + ": ";
  const size_t at = m.find(mark);
  return at == std::string::npos ? m : m.substr(at + mark.size());
}

Status ReadAt(int fd, void* buf, size_t size, off_t offset, const std::string& shown_name) {
  auto* p = static_cast<char*>(buf);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure("Cannot read", shown_name, errno);
    // Zero bytes with some still wanted means end of file. The buffer may already hold the part
    // that was read.
    if (n == 0) return Status::Error("Cannot read " + shown_name + ": file too short");
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return Status::Ok();
}

Status WriteAt(int fd, const void* buf, size_t size, off_t offset, const std::string& shown_name) {
  // iovec has no const form; the cast is harmless because pwritev only reads from the buffer.
  iovec v{const_cast<void*>(buf), size};
  return WriteVAt(fd, std::span<const iovec>(&v, 1), offset, shown_name);
}

Status WriteVAt(int fd, std::span<const iovec> pieces, off_t offset, const std::string& shown_name) {
  size_t want = 0;
  for (const iovec& p : pieces) want += p.iov_len;
  // pwritev rejects more than IOV_MAX pieces in one call, so longer lists go straight to
  // WriteRest, which splits them.
  if (pieces.size() <= static_cast<size_t>(IOV_MAX)) {
    // Usual case: one call writes everything.
    ssize_t n = ::pwritev(fd, pieces.data(), static_cast<int>(pieces.size()), offset);
    if (n >= 0 && static_cast<size_t>(n) == want) return Status::Ok();
    if (n < 0 && errno != EINTR) return Failure("Cannot write", shown_name, errno);
    if (n > 0) offset += n;
    // An interrupted call counts as nothing written. After a short one, `offset` has already moved
    // on, and the count passed here only tells WriteRest which bytes to skip.
    return WriteRest(fd, pieces, n > 0 ? static_cast<size_t>(n) : 0, offset, shown_name);
  }
  return WriteRest(fd, pieces, 0, offset, shown_name);
}

namespace {

// Continues a write of which `done` bytes are already written at `offset`.
Status WriteRest(int fd, std::span<const iovec> pieces, size_t done, off_t offset, const std::string& shown_name) {
  // The pieces are copied because the loops below shift their pointers and lengths, while the
  // caller's list is const.
  std::vector<iovec> rest(pieces.begin(), pieces.end());
  // With pieces of 100 and 50 bytes and 120 done, the first becomes empty and the second keeps its
  // last 30 bytes.
  for (size_t i = 0; i < rest.size() && done > 0; ++i) {
    size_t take = std::min(done, rest[i].iov_len);
    rest[i].iov_base = static_cast<char*>(rest[i].iov_base) + take;
    rest[i].iov_len -= take;
    done -= take;
  }
  size_t first = 0;
  while (first < rest.size()) {
    // Skipping empty pieces ensures each call has bytes to write, so a result of 0 below means no
    // progress.
    if (rest[first].iov_len == 0) {
      ++first;
      continue;
    }
    int count = static_cast<int>(std::min<size_t>(rest.size() - first, static_cast<size_t>(IOV_MAX)));
    ssize_t n = ::pwritev(fd, rest.data() + first, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure("Cannot write", shown_name, errno);
    // Reported as a full drive; retrying after no progress could loop forever.
    if (n == 0) return Failure("Cannot write", shown_name, ENOSPC);
    offset += n;
    auto left = static_cast<size_t>(n);
    // One call may finish several pieces and stop inside another, which then stays at `first` with
    // its start moved forward.
    while (left > 0 && first < rest.size()) {
      size_t take = std::min(left, rest[first].iov_len);
      rest[first].iov_base = static_cast<char*>(rest[first].iov_base) + take;
      rest[first].iov_len -= take;
      left -= take;
      if (rest[first].iov_len == 0) ++first;
    }
  }
  return Status::Ok();
}

}  // namespace

Status WriteZeros(int fd, uint64_t size, off_t offset, const std::string& shown_name) {
  // One shared 64 KiB block serves all calls, so 150 KiB goes out as writes of 64, 64 and 22 KiB.
  static const std::vector<char> zeros(64 * 1024, 0);
  while (size > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, zeros.size()));
    if (Status s = WriteAt(fd, zeros.data(), n, offset, shown_name); !s) return s;
    size -= n;
    offset += static_cast<off_t>(n);
  }
  return Status::Ok();
}

Status ClearRange(int fd, uint64_t size, off_t offset, const std::string& shown_name) {
  // FALLOC_FL_KEEP_SIZE leaves the file length alone even if the range passes the end. Any
  // failure, such as a file system without this operation, falls back to writing zeros; a size of
  // 0 is refused by fallocate and then succeeds there with nothing to write.
  if (::fallocate(fd, FALLOC_FL_ZERO_RANGE | FALLOC_FL_KEEP_SIZE, offset, static_cast<off_t>(size)) == 0)
    return Status::Ok();
  return WriteZeros(fd, size, offset, shown_name);
}

int64_t FileLength(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

}  // namespace dvr
