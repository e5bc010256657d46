#pragma once
// A small file system for a test, to see what our code does when a drive
// fills: a tmpfs of a given size mounted over a folder. Mounting needs root;
// where it is refused, ok() is false and why() says so, and the test skips
// with that message.
#include <cstdint>
#include <filesystem>
#include <string>

namespace dvr::testing {

class SmallFileSystem {
 public:
  SmallFileSystem(std::filesystem::path dir, uint64_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& dir() const { return dir_; }

  // Fills what is left with a filler file, until no space is left.
  void Fill();
  // Fills it but for `bytes` (rounded up to whole pages).
  void FillLeaving(uint64_t bytes);
  // Removes the filler file.
  void Free();
  // Mounts it again read-only (what it holds stays); why() says why not.
  bool MakeReadOnly();

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace dvr::testing
