/*
 * Packs bit 0 of each camera's board value into a mask, then unpacks the mask into the flags the
 * pages read; a null board therefore clears every flag.
 */
#include "camera_signal.h"

namespace dvr::setup {

uint16_t GetCameraSignalMask(board::CDirector* board) {
  if (board == nullptr) return 0;
  uint32_t values[board::kMaxCameras] = {};
  board->CAMERA_SIGNAL(values);
  uint16_t mask = 0;
  for (int n = 0; n < board::kMaxCameras; ++n)
    if (values[n] & 1) mask |= static_cast<uint16_t>(1u << n);
  return mask;
}

bool CameraSignals::Refresh(board::CDirector* board, int camera) {
  const uint16_t mask = GetCameraSignalMask(board);
  for (int n = 0; n < 16; ++n) flags_[n] = (mask >> n) & 1;
  return flag(camera);
}

}  // namespace dvr::setup
