// The configuration program's window on the simulated board, through the real
// board layer, capture library and driver on the virtual clock: the
// recorder's hand-over opens the first page, the colour page previews camera
// 3 and sends its edits, OK saves and starts the recorder (a stand-in that
// records its argv), and the settings file holds the edits as another
// program reads it; without the hand-over the login refuses wrong text and
// Cancel saves and starts the recorder; the window menu's Close does neither.
#include <QLabel>
#include <QLineEdit>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "board/director_factory.h"
#include "colour_page_widget.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "hardware/simulated_machine.h"
#include "fake_director.h"
#include "loss_picture.h"
#include "login_dlg.h"
#include "pci_machine.h"
#include "picture.h"
#include "profile/profile_file.h"
#include "qt_test_app.h"
#include "settings/install_defaults.h"
#include "settings/setup_defaults.h"
#include "setup_app.h"
#include "setup_dlg.h"
#include "testing/tool_output.h"

namespace dvr::setup {
namespace {

using testing::Click;
using testing::PumpUntil;

std::filesystem::path SetupFolder() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return std::filesystem::path(b ? b : ".") / "suite" / "Setup";
}

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The UYVY picture behind an RGB grab (luma only matters for the digits).
std::vector<uint8_t> ToUyvy(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  std::vector<uint8_t> out(static_cast<size_t>(rgb.width()) * rgb.height() * 2);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb p = rgb.pixel(x, y);
      const int luma = (66 * qRed(p) + 129 * qGreen(p) + 25 * qBlue(p) + 128) / 256 + 16;
      const size_t i = (static_cast<size_t>(y) * rgb.width() + x) * 2;
      out[i] = 128;
      out[i + 1] = static_cast<uint8_t>(luma);
    }
  return out;
}

class SetupWindow : public testing::QtTest {
 protected:
  SetupWindow() {
    hardware::SimulatedSettings fitted;
    fitted.pciBoards = {board::kTypeTorva100};
    devices = std::make_unique<hardware::SimulatedMachine>(clock, fitted, scenario);
    machine = devices->pci();
    devices->Install();
    board::ResetBoardLayerForTest(nullptr);
    sleeps.SetAutoAdvance(true);
    // A stand-in recorder that writes down how it was started.
    standIn = root.path() / "suite" / "Main" / "Main";
    std::filesystem::create_directories(standIn.parent_path());
    std::ofstream(standIn) << "#!/bin/sh\necho \"$0|$#|$*\" > \"$(dirname \"$0\")/argv.txt\"\n";
    ::chmod(standIn.c_str(), 0755);
  }
  ~SetupWindow() override {
    dlg.reset();
    devices->Uninstall();
    board::ResetBoardLayerForTest(nullptr);
  }
  SettingsLocation Where() const { return CurrentSettingsLocation(SetupFolder().string()); }
  void WriteSettings(int auto_excute) {
    auto r = std::make_unique<SetupRecords>();
    SetDefaultSetupInfo(*r, FactoryInstallDefaults());
    r->autoExcute = auto_excute;
    r->mdsetLoaded = true;
    ASSERT_TRUE(SaveSetupInfo(*r, Where()).ok());
  }
  void Make(HandOverCheck hand_over, board::CDirector* board = nullptr, uint32_t type = 0) {
    CSetupDlg::Options o;
    o.folder = SetupFolder();
    o.where = Where();
    if (board) {
      o.board = board;
      o.boardType = type;
    } else {
      board::DirectorRef d = board::CreateDirector();
      ASSERT_TRUE(d.ok()) << d.status().message();
      o.board = &*d;
      o.boardType = board::GetBoardType();
      o.pciNumber = board::GetPciNumber();
    }
    o.handOver = hand_over;
    o.clock = &sleeps;
    o.message = [this](const std::string& m) { messages.push_back(m); };
    dlg = std::make_unique<CSetupDlg>(o);
    QObject::connect(dlg.get(), &CSetupDlg::ended, [this] { ended = true; });
    dlg->Create();
    dlg->show();
    QApplication::processEvents();
  }
  // Virtual time in 4 ms steps, letting the pumps and the window run.
  void Run(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 4) {
      clock.Advance(4);
      machine->SyncWithClock();
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void StartRecorderIfAsked() {
    if (dlg->shell().startRecorder()) {
      ASSERT_TRUE(StartRecorder(standIn).ok());
    }
  }
  std::string RecorderArgv() {
    const auto file = standIn.parent_path() / "argv.txt";
    for (int t = 0; t < 5000 && !std::filesystem::exists(file); t += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadText(file);
  }

  dvr::testing::ScopedMachineRoot root;
  VirtualClock clock, sleeps;
  std::shared_ptr<sim::Scenario> scenario = std::make_shared<sim::Scenario>();
  std::unique_ptr<hardware::SimulatedMachine> devices;
  std::shared_ptr<sim::PciMachine> machine;
  std::filesystem::path standIn;
  std::unique_ptr<CSetupDlg> dlg;
  std::vector<std::string> messages;
  bool ended = false;
};

TEST_F(SetupWindow, HandOverOpensThePagesAndTheColourPagePreviewsAndSavesCameraThree) {
  ASSERT_TRUE(std::filesystem::exists(SetupFolder() / "ENG_COLOR_WIN.BMP")) << "artwork missing";
  WriteSettings(1);
  Make(HandOverCheck::Valid);
  EXPECT_FALSE(dlg->login()->isVisible());
  EXPECT_TRUE(dlg->mainEnabled());
  EXPECT_TRUE(dlg->page(1)->isVisible());
  EXPECT_TRUE(dlg->backgroundLoaded());
  EXPECT_FALSE(dlg->pageButton(1)->isEnabled());

  Click(dlg->pageButton(6));
  CColourPageWidget* colour = dlg->colourPage();
  ASSERT_TRUE(colour->isVisible());
  EXPECT_TRUE(dlg->boardViewWidget()->isVisible());
  Click(colour->cameraButton(2));  // camera 3
  EXPECT_EQ(dlg->shell().selectedCamera(), 2);
  Run(600);
  ASSERT_TRUE(PumpUntil([&] { return dlg->preview()->framesShown() > 10; }));
  // The camera's number, as the simulated camera draws it, in the grabbed placeholder.
  const QImage shot = colour->placeholder()->grab().toImage();
  const std::vector<uint8_t> uyvy = ToUyvy(shot);
  const auto stamp = sim::ReadFrameStamp(uyvy.data(), shot.width(), shot.height());
  ASSERT_TRUE(stamp) << "no camera number in the preview";
  EXPECT_EQ(stamp->camera, 3);

  // A click on the drawn channel, right of the handle, moves it a page.
  QSlider* brightness = colour->slider(kBrightness);
  const int before = brightness->value();
  Click(brightness, QPoint(brightness->width() - 6, brightness->height() / 2));
  EXPECT_EQ(brightness->value(), before + brightness->pageStep());
  // Live edits: the brightness slider reaches camera 3's decoder.
  colour->slider(kBrightness)->setValue(60);
  colour->slider(kContrast)->setValue(150);
  colour->slider(kHue)->setValue(-20);
  EXPECT_EQ(colour->valueText(kHue)->text(), "-20");
  Run(300);
  EXPECT_EQ(machine->DecoderRegister(0, 2, 0x10), 60);
  const QString png = QString::fromStdString((SetupFolder().parent_path().parent_path() / "setup_colour_page.png").string());
  dlg->grab().save(png);

  Click(dlg->okButton());
  ASSERT_TRUE(ended);
  ASSERT_TRUE(dlg->shell().startRecorder());
  StartRecorderIfAsked();
  EXPECT_EQ(RecorderArgv(), standIn.string() + "|0|\n");  // by its path, with no arguments
  EXPECT_EQ(ProfileFile(Where().SettingsFile()).GetInt("SetupInfo", "AutoExcute", -1), 1);

  // Another program's reader: camera 3's record, checksum and all.
  if (!dvr::testing::HaveTool("python3")) GTEST_SKIP() << "python3 not installed";
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.RawConfigParser(strict=False); c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "h=c['SetupInfo']['CameraInfo']; b=bytes.fromhex(h[:-2])\n"
      "assert len(b)==16*678 and sum(b)%256==int(h[-2:],16)\n"
      "r=b[2*678:3*678]\n"
      "print(int.from_bytes(r[571:572],'little',signed=True),r[572],r[573],int.from_bytes(r[574:575],'little',signed=True),r[656],r[657])\n";
  std::ofstream(root.path() / "reader.py") << script;
  int status = 0;
  const std::string out = dvr::testing::ToolOutput(
      "python3 '" + (root.path() / "reader.py").string() + "' '" + Where().SettingsFile().string() + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "60 150 0 -20 127 90\n");
}

TEST_F(SetupWindow, WithoutTheHandOverTheLoginRefusesWrongTextAndCancelSavesAndStarts) {
  WriteSettings(1);
  Make(HandOverCheck::Missing);
  CSetupLoginDlg* login = dlg->login();
  ASSERT_TRUE(login->isVisible());
  EXPECT_FALSE(dlg->mainEnabled());
  EXPECT_EQ(login->passwordEdit()->echoMode(), QLineEdit::Password);
  Click(dlg->okButton());  // the window under the login takes no clicks
  EXPECT_FALSE(ended);
  login->idEdit()->setText("kwaxo");
  login->passwordEdit()->setText("wrong");
  Click(login->okButton());
  EXPECT_EQ(messages, std::vector<std::string>{"Incorrect ID or Password"});
  EXPECT_TRUE(login->isVisible());
  EXPECT_FALSE(ended);
  std::filesystem::remove(Where().SettingsFile());
  ProfileFile(Where().SettingsFile()).WriteInt("SetupInfo", "AutoExcute", 1);
  Click(login->cancelButton());
  ASSERT_TRUE(ended);
  SetupRecords saved;
  EXPECT_TRUE(ReadSetupInfo(saved, ProfileFile(Where().SettingsFile())));
  StartRecorderIfAsked();
  EXPECT_EQ(RecorderArgv(), standIn.string() + "|0|\n");
}

TEST_F(SetupWindow, TheRightLoginOpensTheFirstPage) {
  WriteSettings(0);
  Make(HandOverCheck::Missing);
  dlg->login()->idEdit()->setText("kwaxo");
  dlg->login()->passwordEdit()->setText("kwaxo");
  Click(dlg->login()->okButton());
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(dlg->login()->isVisible());
  EXPECT_TRUE(dlg->mainEnabled());
  EXPECT_TRUE(dlg->page(1)->isVisible());
  EXPECT_TRUE(dlg->login()->idEdit()->text().isEmpty());  // fields cleared
  Click(dlg->okButton());
  EXPECT_TRUE(ended);
  EXPECT_FALSE(dlg->shell().startRecorder());  // AutoExcute 0
}

TEST_F(SetupWindow, TheWindowMenusCloseNeitherSavesNorStarts) {
  WriteSettings(1);
  const std::string before = ReadText(Where().SettingsFile());
  Make(HandOverCheck::Valid);
  dlg->close();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(dlg->shell().startRecorder());
  EXPECT_EQ(ReadText(Where().SettingsFile()), before);
}

TEST_F(SetupWindow, UsbBoxNoticesArriveQueuedThroughTheWindowsBus) {
  WriteSettings(0);
  testing::FakeDirector box(13);
  Make(HandOverCheck::Missing, &box, 13);
  EXPECT_TRUE(dlg->minButton()->isVisibleTo(dlg.get()));
  EXPECT_EQ(dlg->okButton()->geometry(), QRect(998, 2, 24, 24));
  const bus::Handle window = dlg->WindowHandle();
  ASSERT_NE(window, 0u);
  // The library's notice thread posts; the window acts on its own thread.
  auto post = [&](uint32_t code) {
    std::thread([&, code] {
      Status s;
      auto sender = bus::Endpoint::Create(RuntimeDir(), &s);
      ASSERT_TRUE(sender);
      EXPECT_TRUE(sender->Post(window, kPortixNotifyMessage, code, 0));
    }).join();
  };
  post(1);
  ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages.back(), "Time Out");
  EXPECT_FALSE(ended);
  std::filesystem::remove(Where().SettingsFile());
  post(256);
  ASSERT_TRUE(PumpUntil([&] { return messages.size() == 2; }));
  EXPECT_EQ(messages.back(), "Portix was unpluged, This Applicaion will close!");
  EXPECT_TRUE(ended);
  EXPECT_TRUE(std::filesystem::exists(Where().SettingsFile()));  // saved before the message
  dlg.reset();  // before the box it uses
}

}  // namespace
}  // namespace dvr::setup
