/*
 * Maps the split modes of two input/output units to flags for 16 inputs and 16 outputs, and edits
 * the camera and output sets, texts, polarity and hold time of the selected sensor. Init settles
 * the split first, then shows sensor 0. SelectSensor unpacks the sensor's 16-bit sets into button
 * states and the button handlers pack them into the record again, so the states must belong to the
 * selected sensor. The loss outputs and their hold time sit in the common record and do not change
 * with the sensor.
 */
#include "sensor_page.h"

#include <algorithm>

#include "motion_page.h"
#include "settings/sensor_hold.h"
#include "settings/text_field.h"

namespace dvr::setup {

namespace {
struct SplitCounts {
  int inputs, outputs;
};
// Inputs and outputs of a unit in a split mode; unit 2 has no mode 5.
bool CountsOf(int mode, int unit, SplitCounts* out) {
  static constexpr SplitCounts kCounts[] = {{0, 0}, {4, 2}, {4, 4}, {8, 4}, {16, 16}, {16, 4}};
  if (mode < 0 || mode > (unit == 1 ? 5 : 4)) return false;
  *out = kCounts[mode];
  return true;
}

void SetFlags(std::array<int32_t, 16>& flags, int first, int count) {
  for (int i = first; i < first + count && i < 16; ++i) flags[i] = 1;  // never past the sixteenth
}

// The low byte comes first whatever the machine's byte order: bytes 0x05 and 0x80 give 0x8005,
// which is numbers 1, 3 and 16.
uint16_t Word(const uint8_t (&bytes)[2]) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
void SetWord(uint8_t (&bytes)[2], uint16_t w) {
  bytes[0] = static_cast<uint8_t>(w & 0xFF);
  bytes[1] = static_cast<uint8_t>(w >> 8);
}
}  // namespace

std::string SplitModeText(int mode, int language) {
  static const char* const kTexts[] = {"NOT USING", "4 : 2", "4 : 4", "8 : 4", "16 : 16", "16 : 4"};
  if (mode == 0 && language == 6) return "N? utilizado";
  return mode >= 0 && mode <= 5 ? kTexts[mode] : "";
}

SensorPage::SensorPage(SetupRecords& records, SensorPageHost& host) : records_(records), host_(host) {}

void SensorPage::Init(int language, uint32_t board_type, bool usb_dio_open) {
  language_ = language;
  boardType_ = board_type;
  FillDioSplit(usb_dio_open);
  SelectSensor(0);
}

std::array<std::string, 2> SensorPage::polarityTexts() const {
  if (language_ == 6) return {"Baixo", "Alto"};
  return {"LOW", "HIGH"};
}

void SensorPage::FillDioSplit(bool usb_dio_open) {
  CommonInfo& c = records_.common;
  list1_.clear();
  list2_.clear();
  if (usb_dio_open || boardType_ <= 7) {
    list1_ = {SplitModeText(usb_dio_open ? 4 : 5, language_)};
    list2_ = {SplitModeText(0, language_)};
    selection1_ = selection2_ = 0;
    // There is one fixed split in this case, so the stored modes are overwritten to agree with the
    // single list entries.
    c.dioSplit1 = usb_dio_open ? 4 : 5;
    c.dioSplit2 = 0;
  } else {
    for (int m = 0; m <= 4; ++m) list1_.push_back(SplitModeText(m, language_));
    for (int m = 0; m <= 3; ++m) list2_.push_back(SplitModeText(m, language_));
    // A stored mode past the list leaves nothing selected instead of pointing outside it. Position
    // equals mode because both lists start at mode 0.
    selection1_ = c.dioSplit1 < list1_.size() ? c.dioSplit1 : -1;
    selection2_ = c.dioSplit2 < list2_.size() ? c.dioSplit2 : -1;
  }
  // Must come before the host call, which passes on the output flags filled here.
  ApplyDioSplit(c.dioSplit1, c.dioSplit2);
  host_.ApplyDioSettings(outputFlags_);
  EnableIoButtons();
}

void SensorPage::ApplyDioSplit(int unit1, int unit2) {
  inputFlags_.fill(0);
  outputFlags_.fill(0);
  SplitCounts a{}, b{};
  if (!CountsOf(unit1, 1, &a)) {
    host_.ShowMessage(kDioSplitError);
    a = {unit1, unit1};
  }
  if (!CountsOf(unit2, 2, &b)) {
    host_.ShowMessage(kDioSplitError);
    b = {unit2, unit2};
  }
  // Mode 4 of the first unit takes all 16 inputs and outputs, so nothing is left for the second
  // unit and its choice is reset and locked.
  if (unit1 == 4) {
    selection2_ = 0;
    unit2Enabled_ = false;
    inputFlags_.fill(1);
    outputFlags_.fill(1);
    return;
  }
  unit2Enabled_ = true;
  SetFlags(inputFlags_, 0, a.inputs);
  SetFlags(outputFlags_, 0, a.outputs);
  // The second unit's flags start at index 8. With modes 3 and 1, inputs 0-7 and 8-11 and outputs
  // 0-3 and 8-9 are marked, which EnableIoButtons counts as 12 and 6.
  SetFlags(inputFlags_, 8, b.inputs);
  SetFlags(outputFlags_, 8, b.outputs);
}

void SensorPage::OnSplitChange(int unit1_index, int unit2_index) {
  if (boardType_ != kBoardTypeSplitEditable) return;
  selection1_ = unit1_index;
  selection2_ = unit2_index;
  ApplyDioSplit(unit1_index, unit2_index);
  // ApplyDioSplit has reset the second list when the first unit is in mode 4, so the record must
  // get 0 too, not the index passed in.
  const int unit2 = unit1_index == 4 ? 0 : unit2_index;
  EnableIoButtons();
  host_.ApplyDioSettings(outputFlags_);
  records_.common.dioSplit1 = static_cast<uint8_t>(unit1_index);
  records_.common.dioSplit2 = static_cast<uint8_t>(unit2);
}

void SensorPage::EnableIoButtons() {
  enabledInputs_ = static_cast<int>(std::count(inputFlags_.begin(), inputFlags_.end(), 1));
  enabledOutputs_ = static_cast<int>(std::count(outputFlags_.begin(), outputFlags_.end(), 1));
}

void SensorPage::SelectSensor(int sensor) {
  if (sensor < 0 || sensor >= kCameraCount) return;
  // Set before the edit handlers below, because they write to the selected sensor's record.
  sensor_ = sensor;
  CameraInfo& s = Sensor();
  // The edits' handlers run on the page's own sets: the texts are stored back.
  OnNameEdit(ReadText(s.sensorName));
  OnText2Edit(ReadText(s.sensorText2));
  // A stored hold time of 0 becomes 1 just by showing the sensor, in line with the 1 to 255 that
  // OnHoldSlider keeps.
  hold_ = std::clamp(SensorHoldTime(s), 1, 255);
  SetSensorHoldTime(s, static_cast<uint8_t>(hold_));
  records_.common.lossOutputHold = static_cast<uint8_t>(std::max<int>(records_.common.lossOutputHold, 1));
  for (int n = 0; n < 16; ++n) {
    cameraState_[n] = Word(s.sensorCameras) >> n & 1;
    outputState_[n] = Word(s.sensorOutputs) >> n & 1;
  }
  lossOutputs_ = Word(records_.common.lossOutputs);
}

bool SensorPage::sensorControlsEnabled() const { return Sensor().sensorOn == 1; }
std::string SensorPage::nameText() const { return ReadText(Sensor().sensorName); }
std::string SensorPage::text2() const { return ReadText(Sensor().sensorText2); }
int SensorPage::polarity() const { return Sensor().sensorPolarity; }
std::string SensorPage::holdText() const { return DurationText(hold_); }
std::string SensorPage::lossHoldText() const { return DurationText(records_.common.lossOutputHold); }

void SensorPage::OnUseCheck(bool checked) { Sensor().sensorOn = checked ? 1 : 0; }
void SensorPage::OnNameEdit(const std::string& text) { WriteTextWhole(Sensor().sensorName, text); }
void SensorPage::OnText2Edit(const std::string& text) { WriteTextWhole(Sensor().sensorText2, text); }

void SensorPage::OnPolarity(int index) {
  if (index == 0 || index == 1) Sensor().sensorPolarity = static_cast<uint8_t>(index);
}

void SensorPage::OnCameraButton(int n) {
  if (n < 1 || n > 16) return;
  cameraState_[n - 1] ^= 1;
  // The set is rebuilt from the button states: with 1 and 3 on (0x0005), pressing 3 leaves 0x0001.
  uint16_t w = 0;
  for (int k = 0; k < 16; ++k) w |= static_cast<uint16_t>(cameraState_[k] << k);
  SetWord(Sensor().sensorCameras, w);
}

void SensorPage::OnOutputButton(int n) {
  if (n < 1 || n > 16) return;
  outputState_[n - 1] ^= 1;
  uint16_t w = 0;
  for (int k = 0; k < 16; ++k) w |= static_cast<uint16_t>(outputState_[k] << k);
  SetWord(Sensor().sensorOutputs, w);
}

void SensorPage::OnLossOutputButton(int n) {
  if (n < 1 || n > 16) return;
  lossOutputs_ ^= static_cast<uint16_t>(1u << (n - 1));
  SetWord(records_.common.lossOutputs, lossOutputs_);
}

void SensorPage::OnHoldSlider(int position) {
  hold_ = std::clamp(position, 1, 255);
  SetSensorHoldTime(Sensor(), static_cast<uint8_t>(hold_));
}

void SensorPage::OnLossHoldSlider(int position) {
  records_.common.lossOutputHold = static_cast<uint8_t>(std::clamp(position, 1, 255));
}

}  // namespace dvr::setup
