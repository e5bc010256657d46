/*
 * Opens simulated cards by device name and hands out devices that forward register access and
 * driver calls to a shared card, giving out the DMA pointer just between that device's own map and
 * unmap calls.
 */
#include <string>

#include "adda/adda_card.h"

namespace dvr::sim {
namespace {

class SimAddaDevice final : public adda::AddaDevice {
 public:
  explicit SimAddaDevice(std::shared_ptr<AddaCard> card) : card_(std::move(card)) {}
  uint32_t IoControl(uint32_t code, uint32_t (&words)[3]) override {
    if (code == adda::kIoctlMapDma) dma_mapped_ = true;
    if (code == adda::kIoctlUnmapDma) dma_mapped_ = false;
    return card_->IoControl(code, words);
  }
  uint32_t ReadRegister(uint32_t offset) override { return card_->ReadRegister(offset); }
  void WriteRegister(uint32_t offset, uint32_t value) override { card_->WriteRegister(offset, value); }
  uint8_t* DmaMemory() override { return dma_mapped_ ? card_->DmaMemory() : nullptr; }

 private:
  std::shared_ptr<AddaCard> card_;
  bool dma_mapped_ = false;
};

}  // namespace

SimAddaDriver::SimAddaDriver(std::vector<std::shared_ptr<AddaCard>> cards)
    : cards_(std::move(cards)) {}

uint32_t SimAddaDriver::Open(std::string_view name, std::unique_ptr<adda::AddaDevice>* device) {
  if (device == nullptr) return adda::kErrorInvalidParameter;
  for (size_t i = 0; i < cards_.size() && i < 10; ++i) {
    // The index is one digit, which is why the loop stops at 10. Presence is checked here alone: a
    // device already open keeps working when its card becomes absent.
    if (name == "\\\\.\\adc16" + std::to_string(i) && cards_[i] && cards_[i]->Present()) {
      *device = std::make_unique<SimAddaDevice>(cards_[i]);
      return 0;
    }
  }
  return adda::kErrorFileNotFound;
}

}  // namespace dvr::sim
