#pragma once
// Shared test set-up: a temporary machine root with drive folders, a ring
// state file, a host that records what the store tells it, and small boxes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "store/image_box_store.h"
#include "store/prepare/file_maker.h"
#include "store/store_paths.h"

namespace dvr::testing {

// Small boxes: 16 KB of frame data, 16 index entries.
inline BoxGeometry SmallBoxes() { return BoxGeometry{16 * 1024, 128 + 32 * 16}; }

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path Drive(char letter) const { return root_ / "drives" / std::string(1, letter); }

 private:
  std::filesystem::path root_;
};

// Keeps the ring state record in a file (so a child process's saves are seen).
class FileRingState final : public RingStateFile {
 public:
  explicit FileRingState(std::filesystem::path file) : file_(std::move(file)) {}
  // Written as the settings file is: a temporary file renamed into place.
  Status Save(const ImageboxInfo& info) override;
  ImageboxInfo Load() const;
  void MoveTo(std::filesystem::path file) { file_ = std::move(file); }
  int saves = 0;
  bool fail = false;

 private:
  std::filesystem::path file_;
};

class RecordingHost final : public StoreHost {
 public:
  void OnBoxOpened(uint32_t box, const uint8_t (&audio)[kStoreCameras]) override;
  void CollectAudioFileNumbers(uint8_t (&numbers)[kStoreCameras]) override;
  void OnFreeBoxes(uint32_t free_boxes) override { freePosted.push_back(free_boxes); }
  void LogEvent(std::string_view text) override { events.emplace_back(text); }
  bool Logged(std::string_view part) const;

  CImageBoxStore* store = nullptr;  // answers SetAudioFileNumber when set
  std::vector<uint32_t> opened;
  std::vector<uint32_t> freePosted;
  std::vector<std::string> events;
  uint8_t headAudio[kStoreCameras] = {};
  uint8_t presentMask[kStoreCameras] = {};
  uint8_t reported[kStoreCameras] = {};
};

std::vector<DriveDesc> TwoDrives(uint64_t free_bytes = 50ull << 30);

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& p);
void WriteFileBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes, size_t offset = 0);
// A frame whose picture bytes carry `seq` so that it can be recognised later.
FrameToStore MakeFrame(std::vector<uint8_t>& storage, uint32_t seq, size_t picture_bytes, uint8_t camera = 0);

class StoreTest : public ::testing::Test {
 protected:
  StoreTest();
  // Prepares `per_drive[r]` boxes on the drives C:, D: (in that order).
  void Prepare(std::vector<uint32_t> per_drive, BoxGeometry g = SmallBoxes());
  StoreSetup Setup() const;
  Status Init();
  std::filesystem::path Map(const std::string& windows) const { return paths.Map(windows); }
  std::vector<IdxEntry> Entries(BoxListEntry box);
  BoxFileHeader IndexHead(BoxListEntry box);

  TempRoot root;
  DirectoryStorePaths paths;
  FileRingState ring;
  VirtualClock clock;
  RecordingHost host;
  BoxGeometry geometry = SmallBoxes();
  CImageBoxStore store;
};

}  // namespace dvr::testing
