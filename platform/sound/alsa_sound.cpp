// The sound card on ALSA.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <string>

#include "sound/sound_device.h"

namespace dvr::sound {
namespace {

struct PcmCloser {
  void operator()(snd_pcm_t* p) const { snd_pcm_close(p); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

Status AlsaError(const std::string& what, int err) { return Status::Error(what + ": " + snd_strerror(err)); }

// Sets up interleaved access with the exact format, channels and rate. Each step runs only if the
// one before succeeded, so the first error is the one reported.
Status SetParams(snd_pcm_t* pcm, snd_pcm_format_t format, unsigned channels, unsigned rate) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  int err = snd_pcm_hw_params_any(pcm, hw);
  if (err >= 0) err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (err >= 0) err = snd_pcm_hw_params_set_format(pcm, hw, format);
  if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm, hw, channels);
  // The last argument, 0, asks for exactly this rate; a device that cannot give it fails instead
  // of running at a nearby one.
  if (err >= 0) err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
  unsigned buffer_us = 2'000'000;  // room for a poll that comes late
  // "Near" lets the driver choose the closest size it has, so the 2 s are a wish. At 8000 Hz they
  // would be 16000 frames.
  if (err >= 0) err = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_us, nullptr);
  if (err >= 0) err = snd_pcm_hw_params(pcm, hw);
  return err < 0 ? AlsaError("sound card format", err) : Status::Ok();
}

// Capture is opened as 8-bit mono, so one frame is one byte and Read can use frame counts as byte
// counts.
class AlsaCapture final : public CaptureStream {
 public:
  AlsaCapture(PcmHandle pcm, uint32_t rate) : pcm_(std::move(pcm)), rate_(rate) {}
  // Runs before `pcm_` is destroyed, so the handle is still open here and is closed right after.
  ~AlsaCapture() override { Stop(); }
  Status Start() override {
    // Stop leaves the stream unprepared, so preparing each time lets Start follow an earlier Stop.
    int err = snd_pcm_prepare(pcm_.get());
    if (err >= 0) err = snd_pcm_start(pcm_.get());
    return err < 0 ? AlsaError("sound card capture start", err) : Status::Ok();
  }
  void Stop() override { snd_pcm_drop(pcm_.get()); }
  int64_t Read(uint8_t* buffer, size_t size) override {
    size_t got = 0;
    while (got < size) {
      snd_pcm_sframes_t n = snd_pcm_readi(pcm_.get(), buffer + got, size - got);
      // The device is opened non-blocking: -EAGAIN means nothing more is waiting, and what was
      // gathered so far, possibly 0 bytes, is returned.
      if (n == -EAGAIN) break;
      if (n == -EPIPE || n == -ESTRPIPE || n == -EINTR) {  // overrun or suspend: go on
        if (snd_pcm_recover(pcm_.get(), int(n), 1) < 0) return -1;
        // Recovery from an overrun only prepares the stream, and capture must be started again by
        // hand. After a mere interruption it may still be running; start then fails, and the state
        // check accepts that.
        if (snd_pcm_start(pcm_.get()) < 0 && snd_pcm_state(pcm_.get()) != SND_PCM_STATE_RUNNING) return -1;
        continue;
      }
      if (n < 0) return -1;
      if (n == 0) break;
      got += size_t(n);
    }
    return int64_t(got);
  }
  uint32_t rate() const override { return rate_; }

 private:
  PcmHandle pcm_;
  uint32_t rate_;
};

class AlsaPlayback final : public PlaybackStream {
 public:
  AlsaPlayback(PcmHandle pcm, size_t frame_bytes) : pcm_(std::move(pcm)), frame_(frame_bytes) {}
  int64_t Write(const uint8_t* data, size_t size) override {
    // Only whole frames are written: with 4-byte frames, 10 bytes give 2 frames and a result of 8,
    // leaving the last 2 bytes to the caller.
    size_t frames = size / frame_, done = 0;
    while (done < frames) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_.get(), data + done * frame_, frames - done);
      if (n < 0) {
        // After an underrun this prepares the stream again, and the loop retries the same frames
        // since `done` has not moved. Errors it cannot handle come back negative and end the
        // write.
        if (snd_pcm_recover(pcm_.get(), int(n), 1) < 0) return -1;
        continue;
      }
      done += size_t(n);
    }
    return int64_t(done * frame_);
  }
  void Drain() override { snd_pcm_drain(pcm_.get()); }
  void Stop() override { snd_pcm_drop(pcm_.get()); }
  int64_t Queued() override {
    snd_pcm_sframes_t frames = 0;
    // The delay can be negative after an underrun; that and a failed query both count as nothing
    // queued.
    if (snd_pcm_delay(pcm_.get(), &frames) < 0 || frames < 0) return 0;
    return int64_t(frames) * int64_t(frame_);
  }

 private:
  PcmHandle pcm_;
  size_t frame_;
};

// Asks through the card's control interface without opening the PCM itself, so a device in use by
// another program still counts. Only device 0 is asked about, matching the ",0" in the names built
// below.
bool CardHas(int card, snd_pcm_stream_t stream) {
  snd_ctl_t* ctl = nullptr;
  if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), 0) < 0) return false;
  snd_pcm_info_t* info = nullptr;
  snd_pcm_info_alloca(&info);
  snd_pcm_info_set_device(info, 0);
  snd_pcm_info_set_subdevice(info, 0);
  snd_pcm_info_set_stream(info, stream);
  bool ok = snd_ctl_pcm_info(ctl, info) >= 0;
  snd_ctl_close(ctl);
  return ok;
}

class AlsaSoundSystem final : public SoundSystem {
 public:
  std::vector<std::string> CaptureDevices(size_t limit) override { return Devices(SND_PCM_STREAM_CAPTURE, limit); }
  std::vector<std::string> PlaybackDevices(size_t limit) override { return Devices(SND_PCM_STREAM_PLAYBACK, limit); }
  // "default", then "plughw:<card>,0" for every card with such a device.
  static std::vector<std::string> Devices(snd_pcm_stream_t stream, size_t limit) {
    std::vector<std::string> names;
    // snd_card_next takes -1 to mean "give the first card" and sets -1 again after the last, which
    // ends the loop.
    int card = -1;
    bool any = false;
    while (snd_card_next(&card) >= 0 && card >= 0) {
      if (!CardHas(card, stream)) continue;
      if (!any) names.push_back("default");
      any = true;
      names.push_back("plughw:" + std::to_string(card) + ",0");
    }
    // "default" counts towards the limit: with two matching cards and a limit of 2, the result is
    // "default" and the first card.
    if (names.size() > limit) names.resize(limit);
    return names;
  }
  Status OpenCapture(const std::string& device, uint32_t rate, std::unique_ptr<CaptureStream>* out) override {
    snd_pcm_t* raw = nullptr;
    int err = snd_pcm_open(&raw, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (err < 0) return AlsaError("sound card " + device, err);
    // Owned from here on, so a refused format below closes the device on return.
    PcmHandle pcm(raw);
    if (Status s = SetParams(raw, SND_PCM_FORMAT_U8, 1, rate); !s) return s;
    *out = std::make_unique<AlsaCapture>(std::move(pcm), rate);
    return Status::Ok();
  }
  Status OpenPlayback(const PcmFormat& f, std::unique_ptr<PlaybackStream>* out) override {
    // Refusing zero channels also keeps the frame size above zero, which Write divides by. 16-bit
    // stereo gives 2 x 16 / 8 = 4 bytes a frame.
    if ((f.bits != 8 && f.bits != 16) || f.channels == 0) return Status::Error("sound card: unsupported format");
    snd_pcm_t* raw = nullptr;
    // Mode 0 opens it blocking, unlike capture: a write waits for room in the buffer.
    int err = snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) return AlsaError("sound card playback", err);
    PcmHandle pcm(raw);
    if (Status s = SetParams(raw, f.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE, f.channels, f.rate); !s)
      return s;
    *out = std::make_unique<AlsaPlayback>(std::move(pcm), size_t(f.channels) * f.bits / 8);
    return Status::Ok();
  }
};

}  // namespace

std::unique_ptr<SoundSystem> MakeAlsaSoundSystem() { return std::make_unique<AlsaSoundSystem>(); }

}  // namespace dvr::sound
