// The recorder's audio sources and the programs' sound card.
#include <cstdlib>
#include <string>

#include "VELMAR2A/audio_board.h"
#include "hardware/machine_hardware.h"
#include "wave/wave_sound.h"

namespace dvr::hardware {

// Source 0 fills only the board; any other value fills the sound system and the mixer together.
// The board and mixer are borrowed pointers.
AudioSources OpenAudioSources(Clock& clock, int audio_source) {
  AudioSources s;
  if (audio_source == 0) {
    s.board = &varo::ProcessAudioBoard();  // on the installed A/D-D/A card driver
  } else {
    s.sound = MakeSoundCard(clock);
    s.mixer = &mixer::AlsaMixerSystem();
  }
  return s;
}

std::unique_ptr<sound::SoundSystem> MakeSoundCard(Clock& clock) {
  const char* v = std::getenv("DVR_SOUND");
  // getenv gives null when the variable is unset, which a std::string must not be built from.
  const std::string s = v ? v : "";
  if (s == "null") return sound::MakeNullSoundSystem(clock);
  if (s.rfind("wave:", 0) == 0) {
    const std::string rest = s.substr(5);
    // The first comma splits the names: "wave:a.wav,b.wav" reads a.wav with sink b.wav, and
    // without a comma the sink is empty.
    const size_t comma = rest.find(',');
    const std::string sink = comma == std::string::npos ? "" : rest.substr(comma + 1);
    return sound::MakeWaveFileSoundSystem(clock, rest.substr(0, comma), sink);
  }
  return sound::MakeAlsaSoundSystem();
}

}  // namespace dvr::hardware
