#pragma once
// A block of memory shared between the recorder and a child it starts. It is
// never open to other users: an anonymous memfd that the child inherits by
// descriptor, or a 0600 file created in our private run-time directory.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/status.h"

namespace dvr {

class SharedMemory {
 public:
  // A new anonymous block of `size` zero bytes.
  static std::unique_ptr<SharedMemory> Create(size_t size, Status* error);
  // A new block backed by a file created (0600, must not exist) at `path`.
  static std::unique_ptr<SharedMemory> CreateFile(const std::filesystem::path& path, size_t size, Status* error);
  // Maps a block handed to us by descriptor, which it takes over (closed when
  // refused); refused when it is smaller than `size`.
  static std::unique_ptr<SharedMemory> FromFd(int fd, size_t size, Status* error);
  // Maps an existing file block; refused unless it is ours, 0600 and at least `size` long.
  static std::unique_ptr<SharedMemory> OpenFile(const std::filesystem::path& path, size_t size, Status* error);

  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // The descriptor to hand to a child (close-on-exec is set; the spawner dup2s it).
  int fd() const { return fd_; }

 private:
  SharedMemory() = default;
  static std::unique_ptr<SharedMemory> Map(int fd, size_t size, Status* error);

  int fd_ = -1;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::filesystem::path unlink_path_;
};

}  // namespace dvr
