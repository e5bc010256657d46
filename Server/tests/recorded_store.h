#pragma once
// A recording store for remote search tests, written as the recorder writes
// it: boxes by the store's own writer, frames that are the simulated
// cameras' pictures (camera number and counter readable from every decoded
// picture) encoded by our Encoder, and sound files in the recorder's audio
// layout. Shared by the server's and the viewer's tests.
//
// Two records (boxes 0 and 1 on drive D:), each with four cameras:
//   camera 0  MPEG-4 (kind 1), its first stored frame is no key frame;
//   camera 1  MPEG-4, with one record of 129 bytes (no picture); sound at 8,000;
//   camera 2  Motion JPEG (kind 0); sound at 44,100;
//   camera 3  MPEG-4, which the tests leave unrequested.
// A frame every 250 ms per camera, cameras 10 ms apart, 16 per camera.
#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "audio/audio_records.h"
#include "base/status.h"
#include "settings/settings_records.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr::server::test {

struct StoredFrame {
  uint32_t index = 0;  // entry number in the box's index
  IdxEntry entry{};
  bool key = false;
  uint32_t kind = 0;
  int64_t counter = -1;       // drawn in the picture; -1 for the empty record
  std::vector<uint8_t> data;  // the encoded picture as stored
};

struct StoredSound {
  int camera = 0;
  uint32_t rate = 0;
  std::vector<uint8_t> samples;  // the whole data chunk
  std::vector<audio::AudioIdxEntry> entries;
  std::filesystem::path index_file, sound_file;
};

struct StoredRecord {
  BoxListEntry box = 0;
  std::vector<StoredFrame> frames;  // in index order
  std::map<int, StoredSound> sounds;
};

inline constexpr int kStoreWidth = 352, kStoreHeight = 240;
inline constexpr int kFramesPerCamera = 16;

class RecordedStore {
 public:
  // Writes the store into machine root `root` (drive folders C: and D:).
  explicit RecordedStore(std::filesystem::path root);
  Status Write();
  // The recorder's ring comes round to record 0's box (the oldest) after
  // Write, in `root` (this store or a copy of it): the box is reused, as the
  // recorder reuses it, for `frames` frames of camera 0 from `start` on.
  Status ReuseOldestBox(const std::filesystem::path& root, const SYSTEMTIME& start, int frames) const;

  const StorePathMap& paths() const { return paths_; }
  const std::vector<StoredRecord>& records() const { return records_; }
  std::filesystem::path TotalIndexFile() const { return paths_.Map("C:\\total.inx"); }
  std::filesystem::path BoxListFile() const { return paths_.Map("C:\\Imagebox.inx"); }
  std::filesystem::path IndexFile(int record) const;
  std::filesystem::path DataFile(int record) const;
  // The frames of `record` a viewer of `mask` is sent from entry `from` on:
  // every camera from its first key frame, empty records passed over.
  std::vector<const StoredFrame*> Expected(int record, uint32_t mask, uint32_t from = 0) const;

 private:
  std::filesystem::path root_;
  DirectoryStorePaths paths_;
  std::vector<StoredRecord> records_;
  ImageboxInfo ring_{};  // the ring as Write left it
};

// Overwrites `bytes` at `offset` of a file.
void Patch(const std::filesystem::path& file, uint64_t offset, const void* bytes, size_t n);
std::vector<uint8_t> ReadAll(const std::filesystem::path& file);

}  // namespace dvr::server::test
