#pragma once
// The PC's sound card as the suite uses it: 8-bit mono capture streams and
// PCM playback streams, behind a small interface with three back-ends: ALSA,
// a null card (silence) and a WAVE-file card (capture plays a file, playback
// writes one). The null and WAVE-file cards run on the injected clock.
//
// A stream is used by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/status.h"

namespace dvr::sound {

// An open capture stream of unsigned 8-bit mono samples.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  virtual Status Start() = 0;
  virtual void Stop() = 0;
  // Copies what has been captured so far, at most `size` bytes, without
  // waiting. Returns the bytes copied, or -1 when the device failed.
  virtual int64_t Read(uint8_t* buffer, size_t size) = 0;
  virtual uint32_t rate() const = 0;
};

// An open playback stream.
class PlaybackStream {
 public:
  virtual ~PlaybackStream() = default;
  // Queues samples; waits while the device's buffer is full. Returns the
  // bytes taken, or -1 when the device failed.
  virtual int64_t Write(const uint8_t* data, size_t size) = 0;
  // Plays out what is queued (bounded by what was queued).
  virtual void Drain() = 0;
  // Drops what is queued.
  virtual void Stop() = 0;
  // Bytes written and not yet heard (0 when the device cannot tell).
  virtual int64_t Queued() { return 0; }
};

struct PcmFormat {
  uint32_t rate = 8000;
  uint16_t channels = 1;
  uint16_t bits = 8;  // 8 (unsigned) or 16 (signed little-endian)
};

class SoundSystem {
 public:
  virtual ~SoundSystem() = default;
  // Names of the capture devices, in the order found (at most `limit`).
  virtual std::vector<std::string> CaptureDevices(size_t limit) = 0;
  virtual Status OpenCapture(const std::string& device, uint32_t rate, std::unique_ptr<CaptureStream>* out) = 0;
  virtual Status OpenPlayback(const PcmFormat& format, std::unique_ptr<PlaybackStream>* out) = 0;
  // Names of the playback devices, in the order found (at most `limit`);
  // a card that cannot play lists none.
  virtual std::vector<std::string> PlaybackDevices(size_t limit) {
    (void)limit;
    return {};
  }
};

// ALSA: capture devices are "default" and then "plughw:<card>,0" for every card
// with a capture device.
std::unique_ptr<SoundSystem> MakeAlsaSoundSystem();

}  // namespace dvr::sound
