#pragma once
// A script for the simulated hardware: what the cameras, sensor inputs and
// audio channels do over time, and which faults the devices inject when.
//
// Text form (one statement per line, '#' starts a comment; times are
// milliseconds since the scenario origin, written "1500", "1500ms" or "1.5s"):
//
//   at <t> camera <1-16> signal lost|present
//   at <t> camera <1-16> motion <x> <y> <w> <h>     rectangle in picture pixels
//   at <t> camera <1-16> motion off
//   at <t> sensor <1-16> high|low
//   audio <1-16> tone <hz> <amplitude 0..1>
//   audio <1-16> noise <amplitude 0..1>
//   audio <1-16> wave <path of a WAVE file>
//   audio <1-16> silence
//   fault <name> <from> [<until>]                    until omitted: for ever
//
// Defaults: every camera has signal and no motion, every sensor is low,
// every audio channel is silent, no fault is active.
// Fault names in use: debi_timeout, debi_ffffffff, i2c_error, i2c_busy,
// decoder_nak, lost_irq, mux_write_fail (other simulated devices add their own).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/status.h"

namespace dvr::sim {

inline constexpr int kScenarioCameras = 16;
inline constexpr int kScenarioSensors = 16;
inline constexpr int kScenarioAudioChannels = 16;

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const Rect&) const = default;
};

struct AudioSource {
  enum class Kind { kSilence, kTone, kNoise, kWave };
  Kind kind = Kind::kSilence;
  double tone_hz = 0;
  double amplitude = 0;   // 0..1 of full scale (tone and noise)
  std::string wave_path;  // kWave
  bool operator==(const AudioSource&) const = default;
};

// Thread-safe: the simulation reads while a test may still add events.
class Scenario {
 public:
  Scenario() = default;
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  // Parses the text form into this scenario (adding to what it holds).
  // Errors read "scenario line N: ...".
  Status Parse(std::string_view text);
  // Reads and parses a file; errors name the file.
  Status Load(const std::string& path);

  // Test API, same meaning as the text form. Out-of-range numbers are ignored.
  void SetSignal(int camera, int64_t at_ms, bool present);
  void SetMotion(int camera, int64_t at_ms, std::optional<Rect> region);
  void SetSensor(int input, int64_t at_ms, bool high);
  void SetAudio(int channel, AudioSource source);
  void AddFault(std::string name, int64_t from_ms, int64_t until_ms = INT64_MAX);
  void ClearFaults();

  // Queries at scenario time `ms`. Numbers outside the ranges give defaults.
  bool SignalPresent(int camera, int64_t ms) const;
  std::optional<Rect> Motion(int camera, int64_t ms) const;
  bool SensorHigh(int input, int64_t ms) const;
  // All cameras' signals (bit k - 1: camera k present) and all sensors (bit
  // k - 1: input k high) at once.
  uint32_t SignalBits(int64_t ms) const;
  uint32_t SensorBits(int64_t ms) const;
  AudioSource Audio(int channel) const;
  bool FaultActive(std::string_view name, int64_t ms) const;

  // Scenario time of `clock`: milliseconds since the first call of this
  // function in this scenario (every device sharing it sees one origin).
  int64_t Elapsed(const Clock& clock);
  // Pins the origin explicitly (a test that starts its devices later).
  void SetOrigin(int64_t clock_ms);

 private:
  template <typename T>
  using Timeline = std::vector<std::pair<int64_t, T>>;  // sorted by time
  struct Fault {
    std::string name;
    int64_t from_ms;
    int64_t until_ms;
  };
  Status ParseLine(std::string_view line);

  mutable std::mutex mu_;
  std::map<int, Timeline<bool>> signal_;
  std::map<int, Timeline<std::optional<Rect>>> motion_;
  std::map<int, Timeline<bool>> sensor_;
  std::map<int, AudioSource> audio_;
  std::vector<Fault> faults_;
  std::atomic<bool> any_faults_{false};  // faults_ holds any (set under mu_)
  std::atomic<int64_t> origin_{INT64_MIN};
};

}  // namespace dvr::sim
