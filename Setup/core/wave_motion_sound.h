#pragma once
// The preview detector's alarm sounds on a sound card: WAVE files and the
// tone played by a background player, so the frame pump never waits for them.
#include <memory>

#include "preview_motion.h"
#include "sound/sound_device.h"
#include "wave/wave_player.h"

namespace dvr::setup {

class WaveMotionSound final : public MotionSound {
 public:
  explicit WaveMotionSound(std::unique_ptr<sound::SoundSystem> card)
      : card_(std::move(card)), player_(*card_) {}
  void PlayFile(const std::string& path) override { player_.Play(path); }
  void Beep(int hz, int ms) override { player_.Tone(hz, ms); }
  CWavePlayer& player() { return player_; }

 private:
  std::unique_ptr<sound::SoundSystem> card_;
  CWavePlayer player_;  // ends before the card goes
};

}  // namespace dvr::setup
