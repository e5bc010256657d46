#pragma once
// One A/D-D/A card with its 32 channels (0-15 D/A, 16-31 A/D), and the
// manager of up to six cards.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "adc16lib/cap_base.h"
#include "base/clock.h"

namespace dvr::adda {

// Progress of the flash programmer: stage 0 erase begins .. 8 file opened.
class CProgressReporter {
 public:
  virtual ~CProgressReporter() = default;
  virtual void Report(int stage, int value) = 0;
};

class CChannel {
 public:
  CChannel(int number, capBase& base) : number_(number), base_(base) {}
  // Starts the channel's DMA unless it runs; 0, or 1 when the driver refuses.
  uint32_t StartDma(uint32_t size);
  // Stops the DMA when it runs; true when it ran.
  bool StopDma();
  bool DmaRunning() const { return running_.load(); }
  // Waits for the next DMA position; 1 when a wait is already pending on this channel.
  uint32_t WaitPosition(uint32_t* position);
  uint32_t CancelWait();
  // Cancels a pending wait and stops running DMA (card shutdown).
  void Shutdown();

 private:
  const int number_;
  capBase& base_;
  std::atomic<bool> running_{false};
  std::atomic<bool> pending_{false};
};

class CCard {
 public:
  static constexpr int kChannels = 32;
  CCard() = default;
  ~CCard();

  uint32_t Open(AddaDriver& driver, const std::string& name);
  void Shutdown();  // channels, then the device
  bool Opened() const { return base_.IsOpen(); }

  capBase& Base() { return base_; }
  CChannel& Channel(int n) { return *channels_[n]; }

  // Start word of register 0x804 (A/D) or 0x904 (D/A); 0 for a rate the card cannot make.
  uint32_t StartWord(uint32_t channel, uint32_t rate, bool adc) const;

  std::mutex mu;  // the fields below
  std::array<uint32_t, kChannels> levels{};
  uint32_t monitor_word = 0xC0000;
  uint32_t single_ended_mask = 0xFFFF;
  uint32_t adc_signed_mask = 0xFFFF;
  uint32_t dac_signed_mask = 0xFFFF;
  CProgressReporter* reporter = nullptr;

 private:
  capBase base_;
  std::vector<std::unique_ptr<CChannel>> channels_;
};

class CCardManager {
 public:
  static constexpr int kMaxCards = 6;
  explicit CCardManager(AddaDriver& driver);
  ~CCardManager();
  int Count() const { return int(cards_.size()); }
  std::shared_ptr<CCard> Card(int index) const;

 private:
  std::vector<std::shared_ptr<CCard>> cards_;
};

// Programs the card's flash from an Intel HEX file: 7 when the file cannot be
// used, else the number of bytes that read back different.
uint32_t ProgramFlash(CCard& card, const char* file_name, Clock& clock);

}  // namespace dvr::adda
