#include "viewer/modem_commands.h"

#include "net/modem_frame.h"

namespace dvr::client {

using namespace net;

std::vector<uint8_t> BuildModemCommand(const ModemRequestValues& v) {
  switch (v.kind) {
    case kModemLogin: return LoginFrame(v.userId, v.password);
    case kModemCameraMask:
      return CameraMaskFrame(v.remoteSearch, v.remoteSearch ? v.sliderPosition : 0,
                             static_cast<uint16_t>(v.visiblePanes));
    case kModemLive: return ViewerFrame(ModemKind::kLive);
    case kModemPtz: return PtzFrame(v.ptzCamera, v.ptzCode, v.ptzPress);
    case kModemIndex: return ViewerFrame(ModemKind::kIndexRequest);
    case kModemRecord: return RecordSelectFrame(v.recordIndex);
    // The frame keeps its length whatever the code, so the server's reader
    // stays in step; only stop, start and seek are codes the server knows.
    case kModemPlayback: return PlayControlFrame(v.playCode, v.seekPosition);
    case kModemClose: return ViewerFrame(ModemKind::kStop);
    default: return {};
  }
}

const std::vector<uint8_t>& ModemAckFrame() {
  static const std::vector<uint8_t> kAck = ViewerFrame(ModemKind::kBlockAck);
  return kAck;
}

bool ModemCommandStopsPlayout(uint8_t kind, uint8_t playCode) {
  switch (kind) {
    case kModemLogin:
    case kModemCameraMask:
    case kModemIndex:
    case kModemRecord: return true;
    case kModemPlayback: return playCode == 0x8C || playCode == 0x8F;
    default: return false;
  }
}

}  // namespace dvr::client
