#pragma once
// What the playback core draws through and what it tells the window.
//
// Drawing calls (ClearDisplay, DrawPane) come with the playback lock held,
// from the playback thread or from a window handler; they draw into the
// view's own picture of the display area, at once or, for the panes a view
// keeps, before it hands that picture over. Present and PostNotice come
// without the lock: Present hands the drawn picture to the window (a view
// may coalesce), PostNotice asks the window's thread to call
// CSearchModel::OnPlaybackNotice, which takes what changed. Neither waits
// for the window's thread.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/systemtime.h"
#include "pane_layout.h"
#include "store/records.h"

namespace dvr::search {

// 32-bit pixels that are made when first asked for (a decoded picture turned
// into pixels only if a view draws it). Safe to ask from any thread.
class PanePixels {
 public:
  virtual const uint8_t* Bgrx() const = 0;

 protected:
  ~PanePixels() = default;
};

// One pane to draw: a picture (32-bit B G R X; rows top-down, or bottom-up
// when `bottomUp`) stretched from `source` (in upright picture pixels, y from
// the top) to `dest`, then the texts over `dest`.
struct PaneImage {
  int camera = 0;
  // The pixels: `pixels`, or, when that is null, those `picture` makes when
  // asked (Pixels()).
  const uint8_t* pixels = nullptr;
  const PanePixels* picture = nullptr;
  // While held, the pixels stay as they are: a view may keep the pane and
  // draw it later (when it hands its picture to the screen). Without it the
  // pixels are good only during DrawPane.
  std::shared_ptr<const void> keep;
  int width = 0, height = 0;
  bool bottomUp = false;
  PixRect source;
  PixRect dest;
  std::string date;     // the frame's date and time
  std::string title;    // empty: nothing drawn
  std::string number;   // " Cam01"
  int fontHeight = kPaneFontHeight;

  bool HasPixels() const { return pixels || picture; }
  // The pixels, made now if they were not yet.
  const uint8_t* Pixels() const { return pixels ? pixels : picture ? picture->Bgrx() : nullptr; }
};

class PlaybackView {
 public:
  virtual ~PlaybackView() = default;
  // The background of the display area (before a layout change is drawn).
  virtual void ClearDisplay() = 0;
  virtual void DrawPane(const PaneImage& pane) = 0;
  virtual void Present() = 0;
  virtual void PostNotice() = 0;
};

// A view that draws nothing and forgets notices.
class NullPlaybackView final : public PlaybackView {
 public:
  void ClearDisplay() override {}
  void DrawPane(const PaneImage&) override {}
  void Present() override {}
  void PostNotice() override {}
};

// Colours of the grids' cells (COLORREF).
inline constexpr uint32_t kCellWhite = 0xFFFFFF;
inline constexpr uint32_t kCellRed = 0xC8C8FF;    // a minute or second with frames
inline constexpr uint32_t kCellGreen = 0x00FF00;  // the selected one
inline constexpr uint32_t kCellHour = 0xC8FFC8;   // an hour with frames
inline constexpr int kNoMinute = 60;

// What changed for the window (bits of a notice).
enum PlaybackChange : unsigned {
  kChangeMinuteGrids = 1u << 0,  // minute and second grids
  kChangeHourGrid = 1u << 1,
  kChangeRow = 1u << 2,          // the row being played in the result list
  kChangeFrameLabels = 1u << 3,  // frame date and time, the five event pictures
  kChangeStopped = 1u << 4,      // the end of the day's recordings: button 1001's click
  kChangePlaybackView = 1u << 5, // another hour plays: the playback view is shown
  kChangeZoom = 1u << 6,         // zoom buttons
  kChangeFilters = 1u << 7,      // filter steps (undo button)
  kChangeRecordedOver = 1u << 8, // the recording of a row is gone: the box was recorded over
  kChangeUnreadable = 1u << 9,   // the box of a row cannot be read (PlaybackSnapshot::unreadable says why)
};

// The state the window draws from, copied under the playback lock.
struct PlaybackSnapshot {
  std::array<std::array<uint8_t, 24>, kStoreCameras> hourShown{};
  std::array<uint32_t, 60> minuteColor{};
  std::array<uint32_t, 60> secondColor{};
  int selectedMinute = 60, selectedSecond = 60;
  int currentMinute = 0;
  int chosenHour = 0;
  int rowBeingPlayed = 0;
  bool haveFrame = false;   // the frame labels show a frame
  SYSTEMTIME frameTime{};
  uint8_t frameEvents = 0;
  bool zoomIn = false, zoomOut = false, defaultSize = false;
  int filterSteps = 0;
  int unreadableRow = -1;   // the row whose box was last found unreadable
  std::string unreadable;   // which file and what is wrong with it
};

}  // namespace dvr::search
