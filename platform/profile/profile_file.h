#pragma once
// Text settings files in the classic "[section]" / "key=value" layout, read and
// written byte-compatibly with the Windows profile functions.
//
// Reads need no lock: writers replace the file by rename, so a reader always sees
// one whole version. Every write is a read-modify-write under flock on a separate
// "<file>.lock" (the settings file's own inode is replaced by the rename), written
// to a temporary file, fsync'ed and renamed over the file. New files get mode 0600.
// A temporary file that a crashed write left beside the file is removed by the
// next write, under the lock.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace dvr {

// The most a profile file is read of: many times what the suite's records
// take. A larger file is taken as unreadable rather than held in memory.
inline constexpr size_t kProfileFileMaxBytes = size_t{4} << 20;

class ProfileFile {
 public:
  explicit ProfileFile(std::filesystem::path path);
  const std::filesystem::path& path() const { return path_; }

  // Value of the key with surrounding blanks (and one pair of matching quotes)
  // removed; nullopt when the file, the section or the key is missing.
  std::optional<std::string> GetString(std::string_view section, std::string_view key) const;
  // Leading decimal digits with an optional sign (wrapping at 32 bits); text
  // without digits reads 0; a missing key or empty value gives the default.
  int GetInt(std::string_view section, std::string_view key, int default_value) const;
  // Decodes a structure value of exactly `size` bytes. On any failure (missing
  // key, other length, bad digit, wrong checksum) returns false and leaves
  // `data` untouched.
  bool GetStruct(std::string_view section, std::string_view key, void* data, size_t size) const;
  // Every key of a section in file order (empty when the section is missing).
  std::vector<std::pair<std::string, std::string>> GetSection(std::string_view section) const;
  // Why the file cannot be read ("Permission denied", "not a regular file");
  // empty when it can, or when it is missing.
  std::string ReadProblem() const;

  Status WriteString(std::string_view section, std::string_view key, std::string_view value);
  Status WriteInt(std::string_view section, std::string_view key, int value);
  Status WriteStruct(std::string_view section, std::string_view key, const void* data, size_t size);
  Status DeleteKey(std::string_view section, std::string_view key);

  // The keys as a locked write will leave them, for a last step that derives
  // one value from others as the file holds them at that moment.
  class Pending {
   public:
    virtual ~Pending() = default;
    virtual std::optional<std::string> Get(std::string_view section, std::string_view key) const = 0;
    virtual void Set(std::string_view section, std::string_view key, std::string_view value) = 0;
    bool GetStruct(std::string_view section, std::string_view key, void* data, size_t size) const;
    void SetStruct(std::string_view section, std::string_view key, const void* data, size_t size);
    // Nothing of the update is written; Apply returns `why` (the first refusal).
    virtual void Refuse(Status why) = 0;
  };

  // Several keys written in one locked read-modify-write (e.g. a whole settings save).
  class Batch {
   public:
    void SetString(std::string_view section, std::string_view key, std::string_view value);
    void SetInt(std::string_view section, std::string_view key, int value);
    void SetStruct(std::string_view section, std::string_view key, const void* data, size_t size);
    void Delete(std::string_view section, std::string_view key);
    // A structure of which this program changed some bytes: at the write the
    // bytes where `now` differs from `before` go over the structure as the file
    // holds it then; one the file does not hold at that size is written whole.
    void MergeStruct(std::string_view section, std::string_view key, const void* now, const void* before,
                     size_t size);
    // Runs after the operations above, under the same lock.
    void Then(std::function<void(Pending&)> step);
    // Adds another batch's operations and steps after these.
    void Append(const Batch& other);
    bool empty() const { return ops_.empty() && steps_.empty(); }

    struct Op {
      std::string section;
      std::string key;
      std::optional<std::string> value;  // nullopt deletes the key
      std::vector<uint8_t> now, before;  // a merged structure (value unused)
      bool merge = false;
    };
    const std::vector<Op>& ops() const { return ops_; }
    const std::vector<std::function<void(Pending&)>>& steps() const { return steps_; }

   private:
    std::vector<Op> ops_;
    std::vector<std::function<void(Pending&)>> steps_;
  };
  Status Apply(const Batch& batch);
  // The same, making the file's folder first when it is missing: for a
  // program that keeps its own sections where nothing else may be yet.
  Status ApplyMakingFolder(const Batch& batch);

 private:
  std::filesystem::path path_;
};

// The structure-value text: two upper-case hex digits per byte in memory order,
// then two digits of the low 8 bits of the byte sum.
std::string EncodeProfileStruct(const void* data, size_t size);
// Decodes into `data` only when the text is exactly 2 x (size + 1) hex digits
// with a matching checksum; otherwise returns false and leaves `data` untouched.
bool DecodeProfileStruct(std::string_view text, void* data, size_t size);

// Windows integer parsing of a profile value (see ProfileFile::GetInt).
int ParseProfileInt(std::string_view text, int default_value);

}  // namespace dvr
