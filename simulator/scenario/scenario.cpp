/*
 * Keeps the scripted timelines, audio sources and fault windows of a simulated run and answers
 * what holds at a given time. Setters and queries share one mutex, so events may arrive in any
 * time order while devices are reading. Load hands a whole file to Parse, whose statements come
 * back through these same setters. Elapsed turns a clock reading into the scenario time that the
 * queries expect.
 */
#include "scenario.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace dvr::sim {
namespace {

// The caller holds mu_. With events at 100 and 300, one at 200 goes in between them, and a second
// one at 300 overwrites the first, so times stay unique.
template <typename T>
void Insert(std::vector<std::pair<int64_t, T>>& line, int64_t at, T value) {
  // Keep sorted; an event at the same time as an earlier one replaces it.
  auto it = std::lower_bound(line.begin(), line.end(), at,
                             [](const auto& e, int64_t t) { return e.first < t; });
  if (it != line.end() && it->first == at) {
    it->second = std::move(value);
  } else {
    line.insert(it, {at, std::move(value)});
  }
}

// The value of `key`'s timeline at `ms`: its last event by then, else `fallback`.
template <typename T>
T ValueAt(const std::map<int, std::vector<std::pair<int64_t, T>>>& lines, int key, int64_t ms,
          T fallback) {
  auto found = lines.find(key);
  if (found == lines.end()) return fallback;
  const auto& line = found->second;
  // Finds the first event later than `ms`; the one before it is in force. With events at 1000 and
  // 2500, time 2499 gives the first and 2500 the second, while 999 lands on begin() and gives the
  // fallback.
  auto it = std::upper_bound(line.begin(), line.end(), ms,
                             [](int64_t t, const auto& e) { return t < e.first; });
  return it == line.begin() ? fallback : std::prev(it)->second;
}

bool InRange(int n, int max) { return n >= 1 && n <= max; }

}  // namespace

void Scenario::SetSignal(int camera, int64_t at_ms, bool present) {
  if (!InRange(camera, kScenarioCameras)) return;
  std::lock_guard<std::mutex> g(mu_);
  Insert(signal_[camera], at_ms, present);
}

void Scenario::SetMotion(int camera, int64_t at_ms, std::optional<Rect> region) {
  if (!InRange(camera, kScenarioCameras)) return;
  std::lock_guard<std::mutex> g(mu_);
  Insert(motion_[camera], at_ms, region);
}

void Scenario::SetSensor(int input, int64_t at_ms, bool high) {
  if (!InRange(input, kScenarioSensors)) return;
  std::lock_guard<std::mutex> g(mu_);
  Insert(sensor_[input], at_ms, high);
}

void Scenario::SetAudio(int channel, AudioSource source) {
  if (!InRange(channel, kScenarioAudioChannels)) return;
  std::lock_guard<std::mutex> g(mu_);
  audio_[channel] = std::move(source);
}

// Windows of one name may overlap or repeat: FaultActive is satisfied by whichever matches first.
void Scenario::AddFault(std::string name, int64_t from_ms, int64_t until_ms) {
  std::lock_guard<std::mutex> g(mu_);
  faults_.push_back({std::move(name), from_ms, until_ms});
  any_faults_ = true;
}

void Scenario::ClearFaults() {
  std::lock_guard<std::mutex> g(mu_);
  faults_.clear();
  any_faults_ = false;
}

bool Scenario::SignalPresent(int camera, int64_t ms) const {
  std::lock_guard<std::mutex> g(mu_);
  return ValueAt(signal_, camera, ms, true);
}

std::optional<Rect> Scenario::Motion(int camera, int64_t ms) const {
  std::lock_guard<std::mutex> g(mu_);
  // T is spelled out because std::nullopt alone would deduce a different type from the timeline's.
  return ValueAt<std::optional<Rect>>(motion_, camera, ms, std::nullopt);
}

bool Scenario::SensorHigh(int input, int64_t ms) const {
  std::lock_guard<std::mutex> g(mu_);
  return ValueAt(sensor_, input, ms, false);
}

uint32_t Scenario::SignalBits(int64_t ms) const {
  std::lock_guard<std::mutex> g(mu_);
  uint32_t bits = 0;
  // One lock covers the whole loop, so the word is a consistent snapshot. Calling SignalPresent
  // here would lock the non-recursive mutex twice. Camera 3 lands in bit 2, and a camera without
  // events gives a one.
  for (int k = 1; k <= kScenarioCameras; ++k) bits |= static_cast<uint32_t>(ValueAt(signal_, k, ms, true)) << (k - 1);
  return bits;
}

uint32_t Scenario::SensorBits(int64_t ms) const {
  std::lock_guard<std::mutex> g(mu_);
  uint32_t bits = 0;
  for (int k = 1; k <= kScenarioSensors; ++k) bits |= static_cast<uint32_t>(ValueAt(sensor_, k, ms, false)) << (k - 1);
  return bits;
}

AudioSource Scenario::Audio(int channel) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = audio_.find(channel);
  return it == audio_.end() ? AudioSource{} : it->second;
}

bool Scenario::FaultActive(std::string_view name, int64_t ms) const {
  if (!any_faults_) return false;  // asked on every simulated register access
  std::lock_guard<std::mutex> g(mu_);
  for (const Fault& f : faults_) {
    // The window is half open: from 100 until 200 covers 100 to 199.
    if (f.name == name && ms >= f.from_ms && ms < f.until_ms) return true;
  }
  return false;
}

int64_t Scenario::Elapsed(const Clock& clock) {
  const int64_t now = clock.NowMs();
  int64_t origin = origin_.load();
  // INT64_MIN means no origin yet. When several threads arrive together one exchange wins, and the
  // reload gives the others the winner's value.
  if (origin == INT64_MIN) {
    origin_.compare_exchange_strong(origin, now);
    origin = origin_.load();
  }
  // Negative when the origin was pinned ahead of the clock; that lies before any event the text
  // form can hold.
  return now - origin;
}

void Scenario::SetOrigin(int64_t clock_ms) { origin_.store(clock_ms); }

Status Scenario::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("cannot open scenario file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  Status s = Parse(text.str());
  if (!s.ok()) return Status::Error(path + ": " + s.message());
  return s;
}

}  // namespace dvr::sim
