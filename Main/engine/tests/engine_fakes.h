/*
 * Records what the engine tells its owner, alarm board and event marker, so that a test can run
 * real engine code and then check the calls it made. Each override takes its object's mutex and
 * appends to a public list, which keeps calls from several threads in one order. The lists outlive
 * the calls until a test clears them, so counts cover everything since the last clear.
 */
#pragma once
// Small stand-ins for the engine's neighbours in logic tests.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "alarm_monitor.h"
#include "engine_owner.h"

namespace dvr::engine::testing {

class TestOwner final : public EngineOwner {
 public:
  void PostRecordEvent(uint32_t w, int64_t l) override {
    std::lock_guard g(mu);
    notices.emplace_back(w, l);
  }
  void Log(int code, int camera) override {
    std::lock_guard g(mu);
    logs.emplace_back(code, camera);
  }
  void ShowMessage(std::string_view text) override {
    std::lock_guard g(mu);
    // Builds a string of its own, so the entry stays valid after the caller's text is gone.
    messages.emplace_back(text);
  }
  void LogText(std::string_view text) override {
    std::lock_guard g(mu);
    logTexts.emplace_back(text);
  }
  void PlaySoundFile(const std::string& path) override {
    std::lock_guard g(mu);
    sounds.push_back(path);
  }
  void Beep(int hz, int ms) override {
    std::lock_guard g(mu);
    // Shares the list with sound files, so their order is kept: Beep(800, 200) adds "beep 800
    // 200".
    sounds.push_back("beep " + std::to_string(hz) + " " + std::to_string(ms));
  }
  void Trace(std::string_view text) override {
    std::lock_guard g(mu);
    traces.emplace_back(text);
  }
  // Counts a code over all cameras. It locks the mutex itself, so a caller already holding `mu`
  // would deadlock.
  int CountLogs(int code) {
    std::lock_guard g(mu);
    return static_cast<int>(std::count_if(logs.begin(), logs.end(), [&](auto& p) { return p.first == code; }));
  }
  bool HasMessage(std::string_view text) {
    std::lock_guard g(mu);
    // Matches the whole text, not a part of it.
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  }
  std::mutex mu;
  std::vector<std::pair<uint32_t, int64_t>> notices;
  std::vector<std::pair<int, int>> logs;
  std::vector<std::string> messages;
  std::vector<std::string> sounds;
  std::vector<std::string> traces;
  std::vector<std::string> logTexts;
};

class FakeAlarmBoard final : public AlarmBoard {
 public:
  bool DIGITALIN_SIGNAL(uint32_t (&values)[16], const uint8_t (&)[2]) override {
    std::lock_guard g(mu);
    // Checked before `readable`, so a failed read notes leftover values too; once set, the flag
    // stays set.
    for (uint32_t v : values) dirtyOnEntry |= v != 0;
    if (!readable) return false;
    // Sets ones but writes no zeros: with inputs 0x0020 just values[5] changes, and the rest keep
    // what the caller passed in.
    for (int i = 0; i < 16; ++i)
      if (inputs & (1u << i)) values[i] = 1;
    return true;
  }
  bool DIGITALOUT_SIGNAL(uint16_t word, const uint8_t (&)[2]) override {
    std::lock_guard g(mu);
    words.push_back(word);
    return true;
  }
  bool WDOGEnable(uint32_t v) override {
    std::lock_guard g(mu);
    watchdog.push_back(static_cast<int>(v));
    return true;
  }
  bool WDOGDisable() override {
    std::lock_guard g(mu);
    // Goes in the same list as the enable values, so a test sees the order of both.
    watchdog.push_back(-1);
    return true;
  }
  std::mutex mu;
  uint16_t inputs = 0;
  bool readable = true;
  bool dirtyOnEntry = false;
  std::vector<uint16_t> words;
  std::vector<int> watchdog;  // enable values, -1 for disable
};

class RecordingMarker final : public EventMarker {
 public:
  void MarkEvent(int camera, int kind) override {
    std::lock_guard g(mu);
    marks.emplace_back(camera, kind);
  }
  // Repeated marks of the same camera and kind each count.
  int Count(int camera, int kind) {
    std::lock_guard g(mu);
    return static_cast<int>(std::count(marks.begin(), marks.end(), std::make_pair(camera, kind)));
  }
  void Clear() {
    std::lock_guard g(mu);
    marks.clear();
  }
  std::mutex mu;
  std::vector<std::pair<int, int>> marks;
};

}  // namespace dvr::engine::testing
