#pragma once
// Checked positional file I/O: every call either completes or
// says why not; short transfers and interruptions are continued.
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/status.h"
#include "base/unique_fd.h"

namespace dvr {

// Opens with open(2) flags (O_CLOEXEC added); the message names `shown_name`.
Status OpenFile(const std::filesystem::path& path, int flags, UniqueFd* out,
                const std::string& shown_name, mode_t mode = 0644);
// No limit on the size of a file OpenRegularFile opens.
inline constexpr uint64_t kAnyFileSize = UINT64_MAX;
// The same for a file a person chose or one the suite keeps for itself
// (settings, box list, box files, ...): only a regular file of at most
// `max_bytes` is opened. A FIFO or a device is refused, without waiting on it
// or touching the device; a larger file is refused before a byte of it is
// read. A missing file fails with StatusKind::kNotFound, unless O_CREAT
// makes it. Every message reads "Cannot open <shown_name>: <cause>".
Status OpenRegularFile(const std::filesystem::path& path, int flags, UniqueFd* out, const std::string& shown_name,
                       uint64_t max_bytes = kAnyFileSize);
// The cause in a message of the file functions above ("not a regular
// file", "Permission denied"), without what failed and the file's name.
std::string FailureCause(const Status& failure, const std::string& shown_name);
Status ReadAt(int fd, void* buf, size_t size, off_t offset, const std::string& shown_name);
Status WriteAt(int fd, const void* buf, size_t size, off_t offset, const std::string& shown_name);
// Writes the pieces back to back starting at `offset`.
Status WriteVAt(int fd, std::span<const iovec> pieces, off_t offset, const std::string& shown_name);
// Writes `size` zero bytes from `offset`.
Status WriteZeros(int fd, uint64_t size, off_t offset, const std::string& shown_name);
// Makes `size` bytes from `offset` read as zeros, keeping their blocks
// allocated (by the file system where it can, else by writing zeros).
Status ClearRange(int fd, uint64_t size, off_t offset, const std::string& shown_name);
// Length of an open file, or -1.
int64_t FileLength(int fd);

}  // namespace dvr
