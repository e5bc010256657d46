#pragma once
// Files by name with the open modes of the wrapper library; every failure
// throws CGettingLastException carrying the file name.
//
// Sharing modes and attributes are kept for the callers' sake but not enforced:
// Linux has no mandatory share locks.
#include <cstdint>
#include <string>

namespace dvr::tavik {

constexpr uint32_t FILE_SHARE_READ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE = 0x2;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

class CFileHandle {
 public:
  CFileHandle() = default;
  ~CFileHandle();
  CFileHandle(const CFileHandle&) = delete;
  CFileHandle& operator=(const CFileHandle&) = delete;

  void OpenForUpdate(const std::string& name);   // read and write, existing only
  void OpenForRead(const std::string& name);     // read, existing only
  void OpenForReading(const std::string& name);  // the same
  void OpenOrCreate(const std::string& name);    // read and write, created when missing
  void OpenOrCreateShared(const std::string& name);
  void OpenOrCreate(const std::string& name, uint32_t sharing, uint32_t attributes);

  // Bytes read; a read of 0 bytes sets *eof to 1.
  uint32_t Read(void* buffer, uint32_t count, int* eof);
  uint32_t Write(const void* buffer, uint32_t count);
  // New position, or -1 (not checked, as with the system call).
  int64_t SeekFromStart(int64_t offset);
  int64_t SeekFromCurrent(int64_t offset);
  int64_t SeekFromEnd(int64_t offset);
  int64_t Tell();
  uint64_t Size();

  // Copy and move of the held name; both fail when the target exists. A move
  // keeps the file open and holds the new name.
  void CopyTo(const std::string& new_name);
  void MoveTo(const std::string& new_name);
  void Close();
  void Delete();  // closes, then deletes the held name

  const std::string& name() const { return name_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  void Open(const std::string& name, int flags);
  int fd_ = -1;
  std::string name_;
};

// By name. Copy and move fail when the target exists and throw with an empty
// text; delete throws with the name.
void CopyFile(const std::string& from, const std::string& to);
void MoveFile(const std::string& from, const std::string& to);
void DeleteFile(const std::string& name);

// 1 when the path exists / is writable / is readable, else 0.
int CheckAccess(const std::string& path);
int CheckWriteAccess(const std::string& path);
int CheckReadAccess(const std::string& path);

}  // namespace dvr::tavik
