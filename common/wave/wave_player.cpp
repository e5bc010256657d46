/*
 * Plays queued sounds one after another on a thread of its own. Play and Tone push a request under
 * the mutex; Run takes it out, releases the mutex and lets Perform load or compute the samples and
 * feed them to the card. One condition variable serves both the thread waiting for work and
 * callers waiting for idle, so each change is announced with notify_all.
 */
#include "wave/wave_player.h"

#include <chrono>
#include <cmath>

#include "wave/riff_wave_file.h"

namespace dvr {

namespace {
constexpr uint32_t kMaxSamples = 16u << 20;
}

Status ReadWaveSamples(const std::string& path, sound::PcmFormat* format, std::vector<uint8_t>* samples) {
  CRiffWaveFile f;
  if (f.Open(path.c_str(), nullptr, CRiffWaveFile::kRead) != S_OK) return Status::Error("cannot read " + path);
  const WAVEFORMATEX* w = f.GetFormat();
  if (!w || w->wFormatTag != WAVE_FORMAT_PCM || (w->wBitsPerSample != 8 && w->wBitsPerSample != 16) ||
      w->nChannels < 1 || w->nChannels > 2 || w->nSamplesPerSec < 1000 || w->nSamplesPerSec > 192000 ||
      f.GetDataSize() > kMaxSamples)
    return Status::Error(path + ": not a PCM sound");
  samples->resize(f.GetDataSize());
  uint32_t n = 0;
  if (!samples->empty() && f.ReadData(samples->data(), uint32_t(samples->size()), &n) != S_OK)
    return Status::Error("cannot read " + path);
  const uint32_t frame = uint32_t(w->nChannels) * w->wBitsPerSample / 8;
  // Cuts a partial last frame, so that the card gets whole frames: 1003 bytes of 16-bit stereo
  // become 1000.
  samples->resize(n - n % frame);
  *format = {w->nSamplesPerSec, w->nChannels, w->wBitsPerSample};
  return Status::Ok();
}

std::vector<uint8_t> ToneSamples(int hz, int ms, uint32_t rate) {
  // Rounds down to whole samples, 50 ms at 44100 Hz giving 2205; a zero or negative length gives
  // an empty result.
  const size_t count = ms > 0 ? size_t(uint64_t(rate) * uint64_t(ms) / 1000) : 0;
  std::vector<uint8_t> out(count * 2);
  const double step = 2 * M_PI * hz / rate;
  for (size_t i = 0; i < count; ++i) {
    const auto v = static_cast<int16_t>(std::lround(12000 * std::sin(step * double(i))));
    // Stores each sample low byte first, the byte order of 16-bit WAVE data.
    out[2 * i] = uint8_t(uint16_t(v) & 0xFF);
    out[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
  }
  return out;
}

// thread_ is the last member declared, so the mutex, queue and flags exist before Run starts to
// use them.
CWavePlayer::CWavePlayer(sound::SoundSystem& card) : card_(card), thread_([this] { Run(); }) {}

CWavePlayer::~CWavePlayer() {
  {
    std::lock_guard g(mu_);
    stop_ = true;
    queue_.clear();
  }
  cv_.notify_all();
  // Without the join the thread could touch members already destroyed; it waits for a sound in
  // progress to finish.
  thread_.join();
}

void CWavePlayer::Play(const std::string& path) { Push({path, 0, 0}); }
void CWavePlayer::Tone(int hz, int ms) { Push({"", hz, ms}); }

void CWavePlayer::Push(Request r) {
  {
    std::lock_guard g(mu_);
    if (stop_ || queue_.size() >= kQueueLimit) return;
    queue_.push_back(std::move(r));
  }
  cv_.notify_all();
}

uint64_t CWavePlayer::done() const {
  std::lock_guard g(mu_);
  return done_;
}

bool CWavePlayer::WaitIdle(int64_t ms) const {
  std::unique_lock g(mu_);
  // busy_ covers the request that has left the queue but is still playing.
  return cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return queue_.empty() && !busy_; });
}

void CWavePlayer::Run() {
  std::unique_lock g(mu_);
  for (;;) {
    cv_.wait(g, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    Request r = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // Playing without the lock lets Push and done go on during a long sound.
    g.unlock();
    Perform(r);
    g.lock();
    busy_ = false;
    ++done_;
    cv_.notify_all();
  }
}

void CWavePlayer::Perform(const Request& r) {
  sound::PcmFormat format{kToneRate, 1, 16};
  std::vector<uint8_t> samples;
  if (!r.path.empty()) {
    if (!ReadWaveSamples(r.path, &format, &samples)) return;
  } else {
    samples = ToneSamples(r.hz, r.ms, kToneRate);
  }
  if (samples.empty()) return;
  std::unique_ptr<sound::PlaybackStream> stream;
  if (!card_.OpenPlayback(format, &stream) || !stream) return;
  size_t at = 0;
  while (at < samples.size()) {
    // A stream may take less than offered, so the rest is offered again; zero or a negative count
    // gives up on the sound without draining.
    const int64_t n = stream->Write(samples.data() + at, samples.size() - at);
    if (n <= 0) return;
    at += size_t(n);
  }
  stream->Drain();
}

}  // namespace dvr
