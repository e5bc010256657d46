/*
 * Maps a request state to one outgoing header: a switch picks the command, and fields a state does
 * not use keep the defaults of NetHeader. WhileStopped rewrites a request rather than a header, so
 * it has to run before BuildImageRequest. Nothing here keeps state between calls.
 */
#include "viewer/requests.h"

#include "viewer/viewer_model.h"

namespace dvr::client {

using namespace net;

NetHeader BuildImageRequest(const ImageRequest& r) {
  NetHeader h;
  h.mask = r.mask;
  switch (r.state) {
    case kImageLogin:
      h.command = NETCMD_LOGIN;
      h.SetLogin(r.userId, r.password);
      // Put in again after SetLogin, so that the requested cameras stand whatever that call writes
      // to the header.
      h.mask = r.mask;
      break;
    case 1:
      h.command = NETCMD_PLAYMODE;
      if (r.remoteSearch) {
        h.sub = NETSUB_PLAYSTART;
        h.date = r.sliderPosition;
        h.time = r.recordIndex;
      } else {
        h.sub = NETSUB_SELECT;
      }
      break;
    case 2: h.command = NETCMD_LIVE; break;
    case kImagePtz:
      h.command = NETCMD_PTZ;
      // One byte each from the top down, with the lowest byte left zero: camera 2, code 5 and
      // press 1 give 0x02050100.
      h.sub = (uint32_t(r.ptzCamera & 0xFF) << 24) | (uint32_t(r.ptzCode & 0xFF) << 16) |
              (uint32_t(r.ptzPress & 0xFF) << 8);
      break;
    case kImageIndex:
      h.command = NETCMD_RECORD;
      h.sub = NETSUB_INDEX;
      break;
    case kImagePlayback:
      h.command = NETCMD_RECORD;
      h.sub = NETCMD_FRAME;
      h.code = r.playCode;
      h.date = r.playCode == PLAY_SEEK ? r.seekPosition : 0;
      h.time = r.recordIndex;
      break;
    default: h.command = NETCMD_LIVE; break;
  }
  return h;
}

ImageRequest WhileStopped(ImageRequest r) {
  if (!r.remoteSearch || r.state != kImagePlayMode) return r;
  r.state = kImagePlayback;
  r.playCode = static_cast<uint8_t>(PLAY_SEEK);
  r.seekPosition = r.sliderPosition;
  return r;
}

NetHeader BuildAudioRequest(const AudioRequest& r) {
  NetHeader h;
  h.mask = r.visiblePanes;
  switch (r.state) {
    case kAudioFormat:
      h.command = NETCMD_AUDIO;
      h.sub = NETSUB_AUDIO_FORMAT;
      break;
    case 1:
      h.command = NETCMD_AUDIO;
      h.sub = NETSUB_AUDIO_STOP;
      break;
    case kAudioEnable:
      h.command = NETCMD_AUDIO;
      h.sub = NETSUB_AUDIO_ENABLE;
      h.code = AUDIO_ON;
      break;
    default:  // 5: recorded audio
      h.command = NETCMD_RECAUDIO;
      if (r.recordedAudio) {
        h.sub = NETSUB_AUDIO_ENABLE;
        h.code = AUDIO_ON;
      }
      // The range test keeps the shift defined: camera 3 gives mask 8, while -1 gives 0, no camera
      // at all.
      if (r.onePane) h.mask = r.firstPaneCamera >= 0 && r.firstPaneCamera < 16 ? 1u << r.firstPaneCamera : 0;
      break;
  }
  return h;
}

// The scan goes upwards and the result counts from 1, so 0x0C gives 3.
int FirstBitNumber(uint32_t mask) {
  for (int bit = 0; bit < 16; ++bit)
    if (mask >> bit & 1) return bit + 1;
  return -1;
}

uint32_t PageFilter(uint32_t mask, int server, const PaneFilterInput& in) {
  for (int p = 0; p < kPaneCount; ++p) {
    const size_t i = static_cast<size_t>(p);
    const CPaneSlot& pane = (*in.panes)[i];
    if ((*in.onPage)[i] || (*in.record)[i] || pane.server() != server) continue;
    const int c = pane.camera();
    // The range is tested first because c then indexes pictureWanted and sets the shift. Clearing
    // camera 3 turns 0xFFFF into 0xFFF7.
    if (c < 0 || c >= kCameraCount || (*in.pictureWanted)[static_cast<size_t>(c)]) continue;
    mask &= ~(1u << c);
  }
  return mask;
}

}  // namespace dvr::client
