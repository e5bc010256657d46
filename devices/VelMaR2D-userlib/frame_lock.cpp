// Frames to the capture threads: transfer on and off, and the lock, unlock
// and cancel of a camera's latest picture.
#include "capture_board.h"

namespace velmar2d_userlib {

using velmar2d::SharedBlock;
namespace off = velmar2d::off;
using Guard = velmar2d::GuardHold;

namespace {

constexpr int64_t kLockWaitMs = 2000;  // a camera with no frame for this long answers "timed out"

}  // namespace

std::vector<uint32_t> CaptureBoard::FrameIrqUnits(const Session& s, bool in_use_only) const {
  std::vector<uint32_t> units;
  if (s.info->driver_type == 1) return {1, 0};  // decoder 0's frames on pin 1, OSD on pin 0
  const uint32_t step = s.info->camera_step;
  for (uint32_t d = 0; d < s.info->decoders; ++d) {
    // A decoder none of whose cameras is open has nothing to capture: its
    // frame signals would only step an empty sequence.
    bool used = !in_use_only;
    for (uint32_t j = d; j < velmar2d::kCameras && !used && step > 0; j += step) used = s.cameras[j].enabled;
    if (used) units.push_back(d);
  }
  if (s.info->osd) units.push_back(4);  // chip 2 pin 0: the OSD refresh signal
  return units;
}

uint32_t CaptureBoard::TransferOn() {
  auto s = Current();
  if (!s || !s->initialised) return kErr31;
  for (Camera& c : s->cameras) c.cancel = false;
  s->capturing = true;
  for (uint32_t unit : FrameIrqUnits(*s, true)) {
    s->Command(velmar2d::kRegisterCommand, velmar2d::kFrameIrqOn, static_cast<uint8_t>(unit), 0, 0);
  }
  return kOk;
}

void CaptureBoard::StopCapture(Session& s) {
  s.capturing = false;
  for (uint32_t unit : FrameIrqUnits(s, false)) {
    s.Command(velmar2d::kRegisterCommand, velmar2d::kFrameIrqOff, static_cast<uint8_t>(unit), 0, 0);
  }
  for (uint32_t d = 0; d < s.info->decoders; ++d) {
    s.Command(velmar2d::kRegisterCommand, velmar2d::kVideoDmaStop, static_cast<uint8_t>(d), 0, 0);
  }
}

void CaptureBoard::TransferOff() {
  auto s = Current();
  if (!s || !s->initialised) return;
  StopCapture(*s);
  for (Camera& c : s->cameras) s->platform->WakeWaiters(c.event);
}

bool CaptureBoard::TakeFrame(Session& s, uint32_t camera, uint8_t** picture, uint32_t* stamp) {
  Camera& c = s.cameras[camera];
  SharedBlock& b = *s.block;
  const uint32_t rec = SharedBlock::Camera(camera);
  Guard g(*s.platform);  // the interrupt path stands still while we pick a set
  const int set = b.u8(rec + off::cam::kLastSet) % 3;
  const uint32_t n = b.u32(SharedBlock::DmaSet(camera, set) + velmar2d::off::dma::kStamp);
  if (n == 0 || (set == c.delivered_set && n == c.delivered_stamp)) return false;
  // Never a set a decoder is about to fill or filling.
  for (uint32_t d = 0; d < s.info->decoders; ++d) {
    const uint32_t drec = SharedBlock::Decoder(d);
    const uint8_t state = b.u8(drec + off::dec::kState);
    const bool filling = state == velmar2d::kStateWait || state == velmar2d::kStateFirstPass ||
                         state == velmar2d::kStateCapturing;
    if (b.u8(drec + off::dec::kCamera) == camera && filling && b.u8(rec + off::cam::kCurrentSet) % 3 == set) {
      return false;
    }
  }
  b.set_u8(rec + off::cam::kReaderSet, static_cast<uint8_t>(set));
  b.set_u8(rec + off::cam::kReaderHolds, 1);
  c.delivered_set = set;
  c.delivered_stamp = n;
  *picture = c.buffers[set].data();
  if (stamp) *stamp = n;
  return true;
}

uint32_t CaptureBoard::LockWait(uint32_t camera, uint8_t** picture, uint32_t* width, uint32_t* height,
                                uint32_t* stamp) {
  if (camera >= velmar2d::kCameras || picture == nullptr) return kLockNotCapturing;
  auto s = Current();
  if (!s || !s->initialised) return kLockNotCapturing;
  Camera& c = s->cameras[camera];
  if (!c.enabled) return kLockNotCapturing;
  std::lock_guard<std::mutex> one(c.lock_mu);
  Unlock(camera);
  for (;;) {
    if (c.cancel.exchange(false)) return kLockCancelled;
    if (!s->capturing) return kLockNotCapturing;
    const uint64_t seen = s->platform->EventCount(c.event);
    if (TakeFrame(*s, camera, picture, stamp)) {
      if (width) *width = c.width;
      if (height) *height = c.height;
      return kOk;
    }
    const bool pulsed = s->platform->WaitEvent(c.event, seen, kLockWaitMs,
                                              [&] { return c.cancel.load() || !s->capturing; });
    if (!pulsed && !c.cancel.load() && s->capturing && s->platform->EventCount(c.event) == seen) {
      return kLockTimedOut;
    }
  }
}

void CaptureBoard::Unlock(uint32_t camera) {
  if (camera >= velmar2d::kCameras) return;
  auto s = Current();
  if (!s || !s->block || !s->opened) return;
  Guard g(*s->platform);
  s->block->set_u8(SharedBlock::Camera(camera) + off::cam::kReaderHolds, 0);
}

void CaptureBoard::Cancel(uint32_t camera) {
  if (camera >= velmar2d::kCameras) return;
  auto s = Current();
  if (!s) return;
  s->cameras[camera].cancel = true;
  s->platform->WakeWaiters(s->cameras[camera].event);
}

}  // namespace velmar2d_userlib
