/*
 * Forwards each call with its arguments and result unchanged to the board object given at
 * construction, so channels depend only on AudioBoardPort. The port keeps a reference and no state
 * of its own, so the board must outlive it.
 */
#include "audio_ports.h"

#include "VELMAR2A/audio_board.h"

namespace dvr::audio {

int VaroBoardPort::OpenBoard() { return b_.OpenBoard(); }
int VaroBoardPort::CloseBoard() { return b_.CloseBoard(); }
void VaroBoardPort::SetBoard(uint32_t card, const int32_t* thresholds) { b_.SetBoard(card, thresholds); }
int VaroBoardPort::SetCaptureBuffer(uint32_t channel, uint8_t** address) { return b_.SetCaptureBuffer(channel, address); }
int VaroBoardPort::SetCaptureInit(uint32_t channel, uint32_t trigger, uint32_t size, uint32_t rate) {
  return b_.SetCaptureInit(channel, trigger, size, rate);
}
// No lock is held around this blocking wait, so the port itself does not hold up calls from other
// threads.
int VaroBoardPort::GetCapturePosition(uint32_t channel, int32_t* position) {
  return b_.GetCapturePosition(channel, position);
}
int VaroBoardPort::SetCaptureStop(uint32_t channel) { return b_.SetCaptureStop(channel); }
int VaroBoardPort::SetCaptureVolume(uint32_t channel, uint32_t level) { return b_.SetCaptureVolume(channel, level); }
int VaroBoardPort::SetLiveVolume(uint32_t channel, uint32_t level) { return b_.SetLiveVolume(channel, level); }
int VaroBoardPort::SetLiveStatus(uint32_t mode) { return b_.SetLiveStatus(mode); }

}  // namespace dvr::audio
