#pragma once
// The overlay and TV-out board: generic five-word commands through a command
// block, the search and detail calls, on-screen text, and a poller that reads
// the board's two video-loss registers every 300 ms.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "VelMaRDLL/zep_driver.h"
#include "VelMaRDLL/zep_log.h"
#include "base/clock.h"

namespace dvr::zep {

// Results besides the driver's result word.
inline constexpr uint32_t kVersion = 256;
inline constexpr uint32_t kFound = 1;
inline constexpr uint32_t kNoBoard = 31;
inline constexpr uint32_t kNoDriver = 32;
inline constexpr uint32_t kBadArgument = 33;
inline constexpr uint32_t kClosed = 128;
inline constexpr int64_t kLossPollMs = 300;

class CZepLiteDevice {
 public:
  // `os_class`: 2 for the current system family (three initialisation
  // commands), 1 for the older family (four).
  CZepLiteDevice(ZepDriver& driver, Clock& clock, std::unique_ptr<CErrorLog> log, int os_class = 2);
  ~CZepLiteDevice();  // stops the poller, closes the handle
  CZepLiteDevice(const CZepLiteDevice&) = delete;
  CZepLiteDevice& operator=(const CZepLiteDevice&) = delete;

  uint32_t GetVersion();
  uint32_t Search(uint32_t* values);
  uint32_t DetailInfo(uint8_t* record);
  uint32_t DrvHanOpen(uint32_t value);
  uint32_t DrvHanClose();
  uint32_t DeviceInit(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
  // One generic command on the exports' command block; the driver's result word.
  uint32_t Command(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
  uint32_t ModeSelect(uint32_t a, uint32_t b, uint32_t c, const uint32_t* values, uint32_t e);
  uint32_t OsdSet(const ZepOsdRecord* record);
  uint32_t OsdClear(const ZepOsdRecord* record);
  uint32_t CamLossStatus(uint8_t* flags);

  int Polls() const { return polls_.load(); }

 private:
  using Block = std::array<uint8_t, kBlockSize>;
  std::shared_ptr<ZepDevice> Handle();
  uint32_t OpenTemporary(std::unique_ptr<ZepDevice>* device);
  uint32_t Send(ZepDevice* device, Block& block, uint32_t code, uint32_t a, uint32_t b, uint32_t c,
                uint32_t d, uint32_t e, const uint32_t* values = nullptr);
  uint32_t Osd(uint32_t code, const ZepOsdRecord* record);
  void StartPoller();
  void PollLoop();

  ZepDriver& driver_;
  Clock& clock_;
  std::unique_ptr<CErrorLog> log_;
  const int os_class_;

  std::mutex handle_mu_;  // the kept handle
  std::shared_ptr<ZepDevice> device_;
  std::mutex block_mu_;  // the exports' command block (the poller has its own)
  Block block_{};
  std::atomic<uint16_t> loss_mask_{0};
  std::atomic<int> polls_{0};

  std::mutex poll_mu_;  // poller thread and its stop flag
  std::condition_variable poll_cv_;
  bool poll_stop_ = false;
  std::thread poller_;
};

}  // namespace dvr::zep
