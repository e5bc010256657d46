/*
 * Gates register reads and writes, control calls and the DMA address on one atomic open flag, so
 * that after Close they give kNoHandle, or null for DmaBase, instead of reaching the device. Open
 * keeps the words the driver returns from the two mapping calls, and Close hands them back to
 * unmap.
 */
#include "adc16lib/cap_base.h"

namespace dvr::adda {

capBase::~capBase() { Close(); }

uint32_t capBase::Open(AddaDriver& driver, const std::string& name) {
  std::unique_ptr<AddaDevice> device;
  if (driver.Open(name, &device) != 0 || !device) return kDeviceOpenError;
  device_ = std::move(device);
  uint32_t w[3] = {};
  device_->IoControl(kIoctlMapWindow, w);
  for (int i = 0; i < 3; ++i) window_words_[i] = w[i];
  uint32_t d[3] = {};
  device_->IoControl(kIoctlMapDma, d);
  for (int i = 0; i < 3; ++i) dma_words_[i] = d[i];
  // Set before the write below, since Write refuses with kNoHandle while the flag is false.
  open_ = true;
  Write(0x00C, 15);
  return kOk;
}

void capBase::Close() {
  // The exchange lets one caller unmap; a second Close, or one after a failed Open, returns here.
  if (!open_.exchange(false)) return;
  uint32_t w[3] = {window_words_[0], 0, window_words_[2]};
  device_->IoControl(kIoctlUnmapWindow, w);
  uint32_t d[3] = {dma_words_[0], dma_words_[1], dma_words_[2]};
  device_->IoControl(kIoctlUnmapDma, d);
  // The device object itself lives until this object ends, so that a thread
  // still returning from a cancelled wait never touches a freed device.
}

uint32_t capBase::Read(uint32_t offset, uint32_t* value) {
  if (!open_) return kNoHandle;
  if (offset >= kRegisterWindowSize || (offset & 3) || value == nullptr) return kChannelOverflow;
  *value = device_->ReadRegister(offset);
  return kOk;
}

uint32_t capBase::Write(uint32_t offset, uint32_t value) {
  if (!open_) return kNoHandle;
  if (offset >= kRegisterWindowSize || (offset & 3)) return kChannelOverflow;
  device_->WriteRegister(offset, value);
  return kOk;
}

uint32_t capBase::Control(uint32_t code, uint32_t (&words)[3]) {
  if (!open_) return kNoHandle;
  return device_->IoControl(code, words);
}

uint8_t* capBase::DmaBase() { return open_ ? device_->DmaMemory() : nullptr; }

}  // namespace dvr::adda
