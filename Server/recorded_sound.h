#pragma once
// The sound recorded with a played box, sent to one viewer in whole seconds
// and kept in step with the recorded frames it was sent: after each frame
// step, the entries of the camera's audio index up to the frame's time go
// out, each second stamped with the recorded time it began.
//
// Every step looks again at the audio indexes and the sound file (the
// recorder may still be writing them): each is read, or opened, again once
// the recorder has written to it or it was replaced, and kept as read while
// it stays unchanged. Both are outside input: an index's entry count is cut
// to what its file holds, and an entry longer than a read, or reaching past
// the sound data, is passed over.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_records.h"
#include "base/systemtime.h"
#include "net/net_header.h"
#include "remote_store.h"
#include "store_file_watch.h"

namespace dvr {
class CRiffWaveFile;
}

namespace dvr::server {

// The largest audio index entry a step reads.
inline constexpr uint32_t kRecordedReadBytes = 45066;

// One audio index of a box, as far as its file holds it.
struct AudioIndex {
  audio::AudioIdxHeader head{};
  std::vector<audio::AudioIdxEntry> entries;
};
// Reads an audio index file ("<folder>\A<box><camera><seq>.INX", mapped to
// `path`). False when it is missing, shorter than its head, or cannot be read.
bool LoadAudioIndex(const std::filesystem::path& path, const std::string& name, AudioIndex* out);

uint64_t AudioTimeKey(const audio::AudioTime& t);
SYSTEMTIME ToSystemTime(const audio::AudioTime& t);

class CRecordedSound {
 public:
  // Sends one message on the viewer's audio connection; false when it has none.
  using Send = std::function<bool(const net::NetHeader&, SharedBytes)>;

  CRecordedSound();
  ~CRecordedSound();
  CRecordedSound(CRecordedSound&&) noexcept;
  CRecordedSound& operator=(CRecordedSound&&) noexcept;

  struct Input {
    const uint32_t* request = nullptr;  // words 1-9 and 12 of the viewer's last audio request
    BoxListEntry box = 0;
    const uint8_t* audio_files = nullptr;  // per camera, from the played box's index head
    uint64_t time_key = 0;                 // of the last frame sent to this viewer; 0: none
    SYSTEMTIME frame_time{};               // that frame's time
  };

  // Any recorded-sound request other than the one that lets sound flow:
  // the next step starts again with a format message.
  void Reset();
  // A new box is played: its files need a format message.
  void ClearFormatSent() { format_sent_ = false; }
  bool format_sent() const { return format_sent_; }

  // One step after a frame step.
  void Step(const StorePathMap& paths, const Input& in, const Send& send);

  uint32_t position() const { return position_; }
  bool waiting() const { return waiting_; }

 private:
  enum class Sent { kOk, kPassedOver, kReadFailed };
  // The first of the camera's `files` audio indexes whose first and last
  // blocks enclose `time_key` strictly, and its sequence number; nullptr when
  // none does.
  const AudioIndex* FindIndex(const StorePathMap& paths, BoxListEntry box, int camera, uint32_t files,
                              uint64_t time_key, uint32_t* seq);
  // The sound file `name`, open, and its rate; nullptr when it cannot be
  // read or its rate is not one of ours.
  CRiffWaveFile* OpenWave(const StorePathMap& paths, const std::string& name, std::optional<uint8_t>* rate_index);
  Sent SendEntry(CRiffWaveFile& wave, const audio::AudioIdxEntry& e, const Send& send);
  static void SendEnd(const Send& send);

  bool format_sent_ = false;
  std::string file_;  // the sound file in use
  int camera_ = 0;
  uint8_t rate_index_ = 0;
  uint32_t position_ = 0;  // in the audio index
  bool waiting_ = false;
  std::vector<uint8_t> fill_;  // the second being filled

  // The audio indexes as last read, by sequence number, and the sound file.
  struct KeptIndex {
    CStoreFileWatch watch;
    AudioIndex index;
    bool ok = false;
  };
  std::vector<KeptIndex> indexes_;
  CStoreFileWatch waveWatch_;
  std::unique_ptr<CRiffWaveFile> wave_;
};

}  // namespace dvr::server
