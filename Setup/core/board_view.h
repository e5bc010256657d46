#pragma once
// The configuration program's hold on the capture hardware: it brings the
// board (or the USB capture box) up, opens it in the video standard with every
// channel at 352 x 240 (NTSC) or 352 x 288 (PAL), gives the previewed channel
// its group's whole capture time, runs one frame pump per enabled channel,
// keeps the preview surface of the previewed channel, sends colour values, and
// closes the board at the end.
//
// Threads: everything here runs on the user-interface thread except
// OnPreviewFrame, which the pumps call on their threads; it reads only the
// previewed channel (atomic) and the channel table, which does not change
// while pumps run (pumps are stopped before the board is opened again).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/clock.h"
#include "board/dio_port.h"
#include "board/director.h"
#include "frame_pump.h"
#include "preview_motion.h"
#include "preview_surface.h"
#include "settings/setup_records.h"

namespace dvr::setup {

class BoardViewHost {
 public:
  virtual ~BoardViewHost() = default;
  // An information message box.
  virtual void ShowMessage(const std::string& text) = 0;
  // The board's channel count after an open (the schedule page's camera limit).
  virtual void SetScheduleChannelLimit(int count) = 0;
  // The window the board library reports to (the USB capture box's notices).
  virtual board::WindowHandle OwnerWindow() const { return 0; }
  // The preview surface was opened or closed.
  virtual void PreviewChanged(bool /*open*/) {}
  // The preview detector's verdict (1 motion, 0 none). Called on a frame
  // pump's thread: it only posts, it never waits for the UI thread.
  virtual void PostMotionState(int /*state*/) {}
};

struct ChannelRecord {
  uint8_t enabled = 0;
  uint16_t width = 0, height = 0;
  uint32_t pixels = 0;
  uint32_t format = 0;  // 0 off, 1 704 x 480/576, 2 704 x 240/288, 3 352 x 240/288
};
struct ChannelTable {
  uint8_t ntsc = 0;
  uint8_t enabledCount = 0;
  std::array<ChannelRecord, 16> channels{};
};

// Share of each enabled channel of a group of n enabled channels (100 / n).
int EvenShare(int n);

class CBoardView {
 public:
  struct Services {
    board::CDirector* board = nullptr;  // none for a board type without a board object
    uint32_t boardType = 0;
    uint32_t pciNumber = 0;             // the selected board number
    board::DioPort* dio = nullptr;
    Clock* clock = nullptr;
    const SetupRecords* records = nullptr;  // the settings in memory (colours, standard)
    BoardViewHost* host = nullptr;
    MotionSound* sound = nullptr;  // the detector's alarm sounds (none: silent)
  };
  explicit CBoardView(const Services& services);
  ~CBoardView();
  CBoardView(const CBoardView&) = delete;
  CBoardView& operator=(const CBoardView&) = delete;

  bool BringUp();
  // Opens the board for CommonInfo's video standard; camera 0's colours then.
  bool ReopenForStandard();
  bool StartCapture();
  // Makes `channel` the previewed one: its group's capture time and its colours.
  void SelectChannel(int channel);
  // Colour value `kind` (1 brightness ... 6 saturation V) of `camera` from the settings.
  int SetColor(int kind, int camera);
  void CloseOverlay();
  // The detector's levels, zones and sounds from the settings; `camera`'s
  // detector switched on or off.
  void ReloadMotionSettings(int camera, bool on);
  CPreviewMotion& motion() { return *motion_; }
  // Stops the pumps, capture, the overlay, the watchdog, and closes the board.
  void CloseBoard();

  // The capture event of a camera: its pump runs while it is set.
  RunEvent& CaptureEvent(int camera) { return *events_[camera & 15]; }
  CPreviewSurface& surface() { return surface_; }
  const CPreviewSurface& surface() const { return surface_; }

  bool hasBoard() const { return board_ != nullptr; }
  bool usbBox() const { return usb_; }
  bool opened() const { return opened_; }
  bool capturing() const { return capturing_; }
  bool overlayOpen() const { return overlayOpen_; }
  int channelCount() const { return channelCount_; }
  int groups() const { return groups_; }
  int previewedChannel() const { return previewed_.load(); }
  const ChannelTable& table() const { return table_; }
  const std::array<uint8_t, 16>& slices() const { return slices_; }
  const board::DetailRecord& detail() const { return detail_; }
  // The pump of a channel while capturing, else null.
  const CFramePump* pump(int channel) const { return pumps_[channel & 15].get(); }

  // Frame-pump callback: a frame of width x height of the previewed channel
  // goes to the surface (true) and through the detector, whose marks are
  // copied over it and whose verdict is posted; another channel's is dropped.
  bool OnPreviewFrame(const uint8_t* frame, int channel, int width, int height);

 private:
  bool BringUpUsb();
  bool FindBoards();
  bool OpenDriver();
  bool OpenBoard(bool ntsc);
  void SetChannelCount();
  void InitSlices();
  void SliceAllChannels();
  void SliceChannels(int channel);
  bool SendSlices(int group, const std::array<uint8_t, 16>& shares, const std::array<uint8_t, 16>& formats);
  void EnsureOverlay();
  bool OpenOverlay(int width, int height);
  void StopPumps();
  void Message(const std::string& text);

  board::CDirector* board_;
  const uint32_t type_;
  const uint32_t pciNumber_;
  board::DioPort* dio_;
  Clock& clock_;
  const SetupRecords& records_;
  BoardViewHost& host_;
  const bool usb_;
  const int groups_;  // converter groups (G); 1 without a board object

  bool broughtUp_ = false;
  bool opened_ = false;
  uint8_t boardNumber_ = 0;
  int channelCount_ = 0;
  uint32_t channelVariant_ = 0;
  ChannelTable table_;
  board::SearchRecord found_;
  board::DetailRecord detail_;
  uint32_t formats_[16] = {};
  std::array<std::unique_ptr<CFramePump>, 16> pumps_;
  std::array<std::shared_ptr<RunEvent>, 16> events_;
  bool capturing_ = false;
  bool overlayRequested_ = false, overlayOpen_ = false;
  std::atomic<int> previewed_{0};
  std::array<uint8_t, 16> slices_{};
  CPreviewSurface surface_;
  std::unique_ptr<MotionSound> silent_;
  std::unique_ptr<CPreviewMotion> motion_;
  std::array<std::vector<uint8_t>, 16> marked_;  // each used by its channel's pump only
};

}  // namespace dvr::setup
