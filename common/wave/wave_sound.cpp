// The stand-in sound cards: silence, or a WAVE file heard and written.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "wave/wave_sound.h"
#include "wave/riff_wave_file.h"

namespace dvr::sound {
namespace {

// Upper limit for the data of a source file, in bytes, checked before the buffer is allocated.
constexpr uint32_t kMaxSourceBytes = 64u << 20;

// Capture paced by the clock: what a card would have captured since Start.
class ClockedCapture final : public CaptureStream {
 public:
  // A null samples pointer means silence. The samples are already unsigned 8-bit at `rate`, so
  // Read has nothing to convert.
  ClockedCapture(Clock& clock, uint32_t rate, std::shared_ptr<const std::vector<uint8_t>> samples)
      : clock_(clock), rate_(rate), samples_(std::move(samples)) {}
  Status Start() override {
    startMs_ = clock_.NowMs();
    // Starting again begins the clip from its first sample.
    taken_ = 0;
    running_ = true;
    return Status::Ok();
  }
  void Stop() override { running_ = false; }
  // Never waits: it hands out what has fallen due and may return 0. Samples beyond the buffer size
  // stay due for the next call.
  int64_t Read(uint8_t* buffer, size_t size) override {
    if (!running_) return 0;
    // Counting from Start rather than from the last call keeps rounding from adding up: at 11025
    // Hz, 1 ms gives 11 samples, and 100 ms gives 1102 in all, not 1100.
    uint64_t due = uint64_t(clock_.NowMs() - startMs_) * rate_ / 1000;
    size_t n = size_t(std::min<uint64_t>(size, due - taken_));
    for (size_t i = 0; i < n; ++i) {
      uint64_t k = taken_ + i;
      // The remainder loops the clip; 128 is the zero level of unsigned 8-bit sound.
      buffer[i] = samples_ && !samples_->empty() ? (*samples_)[k % samples_->size()] : 128;
    }
    taken_ += n;
    return int64_t(n);
  }
  uint32_t rate() const override { return rate_; }

 private:
  Clock& clock_;
  uint32_t rate_;
  std::shared_ptr<const std::vector<uint8_t>> samples_;
  int64_t startMs_ = 0;
  uint64_t taken_ = 0;
  bool running_ = false;
};

class NullPlayback final : public PlaybackStream {
 public:
  // Reports the whole block as taken, so a caller's write loop ends after one pass.
  int64_t Write(const uint8_t*, size_t size) override { return int64_t(size); }
  void Drain() override {}
  void Stop() override {}
};

class WavePlayback final : public PlaybackStream {
 public:
  Status Open(const std::string& path, const PcmFormat& f) {
    // For 16-bit stereo at 22050 Hz this gives 88200 bytes a second and a block alignment of 4.
    WAVEFORMATEX w{WAVE_FORMAT_PCM, f.channels, f.rate, f.rate * f.channels * f.bits / 8u,
                   uint16_t(f.channels * f.bits / 8), f.bits, 0};
    if (file_.Open(path.c_str(), &w, CRiffWaveFile::kWrite) != S_OK)
      return Status::Error("cannot write the sound file " + path);
    return Status::Ok();
  }
  int64_t Write(const uint8_t* data, size_t size) override {
    uint32_t n = 0;
    // A failed write becomes -1, which callers such as the wave player take as the end of the
    // sound.
    return file_.WriteData(uint32_t(size), data, &n) == S_OK ? int64_t(n) : -1;
  }
  void Drain() override {}
  void Stop() override {}

 private:
  CRiffWaveFile file_;
};

// First channel of an 8- or 16-bit PCM WAVE file as unsigned 8-bit samples at `rate`.
Status LoadSource(const std::string& path, uint32_t rate, std::vector<uint8_t>* out) {
  CRiffWaveFile f;
  if (f.Open(path.c_str(), nullptr, CRiffWaveFile::kRead) != S_OK) return Status::Error("cannot read " + path);
  const WAVEFORMATEX* w = f.GetFormat();
  if (w->wFormatTag != WAVE_FORMAT_PCM || (w->wBitsPerSample != 8 && w->wBitsPerSample != 16) ||
      w->nChannels == 0 || w->nSamplesPerSec == 0 || f.GetDataSize() > kMaxSourceBytes)
    return Status::Error(path + ": not 8- or 16-bit PCM");
  std::vector<uint8_t> raw(f.GetDataSize());
  uint32_t n = 0;
  if (!raw.empty() && f.ReadData(raw.data(), uint32_t(raw.size()), &n) != S_OK) return Status::Error("cannot read " + path);
  // The frame size comes from channels and bits, not from the block alignment that the file
  // states.
  const size_t frame = size_t(w->nChannels) * w->wBitsPerSample / 8;
  // Uses the count really read; a partial frame at the end is dropped.
  const size_t frames = n / frame;
  std::vector<uint8_t> mono(frames);
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* p = raw.data() + i * frame;
    // For 16-bit samples the high byte is enough. Flipping its top bit turns signed into unsigned:
    // 0x00 becomes 0x80, 0x80 becomes 0x00 and 0x7F becomes 0xFF.
    mono[i] = w->wBitsPerSample == 8 ? p[0] : uint8_t(p[1] ^ 0x80);
  }
  const uint64_t out_frames = frames * uint64_t(rate) / w->nSamplesPerSec;
  out->resize(size_t(out_frames));
  // Takes the nearest source sample at or before each output time, without filtering. From 16000
  // to 8000 Hz, 200 frames become 100 and output 3 is source 6. Rounding out_frames down keeps the
  // index below frames.
  for (uint64_t i = 0; i < out_frames; ++i) (*out)[i] = mono[size_t(i * w->nSamplesPerSec / rate)];
  return Status::Ok();
}

// An empty source or sink name stands for silence or for discarded playback, so one class serves
// both factories below.
class FileSoundSystem final : public SoundSystem {
 public:
  FileSoundSystem(Clock& clock, std::string source, std::string sink)
      : clock_(clock), source_(std::move(source)), sink_(std::move(sink)) {}
  std::vector<std::string> CaptureDevices(size_t limit) override {
    if (limit == 0) return {};
    return {source_.empty() ? "null" : "wave:" + source_};
  }
  std::vector<std::string> PlaybackDevices(size_t limit) override {
    if (limit == 0) return {};
    return {sink_.empty() ? "null" : "wave:" + sink_};
  }
  // The device name is ignored, as there is one device. The source is read and converted anew for
  // each stream, since the result depends on the rate.
  Status OpenCapture(const std::string&, uint32_t rate, std::unique_ptr<CaptureStream>* out) override {
    if (rate == 0) return Status::Error("sound card: rate 0");
    // Stays null without a source, which ClockedCapture plays as silence.
    std::shared_ptr<std::vector<uint8_t>> samples;
    if (!source_.empty()) {
      samples = std::make_shared<std::vector<uint8_t>>();
      if (Status s = LoadSource(source_, rate, samples.get()); !s) return s;
    }
    *out = std::make_unique<ClockedCapture>(clock_, rate, std::move(samples));
    return Status::Ok();
  }
  Status OpenPlayback(const PcmFormat& f, std::unique_ptr<PlaybackStream>* out) override {
    if (sink_.empty()) {
      *out = std::make_unique<NullPlayback>();
      return Status::Ok();
    }
    auto p = std::make_unique<WavePlayback>();
    // On failure *out is left as it was.
    if (Status s = p->Open(sink_, f); !s) return s;
    *out = std::move(p);
    return Status::Ok();
  }

 private:
  Clock& clock_;
  std::string source_, sink_;
};

}  // namespace

std::unique_ptr<SoundSystem> MakeNullSoundSystem(Clock& clock) {
  // Two empty names select the silent paths in OpenCapture and OpenPlayback.
  return std::make_unique<FileSoundSystem>(clock, "", "");
}

std::unique_ptr<SoundSystem> MakeWaveFileSoundSystem(Clock& clock, std::string source, std::string sink) {
  return std::make_unique<FileSoundSystem>(clock, std::move(source), std::move(sink));
}

}  // namespace dvr::sound
