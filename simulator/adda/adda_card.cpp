/*
 * Simulates the card's registers, DMA rings and driver calls on an injected clock. A channel moves
 * samples once the DMA start call has armed it and a start word in its control register has set it
 * running. AdvanceChannelLocked then computes in one go the samples due since the last look, so
 * code that reads or changes a transfer calls it first. A/D channels write sound into their ring;
 * D/A channels read theirs into a WAVE sink. Blocked waits share one condition variable, and each
 * knows its own cancel by an epoch count.
 */
#include "adda/adda_card.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>

namespace dvr::sim {
namespace {

using namespace adda;

constexpr uint32_t kRegReqAdc = 0x800;
constexpr uint32_t kRegAdcControl = 0x804;
constexpr uint32_t kRegAdcValue = 0x840;
constexpr uint32_t kRegAdcPeak = 0x880;
constexpr uint32_t kRegDacControl = 0x904;
constexpr uint32_t kRegId = 0xB04;
constexpr uint32_t kWindowToken = 0x00F00000;  // stands for the mapped window's address
constexpr uint32_t kDmaToken = 0x01000000;     // stands for the DMA memory's address
constexpr int64_t kLivePeakMs = 50;
constexpr int64_t kLongWaitMs = 3'600'000;

// Standard rates the sink's header names when the card's rate is within 1% of one.
uint32_t NominalRate(double rate) {
  // Divisor 1041 gives about 8005.1 Hz, within 80 Hz of 8000, so the header says 8000.
  for (uint32_t r : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u})
    if (std::fabs(rate - r) < r * 0.01) return r;
  return uint32_t(std::lround(rate));
}

// Scales the magnitude to 0-255: 32767 >> 7 is 255, but -32768 gives 256, hence the clamp.
int PeakOf(int16_t v) {
  int p = std::abs(int(v)) >> 7;
  return p > 255 ? 255 : p;
}

// A repeatable noise value for (channel, sample index).
double Noise(int channel, uint64_t index) {
  // Depends on nothing but channel and index, so a sample can be computed again later. Without the
  // + 1, channel 0 would start from 0 at index 0, and the mixing would leave it there.
  uint64_t x = index * 0x9E3779B97F4A7C15ull + uint64_t(channel + 1) * 0xBF58476D1CE4E5B9ull;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 29;
  return double(x >> 11) / double(1ull << 53) * 2.0 - 1.0;
}

}  // namespace

AddaCard::AddaCard(Clock& clock, std::shared_ptr<Scenario> scenario)
    : clock_(clock), scenario_(std::move(scenario)), dma_(kDmaMemorySize, 0) {
  regs_[kRegId / 4] = 0xFFFFFFFF;  // identifier 0
  // ch_ holds D/A channels at 0-15 and A/D channels at 16-31, while sources_ counts A/D channels
  // from 0: A/D channel 3 is ch_[19].
  for (int c = 0; c < 32; ++c) ch_[c].level = c < 16 ? 31 : 8;
}

AddaCard::~AddaCard() = default;

bool AddaCard::Present() {
  return !scenario_ || !scenario_->FaultActive("adda_absent", scenario_->Elapsed(clock_));
}

void AddaCard::SetSource(int adc_channel, std::optional<AudioSource> source) {
  if (adc_channel < 0 || adc_channel >= 16) return;
  std::lock_guard<std::mutex> g(mu_);
  // Samples due before the change still come from the old source.
  AdvanceLocked(clock_.NowMs());
  sources_[adc_channel] = std::move(source);
}

Status AddaCard::SetPlaybackSink(int dac_channel, const std::string& path) {
  if (dac_channel < 0 || dac_channel >= 16) return Status::Error("no such playback channel");
  std::lock_guard<std::mutex> g(mu_);
  Channel& k = ch_[dac_channel];
  // What has already played goes to the old file before it is closed. A channel that is not
  // running just keeps the path for its next start word.
  AdvanceChannelLocked(dac_channel, clock_.NowMs());
  k.sink.Close();
  k.sink_path = path;
  if (k.running && !path.empty()) return k.sink.Open(path, NominalRate(k.rate));
  return Status::Ok();
}

bool AddaCard::Running(int c) const {
  std::lock_guard<std::mutex> g(mu_);
  return c >= 0 && c < 32 && ch_[c].running && ch_[c].armed;
}
double AddaCard::Rate(int c) const {
  std::lock_guard<std::mutex> g(mu_);
  return c >= 0 && c < 32 ? ch_[c].rate : 0;
}
uint32_t AddaCard::Level(int c) const {
  std::lock_guard<std::mutex> g(mu_);
  return c >= 0 && c < 32 ? ch_[c].level : 0;
}
uint32_t AddaCard::RingBytes(int c) const {
  std::lock_guard<std::mutex> g(mu_);
  return c >= 0 && c < 32 ? ch_[c].ring_bytes : 0;
}
uint64_t AddaCard::HalvesDone(int c) const {
  std::lock_guard<std::mutex> g(mu_);
  return c >= 0 && c < 32 ? ch_[c].halves : 0;
}
int AddaCard::Waiters(int c) const {
  std::lock_guard<std::mutex> g(mu_);
  if (c < 0 || c >= 32) return 0;
  return clock_.NowMs() < ch_[c].wait_due_ms ? ch_[c].waiters : 0;
}
uint32_t AddaCard::Outputs() const {
  std::lock_guard<std::mutex> g(mu_);
  return outputs_;
}
uint32_t AddaCard::Register(uint32_t offset) const {
  std::lock_guard<std::mutex> g(mu_);
  return offset < kRegisterWindowSize ? regs_[offset / 4] : 0;
}

// Reads a file once and keeps the result, even a failure, so later changes to the file are not
// seen. Null stands for an empty clip, whose length Sample could not divide by.
const WaveClip* AddaCard::ClipFor(const std::string& path) {
  auto it = clips_.find(path);
  if (it == clips_.end()) {
    auto clip = std::make_unique<WaveClip>();
    if (!ReadWaveClip(path, clip.get())) clip->samples.clear();  // an unreadable file is silence
    it = clips_.emplace(path, std::move(clip)).first;
  }
  return it->second->samples.empty() ? nullptr : it->second.get();
}

AddaCard::Source AddaCard::SourceOf(int a) {
  Source out;
  // A source from SetSource wins. The scenario counts channels from 1: its channel 4 is A/D
  // channel 3 here.
  out.source = sources_[a] ? *sources_[a] : scenario_ ? scenario_->Audio(a + 1) : AudioSource{};
  out.channel = a;
  if (out.source.kind == AudioSource::Kind::kWave) out.clip = ClipFor(out.source.wave_path);
  return out;
}

int16_t AddaCard::Source::Sample(uint64_t index, double rate) const {
  double amp = std::clamp(source.amplitude, 0.0, 1.0) * 32767.0;
  switch (source.kind) {
    case AudioSource::Kind::kTone:
      return int16_t(std::lround(amp * std::sin(2 * std::numbers::pi * source.tone_hz * double(index) / rate)));
    case AudioSource::Kind::kNoise:
      return int16_t(std::lround(amp * Noise(channel, index)));
    case AudioSource::Kind::kWave:
      if (!clip) return 0;
      // Steps at the clip's own rate and loops at its end: with the card at 16000 Hz, an 8000 Hz
      // clip gives its sample 2 for both index 4 and 5. The amplitude is not applied.
      return clip->samples[uint64_t(double(index) * clip->rate / rate) % clip->samples.size()];
    case AudioSource::Kind::kSilence:
      break;
  }
  return 0;
}

void AddaCard::AdvanceLocked(int64_t now) {
  for (int c = 0; c < 32; ++c) AdvanceChannelLocked(c, now);
}

void AddaCard::AdvanceChannelLocked(int c, int64_t now) {
  Channel& k = ch_[c];
  if (!k.running || !k.armed || k.ring_bytes < 8 || now <= k.start_ms) return;
  // Counting from the start word keeps rounding errors from adding up; the small addend keeps a
  // whole product from landing just below itself and losing a sample.
  uint64_t due = uint64_t(double(now - k.start_ms) * k.rate / 1000.0 + 1e-6);
  if (due <= k.done) return;
  const uint64_t ring = k.ring_bytes / 2, half = ring / 2;
  const bool adc = c >= 16;
  if (adc && due - k.done > 2 * ring) {  // nobody looked for a long time: only the last ring matters
    // Resumes on a half boundary with at least a full ring left to fill: with a ring of 1024
    // samples and 10000 due, (10000 - 1024) / 512 is 17, so done becomes 8704 and halves 17. D/A
    // channels do not skip, as the sink needs every sample.
    k.done = (due - ring) / half * half;
    k.halves = k.done / half;
    k.half_peak = 0;
  }
  uint8_t* buf = dma_.data() + (adc ? kAdcBufferOffset + (c - 16) * kDmaBufferSize : c * kDmaBufferSize);
  std::vector<int16_t> played;
  const Source source = SourceOf(adc ? c - 16 : 0);
  for (uint64_t s = k.done; s < due; ++s) {
    uint8_t* p = buf + (s % ring) * 2;
    int16_t v;
    if (adc) {
      v = source.Sample(s, k.rate);
      // The unsigned format flips the top bit: -32768 is stored as 0, and 0 as 0x8000. The D/A
      // branch flips it back.
      uint16_t w = k.is_signed ? uint16_t(v) : uint16_t(uint16_t(v) ^ 0x8000);
      p[0] = uint8_t(w);
      p[1] = uint8_t(w >> 8);
    } else {
      uint16_t w = uint16_t(p[0] | p[1] << 8);
      v = int16_t(k.is_signed ? w : w ^ 0x8000);
      played.push_back(v);
    }
    k.half_peak = std::max(k.half_peak, PeakOf(v));
    // The peak is published at the end of a half, so a reader gets the peak of a whole half, not
    // of a partial one.
    if ((s + 1) % half == 0) {
      ++k.halves;
      if (adc) regs_[(kRegAdcPeak + 4 * (c - 16)) / 4] = uint32_t(k.half_peak);
      k.half_peak = 0;
    }
  }
  k.done = due;
  // One call for the whole run, because Append rewrites the file's header each time.
  if (!played.empty()) k.sink.Append(played.data(), played.size());
}

int AddaCard::LivePeakLocked(int a, int64_t now) {
  // A channel that is not capturing still shows the level at its input.
  constexpr double kRate = 8000;
  // At 8 samples per millisecond, the 50 ms cover the last 400 samples, or fewer just after time
  // 0.
  uint64_t end = uint64_t(std::max<int64_t>(now, 0) * kRate / 1000);
  uint64_t n = uint64_t(kLivePeakMs * kRate / 1000);
  int peak = 0;
  const Source source = SourceOf(a);
  for (uint64_t s = end > n ? end - n : 0; s < end; ++s) peak = std::max(peak, PeakOf(source.Sample(s, kRate)));
  return peak;
}

uint32_t AddaCard::ReadRegister(uint32_t offset) {
  if (offset >= kRegisterWindowSize) return 0xFFFFFFFF;
  std::lock_guard<std::mutex> g(mu_);
  int64_t now = clock_.NowMs();
  AdvanceLocked(now);
  if (offset >= kRegAdcPeak && offset < kRegAdcPeak + 64) {
    int a = int(offset - kRegAdcPeak) / 4;
    if (!ch_[16 + a].running || !ch_[16 + a].armed) return uint32_t(LivePeakLocked(a, now));
  }
  if (offset >= kRegAdcValue && offset < kRegAdcValue + 64) {
    int a = int(offset - kRegAdcValue) / 4;
    int16_t v = SourceOf(a).Sample(uint64_t(std::max<int64_t>(now, 0) * 8), 8000);
    return ch_[16 + a].is_signed ? uint16_t(v) : uint16_t(uint16_t(v) ^ 0x8000);
  }
  if (offset == kRegReqAdc) return 0;  // conversions end at once
  return regs_[offset / 4];
}

void AddaCard::ControlWriteLocked(int base, uint32_t v) {
  // Bits 16-19 pick the channel within the group of 16 that starts at base. Bit 31 tells level
  // words from control words; in the latter, bit 15 tells start from stop.
  int c = base + int((v >> 16) & 0xF);
  Channel& k = ch_[c];
  int64_t now = clock_.NowMs();
  if (!(v & 0x80000000)) {  // level word
    k.level = (v >> 24) & 0x1F;
    return;
  }
  // Moves what is due at the old rate before the fields below change.
  AdvanceChannelLocked(c, now);
  if (v & 0x8000) {  // start word
    uint32_t divisor = v & 0x7FFF;
    if (divisor == 0) return;
    k.rate = kClockHz / divisor;
    k.level = (v >> 24) & 0x1F;
    k.is_signed = (v & 0x200000) != 0;
    k.running = true;
    k.start_ms = now;
    k.done = 0;
    k.halves = 0;
    k.half_peak = 0;
    // Opening truncates the file, so a restart on the same path replaces the earlier recording.
    if (base == 0 && !k.sink_path.empty()) k.sink.Open(k.sink_path, NominalRate(k.rate));
  } else {  // stop word
    k.running = false;
    ++k.cancel_epoch;
    k.sink.Close();
    cv_.notify_all();
  }
}

void AddaCard::WriteRegister(uint32_t offset, uint32_t value) {
  if (offset >= kRegisterWindowSize) return;
  std::lock_guard<std::mutex> g(mu_);
  regs_[offset / 4] = value;
  if (offset == kRegAdcControl) ControlWriteLocked(16, value);
  if (offset == kRegDacControl) ControlWriteLocked(0, value);
}

uint32_t AddaCard::WaitDmaPositionLocked(std::unique_lock<std::mutex>& lk, int c,
                                         uint32_t (&words)[3]) {
  Channel& k = ch_[c];
  if (!k.running || !k.armed) return kErrorNotReady;
  AdvanceChannelLocked(c, clock_.NowMs());
  const uint64_t target = k.halves + 1;
  const uint64_t half = k.ring_bytes / 4;
  // The end of the next half, rounded up so that the half is complete by then: 512 samples at
  // 8005.1 Hz take 63.96 ms, so the wait is due at 64 ms.
  const int64_t due_ms = k.start_ms + int64_t(std::ceil(double(target * half) * 1000.0 / k.rate));
  const uint64_t epoch = k.cancel_epoch;
  if (scenario_ && scenario_->FaultActive("adda_stalled", scenario_->Elapsed(clock_))) {
    // A card that stops delivering: the wait ends only by its cancel.
    ++k.waiters;
    k.wait_due_ms = INT64_MAX;
    while (!clock_.WaitUntil(lk, cv_, clock_.NowMs() + kLongWaitMs, [&] { return k.cancel_epoch != epoch; })) {
    }
    --k.waiters;
    return kErrorOperationAborted;
  }
  ++k.waiters;
  k.wait_due_ms = due_ms;
  bool aborted = clock_.WaitUntil(lk, cv_, due_ms, [&] { return k.cancel_epoch != epoch; });
  --k.waiters;
  if (aborted) return kErrorOperationAborted;
  // The samples must be in the ring before the caller is told that the half is ready.
  AdvanceChannelLocked(c, clock_.NowMs());
  // Targets 1, 2, 3 give halves 1, 2, 1.
  words[2] = uint32_t((target - 1) % 2 + 1);  // the half of the ring just completed
  return 0;
}

uint32_t AddaCard::WaitSlotLocked(std::unique_lock<std::mutex>& lk, WaitSlot& slot) {
  // The system never arms these units, so such a wait ends only by its cancel.
  const uint64_t epoch = slot.cancel_epoch;
  while (!clock_.WaitUntil(lk, cv_, clock_.NowMs() + kLongWaitMs,
                           [&] { return slot.cancel_epoch != epoch; })) {
  }
  return kErrorOperationAborted;
}

uint32_t AddaCard::IoControl(uint32_t code, uint32_t (&w)[3]) {
  std::unique_lock<std::mutex> lk(mu_);
  // All waits wake on cv_, but just those whose own epoch has moved since they began return. A
  // cancel with no wait in progress has no effect on a later wait.
  auto cancel = [&](WaitSlot& s) {
    ++s.cancel_epoch;
    cv_.notify_all();
    return 0u;
  };
  switch (code) {
    case kIoctlMapWindow:
      w[0] = kWindowToken;
      w[2] = kRegisterWindowSize;
      return 0;
    case kIoctlMapDma:
      w[0] = kDmaToken;
      w[1] = uint32_t(kDmaMemorySize);
      w[2] = 0;
      return 0;
    case kIoctlUnmapWindow:
    case kIoctlUnmapDma:
      return 0;
    case kIoctlDmaStart: {
      if (w[0] >= 32) return kErrorInvalidParameter;
      // The upper 16 bits hold the ring length in 4-byte units, less one: 0x1FF gives 512 * 4 =
      // 2048 bytes.
      uint32_t bytes = ((w[2] >> 16) + 1) * 4;
      if (bytes < 8 || bytes > kDmaBufferSize) return kErrorInvalidParameter;  // the ring is the channel's 64 KB
      Channel& k = ch_[w[0]];
      AdvanceChannelLocked(int(w[0]), clock_.NowMs());
      k.armed = true;
      k.ring_bytes = bytes;
      return kErrorIoPending;  // the driver keeps the transfer pending
    }
    case kIoctlDmaStop: {
      if (w[0] >= 32) return kErrorInvalidParameter;
      Channel& k = ch_[w[0]];
      AdvanceChannelLocked(int(w[0]), clock_.NowMs());
      // Sampling pauses and position waits end, but running stays set and the sink stays open; a
      // stop word is what closes it.
      k.armed = false;
      ++k.cancel_epoch;
      cv_.notify_all();
      return 0;
    }
    case kIoctlDmaPosWait:
      if (w[0] >= 32) return kErrorInvalidParameter;
      return WaitDmaPositionLocked(lk, int(w[0]), w);
    case kIoctlCancelDmaPosWait:
      if (w[0] >= 32) return kErrorInvalidParameter;
      ++ch_[w[0]].cancel_epoch;
      cv_.notify_all();
      return 0;
    case kIoctlWriteOutputs:
      outputs_ = w[1];
      return 0;
    case kIoctlInputRead:
      return WaitSlotLocked(lk, input_wait_);
    case kIoctlCancelInputRead:
      return cancel(input_wait_);
    case kIoctlPosWait:
      if (w[0] >= 16) return kErrorInvalidParameter;
      return WaitSlotLocked(lk, pos_wait_[w[0]]);
    case kIoctlCancelPosWait:
      if (w[0] >= 16) return kErrorInvalidParameter;
      return cancel(pos_wait_[w[0]]);
    case kIoctlCounterWait:
      return WaitSlotLocked(lk, counter_wait_);
    case kIoctlCancelCounterWait:
      return cancel(counter_wait_);
    default:
      return kErrorInvalidParameter;
  }
}

}  // namespace dvr::sim
