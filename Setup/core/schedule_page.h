#pragma once
// The schedule page's logic (page 2): one camera's recording fields (enabled,
// capture and record rates, size, quality, codec, pre- and post-event frames,
// hold, title, live and no-signal flags) and its week of recording modes,
// painted on the hour grid. Cameras that share one capture converter share
// its frame budget (30 a second with NTSC, 25 with PAL); "All" shares it out
// and gives every camera the selected one's settings; a change of standard
// converts the rates. Every handler writes its record field at once.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mode_grid.h"
#include "settings/setup_records.h"

namespace dvr::setup {

// Recording modes 0-6 of the week grid and their cell colours (0x00BBGGRR).
inline constexpr int kModeCount = 7;
uint32_t ModeColour(uint8_t mode);
// The mode buttons' captions, mode 0-6.
const char* ModeCaption(int mode);
// The size combo's items for the language, the standard and the board (the
// USB capture box has no middle size).
std::vector<std::string> SizeTexts(int language, bool ntsc, bool usb);
// The rate combos' items: "0".."limit", on the USB capture box "1".."limit".
std::vector<std::string> RateTexts(int limit, bool usb);
// The message of a quality outside 0-30, in UTF-8.
std::string QualityRangeMessage(int language);
// The codec combo's items.
inline constexpr const char* kCodecTexts[2] = {"MJPG", "Advanced MPEG4"};
// The USB capture box's input combo.
inline constexpr const char* kUsbInputTexts[2] = {"S-Video", "Composit"};
inline constexpr int kMaxTitle = 127;

enum class GridButton { Left, Right, Middle };

class SchedulePage {
 public:
  struct Services {
    int language = 0;
    bool usb = false;
    bool fourCameras = false;   // board type 4 or the registry's "Channel" 4
    uint32_t registryChannel = 16;
    // The board's converter groups and cameras; a board type without a board
    // object has one converter and 16 cameras.
    uint32_t converters = 1;
    uint32_t channels = 16;
    std::function<void(const std::string&)> message;
  };
  SchedulePage(SetupRecords& records, Services services);

  // The lists and camera 0 (on the USB capture box: its one camera, always on).
  void Init();

  // Called by the host.
  void SetChannelLimit(int n);
  // After CommonInfo +16 changed: the rates saved or converted, then the
  // limits, lists and the selected camera shown again.
  void SwapStandardRates();
  void OnVideoStandardChanged();

  // Handlers.
  void SelectCamera(int camera);
  void OnModeButton(int mode);
  void OnEnableCheck(bool on);
  void OnCaptureRate(int selection);
  void OnRecordRate(int selection);
  void OnSize(int selection);
  void OnPre(int selection);
  void OnPost(int selection);
  void OnHold(int selection);
  void OnCodec(int selection);
  // The edits' text changes (also when the page sets their texts).
  void OnQualityText(const std::string& text);
  void OnTitleText(const std::string& text);
  void OnNoLiveHandOver(bool on);
  void OnForceNoSignal(bool on);
  void OnAll();
  // Grid 1062: any button down at the current cell; release with the
  // selection's end. Returns the cells to recolour.
  void OnGridMouseDown(int row, int col);
  std::vector<GridCell> OnGridMouseUp(GridButton button, int row_sel, int col_sel);
  // The cells whose shown colour is out of date (after a camera is shown).
  std::vector<GridCell> TakeGridChanges() { return grid_.TakeChanged(); }

  // The USB capture box's own fields.
  void OnMdBeep(bool on);
  void OnUsbInput(int selection);
  void OnUsbStandard(int selection);
  // Slider 1276: true when it changed camera 0's day sensitivity (the motion
  // page then shows the value).
  bool OnUsbDaySlider(int position);

  // What the window shows.
  int camera() const { return camera_; }
  int paintMode() const { return paintMode_; }
  int channelLimit() const { return channelLimit_; }
  bool ntsc() const { return isNtsc_; }
  int rateLimit() const { return rateLimit_; }
  int rateRoom() const { return rateRoom_; }
  bool usb() const { return s_.usb; }
  int language() const { return s_.language; }
  bool enableChecked() const { return Cam().enabled != 0; }
  bool enableCheckEnabled() const { return enableCheckEnabled_; }
  bool controlsEnabled() const { return controlsEnabled_; }
  int captureSelection() const { return captureSel_; }
  int recordSelection() const { return recordSel_; }
  int sizeSelection() const { return sizeSel_; }
  int preSelection() const { return Sel(Cam().preEventFrames, 3); }
  int postSelection() const { return Sel(Cam().postEventFrames, 3); }
  int holdSelection() const { return Sel(Cam().eventHold, 250); }
  int codecSelection() const { return codecSel_; }
  const std::string& qualityText() const { return qualityText_; }
  const std::string& titleText() const { return titleText_; }
  bool noLiveHandOver() const { return Cam().noLiveHandOver != 0; }
  bool forceNoSignal() const { return Cam().forceNoSignal != 0; }
  std::vector<std::string> sizeTexts() const { return SizeTexts(s_.language, isNtsc_, s_.usb); }
  std::vector<std::string> rateTexts() const { return RateTexts(rateLimit_, s_.usb); }
  std::array<std::string, 7> dayHeaders() const { return DayHeaders(s_.language, s_.usb); }
  bool cameraButtonShown(int camera) const;
  bool modeButtonShown(int mode) const;
  const ModeGrid& grid() const { return grid_; }
  int converters() const { return int(s_.converters); }
  // The USB capture box's fields as stored.
  bool mdBeep() const { return records_.common.motionSound != 0; }
  int usbInput() const { return Sel(records_.common.usbInput, 1); }
  int standard() const { return Sel(records_.common.videoStandard, 1); }
  int daySensitivity() const { return records_.camera[0].daySensitivity; }
  // Bumped whenever the rate lists change (the window refills its combos).
  int listsVersion() const { return listsVersion_; }

 private:
  CameraInfo& Cam() { return records_.camera[camera_]; }
  const CameraInfo& Cam() const { return records_.camera[camera_]; }
  static int Sel(int value, int max) { return value <= max ? value : -1; }
  void SetLimits();
  int GroupSum(int group) const;
  void StoreCapture(int selection);
  void LimitRecord();
  void SetQuality(int value);
  void SetTitle(const std::string& text);
  void LowerFullGroups();

  SetupRecords& records_;
  Services s_;
  int camera_ = 0;
  int paintMode_ = 0;
  int channelLimit_ = 255;
  bool isNtsc_ = true;
  int rateLimit_ = 30;
  int rateRoom_ = 30;
  ModeGrid grid_;
  std::array<uint8_t, 16> savedCapture_{}, savedRecord_{};
  std::array<int, 16> codecChoice_{};
  bool enableCheckEnabled_ = true;
  bool controlsEnabled_ = true;
  int captureSel_ = 0, recordSel_ = 0, sizeSel_ = 0, codecSel_ = 0;
  std::string qualityText_, titleText_;
  int listsVersion_ = 0;
};

}  // namespace dvr::setup
