#pragma once
// Which cameras have a video signal, as the pages last asked the board: one
// flag per camera, shared by the pages of the program.
#include <array>
#include <cstdint>

#include "board/director.h"

namespace dvr::setup {

// Bit n set = the board reports camera n with a signal (bit 0 of its value n).
uint16_t GetCameraSignalMask(board::CDirector* board);

class CameraSignals {
 public:
  // Every flag from the board; returns `camera`'s (0 for a camera outside 0-15).
  bool Refresh(board::CDirector* board, int camera);
  bool flag(int camera) const { return camera >= 0 && camera < 16 && flags_[camera] != 0; }
  const std::array<uint8_t, 16>& flags() const { return flags_; }

 private:
  std::array<uint8_t, 16> flags_{};
};

}  // namespace dvr::setup
