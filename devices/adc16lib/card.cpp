/*
 * Runs DMA and position waits for a card's channels, packs their start words, and finds the cards
 * by opening numbered device names. A channel reaches the driver through its card's capBase, so
 * Shutdown must cancel waits and stop DMA on the channels before it closes the base; afterwards
 * Control would only return kNoHandle.
 */
#include "adc16lib/card.h"

#include <cstdio>

namespace dvr::adda {

// In the length word, 0x3FFFF is 0x40000 - 1, and 0x40000 * 16384 is 2^32, which the 32-bit cast
// drops: 0x3E00 bytes give 0x0F7F0000, that is 3967 for 3968 words.
uint32_t CChannel::StartDma(uint32_t size) {
  if (running_) return kOk;
  // The driver takes the ring length as 32-bit words less one, in the high half.
  uint32_t w[3] = {uint32_t(number_), uint32_t((number_ & 15) * 256 + 2),
                   uint32_t(uint64_t(size + 0x3FFFF) * 16384) & 0xFFFF0000u};
  uint32_t r = base_.Control(kIoctlDmaStart, w);
  if (r != 0 && r != kErrorIoPending) return 1;
  running_ = true;
  return kOk;
}

bool CChannel::StopDma() {
  if (!running_.exchange(false)) return false;
  uint32_t w[3] = {uint32_t(number_), 0, 0};
  base_.Control(kIoctlDmaStop, w);
  return true;
}

uint32_t CChannel::WaitPosition(uint32_t* position) {
  if (pending_.exchange(true)) return 1;  // one wait per channel at a time
  uint32_t w[3] = {uint32_t(number_), 0, 0};
  uint32_t r = base_.Control(kIoctlDmaPosWait, w);
  pending_ = false;
  if (r == kNoHandle) return kNoHandle;
  if (r != 0) return 1;
  if (position) *position = w[2];
  return kOk;
}

// Leaves pending_ set; the waiting thread clears it when its own control call returns.
uint32_t CChannel::CancelWait() {
  uint32_t w[3] = {uint32_t(number_), 0, 0};
  return base_.Control(kIoctlCancelDmaPosWait, w) == kNoHandle ? kNoHandle : kOk;
}

void CChannel::Shutdown() {
  if (pending_) CancelWait();
  StopDma();
}

CCard::~CCard() { Shutdown(); }

uint32_t CCard::Open(AddaDriver& driver, const std::string& name) {
  if (uint32_t r = base_.Open(driver, name)) return r;
  for (int n = 0; n < kChannels; ++n) {
    channels_.push_back(std::make_unique<CChannel>(n, base_));
    levels[n] = n < 16 ? 31 : 8;
  }
  base_.Write(0x808, monitor_word & 0x7FFFFFFF);
  base_.Write(0xB00, 0);  // the flash programmer starts idle
  return kOk;
}

void CCard::Shutdown() {
  for (auto& c : channels_) c->Shutdown();
  base_.Close();
}

// Takes no lock, so the caller must hold mu. At rate 8000 the divisor 1041.67 is cut to 1041;
// rates of 254 and below exceed 0x7FFF and give 0, which no valid word equals.
uint32_t CCard::StartWord(uint32_t channel, uint32_t rate, bool adc) const {
  if (rate == 0) return 0;
  double divisor = 8333333.333333334 / rate;
  if (divisor < 1 || divisor > 0x7FFF) return 0;
  uint32_t level = levels[adc ? 16 + channel : channel];
  uint32_t word = ((channel | level * 256) << 16) | (uint32_t(divisor) & 0x7FFF) | 0xA0008000u;
  if (adc && (single_ended_mask >> channel & 1)) word |= 0x100000;
  if ((adc ? adc_signed_mask : dac_signed_mask) >> channel & 1) word |= 0x200000;
  return word;
}

CCardManager::CCardManager(AddaDriver& driver) {
  for (int n = 0; n < kMaxCards; ++n) {
    auto card = std::make_shared<CCard>();
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\adc16%d", n);
    // Stops at the first name that fails, so card indices have no gaps.
    if (card->Open(driver, name) != kOk) break;
    cards_.push_back(std::move(card));
  }
}

CCardManager::~CCardManager() {
  for (auto& c : cards_) c->Shutdown();
}

std::shared_ptr<CCard> CCardManager::Card(int index) const {
  return index >= 0 && index < Count() ? cards_[index] : nullptr;
}

}  // namespace dvr::adda
