#pragma once
// The motion page's logic: per camera the zones (through the zone editor),
// the zone class of new zones, the day sensitivity, a night period with its
// own sensitivity, the duration, two output masks and the two alarm sounds,
// all written into the settings records at once; and the Preview, which runs
// the preview detector on the camera while the zone controls and the main
// window are disabled. The page's widget shows what this holds and passes
// the user's actions here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "area_editor.h"
#include "settings/setup_records.h"

namespace dvr::setup {

class MotionPageHost {
 public:
  virtual ~MotionPageHost() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void EnableMainWindow(bool on) = 0;
  // The preview detector's settings reloaded, `camera`'s detector on or off.
  virtual void ReloadMotionZones(int camera, bool on) = 0;
  // The camera the preview shows.
  virtual void SelectPreviewCamera(int camera) = 0;
  virtual bool RefreshCameraSignal(int camera) = 0;
  // The file-open dialog for a sound ("wav", "*.wav", "Audio Files(*.wav)||");
  // none when cancelled.
  virtual std::optional<std::string> ChooseSoundFile() = 0;
  // The editor's zones changed (the preview detector follows them).
  virtual void ZonesChanged(int /*camera*/) {}
};

// Where the indicator is drawn: on the page, or on the schedule page that
// carries these controls with the USB capture box.
struct IndicatorPlace {
  int x, y;
};
IndicatorPlace MotionIndicatorPlace(bool usb);
IndicatorPlace AudioIndicatorPlace(bool usb);
// The four indicator bitmaps in load order: grey and red figure, grey and red loudspeaker.
inline constexpr std::array<int, 4> kIndicatorBitmaps = {416, 418, 417, 419};

// "%02d : %02d" of tens of seconds as minutes and seconds.
std::string DurationText(int tens_of_seconds);
// The zone shapes' texts in the language.
std::array<std::string, 2> ShapeTexts(int language);
std::string NightRangeMessage(int language);
// The longest sound path the record holds (its field is 260 characters).
inline constexpr size_t kMaxSoundPath = 259;
inline constexpr const char* kSoundPathTooLong = "The sound file path is too long.";

class MotionPage final : private AreaHost {
 public:
  struct Options {
    int language = 0;
    bool pal = false;
    bool usb = false;          // the controls live on the schedule page
    bool fourCameras = false;  // camera buttons 5-16 hidden
  };
  MotionPage(SetupRecords& records, MotionPageHost& host);

  void Init(const Options& options, const std::array<int32_t, 16>& output_flags);

  // Controls the Preview disables: duration text and slider, output buttons,
  // the four zone buttons, the day sensitivity slider and its value.
  struct Enabled {
    bool duration = true, outputs = true, zoneButtons = true, daySensitivity = true;
    bool shapeList = false;
    bool nightControls = false;
    std::array<bool, 2> soundChoice{};  // "..." and the path of each class
  };

  // Handlers.
  void SelectCamera(int camera);
  void OnDaySlider(int position);
  void OnDurationSlider(int position);
  void OnNightCheck(bool checked);
  void OnNightStart(int hour);
  void OnNightEnd(int hour);
  // The night sensitivity edit changed (also when the page set its text).
  void OnNightEdit(const std::string& text);
  // The USB capture box has no night edit: its spin's position (1-20) is
  // stored as the user moves it.
  void OnNightSpin(int position);
  void OnType(int cls);
  void OnDo(int mask);
  void OnOutputButton(int n);  // 1-16
  void OnShape(int index);
  void OnInsertArea();
  void OnAllArea();
  void OnClearArea();
  void OnAllClear();
  void OnBeep(int cls);
  void OnWav(int cls);
  void OnBrowse(int cls);
  void OnPreview();
  // From the shell's digital I/O settings: "Do 1" up to the k-th enabled, k
  // being the number of flags equal to 1.
  void EnableOutputButtons(const std::array<int32_t, 16>& flags);
  // The detector's verdict (0 grey, 1 red), drawn from this.
  void SetMotionState(int state) { motionState_ = state ? 1 : 0; }

  // What the widget shows.
  int camera() const { return camera_; }
  bool previewRunning() const { return preview_; }
  const Enabled& enabled() const { return enabled_; }
  int enabledOutputs() const { return enabledOutputs_; }
  const std::array<uint8_t, 16>& outputStates() const { return outputStates_; }
  int typeChecked() const { return type_; }
  int doChecked() const { return do_; }
  int shape() const { return shape_; }
  int daySensitivity() const { return Cam().daySensitivity; }
  int durationPosition() const { return Cam().motionOutputHold; }
  int nightSensitivity() const { return Cam().nightSensitivity; }
  std::string daySensitivityText() const;
  std::string durationText() const;
  const std::string& nightEditText() const { return nightText_; }
  bool nightChecked() const;
  int nightStart() const;
  int nightEnd() const;
  std::string soundPath(int cls) const;
  bool playFile(int cls) const;
  int motionState() const { return motionState_; }
  bool cameraButtonShown(int camera) const { return !(fourCameras_ && camera >= 4); }
  IndicatorPlace indicatorPlace() const { return MotionIndicatorPlace(usb_); }
  AreaEditor& editor() { return editor_; }
  const AreaEditor& editor() const { return editor_; }

 private:
  // AreaHost.
  bool RefreshCameraSignal(int camera) override { return host_.RefreshCameraSignal(camera); }
  void ZonesChanged(int camera) override { host_.ZonesChanged(camera); }

  CameraInfo& Cam() { return records_.camera[camera_]; }
  const CameraInfo& Cam() const { return records_.camera[camera_]; }
  MotionZoneBlock& Block() { return records_.mdset.zones[camera_]; }
  uint8_t* Mask();
  void LoadOutputStates();
  void ShowNight();
  void SetNightText(const std::string& text);
  void StartPreview();
  void StopPreview();
  bool HasZones() const;

  SetupRecords& records_;
  MotionPageHost& host_;
  AreaEditor editor_;
  int language_ = 0;
  bool usb_ = false;
  bool fourCameras_ = false;
  int camera_ = 0;
  bool preview_ = false;
  int type_ = 1;   // the checked Type box
  int do_ = 1;     // the checked DO box (0: neither)
  int shape_ = 0;  // 0 rectangles, 1 polygons
  Enabled enabled_;
  int enabledOutputs_ = 16;
  std::array<int32_t, 16> outputFlags_{};
  std::array<uint8_t, 16> outputStates_{};
  std::string nightText_;
  int motionState_ = 0;
};

}  // namespace dvr::setup
