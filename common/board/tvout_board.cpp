/*
 * Drives the TV-out board through a library passed in by reference and turns its numeric answers
 * into bools. FindTvOutBoard fills the search result that board_kind later reads, and
 * OpenTvOutBoard opens the driver before it initialises the device. The overlay, colour, layout
 * and channel calls go to the library without checking that either has run.
 */
#include "board/tvout_board.h"

namespace dvr::board {
namespace {

// The label is cleared, and set again only after the board has taken the clear.
constexpr int64_t kLabelGapMs = 10;

}  // namespace

CTvOutBoard::CTvOutBoard(TvOutLibrary& library, Clock& clock) : library_(library), clock_(clock) {}

bool CTvOutBoard::FindTvOutBoard() {
  // The search answers 1 when found, 31 or 32 when not: only 1 counts.
  if (library_.VeLTBDSearch(search_) != 1) return false;
  if (library_.VeLTBDDetailInfo(detail_) != 1) return false;
  return search_[1] == kTvOutBoardKind;
}

bool CTvOutBoard::OpenTvOutBoard(uint32_t window) {
  if (library_.DrvHanOpen(window) == 0) return false;
  return library_.DeviceInit() != 0;
}

bool CTvOutBoard::CloseTvOutBoard() { return library_.DrvHanClose() != 0; }

bool CTvOutBoard::StartTvOverlay(TvOverlaySurface& overlay) {
  uint32_t address = 0, pitch = 0;
  if (!overlay.LockForBoard(&address, &pitch)) return false;
  overlay.Unlock();
  return library_.OverlayStart(address, pitch) != 0;
}

bool CTvOutBoard::StopTvOverlay() { return library_.OverlayStop() != 0; }

void CTvOutBoard::SetTvOutColor(int kind, uint32_t camera, uint32_t value) {
  // Indexed by kind, so slot 0 is a filler that the range check keeps out of reach; kind 4 sends
  // code 15 and kind 5 code 14.
  static constexpr uint32_t kCodes[6] = {0, 11, 12, 13, 15, 14};
  if (kind < 1 || kind > 5) return;
  library_.Colour(kCodes[kind], camera, value);
}

bool CTvOutBoard::SetTvOutLayout(int kind, uint32_t start_camera) {
  // Kind 4 from camera 14 gives mode 2, with camera 14 large and 15, 0, 1, 2 and 3 shown.
  const TvOutLayout layout = BuildTvOutLayout(kind, start_camera);
  return library_.ModeSelect(layout.mode, layout.channel_map.data()) != 0;
}

bool CTvOutBoard::SelectTvOutChannel(uint32_t camera) {
  if (camera > 15) return false;
  const std::string label = TvOutLabel(camera);
  const auto length = static_cast<uint32_t>(label.size());
  library_.OsdClear(label.c_str(), length);
  clock_.SleepMs(kLabelGapMs);
  library_.OsdSet(label.c_str(), length);
  return library_.TvOut(camera) != 0;
}

}  // namespace dvr::board
