#pragma once
// The separate overlay and TV-out board: found and opened at the recorder's
// start, fed from the live-video overlay surface, with its colour values, its
// multi-pane TV picture and a camera label on the TV screen.
#include <cstdint>
#include <memory>

#include "base/clock.h"
#include "board/tvout_layout.h"

namespace dvr::board {

// The overlay board library's functions as the TV-out board uses them (all
// results non-zero for success, the search's 1/31/32 aside).
class TvOutLibrary {
 public:
  virtual ~TvOutLibrary() = default;
  virtual uint32_t VeLTBDSearch(uint32_t result[2]) = 0;
  virtual uint32_t VeLTBDDetailInfo(uint8_t detail[40]) = 0;
  virtual uint32_t DrvHanOpen(uint32_t window) = 0;
  virtual uint32_t DrvHanClose() = 0;
  virtual uint32_t DeviceInit() = 0;  // (6, 0, 0, 0, 21)
  virtual uint32_t OverlayStart(uint32_t address, uint32_t pitch) = 0;  // (7, 0, address, pitch, 20)
  virtual uint32_t OverlayStop() = 0;  // (8, 0, 0, 0, 20)
  // code 11 brightness, 12 contrast, 13 hue, 14 saturation U, 15 saturation V.
  virtual uint32_t Colour(uint32_t code, uint32_t camera, uint32_t value) = 0;
  virtual uint32_t TvOut(uint32_t camera) = 0;
  virtual uint32_t ModeSelect(uint32_t mode, const uint32_t channel_map[16]) = 0;
  virtual uint32_t OsdSet(const char* text, uint32_t length) = 0;
  virtual uint32_t OsdClear(const char* text, uint32_t length) = 0;
};

// The process's overlay board library.
std::unique_ptr<TvOutLibrary> MakeZepTvOutLibrary();

// What the TV-out board needs of the live-video overlay: where the board reads
// the surface and its pitch, learnt by locking it for a moment.
class TvOverlaySurface {
 public:
  virtual ~TvOverlaySurface() = default;
  virtual bool LockForBoard(uint32_t* address, uint32_t* pitch) = 0;
  virtual void Unlock() = 0;
};

// Board kind the search reports for this board.
inline constexpr uint32_t kTvOutBoardKind = 11;

class CTvOutBoard {
 public:
  CTvOutBoard(TvOutLibrary& library, Clock& clock);

  bool FindTvOutBoard();
  bool OpenTvOutBoard(uint32_t window);
  bool CloseTvOutBoard();
  bool StartTvOverlay(TvOverlaySurface& overlay);
  bool StopTvOverlay();
  // kind 1 brightness, 2 contrast, 3 hue, 4 saturation V, 5 saturation U.
  void SetTvOutColor(int kind, uint32_t camera, uint32_t value);
  bool SetTvOutLayout(int kind, uint32_t start_camera);
  // Refused for a camera above 15 without touching the board.
  bool SelectTvOutChannel(uint32_t camera);

  uint32_t board_kind() const { return search_[1]; }

 private:
  TvOutLibrary& library_;
  Clock& clock_;
  uint32_t search_[2] = {};
  uint8_t detail_[40] = {};
};

}  // namespace dvr::board
