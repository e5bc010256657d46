#pragma once
// The sensor page's logic: per sensor input (one per camera record) its use,
// name, second text, polarity, linked cameras, outputs and hold time; and for
// the system the split of the digital inputs and outputs between the two I/O
// units, the outputs that fire on video loss and their hold time. Which splits
// are offered depends on the board type and the USB digital I/O box; the
// outputs that exist are passed on to the host (the motion and audio pages).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/setup_records.h"

namespace dvr::setup {

class SensorPageHost {
 public:
  virtual ~SensorPageHost() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // The outputs that exist (1 = exists) after every split change.
  virtual void ApplyDioSettings(const std::array<int32_t, 16>& output_flags) = 0;
};

inline constexpr const char* kDioSplitError = "It is not proper Dio setting error";
inline constexpr int kBoardTypeSplitEditable = 12;

// The text of split mode 0-5 in the language ("N? utilizado" for mode 0 in language 6).
std::string SplitModeText(int mode, int language);

class SensorPage {
 public:
  SensorPage(SetupRecords& records, SensorPageHost& host);

  // Fills the split lists and selects sensor 0.
  void Init(int language, uint32_t board_type, bool usb_dio_open);

  // Handlers.
  void SelectSensor(int sensor);  // 0-15
  void OnUseCheck(bool checked);
  void OnNameEdit(const std::string& text);
  void OnText2Edit(const std::string& text);
  void OnPolarity(int index);
  void OnCameraButton(int n);      // 1-16
  void OnOutputButton(int n);      // 1-16
  void OnLossOutputButton(int n);  // 1-16
  void OnSplitChange(int unit1_index, int unit2_index);
  void OnHoldSlider(int position);
  void OnLossHoldSlider(int position);

  // What the widget shows.
  int sensor() const { return sensor_; }
  const std::vector<std::string>& splitList(int unit) const { return unit == 1 ? list1_ : list2_; }
  int splitSelection(int unit) const { return unit == 1 ? selection1_ : selection2_; }
  bool unit2Enabled() const { return unit2Enabled_; }
  const std::array<int32_t, 16>& inputFlags() const { return inputFlags_; }
  const std::array<int32_t, 16>& outputFlags() const { return outputFlags_; }
  int enabledSensors() const { return enabledInputs_; }
  int enabledOutputs() const { return enabledOutputs_; }
  bool sensorControlsEnabled() const;
  std::string nameText() const;
  std::string text2() const;
  int polarity() const;
  std::array<std::string, 2> polarityTexts() const;
  const std::array<uint8_t, 16>& cameraStates() const { return cameraState_; }
  const std::array<uint8_t, 16>& outputStates() const { return outputState_; }
  bool lossOutput(int n) const { return n >= 1 && n <= 16 && (lossOutputs_ >> (n - 1) & 1); }
  int holdPosition() const { return hold_; }
  std::string holdText() const;
  int lossHoldPosition() const { return records_.common.lossOutputHold; }
  std::string lossHoldText() const;

 private:
  CameraInfo& Sensor() { return records_.camera[sensor_]; }
  const CameraInfo& Sensor() const { return records_.camera[sensor_]; }
  void FillDioSplit(bool usb_dio_open);
  void ApplyDioSplit(int unit1, int unit2);
  void EnableIoButtons();

  SetupRecords& records_;
  SensorPageHost& host_;
  int language_ = 0;
  uint32_t boardType_ = 0;
  int sensor_ = 0;
  std::vector<std::string> list1_, list2_;
  int selection1_ = -1, selection2_ = -1;
  bool unit2Enabled_ = true;
  std::array<int32_t, 16> inputFlags_{}, outputFlags_{};
  int enabledInputs_ = 0, enabledOutputs_ = 0;
  uint16_t lossOutputs_ = 0;
  std::array<uint8_t, 16> cameraState_{}, outputState_{};
  int hold_ = 1;
};

}  // namespace dvr::setup
