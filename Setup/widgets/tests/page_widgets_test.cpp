// The PTZ and audio pages' windows over their logic: what the window sets on
// its controls never reaches the records, the user's clicks do, and a
// direction button let go by a lost mouse grab stops like a release.
#include <QMouseEvent>

#include <cstdlib>
#include <fstream>

#include "audio_page_widget.h"
#include "audio_ports.h"
#include "drives/test_root.h"
#include "ptz/ptz_cameras.h"
#include "ptz_page_widget.h"
#include "qt_test_app.h"

namespace dvr::setup {
namespace {

using testing::Click;
using testing::QtTest;

struct PageWidgetsHost : PtzPageHost {
  std::vector<std::string> messages;
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void CameraChanged(int) override {}
  bool RefreshCameraSignal(int) override { return true; }
};

using PageWidgetsTest = QtTest;

// The build's Setup folder with the generated pictures (the buttons' sizes).
std::filesystem::path Folder() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return std::filesystem::path(b ? b : ".") / "suite" / "Setup";
}

TEST_F(PageWidgetsTest, PtzControlsShowTheRecordWithoutChangingIt) {
  dvr::testing::ScopedMachineRoot root;
  std::ofstream(ptz::PtzInfoPath()) << "[ENABLE]\r\nFILEEXISTFLAG=1\r\n[NO.01]\r\nENABLE=1\r\nMODEL=47\r\n"
                                       "BAUDRATE=14400\r\nCOMPORTNUM=3\r\nCAMERAADDRESS=7\r\nPANSPEED=300\r\nTILTSPEED=200\r\n";
  PageWidgetsHost host;
  PtzPage page(host, ptz::PtzInfoPath(), RealClock());
  page.Init();
  CPtzPageWidget::Options po;
  po.folder = Folder();
  CPtzPageWidget w(nullptr, page, po);
  w.ShowState();
  EXPECT_EQ(w.modelCombo()->currentText(), "CANON <VC-C4>");
  EXPECT_EQ(w.baudCombo()->count(), 4);
  EXPECT_EQ(w.baudCombo()->currentText(), "14400");
  EXPECT_EQ(w.comCombo()->currentText(), "03");
  EXPECT_EQ(w.addressCombo()->currentText(), "07");
  EXPECT_EQ(w.panSlider()->maximum(), 800);
  EXPECT_EQ(w.panSlider()->value(), 300);
  EXPECT_EQ(w.tiltSlider()->value(), 200);
  EXPECT_FALSE(w.directionButton(kPtzUp)->isEnabled());

  // Another camera (no head) and back: the record is as it was.
  Click(w.cameraButton(2));
  EXPECT_FALSE(w.enableCheck()->isChecked());
  EXPECT_FALSE(w.modelCombo()->isEnabled());
  EXPECT_FALSE(w.panSlider()->isEnabled());
  Click(w.cameraButton(1));
  EXPECT_EQ(page.record(0).panSpeed, 300);
  EXPECT_EQ(page.record(0).baudRate, 14400);
  // The user's slider move is stored.
  w.panSlider()->setValue(420);
  EXPECT_EQ(page.record(0).panSpeed, 420);

  // "test" on a port that does not exist: one message; the direction
  // buttons work, the camera buttons and the combos are locked.
  std::ofstream(root.path() / "ports.ini") << "[Ports]\nCOM3=" << (root.path() / "none").string() << "\n";
  Click(w.testButton());
  EXPECT_TRUE(page.testing());
  EXPECT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(w.directionButton(kPtzUp)->isEnabled());
  EXPECT_FALSE(w.cameraButton(2)->isEnabled());
  EXPECT_FALSE(w.modelCombo()->isEnabled());
  // Pressed, then the mouse grab lost: the hold ends as on a release.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(14, 14), QPointF(14, 14), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w.directionButton(kPtzUp), &press);
  EXPECT_TRUE(page.held(kPtzUp));
  QEvent ungrab(QEvent::UngrabMouse);
  QApplication::sendEvent(w.directionButton(kPtzUp), &ungrab);
  EXPECT_FALSE(page.held(kPtzUp));
  Click(w.testButton());
  EXPECT_FALSE(page.testing());
  EXPECT_TRUE(w.cameraButton(2)->isEnabled());
}

struct NoAudio : audio::AudioBoardPort {
  int OpenBoard() override { return 0; }
  int CloseBoard() override { return 1; }
  void SetBoard(uint32_t, const int32_t*) override {}
  int SetCaptureBuffer(uint32_t, uint8_t**) override { return 0; }
  int SetCaptureInit(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  int GetCapturePosition(uint32_t, int32_t*) override { return 0; }
  int SetCaptureStop(uint32_t) override { return 0; }
  int SetCaptureVolume(uint32_t, uint32_t) override { return 0; }
  int SetLiveVolume(uint32_t, uint32_t) override { return 0; }
  int SetLiveStatus(uint32_t) override { return 0; }
};

TEST_F(PageWidgetsTest, AudioControlsShowTheRecordAndTheUsersEditsReachIt) {
  SetupRecords records;
  records.camera[0].audioOn = 1;
  records.camera[0].audioRate = 1;
  records.camera[0].audioOutputHold = 255;
  records.camera[0].audioOutputs[0] = 0x04;
  NoAudio board;
  int page = 5;
  CAudioPageWidget::Options o;
  o.folder = Folder();
  o.capture.board = &board;
  o.recordedPage = [&] { return page; };
  CAudioPageWidget w(nullptr, records, o);
  std::array<int32_t, 16> flags{};
  flags.fill(1);
  w.Init(flags);
  EXPECT_TRUE(w.audioCheck()->isChecked());
  EXPECT_TRUE(w.rateCheck(1)->isChecked());
  EXPECT_EQ(w.durationText()->text(), "42 : 30");
  EXPECT_EQ(w.durationSlider()->value(), 255);
  EXPECT_EQ(w.page().outputStates()[2], 1);
  EXPECT_EQ(records.camera[0].audioOutputHold, 255);  // shown, not written back
  EXPECT_TRUE(w.timerActive());                        // the page is shown with audio on

  Click(w.rateCheck(2));
  EXPECT_EQ(records.camera[0].audioRate, 2);
  EXPECT_FALSE(w.rateCheck(1)->isChecked());
  Click(w.outputButton(1));
  EXPECT_EQ(records.camera[0].audioOutputs[0], 0x05);
  w.durationSlider()->setValue(1);
  EXPECT_EQ(w.durationText()->text(), "00 : 10");
  Click(w.audioCheck());
  EXPECT_EQ(records.camera[0].audioOn, 0);
  EXPECT_FALSE(w.timerActive());
  // The waveform is white with the level's red lines.
  records.camera[0].audioTrigger = 20;
  Click(w.cameraButton(1));
  const QImage shot = w.waveform()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(10, 128 - 20), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(10, 40), QColor(255, 255, 255));
}

}  // namespace
}  // namespace dvr::setup
