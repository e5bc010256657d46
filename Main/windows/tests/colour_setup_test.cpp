// COLOR SETUP of the USB capture box: which layer each value goes through, in
// what order and as what byte, what camera 1's CameraInfo keeps, and the
// window over it (keys, OK, a look at it).
#include <QApplication>
#include <QKeyEvent>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "windows/color_setup_dlg.h"
#include "windows/colour_setup.h"

namespace dvr::console {
namespace {

using Calls = std::vector<std::string>;

// The board layer: only its colour operations are recorded (with the value
// as the board object gets it).
class ColourBoard final : public board::CDirector {
 public:
  ColourBoard() : CDirector(Geometry{1, 1, 1, 1, 1, 1}) {}
  Calls calls;

  int BRIGHTNESSControl(uint32_t c, int32_t v) override { return Log("BRIGHTNESS", c, v); }
  int CONTRASTControl(uint32_t c, int32_t v) override { return Log("CONTRAST", c, v); }
  int SHARPNESSControl(uint32_t c, int32_t v) override { return Log("SHARPNESS", c, v); }
  int HUEControl(uint32_t c, int32_t v) override { return Log("HUE", c, v); }
  int SATURATIONUControl(uint32_t c, int32_t v) override { return Log("SATURATIONU", c, v); }
  int SATURATIONVControl(uint32_t c, int32_t v) override { return Log("SATURATIONV", c, v); }

  uint32_t VeLTBDSearch(board::SearchRecord*) override { return 0; }
  uint32_t VeLTBDDetailInfo(uint32_t, board::DetailRecord*, uint32_t, board::WindowHandle) override { return 0; }
  uint32_t BoardOpen(uint32_t, uint32_t, const uint32_t*) override { return 0; }
  uint32_t BoardOpenEx(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  uint32_t BoardInit(uint32_t, uint32_t) override { return 0; }
  uint32_t BoardInitEx(uint32_t) override { return 0; }
  void BoardClose() override {}
  int GetCAPTURE_TIME(uint32_t) override { return 1; }
  int CAPTUREFRAME_CONTROL(uint32_t, uint32_t) override { return 1; }
  int CaptureGroupSliceCtrl(uint32_t, const uint32_t*) override { return 1; }
  int CAMERA_SIGNAL(uint32_t*) override { return 0; }
  int DIGITALIN_SIGNAL(uint32_t*, uint32_t, uint32_t) override { return 0; }
  int DIGITALOUT_SIGNAL(uint16_t, uint32_t, uint32_t) override { return 0; }
  int WDOGDisable() override { return 1; }
  int WDOGEnable(uint32_t) override { return 0; }
  uint32_t CaptureVideoTransferON() override { return 0; }
  void CaptureVideoTransferOFF() override {}
  uint32_t LockWait4GetImageAddr(uint32_t, uint8_t**, uint8_t**, uint32_t*, uint8_t*) override { return 1; }
  uint32_t LockWait4GetImageAddrEx(uint32_t, uint8_t**, uint32_t*, uint32_t*, uint32_t*) override { return 1; }
  void UnLockWait4GetImageAddr(uint32_t) override {}
  void CancelLockWait4GetImageAddr(uint32_t) override {}

 private:
  int Log(const char* what, uint32_t camera, int32_t value) {
    calls.push_back(std::string(what) + " " + std::to_string(camera) + " " + std::to_string(value));
    return 1;
  }
};

// The box library: its colour controls as register and byte.
class ColourLibrary final : public board::PortixFunctions {
 public:
  Calls calls;
  int bl_Colour(uint8_t reg, uint8_t value) override {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X", reg, value);
    calls.emplace_back(text);
    return 1;
  }
  int bl_VeLTBDSearch() override { return 1; }
  int bl_VeLTBDDetailInfo(uintptr_t) override { return 1; }
  int bl_BoardOpen() override { return 1; }
  int dw_BoardInit() override { return 1; }
  void no_BoardTableSet(const uint32_t*) override {}
  int bl_BoardStart() override { return 1; }
  void no_BoardStop() override {}
  void no_BoardClose() override {}
  int bl_CAMERA_SIGNAL() override { return 1; }
  int bl_LockWait4GetImageAddr(uint8_t**, uint32_t*, uint8_t**, uint8_t*, double*) override { return 0; }
  void no_UnLockWait4GetImageAddr() override {}
};

// Camera 1's colours at the settings' defaults.
CameraInfo DefaultCamera() {
  CameraInfo c{};
  c.brightness = -40;
  c.contrast = 96;
  c.sharpness = 0;
  c.hue = 0;
  c.saturationU = 127;
  c.saturationV = 90;
  return c;
}

const uint8_t* Bytes(const CameraInfo& c) { return reinterpret_cast<const uint8_t*>(&c); }

struct Fixture {
  CameraInfo camera = DefaultCamera();
  ColourBoard board;
  ColourLibrary library;
};

// The stored values go through the board layer for channel 0 in the box's
// order, brightness and hue as signed values; a sharpness beyond the
// slider's end goes as stored while its slider stops at the end.
TEST(ColourSetup, ApplyStoredSendsInOrderThroughTheBoardLayer) {
  Fixture f;
  f.camera.brightness = -100;
  f.camera.hue = -128;
  f.camera.contrast = 200;
  f.camera.sharpness = 200;
  f.camera.saturationU = 1;
  f.camera.saturationV = 255;
  const CameraInfo before = f.camera;
  ColourSetup setup(f.camera, f.board, f.library);
  EXPECT_TRUE(f.board.calls.empty()) << "nothing is sent before the box has started";
  setup.ApplyStored();
  EXPECT_EQ(f.board.calls, (Calls{"BRIGHTNESS 0 -100", "HUE 0 -128", "CONTRAST 0 200", "SHARPNESS 0 200",
                                  "SATURATIONU 0 1", "SATURATIONV 0 255"}));
  EXPECT_TRUE(f.library.calls.empty());
  struct Shown {
    int control, position;
    const char* text;
  } shown[] = {{1068, -100, "-100"}, {1067, -128, "-128"}, {1069, 200, "200"},
               {1070, 15, "200"},    {1071, 1, "1"},       {1072, 255, "255"}};
  for (const auto& s : shown) {
    EXPECT_EQ(setup.position(s.control), s.position) << s.control;
    EXPECT_EQ(setup.text(s.control), s.text) << s.control;
  }
  EXPECT_EQ(std::memcmp(&before, &f.camera, sizeof before), 0) << "applying stores nothing";
}

// A slider move goes to the box library's control of its colour (signed
// positions as their byte), never the board layer, and into its byte.
TEST(ColourSetup, SliderMoveGoesToTheLibraryAndCameraOnesByte) {
  struct Case {
    int control, position;
    const char* call;
    int byte;
    uint8_t stored;
    const char* text;
  } cases[] = {
      {1067, -128, "15 80", 574, 0x80, "-128"}, {1068, 127, "10 7F", 571, 0x7F, "127"},
      {1068, -1, "10 FF", 571, 0xFF, "-1"},     {1069, 255, "11 FF", 572, 0xFF, "255"},
      {1070, 15, "12 0F", 573, 15, "15"},       {1071, 0, "13 00", 656, 0, "0"},
      {1072, 200, "14 C8", 657, 200, "200"},
  };
  for (const auto& c : cases) {
    Fixture f;
    ColourSetup setup(f.camera, f.board, f.library);
    CameraInfo expected = f.camera;
    reinterpret_cast<uint8_t*>(&expected)[c.byte] = c.stored;
    setup.OnSlider(c.control, c.position);
    EXPECT_EQ(f.library.calls, Calls{c.call}) << c.control;
    EXPECT_TRUE(f.board.calls.empty()) << c.control;
    EXPECT_EQ(setup.text(c.control), c.text) << c.control;
    EXPECT_EQ(setup.position(c.control), c.position) << c.control;
    EXPECT_EQ(std::memcmp(&expected, &f.camera, sizeof expected), 0) << c.control << ": only byte " << c.byte;
  }
}

// DEFAULT touches only the sliders away from their defaults, in the box's
// order, through the board layer.
TEST(ColourSetup, DefaultSendsOnlyWhatChanged) {
  {
    Fixture f;
    ColourSetup setup(f.camera, f.board, f.library);
    const CameraInfo before = f.camera;
    setup.OnDefault();
    EXPECT_TRUE(f.board.calls.empty());
    EXPECT_TRUE(f.library.calls.empty());
    EXPECT_EQ(std::memcmp(&before, &f.camera, sizeof before), 0);
  }
  Fixture f;
  f.camera.sharpness = 200;  // stored beyond the slider: its slider is not at 0
  ColourSetup setup(f.camera, f.board, f.library);
  setup.OnSlider(1072, 5);    // saturation V
  setup.OnSlider(1067, 10);   // hue
  setup.OnSlider(1069, 200);  // contrast
  f.library.calls.clear();
  setup.OnDefault();
  EXPECT_EQ(f.board.calls, (Calls{"HUE 0 0", "CONTRAST 0 96", "SHARPNESS 0 0", "SATURATIONV 0 90"}));
  EXPECT_TRUE(f.library.calls.empty());
  const CameraInfo defaults = DefaultCamera();
  EXPECT_EQ(std::memcmp(&defaults, &f.camera, sizeof defaults), 0);
  for (const ColourSetupSlider& s : kColourSetupSliders) {
    EXPECT_EQ(setup.position(s.control), s.defaultValue) << s.label;
    EXPECT_EQ(setup.text(s.control), std::to_string(s.defaultValue)) << s.label;
  }
  EXPECT_EQ(Bytes(f.camera)[571], 0xD8);
}

std::filesystem::path ShotFolder() {
  const char* bin = std::getenv("DVR_TEST_BINARY_DIR");
  const std::filesystem::path shots = std::filesystem::path(bin ? bin : ".") / "screenshots";
  std::filesystem::create_directories(shots);
  return shots;
}

// The window: caption and size, arrow keys step 1 and page keys 5 through
// the library, Enter and Esc leave it open, OK hides it.
TEST(ColorSetupWindow, KeysStepAndOkHides) {
  Fixture f;
  ColourSetup setup(f.camera, f.board, f.library);
  CColorSetupDlg dlg(nullptr, setup);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.windowTitle(), "COLOR SETUP");
  EXPECT_EQ(dlg.size(), QSize(340, 166));
  EXPECT_EQ(dlg.valueText(1075)->text(), "-40");
  EXPECT_EQ(dlg.slider(1068)->value(), -40);
  EXPECT_EQ(dlg.slider(1070)->maximum(), 15);
  EXPECT_EQ(dlg.slider(1070)->tickInterval(), 1);
  EXPECT_EQ(dlg.slider(1069)->tickInterval(), 5);
  bool ok = false;
  dlg.onOk = [&] { ok = true; };
  dlg.show();

  QSlider* contrast = dlg.slider(1069);
  struct Step {
    int key, value;
    const char* call;
  } steps[] = {{Qt::Key_Right, 97, "11 61"}, {Qt::Key_PageUp, 102, "11 66"}, {Qt::Key_Left, 101, "11 65"},
               {Qt::Key_PageDown, 96, "11 60"}};
  for (const auto& s : steps) {
    f.library.calls.clear();
    QKeyEvent key(QEvent::KeyPress, s.key, Qt::NoModifier);
    QApplication::sendEvent(contrast, &key);
    EXPECT_EQ(contrast->value(), s.value) << s.key;
    EXPECT_EQ(f.library.calls, Calls{s.call}) << s.key;
    EXPECT_EQ(dlg.valueText(1076)->text().toStdString(), std::to_string(s.value));
  }
  EXPECT_EQ(f.camera.contrast, 96);
  for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &press);
    QApplication::sendEvent(contrast, &press);
  }
  EXPECT_TRUE(dlg.isVisible());

  // DEFAULT through the window after a move.
  dlg.slider(1067)->setValue(-128);
  EXPECT_EQ(dlg.valueText(1074)->text(), "-128");
  EXPECT_EQ(Bytes(f.camera)[574], 0x80);
  dlg.defaultButton()->click();
  EXPECT_EQ(f.board.calls, Calls{"HUE 0 0"});
  EXPECT_EQ(dlg.slider(1067)->value(), 0);
  EXPECT_EQ(dlg.valueText(1074)->text(), "0");

  dlg.slider(1068)->setValue(100);
  EXPECT_TRUE(dlg.grab().toImage().save(QString::fromStdString((ShotFolder() / "color_setup.png").string())));
  dlg.okButton()->click();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace dvr::console
