#pragma once
// The simulated A/D-D/A card: a register window, 2 MB of DMA memory and a
// sampler. Running A/D channels fill their DMA rings from the channel's sound
// source (tone, noise or a WAVE file, from the scenario or set by a test),
// update their peak registers at every half of the ring and complete position
// waits there; running D/A channels drain their rings into a WAVE sink.
// The card works lazily: every access first brings the channels up to the
// clock's present, so it needs no thread of its own and runs on a virtual clock.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "adc16lib/adda_driver.h"
#include "adda/wave_io.h"
#include "base/clock.h"
#include "scenario/scenario.h"

namespace dvr::sim {

class AddaCard {
 public:
  static constexpr double kClockHz = 8333333.333333334;  // sample rate = clock / divisor

  AddaCard(Clock& clock, std::shared_ptr<Scenario> scenario);
  ~AddaCard();

  // False while the scenario fault "adda_absent" is active (the device does not open).
  // While "adda_stalled" is active, position waits end only when cancelled.
  bool Present();

  // Driver side.
  uint32_t IoControl(uint32_t code, uint32_t (&words)[3]);
  uint32_t ReadRegister(uint32_t offset);
  void WriteRegister(uint32_t offset, uint32_t value);
  uint8_t* DmaMemory() { return dma_.data(); }

  // Test controls and observations. A/D channels are 0-15 here.
  void SetSource(int adc_channel, std::optional<AudioSource> source);  // nullopt: the scenario's
  Status SetPlaybackSink(int dac_channel, const std::string& path);     // empty path: none
  bool Running(int dma_channel) const;  // transferring; 0-15 D/A, 16-31 A/D
  double Rate(int dma_channel) const;
  uint32_t Level(int dma_channel) const;  // attenuation or gain last written
  uint32_t RingBytes(int dma_channel) const;
  uint32_t Register(uint32_t offset) const;  // stored value, no side effects
  uint64_t HalvesDone(int dma_channel) const;
  uint32_t Outputs() const;  // last value of the write-outputs call
  // Position waits still waiting for their half: a wait whose time has come
  // no longer counts, though its thread may not have woken yet.
  int Waiters(int dma_channel) const;

 private:
  struct Channel {
    bool armed = false;
    bool running = false;
    uint32_t ring_bytes = 0;
    double rate = 0;
    int64_t start_ms = 0;
    uint64_t done = 0;  // samples moved since the start
    uint64_t halves = 0;
    int half_peak = 0;
    uint32_t level = 0;
    bool is_signed = true;
    uint64_t cancel_epoch = 0;
    int waiters = 0;
    int64_t wait_due_ms = 0;  // when the wait in progress is answered
    WaveSink sink;
    std::string sink_path;
  };
  struct WaitSlot {  // input read, position index and counter waits
    uint64_t cancel_epoch = 0;
  };

  void AdvanceLocked(int64_t now);
  void AdvanceChannelLocked(int c, int64_t now);
  // A channel's sound, resolved once for a run of samples.
  struct Source {
    AudioSource source;
    int channel = 0;
    const WaveClip* clip = nullptr;
    int16_t Sample(uint64_t index, double rate) const;
  };
  Source SourceOf(int adc_channel);
  const WaveClip* ClipFor(const std::string& path);
  void ControlWriteLocked(int base, uint32_t value);
  int LivePeakLocked(int adc_channel, int64_t now);
  uint32_t WaitDmaPositionLocked(std::unique_lock<std::mutex>& lk, int c, uint32_t (&words)[3]);
  uint32_t WaitSlotLocked(std::unique_lock<std::mutex>& lk, WaitSlot& slot);

  Clock& clock_;
  std::shared_ptr<Scenario> scenario_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<uint8_t> dma_;
  std::array<uint32_t, adda::kRegisterWindowSize / 4> regs_{};
  std::array<Channel, 32> ch_;
  std::array<std::optional<AudioSource>, 16> sources_;
  std::map<std::string, std::unique_ptr<WaveClip>> clips_;  // empty clip: unreadable file
  uint32_t outputs_ = 0;
  WaitSlot input_wait_, counter_wait_;
  std::array<WaitSlot, 16> pos_wait_;
};

// The driver: cards answering to "\\.\adc160" .. "\\.\adc16<count-1>".
class SimAddaDriver final : public adda::AddaDriver {
 public:
  explicit SimAddaDriver(std::vector<std::shared_ptr<AddaCard>> cards);
  uint32_t Open(std::string_view name, std::unique_ptr<adda::AddaDevice>* device) override;
  std::shared_ptr<AddaCard> Card(size_t i) const { return i < cards_.size() ? cards_[i] : nullptr; }

 private:
  std::vector<std::shared_ptr<AddaCard>> cards_;
};

}  // namespace dvr::sim
