/*
 * Loads and saves the motion settings record as one raw block. A load reads the file into the
 * record, creates the file from the record, or fails, which is the kind a result starts with. Only
 * an absent file leads to creation, so one that exists but cannot be opened is not replaced by
 * defaults.
 */
#include "settings/mdset_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/atomic_file.h"
#include "base/file_io.h"
#include "base/unique_fd.h"
#include "settings/text_field.h"

namespace dvr {

std::string DefaultSoundPath(std::string_view working_folder, int zone_class) {
  std::string out(working_folder);
  // The first character picks the separator: C:\DVR gives C:\DVR\DefMDType1.wav for class 1, and
  // /opt/dvr gives /opt/dvr/DefMDType1.wav.
  const bool posix = !out.empty() && out.front() == '/';
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += posix ? '/' : '\\';
  out += "DefMDType" + std::to_string(zone_class) + ".wav";
  return out;
}

namespace {

void PutDefaultSounds(MDSetInfo& mdset, std::string_view working_folder) {
  // A path that does not fit is left empty rather than stored cut short.
  std::string one = DefaultSoundPath(working_folder, 1);
  std::string two = DefaultSoundPath(working_folder, 2);
  // Strictly less leaves room for a terminating zero, so 259 characters is the longest path
  // stored.
  if (one.size() < sizeof mdset.soundFile1) WriteText(mdset.soundFile1, one);
  if (two.size() < sizeof mdset.soundFile2) WriteText(mdset.soundFile2, two);
}

}  // namespace

MDSetLoadResult LoadMDSetFile(const std::filesystem::path& path, MDSetInfo& mdset,
                              std::string_view working_folder) {
  MDSetLoadResult result;
  UniqueFd fd;
  // Only a regular file is read: a FIFO or a device in its place would hold
  // the program, or never end.
  if (Status s = OpenRegularFile(path, O_RDONLY, &fd, path.string()); !s) {
    if (s.kind() != StatusKind::kNotFound) {
      result.status = Status::Error(path.string() + " cannot be read: " + FailureCause(s, path.string()));
      return result;
    }
    PutDefaultSounds(mdset, working_folder);
    result.status = WriteFileAtomic(path, &mdset, sizeof mdset, AtomicMode::kCreateOnly);
    // The kind is kCreated even if the write failed; only status tells the two apart.
    result.kind = MDSetLoadKind::kCreated;
    return result;
  }
  // Reading into a separate buffer keeps mdset unchanged when an error comes halfway.
  auto buffer = std::make_unique<unsigned char[]>(sizeof(MDSetInfo));
  size_t got = 0;
  while (got < sizeof(MDSetInfo)) {
    ssize_t n = ::read(fd.get(), buffer.get() + got, sizeof(MDSetInfo) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      result.status = Status::Error(path.string() + " cannot be read: " + std::strerror(err));
      return result;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // A 600-byte file replaces bytes 0-599; the rest keep the caller's values.
  std::memcpy(&mdset, buffer.get(), got);
  result.kind = MDSetLoadKind::kRead;
  result.bytesRead = got;
  return result;
}

Status SaveMDSetFile(const std::filesystem::path& path, const MDSetInfo& mdset) {
  return WriteFileAtomic(path, &mdset, sizeof mdset, AtomicMode::kReplace);
}

}  // namespace dvr
