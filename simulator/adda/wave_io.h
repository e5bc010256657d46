#pragma once
// The two WAVE files the simulated card touches: a source file a channel
// samples from, and the sink a playback channel drains into.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/status.h"

namespace dvr::sim {

// PCM samples of a WAVE file's first channel, widened to 16 bits.
struct WaveClip {
  uint32_t rate = 0;
  std::vector<int16_t> samples;
};
// Reads an 8- or 16-bit PCM WAVE file; refuses anything else with a message.
Status ReadWaveClip(const std::string& path, WaveClip* clip);

// A 16-bit mono WAVE file written as samples arrive; the header always
// describes what has been written so far.
class WaveSink {
 public:
  WaveSink() = default;
  ~WaveSink();
  WaveSink(const WaveSink&) = delete;
  WaveSink& operator=(const WaveSink&) = delete;

  Status Open(const std::string& path, uint32_t rate);
  void Append(const int16_t* samples, size_t count);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  uint32_t Rate() const { return rate_; }

 private:
  void WriteHeader();
  std::FILE* file_ = nullptr;
  uint32_t rate_ = 0;
  uint32_t data_bytes_ = 0;
};

}  // namespace dvr::sim
