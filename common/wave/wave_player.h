#pragma once
// Alarm sounds played in the background: a WAVE file read through the checked
// reader, or a sine tone, each written whole to a playback stream of the
// sound card on the player's own thread. Play and Tone never wait: a request
// made while kQueueLimit requests are waiting is dropped.
//
// Threads: any thread may call Play and Tone; the worker owns the streams.
// mu_ is a leaf lock guarding the queue.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"
#include "sound/sound_device.h"

namespace dvr {

// The PCM samples and format of a WAVE file (8- or 16-bit PCM, 1 or 2
// channels, at most 16 MB of samples); an error for anything else.
Status ReadWaveSamples(const std::string& path, sound::PcmFormat* format, std::vector<uint8_t>* samples);
// `ms` of a sine of `hz` as 16-bit mono samples at `rate`.
std::vector<uint8_t> ToneSamples(int hz, int ms, uint32_t rate);

class CWavePlayer {
 public:
  static constexpr size_t kQueueLimit = 4;
  static constexpr uint32_t kToneRate = 44100;

  explicit CWavePlayer(sound::SoundSystem& card);
  ~CWavePlayer();  // drops what waits, finishes the sound being played
  CWavePlayer(const CWavePlayer&) = delete;
  CWavePlayer& operator=(const CWavePlayer&) = delete;

  // A missing or bad file plays nothing.
  void Play(const std::string& path);
  void Tone(int hz, int ms);
  // Sounds finished (played or refused) so far.
  uint64_t done() const;
  // Waits until every request so far is finished; false after `ms`.
  bool WaitIdle(int64_t ms) const;

 private:
  struct Request {
    std::string path;  // empty: a tone
    int hz = 0, ms = 0;
  };
  void Push(Request r);
  void Run();
  void Perform(const Request& r);

  sound::SoundSystem& card_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::deque<Request> queue_;
  bool busy_ = false;
  bool stop_ = false;
  uint64_t done_ = 0;
  std::thread thread_;
};

}  // namespace dvr
