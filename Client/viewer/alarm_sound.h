#pragma once
// The alarm sound: one thread at a time plays a WAVE file (or, when the file
// cannot be read, a short tone of our own) through the sound card, and marks
// the sound idle again when done. The user-interface thread starts it and
// starts no second one while it plays.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "sound/sound_device.h"

namespace dvr::client {

class CAlarmSound {
 public:
  using MakeSound = std::function<std::unique_ptr<sound::SoundSystem>()>;
  explicit CAlarmSound(MakeSound makeSound) : makeSound_(std::move(makeSound)) {}
  ~CAlarmSound() { Stop(); }
  CAlarmSound(const CAlarmSound&) = delete;
  CAlarmSound& operator=(const CAlarmSound&) = delete;

  bool idle() const { return idle_.load(); }
  // Starts playing when idle; false when a sound still plays.
  bool Start(const std::string& file);
  // Ends a sound that plays (what is queued is dropped) and waits for the
  // thread; bounded by one block of the card.
  void Stop();
  // Sounds played to the end or stopped, and of them the built-in tone.
  int played() const { return played_.load(); }
  int tones() const { return tones_.load(); }

 private:
  void Play(const std::string& file);

  MakeSound makeSound_;
  std::thread thread_;
  std::atomic<bool> idle_{true};
  std::atomic<bool> stop_{false};
  std::atomic<int> played_{0}, tones_{0};
};

// The built-in tone: 8-bit mono samples at 8000 per second.
std::vector<uint8_t> AlarmTone();

}  // namespace dvr::client
