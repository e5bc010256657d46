#pragma once
// The sound card's mixer seen as destinations (speakers, wave in), their
// source lines and each line's controls, with control values as whole numbers
// from 0 to (maximum - minimum). Back-ends: the ALSA simple mixer, and an
// in-memory mixer for tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dvr::mixer {

// Component and control types the suite uses.
inline constexpr uint32_t kDestSpeakers = 4;
inline constexpr uint32_t kDestWaveIn = 7;
inline constexpr uint32_t kSrcLine = 0x1002;
inline constexpr uint32_t kSrcMicrophone = 0x1003;
inline constexpr uint32_t kSrcWaveOut = 0x1008;
inline constexpr uint32_t kSrcNone = 0x100B;  // the destination line itself
inline constexpr uint32_t kCtlMute = 0x20010002;
inline constexpr uint32_t kCtlVolume = 0x50030001;
// Unit bits of a control type.
inline constexpr uint32_t kUnitsMask = 0x00FF0000;
inline constexpr uint32_t kUnitsBoolean = 0x00010000;
inline constexpr uint32_t kUnitsSigned = 0x00020000;
inline constexpr uint32_t kUnitsUnsigned = 0x00030000;
inline constexpr uint32_t kUnitsDecibels = 0x00040000;
inline constexpr uint32_t kUnitsPercent = 0x00050000;
// Control flags.
inline constexpr uint32_t kControlUniform = 1;
inline constexpr uint32_t kControlMultiple = 2;

struct MixerLine {
  uint32_t id = 0;
  uint32_t componentType = 0;
  uint32_t channels = 1;
  uint32_t connections = 0;
  uint32_t controls = 0;
};

struct MixerControl {
  uint32_t id = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t items = 0;  // for kControlMultiple
  int32_t minimum = 0;
  int32_t maximum = 0;
  uint32_t steps = 0;
};

// One open mixer device. Calls come from one thread at a time.
class MixerDevice {
 public:
  virtual ~MixerDevice() = default;
  virtual uint32_t Destinations() = 0;
  virtual bool GetDestination(uint32_t index, MixerLine* line) = 0;
  virtual bool GetSource(uint32_t destination, uint32_t connection, MixerLine* line) = 0;
  virtual bool GetControlByType(uint32_t line_id, uint32_t type, MixerControl* control) = 0;
  // values: (items or 1) x channels numbers, channel-major within an item.
  virtual bool GetDetails(uint32_t control_id, uint32_t channels, uint32_t items, int32_t* values) = 0;
  virtual bool SetDetails(uint32_t control_id, uint32_t channels, uint32_t items, const int32_t* values) = 0;
};

// Called when the mixer reports a change of its controls.
using MixerNotify = std::function<void()>;

class MixerSystem {
 public:
  virtual ~MixerSystem() = default;
  virtual uint32_t DeviceCount() = 0;
  virtual std::unique_ptr<MixerDevice> Open(uint32_t device, MixerNotify notify) = 0;
};

// The first ALSA card's simple mixer: speakers = "Master" with "Line", "Mic"
// and "PCM" playback; wave in = "Capture" with "Line" and "Mic" capture.
// Mute is the inverted ALSA switch; values are counted from the ALSA minimum.
MixerSystem& AlsaMixerSystem();

}  // namespace dvr::mixer
