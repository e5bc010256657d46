#pragma once
// The one place a program chooses its hardware. Every program's start calls
// InstallMachineHardware; nothing else picks a device. This machine has no
// capture hardware, so what is installed are the simulated devices the
// simulated-hardware settings name. A process that installs nothing sees a
// machine without the devices: searches find nothing and opens fail.
#include <memory>

#include "base/clock.h"
#include "board/director_factory.h"
#include "mixer/mixer_device.h"
#include "sound/sound_device.h"

namespace dvr::varo {
class CAudioBoard;
}

namespace dvr::hardware {

class SimulatedMachine;

// Installs the process's devices (once; later calls do nothing) on the real
// clock, from the environment's settings. A scenario file that cannot be
// read is reported on stderr and leaves the scenario empty.
void InstallMachineHardware();
// The devices InstallMachineHardware installed; null before.
SimulatedMachine* InstalledMachine();

// The board layer over the device libraries: the capture board library for
// the PCI families, the I/O box library and the USB capture library (whose
// box is searched only where a box driver is installed).
std::unique_ptr<board::BoardBackend> MakeDeviceBackend();

// The audio a recorder records from: the audio board (source 0) or the sound
// card with its mixer (any other source).
struct AudioSources {
  varo::CAudioBoard* board = nullptr;
  std::unique_ptr<sound::SoundSystem> sound;
  mixer::MixerSystem* mixer = nullptr;
};
AudioSources OpenAudioSources(Clock& clock, int audio_source);

// The programs' sound card: $DVR_SOUND = "alsa" (default), "null" or
// "wave:<source file>[,<sink file>]".
std::unique_ptr<sound::SoundSystem> MakeSoundCard(Clock& clock);

}  // namespace dvr::hardware
