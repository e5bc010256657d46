/*
 * Reads and updates a settings file without keeping its contents between calls: each getter reads
 * the file afresh and parses it. The single-key writers each fill a Batch and hand it to Apply,
 * which does the writing. Apply checks the operations, takes the lock, reads the file as it is
 * then, replays the operations and after them the steps on the parsed text, and replaces the file
 * in one go. A failure before that replacement leaves the settings file as it was.
 */
#include "profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/atomic_file.h"
#include "base/file_io.h"
#include "base/file_lock.h"
#include "base/unique_fd.h"
#include "profile_text.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

std::string ErrnoText(int err) { return std::strerror(err); }

// Whole file as bytes into `out`; false with `why` set when it cannot be
// read. A missing file reads as empty, with `missing` set. Only a regular
// file of a profile file's size is read: a FIFO or a device in its place
// would hold the program for good or fill its memory.
bool ReadAll(const fs::path& path, std::string* out, bool* missing, std::string* why) {
  *missing = false;
  out->clear();
  const std::string shown = path.string();
  UniqueFd fd;
  if (Status s = OpenRegularFile(path, O_RDONLY, &fd, shown, kProfileFileMaxBytes); !s) {
    if (s.kind() == StatusKind::kNotFound) {
      *missing = true;
      return true;
    }
    *why = FailureCause(s, shown);
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      // A signal that interrupts the read before any byte came is no failure; the read is simply
      // tried again.
      if (errno == EINTR) continue;
      *why = ErrnoText(errno);
      return false;
    }
    if (n == 0) break;
    // A file that grew past the limit since it was opened is not read on.
    if (out->size() + static_cast<size_t>(n) > kProfileFileMaxBytes) {
      *why = "more than " + std::to_string(kProfileFileMaxBytes) + " bytes";
      return false;
    }
    out->append(buf, static_cast<size_t>(n));
  }
  return true;
}

// A symlinked settings file is edited where it points, so the link survives the rename.
fs::path WriteTarget(const fs::path& path) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    // canonical fails when the link points nowhere; the given path is then used as it stands.
    fs::path target = fs::canonical(path, ec);
    if (!ec) return target;
  }
  return path;
}

// The batch's last steps see and change the text being written.
class PendingText final : public ProfileFile::Pending {
 public:
  // Holds a reference, so the text must outlive this object. What a step sets goes straight into
  // the text that Apply serializes.
  explicit PendingText(profile::ProfileText& text) : text_(text) {}
  std::optional<std::string> Get(std::string_view section, std::string_view key) const override {
    return text_.Get(section, key);
  }
  void Set(std::string_view section, std::string_view key, std::string_view value) override {
    // Steps run after CheckOp has passed the batch, so what they set has to be checked here. A bad
    // name or value leaves the text unchanged and makes Apply return the error before it writes.
    if (!profile::ValidSectionName(section) || !profile::ValidKeyName(key) || !profile::ValidValue(value)) {
      status_ = Status::Error("Invalid value of key \"" + std::string(key) + "\"");
      return;
    }
    text_.Set(section, key, value);
  }
  void Refuse(Status why) override {
    // An ok status is turned into an error, because Apply goes by the status alone and would
    // otherwise write the file in spite of the refusal.
    if (status_.ok()) status_ = why.ok() ? Status::Error("The update was refused") : std::move(why);
  }
  const Status& status() const { return status_; }

 private:
  profile::ProfileText& text_;
  Status status_;
};

Status CheckOp(const ProfileFile::Batch::Op& op) {
  if (!profile::ValidSectionName(op.section))
    return Status::Error("Invalid section name \"" + op.section + "\"");
  if (!profile::ValidKeyName(op.key)) return Status::Error("Invalid key name \"" + op.key + "\"");
  // A delete and a merge carry no `value`, so only their names are checked. The text of a merge is
  // made later as plain hex digits, which cannot break a line.
  if (op.value && !profile::ValidValue(*op.value))
    return Status::Error("Value of key \"" + op.key + "\" holds a line break");
  return Status::Ok();
}

}  // namespace

ProfileFile::ProfileFile(std::filesystem::path path) : path_(std::move(path)) {}

std::optional<std::string> ProfileFile::GetString(std::string_view section, std::string_view key) const {
  std::string bytes;
  bool missing = false;
  std::string why;
  // An unreadable file and a missing one both come out as nullopt here; ReadProblem tells the two
  // apart.
  if (!ReadAll(path_, &bytes, &missing, &why) || missing) return std::nullopt;
  return profile::ProfileText::Parse(bytes).Get(section, key);
}

int ProfileFile::GetInt(std::string_view section, std::string_view key, int default_value) const {
  auto text = GetString(section, key);
  return text ? ParseProfileInt(*text, default_value) : default_value;
}

bool ProfileFile::GetStruct(std::string_view section, std::string_view key, void* data, size_t size) const {
  auto text = GetString(section, key);
  return text && DecodeProfileStruct(*text, data, size);
}

std::vector<std::pair<std::string, std::string>> ProfileFile::GetSection(std::string_view section) const {
  std::string bytes;
  bool missing = false;
  std::string why;
  if (!ReadAll(path_, &bytes, &missing, &why) || missing) return {};
  return profile::ProfileText::Parse(bytes).Section(section);
}

std::string ProfileFile::ReadProblem() const {
  std::string bytes;
  bool missing = false;
  std::string why;
  // The whole file is read, not just opened, so a failing read or too large a size is reported as
  // well.
  return ReadAll(path_, &bytes, &missing, &why) ? std::string() : why;
}

Status ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Batch b;
  b.SetString(section, key, value);
  return Apply(b);
}

Status ProfileFile::WriteInt(std::string_view section, std::string_view key, int value) {
  Batch b;
  b.SetInt(section, key, value);
  return Apply(b);
}

Status ProfileFile::WriteStruct(std::string_view section, std::string_view key, const void* data, size_t size) {
  Batch b;
  b.SetStruct(section, key, data, size);
  return Apply(b);
}

Status ProfileFile::DeleteKey(std::string_view section, std::string_view key) {
  Batch b;
  b.Delete(section, key);
  return Apply(b);
}

void ProfileFile::Batch::SetString(std::string_view section, std::string_view key, std::string_view value) {
  ops_.push_back({std::string(section), std::string(key), std::string(value)});
}
void ProfileFile::Batch::SetInt(std::string_view section, std::string_view key, int value) {
  ops_.push_back({std::string(section), std::string(key), std::to_string(value)});
}
void ProfileFile::Batch::SetStruct(std::string_view section, std::string_view key, const void* data, size_t size) {
  // The structure is encoded now, so the caller's buffer need not last until Apply.
  ops_.push_back({std::string(section), std::string(key), EncodeProfileStruct(data, size)});
}
void ProfileFile::Batch::Delete(std::string_view section, std::string_view key) {
  ops_.push_back({std::string(section), std::string(key), std::nullopt});
}
void ProfileFile::Batch::MergeStruct(std::string_view section, std::string_view key, const void* now,
                                     const void* before, size_t size) {
  const auto* n = static_cast<const uint8_t*>(now);
  const auto* b = static_cast<const uint8_t*>(before);
  // Both buffers are copied, so the caller may change them before Apply. `value` is nullopt as in
  // a delete; only the merge flag tells them apart, which is why Apply tests that flag first.
  ops_.push_back({std::string(section), std::string(key), std::nullopt, {n, n + size}, {b, b + size}, true});
}
void ProfileFile::Batch::Then(std::function<void(Pending&)> step) { steps_.push_back(std::move(step)); }
void ProfileFile::Batch::Append(const Batch& other) {
  // Apply goes through all operations before the first step, so after an append the steps of this
  // batch also see the other batch's operations.
  ops_.insert(ops_.end(), other.ops_.begin(), other.ops_.end());
  steps_.insert(steps_.end(), other.steps_.begin(), other.steps_.end());
}

bool ProfileFile::Pending::GetStruct(std::string_view section, std::string_view key, void* data,
                                     size_t size) const {
  // Reads through the virtual Get, so a step sees what the operations and the earlier steps have
  // already changed.
  const auto text = Get(section, key);
  return text && DecodeProfileStruct(*text, data, size);
}
void ProfileFile::Pending::SetStruct(std::string_view section, std::string_view key, const void* data,
                                     size_t size) {
  Set(section, key, EncodeProfileStruct(data, size));
}

Status ProfileFile::Apply(const Batch& batch) {
  // An empty batch takes no lock and creates no file.
  if (batch.empty()) return Status::Ok();
  // All operations are checked before the lock is taken, so one bad name or value refuses the
  // whole batch with nothing touched.
  for (const auto& op : batch.ops())
    if (Status s = CheckOp(op); !s) return s;

  // The lock, the read and the replacement all use the resolved path, so a writer that comes
  // through a link and one that names the file directly meet at the same lock file. Messages show
  // the path this object was given.
  const fs::path target = WriteTarget(path_);
  const std::string shown = path_.string();
  // What is there but no regular file (a FIFO, a device) is not written, and
  // no lock file is made beside it (a link to /dev/zero would put one in /dev).
  std::error_code ec;
  if (const fs::file_status st = fs::status(target, ec); fs::exists(st) && !fs::is_regular_file(st))
    return Status::Error("Cannot read " + shown + ": not a regular file");
  FileLock lock(fs::path(target.string() + ".lock"));
  if (!lock.locked())
    return Status::Error("Cannot lock " + shown + ": " + ErrnoText(lock.error()));
  // Under the lock no write of this file is under way: a temporary file
  // beside it is what a crashed write left.
  RemoveLeftTemporaries(target);

  std::string bytes;
  bool missing = false;
  std::string why;
  // The read has to come after the lock: what another writer saved while this one waited is then
  // kept. An unreadable file stops the update, since going on with empty text would replace it
  // with nothing but this batch's keys. A missing file does start from empty text.
  if (!ReadAll(target, &bytes, &missing, &why)) return Status::Error("Cannot read " + shown + ": " + why);

  auto text = profile::ProfileText::Parse(bytes);
  for (const auto& op : batch.ops()) {
    if (op.merge) {
      // The whole new structure is the fallback, for when the key is missing or its text does not
      // decode at this size.
      std::vector<uint8_t> merged = op.now;
      const auto held = text.Get(op.section, op.key);
      std::vector<uint8_t> current(op.now.size());
      if (held && DecodeProfileStruct(*held, current.data(), current.size())) {
        // Only the bytes this program changed go over the held ones. With before {1,2,3}, now
        // {1,9,3} and {5,2,7} in the file, the result is {5,9,7}: the other writer's 5 and 7 stay.
        for (size_t i = 0; i < current.size(); ++i)
          if (op.now[i] != op.before[i]) current[i] = op.now[i];
        merged = std::move(current);
      }
      text.Set(op.section, op.key, EncodeProfileStruct(merged.data(), merged.size()));
    } else if (op.value) {
      text.Set(op.section, op.key, *op.value);
    } else {
      text.Erase(op.section, op.key);
    }
  }
  PendingText pending(text);
  // Every step runs, even after one has refused; the status is looked at once, when all are done
  // and still before the write.
  for (const auto& step : batch.steps()) step(pending);
  if (!pending.status().ok()) return pending.status();
  const std::string out = text.Serialize();

  // The replacement is a new file, so the old one's permission bits are carried over, with the
  // file type masked off. 0600 applies when there was no file or its mode cannot be had.
  mode_t mode = 0600;
  if (!missing) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  }

  return WriteFileAtomic(target, out.data(), out.size(), AtomicMode::kReplace, mode);
}

Status ProfileFile::ApplyMakingFolder(const Batch& batch) {
  if (batch.empty()) return Status::Ok();
  std::error_code ec;
  // A bare file name has an empty parent path, which create_directories would report as an error.
  // A folder that already exists is none.
  if (!path_.parent_path().empty()) fs::create_directories(path_.parent_path(), ec);
  if (ec) return Status::Error("Cannot make the folder of " + path_.string() + ": " + ec.message());
  return Apply(batch);
}

}  // namespace dvr
