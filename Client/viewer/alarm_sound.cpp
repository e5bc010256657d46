/*
 * Plays an alarm on a worker thread, from a PCM wave file or a synthesised tone. Start launches
 * the thread, which loads the samples into memory and writes them out block by block, checking
 * stop_ before each block. Callers alone touch thread_, so Start and Stop must not run at the same
 * time.
 */
#include "viewer/alarm_sound.h"

#include <cmath>
#include <vector>

#include "wave/riff_wave_file.h"

namespace dvr::client {
namespace {
constexpr uint32_t kToneRate = 8000;
constexpr size_t kBlock = 4096;
}  // namespace

std::vector<uint8_t> AlarmTone() {
  // Two short beeps of 880 Hz.
  std::vector<uint8_t> s(kToneRate * 6 / 10, 0x80);
  for (size_t i = 0; i < s.size(); ++i) {
    // Of the 4800 samples, 0 to 1999 and 2800 to 4799 sound; the 100 ms between stay at 0x80, the
    // silent midpoint of unsigned 8-bit audio.
    const bool on = (i < kToneRate / 4) || (i >= kToneRate * 35 / 100);
    if (on) s[i] = static_cast<uint8_t>(128 + 90 * std::sin(2 * M_PI * 880.0 * double(i) / kToneRate));
  }
  return s;
}

bool CAlarmSound::Start(const std::string& file) {
  if (!idle_.load()) return false;
  // Assigning over a joinable std::thread would terminate the program.
  if (thread_.joinable()) thread_.join();  // the last one has ended
  idle_ = false;
  stop_ = false;
  thread_ = std::thread([this, file] {
    Play(file);
    played_.fetch_add(1);
    // Set last, so the join in the next Start waits only for the thread to exit.
    idle_ = true;
  });
  return true;
}

void CAlarmSound::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void CAlarmSound::Play(const std::string& file) {
  std::unique_ptr<sound::SoundSystem> card = makeSound_ ? makeSound_() : nullptr;
  if (!card) return;
  CRiffWaveFile wave;
  std::vector<uint8_t> samples;
  sound::PcmFormat format{kToneRate, 1, 8};
  const WAVEFORMATEX* f = nullptr;
  if (wave.Open(file.c_str(), nullptr, CRiffWaveFile::kRead) == S_OK && (f = wave.GetFormat()) &&
      f->wFormatTag == WAVE_FORMAT_PCM && (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
      f->nChannels >= 1 && f->nChannels <= 2 && f->nSamplesPerSec >= 1000 && f->nSamplesPerSec <= 192000) {
    format = {f->nSamplesPerSec, f->nChannels, f->wBitsPerSample};
    // An alarm sound is short; at most ten seconds of it are played.
    const uint32_t cap = f->nAvgBytesPerSec * 10;
    samples.resize(std::min(wave.GetDataSize(), cap));
    uint32_t read = 0;
    if (wave.ReadData(samples.data(), static_cast<uint32_t>(samples.size()), &read) != S_OK) read = 0;
    samples.resize(read);
  }
  // An unopened file, an unsupported format, a failed read and an empty file all end here.
  if (samples.empty()) {
    format = {kToneRate, 1, 8};
    samples = AlarmTone();
    tones_.fetch_add(1);
  }
  std::unique_ptr<sound::PlaybackStream> out;
  if (!card->OpenPlayback(format, &out) || !out) return;
  // The built-in tone goes out as 4096 bytes, then 704.
  for (size_t at = 0; at < samples.size() && !stop_.load(); at += kBlock) {
    if (out->Write(samples.data() + at, std::min(kBlock, samples.size() - at)) < 0) return;
  }
  if (stop_.load()) out->Stop();
  else out->Drain();
}

}  // namespace dvr::client
