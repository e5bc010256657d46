#pragma once
// The search window's audio output: the audio board or the sound card (the
// system's audio source), opened on the window's first tick; the sound
// output manager and the one clip playback plays; the volume per camera,
// with the sound card's four mixer controls taken over while the output is
// open and put back at its close.
//
// Threads: the playback calls (AudioPlayer) come under the playback lock,
// from the playback thread or the window's; the window opens and closes the
// output while no playback call can come (before the first frame is
// played, after the playback thread stopped). The volume is kept under its
// own lock, which is taken alone.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "audio_road.h"
#include "mixer/cmixer.h"
#include "sound_output.h"

namespace dvr::mixer {
class MixerSystem;
}

namespace dvr::search {

inline constexpr int kDefaultVolume = 22;

class CAudioOutput final : public AudioPlayer {
 public:
  struct Devices {
    varo::CAudioBoard* board = nullptr;   // source 0
    sound::SoundSystem* card = nullptr;   // source 1
    mixer::MixerSystem* mixer = nullptr;  // the sound card's mixer
  };
  // `source`: 0 the audio board, 1 the sound card. `post` carries the end
  // notices of clips to the window's thread.
  CAudioOutput(int source, Devices devices, SoundDonePost post);
  ~CAudioOutput() override;
  CAudioOutput(const CAudioOutput&) = delete;
  CAudioOutput& operator=(const CAudioOutput&) = delete;

  // Opens the output and makes the sound output manager. False when there
  // is nothing to play on: playback stays silent.
  bool Open();
  // Closes the clip and the manager, then the board or the mixers.
  void Close();
  int outputs() const { return outputs_; }
  int source() const { return source_; }

  // The volume slider: its range by the source, and its position (taken on
  // every scroll message; it applies to the camera whose clip plays).
  int sliderMinimum() const { return source_ == kSoundCard ? 0 : 18; }
  int sliderMaximum() const { return source_ == kSoundCard ? 31 : 28; }
  void SetSlider(int volume);
  int slider() const { return slider_; }
  int volume(int camera) const;
  // Stores `volume` for `camera` and sets the device to it, unless the
  // output is closed or the camera already has it.
  void SetVolume(int camera, int volume);

  // AudioPlayer.
  bool IsOpen() const override { return outputs_ > 0; }
  void ReplaceClip(const std::filesystem::path& file, int id) override;
  bool HasClip() const override { return clip_ != nullptr; }
  bool ClipPlaying() const override { return clip_ && clip_->playing(); }
  int ClipId() const override { return clip_ ? clip_->id() : -1; }
  bool Play() override;
  void Stop() override;
  void Reset() override;
  void Seek(uint32_t data_offset) override;
  bool Position(uint32_t* data_offset) override;
  void Poll() override;
  void ApplyVolume(int camera) override;

 private:
  bool OpenBoard();
  bool OpenCard();
  bool CreateSoundOutput();
  void CloseSoundOutput();
  void CreateMixers();
  void ReleaseMixers();
  void SetDeviceVolume(int volume);

  const int source_;
  Devices devices_;
  SoundDonePost post_;
  std::atomic<int> outputs_{0};
  std::unique_ptr<CSoundOutput> output_;
  std::unique_ptr<CSoundClip> clip_;
  uint8_t* boardBuffer_ = nullptr;

  mutable std::mutex volumeMu_;  // guards what follows
  std::array<int, 16> volumes_;
  std::atomic<int> slider_{kDefaultVolume};
  // The sound card's line-in and microphone mutes, master and wave faders,
  // with what they held before.
  struct Kept {
    std::unique_ptr<mixer::CMixer> control;
    int64_t was = -1;
    bool fader = false;
  };
  std::array<Kept, 4> mixers_;
};

}  // namespace dvr::search
