#pragma once
// Test set-up for the backup: a machine root with drives, small boxes with
// audio folders, the ring's store files and settings, and sinks that record
// what the workers report.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "backup_progress.h"
#include "drives/test_root.h"
#include "settings/settings_records.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr::backup::testing {

// Status texts and positions, in order, from any thread.
class RecordingStatus final : public IBackupStatus {
 public:
  void SetStatusText(const char* text) override;
  void SetStatusPos(int position) override;
  std::vector<std::string> texts() const;
  std::vector<int> positions() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> texts_;
  std::vector<int> positions_;
};

class BackupTest : public ::testing::Test {
 public:
  BackupTest();
  // Box files of `bytes` each (data, index, mirror) and `audio` audio files.
  void MakeBox(char drive, uint32_t number, size_t bytes, int audio = 2);
  std::filesystem::path Drive(char letter) const { return root_.path() / "drives" / std::string(1, letter); }
  // "sha256  ./relative/path" lines of every file under `dir`, sorted, by sha256sum.
  static std::string Sums(const std::filesystem::path& dir);
  // The sums of what a backup folder must hold for `boxes` of `drive`.
  std::string SourceSums(char drive, const std::vector<uint32_t>& boxes) const;
  // The ring: T boxes (entries) with the given summary records, O and C.
  void WriteRing(const std::vector<BoxListEntry>& entries, const std::vector<BoxCatalogRecord>& records,
                 uint32_t oldest, uint32_t current, size_t list_bytes = 0);
  ImageboxInfo ReadInfo() const;
  std::filesystem::path SettingsFile() const { return Drive('C') / "VelmarDvrSet.ini"; }

  dvr::testing::ScopedMachineRoot root_;
  DirectoryStorePaths paths_;
};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& p);
// A summary record of a box that holds `records` frames, the last at `last`.
BoxCatalogRecord RecordOf(uint32_t records, SYSTEMTIME last = {});
SYSTEMTIME Time(int y, int mo, int d, int h, int mi, int s, int ms = 0);

}  // namespace dvr::backup::testing
