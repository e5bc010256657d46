#pragma once
// The 16-channel audio board: a thin layer over the A/D-D/A card library on
// one selected card, with volume levels turned into attenuations (31 - level),
// a per-channel signal test against peak thresholds, and an error log.
// Results: 1 success, 0 failure (logged).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "VELMAR2A/varo_log.h"

namespace dvr::varo {

inline constexpr int kChannels = 16;

class CAudioBoard {
 public:
  explicit CAudioBoard(std::unique_ptr<CVaroLog> log);

  void SetBoard(uint32_t card, const int32_t* thresholds);
  int OpenBoard();
  int CloseBoard();
  int SetCaptureBuffer(uint32_t channel, uint8_t** address);
  int SetCaptureInit(uint32_t channel, uint32_t trigger, uint32_t size, uint32_t rate);
  int GetCapturePosition(uint32_t channel, int32_t* position);
  int SetCaptureStop(uint32_t channel);
  int SetCaptureVolume(uint32_t channel, uint32_t level);
  int SetLiveStatus(uint32_t mode);
  int SetLiveVolume(uint32_t channel, uint32_t level);
  int GetLoss(int32_t* flags);
  int SetPlayBuffer(uint32_t channel, uint8_t** address);
  int SetPlayPosition(uint32_t channel, int32_t* position);
  int SetPlayStart(uint32_t channel, uint32_t size, uint32_t rate);
  int SetPlayStop(uint32_t channel);
  int SetPlayVolume(uint32_t channel, uint32_t level);
  int SetInputStatus(uint32_t bits);

 private:
  // Logs `message` and the card library's code, and returns 0 (1 when code is 0).
  int Check(uint32_t code, const char* message);
  // Check with the board-not-found prefix before `what`.
  int CheckFound(uint32_t code, const char* what);
  uint32_t Card() const { return card_.load(); }
  int32_t Threshold(uint32_t channel);

  std::atomic<uint32_t> card_{0};
  std::mutex mu_;  // thresholds
  std::array<int32_t, kChannels> thresholds_{};
  std::unique_ptr<CVaroLog> log_;
};

// The process's board, with the log the registry asks for.
CAudioBoard& ProcessAudioBoard();

}  // namespace dvr::varo

// Exported functions (plain names; see CAudioBoard).
extern "C" {
void _VARO16_SetBoard(uint32_t card, const int32_t* thresholds);
int bl_VARO16_OpenBoard();
int bl_VARO16_CloseBoard();
int bl_VARO16_SetCaptureBuffer(uint32_t channel, uint8_t** address);
int bl_VARO16_SetCaptureInit(uint32_t channel, uint32_t trigger, uint32_t size, uint32_t rate);
int bl_VARO16_GetCapturePosition(uint32_t channel, int32_t* position);
int bl_VARO16_SetCaptureStop(uint32_t channel);
int bl_VARO16_SetCaptureVolume(uint32_t channel, uint32_t level);
int bl_VARO16_SetLiveStatus(uint32_t mode);
int bl_VARO16_SetLiveVolume(uint32_t channel, uint32_t level);
int bl_VARO16_GetLoss(int32_t* flags);
int bl_VARO16_SetPlayBuffer(uint32_t channel, uint8_t** address);
int bl_VARO16_SetPlayPosition(uint32_t channel, int32_t* position);
int bl_VARO16_SetPlayStart(uint32_t channel, uint32_t size, uint32_t rate);
int bl_VARO16_SetPlayStop(uint32_t channel);
int bl_VARO16_SetPlayVolume(uint32_t channel, uint32_t level);
int bl_VARO16_SetInputStatus(uint32_t bits);
}
