#pragma once
// Local recording: frames drawn in marked panes, with the sound of those
// cameras, written on the first fixed drive with room into minute files the
// backup viewer reads: under "<drive>\Client\SaveFile",
//   video  <date of the PC>\<hour of the frame>\V<minute of the PC>.IDX/.BOX
//          (the recorder's index and box layouts, version 1, one pair for
//          every marked pane, each record followed by a 128-byte block);
//   sound  <site>\<date of the block>\<hour>\<minute, 5 digits>\A<minute>
//          <camera><sequence>.INX and .BOX (audio index, WAVE file).
//
// Threads: frames come from the thread that draws them, sound blocks from
// the one that plays them, the minute rotation from the user-interface
// thread. Every call takes the recorder's own lock (after the engine's
// drawing and audio locks), so no file is written and closed at once.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "audio/audio_records.h"
#include "base/clock.h"
#include "base/unique_fd.h"
#include "store/records.h"
#include "wave/riff_wave_file.h"

namespace dvr::client {

inline constexpr uint32_t kTitleMarker = 0x5F42F9B8;
inline constexpr const char* kNoSpaceText = "This PC All Disk Not Space";

// The site text as a folder name: '/', '\', NUL and control characters
// become '_'; nullopt for an empty text, "." and "..".
std::optional<std::string> SiteFolderName(const std::string& site);

class CLocalRecorder {
 public:
  struct Hooks {
    std::function<void(const std::string& text)> message;  // caption "Client"
    std::function<void(int image)> indicator;             // the recording indicator
    // Free bytes of a drive letter: all of them, and those available to us.
    std::function<std::optional<uint64_t>(char)> allFree, free;
  };
  CLocalRecorder(Clock& clock, Hooks hooks);
  ~CLocalRecorder() { CloseAll(); }

  // The fixed drives, once at start.
  void FindFixedDrives();
  void SetFixedDrives(const std::array<uint8_t, 26>& fixed) { fixed_ = fixed; }

  struct Frame {
    int pane = -1, server = -1, camera = 0;
    uint8_t key = 0, codec = 0, aux = 0;
    uint16_t width = 0, height = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    SYSTEMTIME stamp{};  // the server's clock
    // "<server> : <camera>" while the server is connected; empty: "Ch : %d".
    std::string names;
  };
  void RecordFrame(const std::array<uint8_t, 16>& marks, const Frame& f);

  struct Block {
    int camera = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    SYSTEMTIME first{}, second{};
    int rateCode = -1;   // of the one pane with sound, -1 otherwise
    int blockRate = 0;   // the block's own rate index
    std::string site;
  };
  void RecordAudioBlock(const std::array<uint8_t, 16>& marks, const Block& b);

  // Every 250 ms: an ended recording is closed when the played frames'
  // minute changes.
  void RotateRecordFiles(int playedMinute, bool anyMarked);
  // The index, the box, the audio index and the wave file, in that order.
  void CloseAll();

  int PickRecordDrive();
  bool recordingActive() const;

 private:
  void CloseVideoLocked();
  void CloseAudioLocked();
  bool OpenVideoPair();
  bool OpenIndex(const std::filesystem::path& p);
  bool OpenBox(const std::filesystem::path& p);

  Clock& clock_;
  Hooks hooks_;
  mutable std::mutex mu_;  // everything below
  std::array<uint8_t, 26> fixed_{};
  bool warned_ = false;
  bool active_ = false;
  // Video.
  std::string dateFolder_, hourFolder_;
  int minute_ = 255;
  std::filesystem::path idxPath_, boxPath_;
  UniqueFd idx_, box_;
  BoxFileHeader head_{};
  uint32_t entries_ = 0;
  uint64_t boxEnd_ = 0;
  // Sound.
  std::string audioDate_, audioMinuteFolder_;
  int audioMinute_ = 255;
  std::filesystem::path inxPath_, wavePath_;
  UniqueFd inx_;
  audio::AudioIdxHeader audioHead_{};
  uint32_t nextAudioOffset_ = 0;
  std::unique_ptr<CRiffWaveFile> wave_;
  // Rotation.
  int rotateMinute_ = 99;
};

}  // namespace dvr::client
