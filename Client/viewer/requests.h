#pragma once
// The one header each request state of a server calls for, on the image and
// on the audio connection, and the page filter of the live request.
#include <array>
#include <cstdint>
#include <string>

#include "net/net_header.h"
#include "viewer/pane_slot.h"

namespace dvr::client {

// Image request states.
inline constexpr uint8_t kImageLogin = 0;
inline constexpr uint8_t kImagePtz = 3;
inline constexpr uint8_t kImageIndex = 4;
inline constexpr uint8_t kImagePlayback = 5;
// Audio request states.
inline constexpr uint8_t kAudioFormat = 0;
inline constexpr uint8_t kAudioEnable = 2;

struct ImageRequest {
  uint8_t state = 0;
  uint32_t mask = 0;            // the server's requested cameras
  bool remoteSearch = false;
  std::string userId{}, password{};  // state 0
  uint32_t sliderPosition = 0;  // state 1 in remote search
  uint32_t recordIndex = 0;     // states 1 and 5
  uint16_t ptzCamera = 1, ptzCode = 0, ptzPress = 0;  // state 3
  uint8_t playCode = 0;         // state 5
  uint32_t seekPosition = 0;
};
// The header for the state (0-5); the mask goes in unfiltered.
net::NetHeader BuildImageRequest(const ImageRequest& r);
// What goes out for a request while remote search's playback is stopped:
// the play-mode request (1), which would set the server playing the record
// from the slider with nobody taking its frames, asks it instead to stand at
// the slider's position (5 with PLAY_SEEK), with the same cameras; Play then
// starts there. Any other request goes out as it is.
ImageRequest WhileStopped(ImageRequest r);
// State after the header went out: PTZ (3) falls back to live (2).
inline uint8_t StateAfterSend(uint8_t state) { return state == kImagePtz ? 2 : state; }

struct AudioRequest {
  uint8_t state = 0;
  uint32_t visiblePanes = 0;
  bool recordedAudio = false;
  bool onePane = false;   // the one-pane split mode
  int firstPaneCamera = -1;  // camera shown by the first pane of the page
};
net::NetHeader BuildAudioRequest(const AudioRequest& r);

// The 1-based number of the lowest set bit among bits 0-15 of a camera or
// pane mask; -1 when none of them is set.
int FirstBitNumber(uint32_t mask);

// What the page filter reads of the panes.
struct PaneFilterInput {
  const std::array<CPaneSlot, kPaneCount>* panes;
  const std::array<uint8_t, kPaneCount>* onPage;
  const std::array<uint8_t, kPaneCount>* record;
  const std::array<uint32_t, kCameraCount>* pictureWanted;  // the server's
};
// Clears, for server `server`, the bit of every camera that a pane shows off
// the page (not marked for recording and not awaited by the site dialog).
uint32_t PageFilter(uint32_t mask, int server, const PaneFilterInput& in);

}  // namespace dvr::client
