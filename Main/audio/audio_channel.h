#pragma once
// The sound of one camera. A capture thread takes blocks from the audio board
// or the sound card, turns them into 8-bit mono samples, hands each to the
// live hand-over, tests it for loudness when level detection is on and, while
// recording is on, appends it to the camera's audio files in the current box:
// a WAVE file and two identical index files (see audio_records.h).
//
// Threads: the capture thread processes each block, writes it and its index
// entry under the channel lock; the engine's calls that touch the files take
// the same lock (SwitchBox does the whole box change under it). Flags read
// across threads are atomics; SetRecording and SetLevelDetection set only
// those and take no lock, so the host may call them from its callbacks (a
// loud block marks an event, which turns recording on). Lock order: the
// channel lock, then nothing of ours (the host's calls made under it must not
// take a channel lock).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_ports.h"
#include "audio/audio_records.h"
#include "base/clock.h"
#include "mixer/cmixer.h"
#include "sound/sound_device.h"
#include "base/file_io.h"
#include "store/store_paths.h"
#include "wave/riff_wave_file.h"

namespace dvr::audio {

inline constexpr int kSourceBoard = 0;
inline constexpr int kSourceSoundCard = 1;
inline constexpr int kStartVolume = 22;

class CAudioChannel {
 public:
  struct Services {
    Clock& clock;
    AudioChannelHost& host;
    const StorePathMap& paths;
    AudioBoardPort* board = nullptr;        // audio board source
    sound::SoundSystem* sound = nullptr;    // sound card source
    mixer::MixerSystem* mixer = nullptr;    // sound card volumes
    // Bytes free to us on the file system of a folder (nullopt: unknown,
    // taken as enough). Default: statvfs.
    std::function<std::optional<uint64_t>(const std::filesystem::path&)> freeBytes;
  };

  explicit CAudioChannel(Services services);
  ~CAudioChannel();
  CAudioChannel(const CAudioChannel&) = delete;
  CAudioChannel& operator=(const CAudioChannel&) = delete;

  // Channel 0-15, rate 8000/11025/22050/44100, source kSourceBoard or
  // kSourceSoundCard, level threshold 0-255. False when the source cannot be set up.
  bool Init(int channel, uint32_t rate, int source, int level_threshold);
  // Sound card only: binds the eight mixer controls; 1 for the sound card, 0 for the board.
  int InitMixers(mixer::MixerNotify notify);
  // Running capture stops (whatever `start` says); otherwise `start` starts it.
  // Recording is off afterwards. False when starting failed.
  bool SwitchCapture(bool start);
  void SetRecording(bool on);
  void SetBox(uint32_t box, uint32_t file_number);
  // Opens the next file set in "<box root>\%05d" (box root "X:\Imagebox").
  // False when no set could be opened (a number above the box head's byte,
  // no free space): blocks are then dropped until the next set.
  bool OpenFiles(const std::string& box_root);
  // The engine's box change, under the channel lock: recording off, sound
  // file closed, SetBox, OpenFiles.
  bool SwitchBox(uint32_t box, uint32_t file_number, const std::string& box_root);
  void CloseIndexFiles();
  void SetCaptureVolume(int level);
  void SetLiveVolume(int level);
  void SetLiveStatus(bool on);
  void SetLevelDetection(bool on) { levelDetection_ = on; }
  // Stops capture, closes every file and releases the sound card.
  void Close();

  // Number of the next file set (what the box head keeps).
  uint32_t fileNumber() const;
  int channel() const { return channel_; }
  int source() const { return source_; }
  uint32_t rate() const { return rate_; }
  bool capturing() const { return running_.load(); }
  bool recording() const { return recording_.load(); }
  int liveVolume() const { return liveVolume_; }
  int captureVolume() const { return captureVolume_; }
  uint32_t blockSize() const { return blockSize_; }
  uint32_t bytesPerSecond() const { return bytesPerSecond_; }

 private:
  bool SetUpBoard();
  bool SetUpSoundCard();
  bool OpenSoundStream();
  bool StartCapture();
  void StopCapture();
  void BoardThread();
  void SoundCardThread();
  void SetState(int state);
  // Takes the sound card's whole blocks (one entry each). Channel lock held.
  void ReadSoundCardLocked(const SYSTEMTIME& taken);
  // One block of 8-bit samples: hand-over, loudness, append, index entry.
  // Channel lock held. False when the block was dropped or not written.
  bool ProcessBlockLocked(const uint8_t* samples, uint32_t size, uint32_t stride, const SYSTEMTIME& taken);
  void WriteEntryLocked(uint32_t offset, uint32_t length);
  void SetBoxLocked(uint32_t box, uint32_t file_number);
  bool OpenFilesLocked(const std::string& box_root);
  void CloseIndexFilesLocked();
  void CloseWaveLocked();
  bool EnoughSpace();

  Services s_;
  int channel_ = 0;
  uint32_t rate_ = 8000;
  uint8_t rateIndex_ = 0;
  int source_ = kSourceBoard;
  int level_ = 0;
  uint32_t bytesPerSecond_ = 8000;
  WAVEFORMATEX format_{};
  std::atomic<int> liveVolume_{kStartVolume};
  std::atomic<int> captureVolume_{kStartVolume};

  // Capture thread.
  std::thread thread_;
  std::atomic<bool> run_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> recording_{false};
  std::atomic<bool> levelDetection_{false};
  std::mutex stateMu_;
  std::condition_variable stateCv_;
  int state_ = 2;  // 0 starting, 1 running, 2 ended; under stateMu_

  // Audio board.
  uint8_t* boardBuffer_ = nullptr;
  std::vector<uint8_t> block_;

  mutable std::mutex mu_;  // the channel lock: everything below
  // Sound card.
  std::string device_;
  std::unique_ptr<sound::CaptureStream> stream_;
  std::vector<uint8_t> ring_;
  uint32_t blockSize_ = 0, readOffset_ = 0, filled_ = 0, writePos_ = 0;
  std::unique_ptr<mixer::CMixer> mixers_[8];

  // Files.
  std::string driveRoot_;
  uint32_t box_ = 0;
  uint32_t fileNumber_ = 0;
  std::filesystem::path indexPath_, mirrorPath_, dataPath_;
  UniqueFd index_, mirror_;
  std::unique_ptr<CRiffWaveFile> wave_;
  // The set being written: its box and number, blocks and bytes in its sound file.
  bool setOpen_ = false;
  uint32_t setBox_ = 0, setNumber_ = 0, setBlocks_ = 0, setBytes_ = 0;
  // Index state (reset when the index files close).
  uint32_t entries_ = 0;
  SYSTEMTIME first_{}, latest_{};
  bool firstSet_ = false, latestSet_ = false;
};

}  // namespace dvr::audio
