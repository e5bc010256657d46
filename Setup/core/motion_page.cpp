/*
 * Turns the motion page's control events into immediate changes of the settings records: the
 * selected camera's own values, and the sound choices, which are not kept per camera. Init must
 * run first, since it passes the options to the zone editor and brings the shown states in line
 * with the records. Choosing a type, an output mask or a shape also sets up the zone editing that
 * follows. A preview disables some controls and the main window until it is stopped, which
 * choosing a camera does too.
 */
#include "motion_page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "settings/text_field.h"

namespace dvr::setup {

IndicatorPlace MotionIndicatorPlace(bool usb) { return usb ? IndicatorPlace{644, 328} : IndicatorPlace{64, 394}; }
IndicatorPlace AudioIndicatorPlace(bool usb) { return usb ? IndicatorPlace{66, 252} : IndicatorPlace{94, 396}; }

std::string DurationText(int tens_of_seconds) {
  // One step is ten seconds: 13 gives 130 seconds, shown as "02 : 10", and 255, the slider's upper
  // limit, gives "42 : 30".
  const int seconds = tens_of_seconds * 10;
  char text[32];
  std::snprintf(text, sizeof text, "%02d : %02d", seconds / 60, seconds % 60);
  return text;
}

std::array<std::string, 2> ShapeTexts(int language) {
  if (language == 1) return {"직사각형", "다각형"};
  if (language == 3) return {"直四角形", "多角形"};
  return {"Rectangle", "Polygon"};
}

std::string NightRangeMessage(int language) {
  return language == 3 ? "０から２０までの値を入力してください。" : "Input range: (1 ~ 20)";
}

MotionPage::MotionPage(SetupRecords& records, MotionPageHost& host)
    : records_(records), host_(host), editor_(records, *this) {}

void MotionPage::Init(const Options& o, const std::array<int32_t, 16>& output_flags) {
  language_ = o.language;
  usb_ = o.usb;
  fourCameras_ = o.fourCameras;
  editor_.SetPal(o.pal);
  editor_.SetUsbBox(o.usb);
  // The camera chosen earlier is kept; type, output mask and shape go back to their first choices.
  editor_.SetCamera(camera_);
  type_ = 1;
  Block().nextClass = 1;
  do_ = 1;
  Block().editRects = 1;  // DO1 selected
  Block().editPolygons = 0;
  LoadOutputStates();
  shape_ = 0;
  enabled_.shapeList = false;
  enabled_.soundChoice = {playFile(1), playFile(2)};
  ShowNight();
  EnableOutputButtons(output_flags);
}

std::string MotionPage::daySensitivityText() const { return std::to_string(Cam().daySensitivity); }
std::string MotionPage::durationText() const { return DurationText(Cam().motionOutputHold); }
bool MotionPage::nightChecked() const { return Cam().nightOn == 1; }
int MotionPage::nightStart() const { return Cam().nightStartHour; }
int MotionPage::nightEnd() const { return Cam().nightEndHour; }

std::string MotionPage::soundPath(int cls) const {
  return ReadText(cls == 2 ? records_.mdset.soundFile2 : records_.mdset.soundFile1);
}
bool MotionPage::playFile(int cls) const {
  return (cls == 2 ? records_.mdset.playKind2 : records_.mdset.playKind1) != 0;
}

// A zone of either kind is enough; StartPreview loads nothing when both counts are zero.
bool MotionPage::HasZones() const {
  return records_.camera[camera_].rectCount > 0 || records_.mdset.zones[camera_].polygonCount > 0;
}

// Points into the record itself, so a write through it changes the settings. It is null when do_
// is neither 1 nor 2, and callers have to check for that.
uint8_t* MotionPage::Mask() {
  if (do_ == 1) return Cam().motionOutputs1;
  if (do_ == 2) return Cam().motionOutputs2;
  return nullptr;
}

void MotionPage::LoadOutputStates() {
  const uint8_t* m = Mask();
  // Outputs are packed lowest bit first, eight to a byte: output 11 is n = 10, which is bit 2 of
  // byte 1.
  for (int n = 0; n < 16; ++n) outputStates_[n] = m && (m[n / 8] >> (n % 8) & 1) ? 1 : 0;
}

void MotionPage::EnableOutputButtons(const std::array<int32_t, 16>& flags) {
  outputFlags_ = flags;
  // Counts only flags equal to 1; another non-zero value is kept but not counted.
  enabledOutputs_ = static_cast<int>(std::count(flags.begin(), flags.end(), 1));
  enabled_.outputs = true;
}

void MotionPage::ShowNight() {
  enabled_.nightControls = Cam().nightOn == 1;
  SetNightText(std::to_string(Cam().nightSensitivity));
}

void MotionPage::SetNightText(const std::string& text) {
  nightText_ = text;
  OnNightEdit(text);  // the edit's change handler runs on the page's own sets
}

void MotionPage::SelectCamera(int camera) {
  if (camera < 0 || camera >= kCameraCount) return;
  // Stops while camera_ still names the old camera, so the zones switched off are the ones that
  // were previewed. Standing before the equality test, it also ends the preview when the selected
  // camera is chosen again.
  if (preview_) StopPreview();
  if (camera == camera_) return;
  camera_ = camera;
  editor_.SetCamera(camera);
  const AreaMode mode = editor_.mode();
  // Only a class of 0 is replaced, so one that is already set stays.
  if (editor_.editing() && (mode == kAreaInsertRect || mode == kAreaInsertPolygon) && Block().nextClass == 0)
    Block().nextClass = type_;
  do_ = 1;
  Block().editRects = 1;
  Block().editPolygons = 0;
  LoadOutputStates();
  editor_.RefreshSignal();
  host_.SelectPreviewCamera(camera);
  ShowNight();
}

void MotionPage::OnDaySlider(int position) {
  // Clamped before the cast, so 300 becomes 20 instead of wrapping to 44.
  const auto v = static_cast<uint8_t>(std::clamp(position, 1, 20));
  if (v != Cam().daySensitivity) Cam().daySensitivity = v;
}

void MotionPage::OnDurationSlider(int position) {
  const auto v = static_cast<uint8_t>(std::clamp(position, 0, 255));
  if (v != Cam().motionOutputHold) Cam().motionOutputHold = v;
}

void MotionPage::OnNightCheck(bool checked) {
  // Written first because ShowNight reads it from the record. Unchecking leaves the stored hours
  // and sensitivity as they are.
  Cam().nightOn = checked ? 1 : 0;
  if (checked) ShowNight();
  enabled_.nightControls = checked;
}

void MotionPage::OnNightStart(int hour) {
  // An hour outside 0-23 is ignored rather than clamped, so the stored hour stays.
  if (hour >= 0 && hour <= 23) Cam().nightStartHour = static_cast<uint8_t>(hour);
}

void MotionPage::OnNightEnd(int hour) {
  if (hour >= 0 && hour <= 23) Cam().nightEndHour = static_cast<uint8_t>(hour);
}

void MotionPage::OnNightEdit(const std::string& text) {
  nightText_ = text;
  // Read as a decimal number from the first 127 characters, taken as a byte.
  const std::string head = text.substr(0, 127);
  // The cast wraps before the range check: 300 becomes 44 and -1 becomes 255, and both are
  // refused.
  const auto value = static_cast<uint8_t>(std::strtol(head.c_str(), nullptr, 10));
  if (value > 20) {
    host_.ShowMessage(NightRangeMessage(language_));
    Cam().nightSensitivity = 6;
    // This enters OnNightEdit once more and ends there, because 6 passes the check.
    SetNightText("6");
    return;
  }
  Cam().nightSensitivity = value;
}

void MotionPage::OnNightSpin(int position) {
  Cam().nightSensitivity = static_cast<uint8_t>(std::clamp(position, 1, 20));
  // Sets the text without the change handler, as the clamped value needs no check.
  nightText_ = std::to_string(Cam().nightSensitivity);
}

void MotionPage::OnType(int cls) {
  if (cls != 1 && cls != 2) return;
  type_ = cls;
  Block().nextClass = cls;
}

void MotionPage::OnDo(int mask) {
  if (mask != 1 && mask != 2) return;
  do_ = mask;
  // Mask 1 goes with rectangles and mask 2 with polygons, so just one of the two flags is set.
  Block().editRects = mask == 1 ? 1 : 0;
  Block().editPolygons = mask == 2 ? 1 : 0;
  LoadOutputStates();
}

void MotionPage::OnOutputButton(int n) {
  if (n < 1 || n > 16) return;
  outputStates_[n - 1] ^= 1;
  uint8_t* m = Mask();
  if (!m) return;
  // Both bytes are rebuilt from the shown states: with only outputs 1 and 10 on, they become 1 and
  // 2.
  m[0] = m[1] = 0;
  for (int k = 0; k < 16; ++k)
    if (outputStates_[k]) m[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
}

void MotionPage::OnShape(int index) {
  if (index != 0 && index != 1) return;
  shape_ = index;
  // Choosing a shape puts the type back to 1, so type 2 has to be picked after the shape.
  OnType(1);
  editor_.SetMode(index == 0 ? kAreaInsertRect : kAreaInsertPolygon);
}

void MotionPage::OnInsertArea() {
  editor_.SetEditing(true);
  enabled_.shapeList = true;
  Block().nextClass = type_;
  editor_.SetMode(shape_ == 0 ? kAreaInsertRect : kAreaInsertPolygon);
}

void MotionPage::OnAllArea() {
  editor_.SetEditing(false);
  editor_.SetMode(kAreaOff);
  // One rectangle stands for the whole picture, and the camera's polygons are dropped.
  Cam().rectCount = 1;
  editor_.ClearPolygons(camera_);
  // A camera never put in an insert mode has class 0, which never fires:
  // the checked Type box's class is taken, as for a drawn zone.
  if (Block().nextClass != 1 && Block().nextClass != 2) Block().nextClass = type_;
  editor_.SetFullArea(camera_, editor_.width(), editor_.height());
}

void MotionPage::OnClearArea() {
  editor_.SetEditing(true);
  editor_.SetMode(kAreaDelete);
  enabled_.shapeList = false;
}

void MotionPage::OnAllClear() {
  editor_.SetEditing(false);
  editor_.SetMode(kAreaOff);
  editor_.ClearPolygons(camera_);
  Cam().rectCount = 0;
  editor_.ClearRects(camera_, 0);
}

void MotionPage::OnBeep(int cls) {
  if (cls != 1 && cls != 2) return;
  (cls == 1 ? records_.mdset.playKind1 : records_.mdset.playKind2) = 0;
  enabled_.soundChoice[cls - 1] = false;
  host_.ZonesChanged(camera_);
}

void MotionPage::OnWav(int cls) {
  if (cls != 1 && cls != 2) return;
  (cls == 1 ? records_.mdset.playKind1 : records_.mdset.playKind2) = 1;
  enabled_.soundChoice[cls - 1] = true;
  host_.ZonesChanged(camera_);
}

void MotionPage::OnBrowse(int cls) {
  if (cls != 1 && cls != 2) return;
  const std::optional<std::string> path = host_.ChooseSoundFile();
  // No path, or an empty one, leaves the stored file name unchanged and the host uncalled.
  if (!path || path->empty()) return;
  if (path->size() > kMaxSoundPath) {  // the record's field would cut it
    host_.ShowMessage(kSoundPathTooLong);
    return;
  }
  if (cls == 1) WriteText(records_.mdset.soundFile1, *path);
  else WriteText(records_.mdset.soundFile2, *path);
  host_.ZonesChanged(camera_);
}

void MotionPage::OnPreview() {
  if (preview_) StopPreview();
  else StartPreview();
}

void MotionPage::StartPreview() {
  enabled_.duration = enabled_.outputs = enabled_.zoneButtons = enabled_.daySensitivity = false;
  host_.EnableMainWindow(false);
  preview_ = true;
  // The preview state is entered even without zones; only the loading is skipped.
  if (HasZones()) host_.ReloadMotionZones(camera_, true);
}

void MotionPage::StopPreview() {
  enabled_.duration = enabled_.zoneButtons = enabled_.daySensitivity = true;
  // Uses the flags kept from the last call, so the same outputs come back after the preview.
  EnableOutputButtons(outputFlags_);
  host_.EnableMainWindow(true);
  preview_ = false;
  motionState_ = 0;
  // Always off: zones deleted while previewing must not leave it running.
  host_.ReloadMotionZones(camera_, false);
}

}  // namespace dvr::setup
