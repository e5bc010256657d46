#pragma once
// The stand-in sound cards for machines without one: silence, or a WAVE file
// heard and written.
#include <memory>
#include <string>

#include "base/clock.h"
#include "sound/sound_device.h"

namespace dvr::sound {

// A card with one capture device that hears silence and plays into nothing.
std::unique_ptr<SoundSystem> MakeNullSoundSystem(Clock& clock);
// A card whose one capture device hears `source` (an 8- or 16-bit PCM WAVE
// file, looped, first channel, resampled to the stream's rate); playback
// goes to `sink` (a WAVE file written as it plays; empty: nowhere).
std::unique_ptr<SoundSystem> MakeWaveFileSoundSystem(Clock& clock, std::string source, std::string sink);

}  // namespace dvr::sound
