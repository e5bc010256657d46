#pragma once
// The files an image backup copies: each chosen box's three files and the
// files of its audio folder, in the order the boxes were chosen, each box's
// files sorted by name. Names are taken as the disk spells them; the box
// files are matched exactly ("IMG%05d.BOX", ".IDX", ".DIM") without regard
// to case, so box 10001 never takes box 100010's files.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "store/records.h"
#include "store/store_paths.h"

namespace dvr::backup {

// What the size estimate counts for one box that has files: its data file,
// index and mirror (0x6000000 + 2 x 0x100000 bytes).
inline constexpr uint64_t kBoxEstimateBytes = 0x6200000;

struct BackupFile {
  std::string path;  // "D:\Imagebox\IMG00012.BOX", "D:\Imagebox\00012\A0001201001.INX"
  char drive = 0;    // source drive letter
  uint32_t box = 0;  // box number
  bool audio = false;
  std::string name;  // the file's own name
  bool operator==(const BackupFile&) const = default;
};

class BackupList {
 public:
  // Appends the files of `boxes` (box-list entries, in order) and adds their
  // estimate (kBoxEstimateBytes per box with files, plus the audio files'
  // real sizes) to the total.
  void Collect(const StorePathMap& paths, std::span<const BoxListEntry> boxes);
  // Takes the files of `boxes` out again and subtracts what Collect added.
  void Remove(const StorePathMap& paths, std::span<const BoxListEntry> boxes);
  // Takes out the files of the box named by "X:\Imagebox\IMG%05d" (its box
  // files) and by "X:\Imagebox\%05d" (its audio files). The byte counters
  // stay as they are.
  void RemoveFromList(const std::string& box_files, const std::string& audio_folder);
  void Clear();

  const std::vector<BackupFile>& files() const { return files_; }
  uint64_t totalBytes() const { return total_; }
  // Bytes of the audio files met in the last Collect or Remove.
  uint64_t audioBytes() const { return audio_; }

 private:
  std::vector<BackupFile> files_;
  uint64_t total_ = 0;
  uint64_t audio_ = 0;
};

// The files of one box as they are on disk now; `audio_bytes` receives the
// audio files' sizes.
std::vector<BackupFile> FilesOfBox(const StorePathMap& paths, BoxListEntry box, uint64_t* audio_bytes);

// "X:\Imagebox\IMG%05d" or "X:\Imagebox\%05d" (case ignored): the drive and
// box number it names.
bool ParseBoxPrefix(const std::string& text, bool box_files, char* drive, uint32_t* box);

}  // namespace dvr::backup
