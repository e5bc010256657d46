// The configuration program's window on the simulated board, through the real
// board layer, capture library and driver on the virtual clock: the
// recorder's hand-over opens the first page, the colour page previews camera
// 3 and sends its edits, OK saves and starts the recorder (a stand-in that
// records its argv), and the settings file holds the edits as another
// program reads it; without the hand-over the login refuses wrong text and
// Cancel saves and starts the recorder; the window menu's Close does neither.
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "about_dlg.h"
#include "area_view.h"
#include "audio_page_widget.h"
#include "board/director_factory.h"
#include "colour_page_widget.h"
#include "motion_page_widget.h"
#include "sensor_page_widget.h"
#include "system_page_widget.h"
#include "ptz_page_widget.h"
#include "schedule_page_widget.h"
#include "tip_combo.h"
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
#include "settings/text_field.h"
#include "testing/tool_output.h"
#include "wave/wave_player.h"
#include "wave/wave_sound.h"
#include "wave_motion_sound.h"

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
  void WriteSettings(int auto_excute, bool pal = false) {
    auto r = std::make_unique<SetupRecords>();
    SetDefaultSetupInfo(*r, FactoryInstallDefaults());
    r->autoExcute = auto_excute;
    if (pal) r->common.videoStandard = 1;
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
    o.dio = dio;
    o.channelValue = channelValue;
    o.clock = &sleeps;
    o.sound = sound.get();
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
    // The shell creates the file before echo writes the line: wait for the line.
    const auto file = standIn.parent_path() / "argv.txt";
    std::string text;
    for (int t = 0; t < 30000; t += 10) {
      text = std::filesystem::exists(file) ? ReadText(file) : std::string();
      if (!text.empty() && text.back() == '\n') break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

  dvr::testing::ScopedMachineRoot root;
  VirtualClock clock, sleeps;
  std::shared_ptr<sim::Scenario> scenario = std::make_shared<sim::Scenario>();
  std::unique_ptr<hardware::SimulatedMachine> devices;
  std::shared_ptr<sim::PciMachine> machine;
  std::filesystem::path standIn;
  std::unique_ptr<WaveMotionSound> sound;  // outlives the window
  std::unique_ptr<CSetupDlg> dlg;
  std::vector<std::string> messages;
  bool ended = false;
  uint32_t channelValue = 16;
  board::DioPort* dio = nullptr;
};

// An I/O box that opens and closes and does nothing else.
class BoxPort final : public board::DioPort {
 public:
  bool open = false;
  int closes = 0;
  bool IsOpen() override { return open; }
  uint32_t Open() override {
    open = true;
    return 0;
  }
  uint32_t Close() override {
    open = false;
    ++closes;
    return 0;
  }
  uint32_t SetBeep(uint32_t) override { return 0; }
  uint32_t SetWatchDog(uint32_t) override { return 0; }
  uint16_t Inputs() override { return 0; }
  uint32_t SetOutputs(uint16_t) override { return 0; }
  uint32_t SetClock(const SYSTEMTIME&) override { return 0; }
  SYSTEMTIME GetClock() override { return {}; }
};

// The shown controls of `page` (its direct children) that the board view
// covers, by name; the preview's own places (placeholders, the zone editor)
// show the picture themselves and are left out.
std::vector<std::string> CoveredControls(const QWidget* window, const QWidget* page, const QWidget* board_view) {
  const QRect view(board_view->mapTo(window, QPoint(0, 0)), board_view->size());
  std::vector<std::string> covered;
  for (const QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!w->isVisibleTo(page) || qobject_cast<const CLossPicture*>(w) || qobject_cast<const CAreaViewWidget*>(w)) continue;
    if (QRect(w->mapTo(window, QPoint(0, 0)), w->size()).intersects(view))
      covered.push_back(w->objectName().toStdString() + " " + w->metaObject()->className());
  }
  return covered;
}

// Pixels of the red running figure in `rect` of `shot`.
int RedPixels(const QImage& shot, const QRect& rect) {
  int red = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      red += qRed(p) > 150 && qRed(p) > qGreen(p) + 80 && qRed(p) > qBlue(p) + 80;
    }
  return red;
}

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
  // The cameras run on while the window is slow to show their frames (a
  // loaded machine shows fewer, each the latest).
  ASSERT_TRUE(PumpUntil(
      [&] {
        Run(40);
        return dlg->preview()->framesShown() > 10;
      },
      60000));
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

TEST_F(SetupWindow, MotionPreviewOnCameraThreeShowsMotionAndPlaysTheClassSound) {
  using dvr::testing::HaveTool;
  using dvr::testing::ToolOutput;
  if (!HaveTool("sox") || !HaveTool("python3")) GTEST_SKIP() << "sox or python3 not installed";
  const std::filesystem::path type1 = root.path() / "type1.wav", sink = root.path() / "heard.wav";
  int status = -1;
  ToolOutput("sox -n -r 8000 -b 16 -c 1 '" + type1.string() + "' synth 0.25 sine 880", &status);
  ASSERT_EQ(status, 0);
  sound = std::make_unique<WaveMotionSound>(sound::MakeWaveFileSoundSystem(sleeps, "", sink.string()));
  // Motion on camera 3 in cells 44-68 x 44-63 of the 352 x 288 preview.
  scenario->SetMotion(3, 0, sim::Rect{352, 288, 200, 160});
  WriteSettings(1, true);
  Make(HandOverCheck::Valid);
  SetupRecords& records = dlg->shell().records();
  WriteText(records.mdset.soundFile1, type1.string());
  records.camera[2].daySensitivity = 10;

  Click(dlg->pageButton(4));
  CMotionPageWidget* widget = dlg->motionPage();
  ASSERT_TRUE(widget->isVisible());
  MotionPage& page = dlg->shell().motionPage();
  Click(widget->cameraButton(2));
  EXPECT_EQ(dlg->shell().selectedCamera(), 2);
  Click(widget->findChild<QCheckBox*>("Type1 Wav"));
  EXPECT_EQ(records.mdset.playKind1, 1);
  // The detector's clock runs a little ahead of the cameras', as a real one
  // drifts, so its samples are not always an even number of frames apart
  // (the simulated motion flips every frame).
  auto run = [&](int64_t ms) {
    for (int64_t t = 0; t < ms; t += 4) {
      sleeps.Advance(5);
      Run(4);
    }
  };
  // A drag in the zone editor, as the window system delivers it.
  auto drag = [&](QWidget* w, QPoint from, QPoint to) {
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
      QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  };
  auto preview = [&](PixelRect zone) {
    Click(widget->allClearButton());
    Click(widget->insertButton());
    Run(40);  // the view learns the camera's signal when painted
    widget->repaint();
    drag(widget->areaView(), QPoint(zone.left, zone.top), QPoint(zone.right, zone.bottom));
    ASSERT_EQ(records.camera[2].rectCount, 1);
    Click(widget->previewButton());
    ASSERT_TRUE(page.previewRunning());
    EXPECT_FALSE(dlg->mainEnabled());
    EXPECT_FALSE(widget->insertButton()->isEnabled());
  };

  preview({176, 176, 276, 248});  // over the motion
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dlg->motionState() != 1 && std::chrono::steady_clock::now() < until) run(100);
  EXPECT_EQ(dlg->motionState(), 1);
  EXPECT_EQ(page.motionState(), 1);
  ASSERT_TRUE(sound->player().WaitIdle(20000));
  sound::PcmFormat played{}, made{};
  std::vector<uint8_t> heard, wanted;
  ASSERT_TRUE(ReadWaveSamples(sink.string(), &played, &heard));
  ASSERT_TRUE(ReadWaveSamples(type1.string(), &made, &wanted));
  EXPECT_EQ(heard, wanted);
  EXPECT_EQ(played.rate, 8000u);
  const QString shot =
      QString::fromStdString((SetupFolder().parent_path().parent_path() / "setup_motion_page.png").string());
  widget->grab().save(shot);
  // The changed cells inside the zone are marked in the frame of every other
  // check; the editor shows that frame until the next one.
  auto marks = [&] {
    const QImage view = widget->areaView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < view.height(); ++y)
      for (int x = 0; x < view.width(); ++x) {
        const QRgb p = view.pixel(x, y);
        n += qGreen(p) > qRed(p) + 60 && qGreen(p) > qBlue(p) + 30;
      }
    return n > 20;
  };
  const auto marking = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!marks() && std::chrono::steady_clock::now() < marking) run(8);
  EXPECT_TRUE(marks()) << "no marked cells shown";
  widget->grab().save(
      QString::fromStdString((SetupFolder().parent_path().parent_path() / "setup_motion_marks.png").string()));
  Click(widget->previewButton());
  EXPECT_TRUE(dlg->mainEnabled());
  run(400);
  EXPECT_EQ(dlg->motionState(), 0);

  std::filesystem::remove(sink);
  preview({0, 80, 80, 120});  // elsewhere
  run(3000);
  EXPECT_EQ(dlg->motionState(), 0);
  ASSERT_TRUE(sound->player().WaitIdle(20000));
  EXPECT_FALSE(std::filesystem::exists(sink));
  Click(widget->previewButton());

  Click(dlg->okButton());
  ASSERT_TRUE(ended);
  // Another program's reader: the rectangle in camera 3's record, the zone
  // record and the sound choice in the motion settings file.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.RawConfigParser(strict=False); c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "b=bytes.fromhex(c['SetupInfo']['CameraInfo'][:-2]); r=b[2*678:3*678]\n"
      "m=open(sys.argv[2],'rb').read(); z=528+2*2320\n"
      "print(len(m), r[575], r[578], r[594], r[610], r[626], r[660], int.from_bytes(m[520:524],'little'),\n"
      "      int.from_bytes(m[z+136:z+140],'little'), m[0:m.index(0)].decode() == sys.argv[3])\n";
  std::ofstream(root.path() / "motion_reader.py") << script;
  const std::string out =
      ToolOutput("python3 '" + (root.path() / "motion_reader.py").string() + "' '" + Where().SettingsFile().string() +
                     "' '" + Where().MDSetFile().string() + "' '" + type1.string() + "'",
                 &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "37648 1 0 20 20 30 1 1 1 True\n");
}

TEST_F(SetupWindow, SensorPageOffersTheBoardsSplitAndTellsTheMotionPage) {
  WriteSettings(1);
  Make(HandOverCheck::Valid);
  Click(dlg->pageButton(3));
  CSensorPageWidget* sensors = dlg->sensorPage();
  ASSERT_TRUE(sensors->isVisible());
  // The simulated board is of the types whose split is fixed: "16 : 4".
  ASSERT_EQ(sensors->splitList(1)->count(), 1);
  EXPECT_EQ(sensors->splitList(1)->itemText(0), "16 : 4");
  EXPECT_EQ(dlg->shell().records().common.dioSplit1, 5);
  EXPECT_TRUE(sensors->sensorButton(16)->isEnabled());
  EXPECT_TRUE(sensors->outputButton(4)->isEnabled());
  EXPECT_FALSE(sensors->outputButton(5)->isEnabled());
  EXPECT_TRUE(dlg->motionPage()->outputButton(4)->isEnabled());
  EXPECT_FALSE(dlg->motionPage()->outputButton(5)->isEnabled());

  Click(sensors->sensorButton(3));
  EXPECT_EQ(dlg->shell().sensorPage().sensor(), 2);
  Click(sensors->findChild<QCheckBox*>("SensorUse"));
  auto* name = sensors->findChild<QLineEdit*>("SensorName");
  ASSERT_TRUE(name->isEnabled());
  name->setText(QString::fromUtf8("\uc815\ubb38 door"));
  Click(sensors->cameraButton(3));
  Click(sensors->outputButton(2));
  const CameraInfo& s3 = dlg->shell().records().camera[2];
  EXPECT_EQ(s3.sensorOn, 1);
  EXPECT_STREQ(s3.sensorName, "\uc815\ubb38 door");
  EXPECT_EQ(s3.sensorCameras[0], 0x04);
  EXPECT_EQ(s3.sensorOutputs[0], 0x02);
  const QString png = QString::fromStdString((SetupFolder().parent_path().parent_path() / "setup_sensor_page.png").string());
  sensors->grab().save(png);
}

TEST_F(SetupWindow, WithoutTheHandOverTheLoginRefusesWrongTextAndCancelStartsWithoutSaving) {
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
  // Without a box list the recorder would stop at once: Cancel says so.
  messages.clear();
  const std::string before = ReadText(Where().SettingsFile());
  Click(login->cancelButton());
  EXPECT_FALSE(ended);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Imagebox.inx"), std::string::npos) << messages[0];
  EXPECT_TRUE(login->isVisible());
  std::ofstream(Where().driveRoot / "Imagebox.inx", std::ios::binary);
  Click(login->cancelButton());
  ASSERT_TRUE(ended);
  EXPECT_EQ(ReadText(Where().SettingsFile()), before);  // nothing written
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

// The About box, reached through the window's own menu (right mouse button
// over a page) once the window is enabled; system commands 16 to 31 open it.
TEST_F(SetupWindow, TheWindowMenuOffersTheAboutBox) {
  struct Seen {
    QString caption, text;
  };
  std::vector<Seen> boxes;
  // Reads and closes the About box once it is up (the box is modal).
  auto closeBoxWhenUp = [&] {
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
        boxes.push_back({box->windowTitle(), box->versionLabel()->text()});
        box->accept();
      }
    });
  };
  auto rightClick = [&](QWidget* on) {
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(20, 20), on->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(on, &e);
    QApplication::processEvents();
    return dlg->findChild<QMenu*>("WindowMenu");
  };

  WriteSettings(0);
  Make(HandOverCheck::Missing);
  ASSERT_TRUE(dlg->login()->isVisible());
  EXPECT_EQ(rightClick(dlg->page(1)), nullptr);  // disabled under the login
  dlg->login()->idEdit()->setText("kwaxo");
  dlg->login()->passwordEdit()->setText("kwaxo");
  Click(dlg->login()->okButton());
  ASSERT_TRUE(dlg->mainEnabled());

  QMenu* menu = rightClick(dlg->page(1));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions().front()->text(), QString("&About Setup..."));
  closeBoxWhenUp();
  menu->actions().front()->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, QString("About Setup"));
  EXPECT_EQ(boxes[0].text, QString("Setup Version 1.0"));
  menu->close();
  QApplication::processEvents();

  const std::pair<uint32_t, bool> commands[] = {{15, false}, {16, true}, {31, true}, {32, false}, {0xF060, false}};
  for (const auto& [command, opens] : commands) {
    const size_t before = boxes.size();
    closeBoxWhenUp();
    dlg->OnSysCommand(command);
    QApplication::processEvents();
    EXPECT_EQ(boxes.size(), before + (opens ? 1 : 0)) << command;
  }
  EXPECT_TRUE(messages.empty());
}

// The window moved where the preview cannot be placed: the message, after
// the move that found it; moved back, the preview is placed again.
TEST_F(SetupWindow, APreviewThatCannotBePlacedAfterAMoveSaysSo) {
  WriteSettings(1);
  Make(HandOverCheck::Valid);
  Click(dlg->pageButton(9));
  ASSERT_TRUE(PumpUntil(
      [&] {
        Run(40);
        return dlg->preview()->position().has_value();
      },
      60000));
  const QPoint home = dlg->pos();
  messages.clear();
  dlg->move(-5000, -5000);
  EXPECT_TRUE(messages.empty());  // not within the move itself
  // (The window system may report the move again, a frame's width apart.)
  ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }, 10000));
  for (const std::string& m : messages) EXPECT_EQ(m, "Overlay Area Update Fail");
  EXPECT_FALSE(dlg->preview()->position());
  dlg->move(home);
  ASSERT_TRUE(PumpUntil([&] { return dlg->preview()->position().has_value(); }, 10000));
  const size_t said = messages.size();
  QApplication::processEvents();
  EXPECT_EQ(messages.size(), said);
}

TEST_F(SetupWindow, UsbBoxCarriesTheMotionControlsOnTheSchedulePage) {
  WriteSettings(1);
  testing::FakeDirector box(13);
  Make(HandOverCheck::Valid, &box, 13);
  QWidget* schedule = dlg->page(2);
  CMotionPageWidget* motion = dlg->motionPage();
  MotionPage& page = dlg->shell().motionPage();
  SetupRecords& records = dlg->shell().records();
  // The zone buttons at their own records, the editor over the live
  // picture, the night controls and the running figure at (644, 328).
  const char* names[] = {"TEST", "insert", "InsertAll", "Clear", "ALLCLEAR"};
  for (int k = 0; k < 5; ++k) {
    auto* b = schedule->findChild<ui::CSkinButton*>(names[k]);
    ASSERT_TRUE(b) << names[k];
    ui::SkinLayoutRecord r{};
    ASSERT_TRUE(ui::CSkinLayout::GetButtonLayout(ui::SkinTable::Setup, 230 + k, &r));
    EXPECT_EQ(b->pos(), QPoint(r.x, r.y)) << names[k];
  }
  EXPECT_EQ(motion->previewButton()->objectName(), "TEST");
  EXPECT_EQ(motion->findChild<QWidget*>("Preview"), nullptr);
  EXPECT_EQ(motion->areaView()->parentWidget(), schedule);
  EXPECT_EQ(motion->areaView()->mapTo(dlg.get(), QPoint(0, 0)), dlg->boardViewWidget()->pos());
  EXPECT_EQ(motion->nightBox()->parentWidget(), schedule);
  EXPECT_EQ(motion->nightBox()->objectName(), "NMotion");
  EXPECT_EQ(motion->figure()->parentWidget(), schedule);
  EXPECT_EQ(motion->figure()->pos(), QPoint(644, 328));
  EXPECT_TRUE(schedule->findChild<QLabel*>("Sen"));

  // Their clicks go to the motion page's handlers.
  dlg->ShowPageWindow(2);
  QApplication::processEvents();
  Click(motion->insertButton());
  EXPECT_TRUE(page.editor().editing());
  Click(motion->nightBox());
  EXPECT_EQ(records.camera[0].nightOn, 1);
  const int night = records.camera[0].nightSensitivity;
  motion->nightSpin()->stepDown();
  EXPECT_EQ(records.camera[0].nightSensitivity, std::max(night - 1, 1));
  Click(motion->previewButton());
  EXPECT_TRUE(page.previewRunning());
  dlg->shell().ShowMotionState(1);
  QApplication::processEvents();
  const QImage shot = schedule->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_GT(RedPixels(shot, QRect(644, 328, 72, 72)), 50);
  shot.save(QString::fromStdString((SetupFolder().parent_path().parent_path() / "setup_usb_schedule_motion.png").string()));
  Click(motion->previewButton());
  EXPECT_FALSE(page.previewRunning());
  EXPECT_EQ(RedPixels(schedule->grab().toImage().convertToFormat(QImage::Format_RGB32), QRect(644, 328, 72, 72)), 0);
  dlg.reset();  // before the box it uses
}

TEST_F(SetupWindow, UsbBoxCarriesTheAudioAndPtzControlsAndItsOwnFieldsOnTheSchedulePage) {
  WriteSettings(1);
  testing::FakeDirector box(13);
  Make(HandOverCheck::Valid, &box, 13);
  QWidget* schedule = dlg->page(2);
  SetupRecords& records = dlg->shell().records();
  EXPECT_EQ(schedule->size(), QSize(1000, 722));
  EXPECT_EQ(dlg->schedulePage(), schedule);
  // The PTZ page's six buttons at records 235-240, its settings in the column at x 454.
  const char* buttons[] = {"UP", "LEFT", "RIGHT", "DOWN", "SAVE", "PTTEST"};
  for (int k = 0; k < 6; ++k) {
    auto* b = schedule->findChild<ui::CSkinButton*>(buttons[k]);
    ASSERT_TRUE(b) << buttons[k];
    ui::SkinLayoutRecord r{};
    ASSERT_TRUE(ui::CSkinLayout::GetButtonLayout(ui::SkinTable::Setup, 235 + k, &r));
    EXPECT_EQ(b->pos(), QPoint(r.x, r.y)) << buttons[k];
  }
  EXPECT_TRUE(qobject_cast<CPtzRepeatButton*>(schedule->findChild<ui::CSkinButton*>("UP")));
  auto* model = schedule->findChild<CTipComboBox*>("1263");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->geometry(), QRect(454, 92, 172, 20));
  EXPECT_EQ(model->ItemTip(0), model->itemText(0));
  EXPECT_EQ(model->count(), 50);
  const struct {
    const char* name;
    int y;
  } column[] = {{"1264", 116}, {"1265", 140}, {"1277", 166}, {"1266", 190}, {"1267", 212}};
  for (const auto& c : column) {
    QWidget* w = schedule->findChild<QWidget*>(c.name);
    ASSERT_TRUE(w) << c.name;
    EXPECT_EQ(w->geometry(), QRect(454, c.y, 172, 20)) << c.name;
  }
  // The audio page's check, rate checks, spin, waveform and lamp.
  for (const char* name : {"AEn", "1270", "1271", "1272", "1275", "UsbWaveform", "UsbAudioLamp"})
    EXPECT_TRUE(schedule->findChild<QWidget*>(name)) << name;
  EXPECT_EQ(schedule->findChild<QWidget*>("UsbAudioLamp")->pos(), QPoint(66, 252));
  // The mode buttons of the box: four of seven, at records 241-244.
  CSchedulePageWidget* page = dlg->schedulePage();
  for (int m = 0; m < kModeCount; ++m) EXPECT_EQ(page->modeButton(m)->isVisibleTo(schedule), m == 0 || m == 1 || m == 3 || m == 4) << m;

  dlg->shell().OnPageButton(2);
  QApplication::processEvents();
  // Their clicks reach the pages that own them.
  Click(schedule->findChild<QCheckBox*>("AEn"));
  EXPECT_EQ(records.camera[0].audioOn, 1);
  Click(schedule->findChild<QCheckBox*>("1271"));
  EXPECT_EQ(records.camera[0].audioRate, 1);
  schedule->findChild<QSpinBox*>("1275")->setValue(40);
  EXPECT_EQ(records.camera[0].audioTrigger, 40);
  // The box's waveform draws the samples at half height: 60 stays inside
  // level 40 and leaves the lamp dark, 100 lights it.
  AudioPage& audio = dlg->audioPage()->page();
  for (auto [sample, lit] : {std::pair{60, false}, std::pair{100, true}}) {
    std::vector<uint8_t> block(512, 128);
    block[8] = uint8_t(128 + sample);
    audio.OnAudioBlock(block.data(), block.size(), 0);
    audio.OnTimer();
    EXPECT_EQ(audio.lamp(), lit) << sample;
  }
  Click(schedule->findChild<QCheckBox*>("PT"));
  EXPECT_EQ(dlg->shell().ptzPage().record(0).enable, 1);
  EXPECT_EQ(model->currentText(), "ACS PTZ Protocal");
  // "PTTEST", then "UP" held: the head moves until the button is let go, or
  // until the page is hidden under it.
  Click(schedule->findChild<ui::CSkinButton*>("PTTEST"));
  ASSERT_TRUE(dlg->shell().ptzPage().testing());
  auto* up = schedule->findChild<ui::CSkinButton*>("UP");
  ASSERT_TRUE(up->isEnabled());
  auto mouse = [up](QEvent::Type type, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(14, 14), up->mapToGlobal(QPointF(14, 14)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(up, &e);
  };
  mouse(QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_TRUE(dlg->shell().ptzPage().held(kPtzUp));
  mouse(QEvent::MouseButtonRelease, Qt::NoButton);
  EXPECT_FALSE(dlg->shell().ptzPage().held(kPtzUp));
  mouse(QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_TRUE(dlg->shell().ptzPage().held(kPtzUp));
  dlg->ShowPageWindow(0);
  EXPECT_FALSE(dlg->shell().ptzPage().held(kPtzUp));
  dlg->ShowPageWindow(2);
  Click(schedule->findChild<ui::CSkinButton*>("PTTEST"));
  EXPECT_FALSE(dlg->shell().ptzPage().testing());
  // The box's own fields.
  Click(page->mdBeepCheck());
  EXPECT_EQ(records.common.motionSound, 1);
  page->inputCombo()->activated(1);
  EXPECT_EQ(records.common.usbInput, 1);
  page->daySlider()->setValue(7);
  EXPECT_EQ(records.camera[0].daySensitivity, 7);
  EXPECT_EQ(schedule->findChild<QLabel*>("Sen")->text(), QString::fromStdString(dlg->shell().motionPage().daySensitivityText()));
  page->captureCombo()->activated(29);
  page->standardCombo()->activated(1);
  EXPECT_EQ(records.common.videoStandard, 1);
  EXPECT_EQ(records.camera[0].captureRate, 25);
  EXPECT_EQ(page->captureCombo()->count(), 25);
  page->modeButton(1)->click();
  CModeGridView* grid = page->grid();
  auto send = [grid](QEvent::Type t, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent e(t, at, grid->mapToGlobal(at), b, held, Qt::NoModifier);
    QApplication::sendEvent(grid, &e);
  };
  send(QEvent::MouseButtonPress, grid->CellCentre(1, 1), Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, grid->CellCentre(7, 24), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, grid->CellCentre(7, 24), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(records.camera[0].schedule[167], 1);
  QApplication::processEvents();
  dlg->grab().save(QString::fromStdString((SetupFolder().parent_path().parent_path() / "setup_usb_schedule_page.png").string()));
  dlg.reset();  // before the box it uses
}

TEST_F(SetupWindow, WithTheChannelValueFourTheMotionPageOffersFourCameras) {
  channelValue = 4;
  WriteSettings(1);
  Make(HandOverCheck::Valid);
  Click(dlg->pageButton(4));
  CMotionPageWidget* motion = dlg->motionPage();
  ASSERT_TRUE(motion->isVisible());
  for (int c = 0; c < 16; ++c) EXPECT_EQ(motion->cameraButton(c)->isVisible(), c < 4) << "camera " << c + 1;
  dlg->grab().save(QString::fromStdString((SetupFolder().parent_path().parent_path() / "setup_motion_four.png").string()));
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

TEST_F(SetupWindow, TheSystemPagesAudioSourceReachesTheAudioPageThroughTheShell) {
  auto r = std::make_unique<SetupRecords>();
  SetDefaultSetupInfo(*r, FactoryInstallDefaults());
  r->autoExcute = 1;
  r->mdsetLoaded = true;
  r->common.audioSource = 0;
  for (int c = 0; c < 16; ++c) r->camera[c].audioOn = c == 1 || c == 4 || c == 8;
  ASSERT_TRUE(SaveSetupInfo(*r, Where()).ok());
  Make(HandOverCheck::Valid);
  Click(dlg->pageButton(1));
  CSystemPageWidget* system = dlg->systemPage();
  ASSERT_TRUE(system->isVisible());
  // Laid out once the board was up: no I/O box here, so no clock.
  EXPECT_EQ(system->skinName(), "ENG_APPLY_WIN.BMP");
  EXPECT_FALSE(system->timeSetButton()->isVisible());
  SetupRecords& records = dlg->shell().records();
  auto audioOn = [&] {
    std::vector<int> on;
    for (int c = 0; c < 16; ++c)
      if (records.camera[c].audioOn) on.push_back(c + 1);
    return on;
  };
  QComboBox* source = system->combo("AudioSource");
  // "Sound Device" keeps audio on the lowest camera only; "Varo Device" restores all three.
  source->setCurrentIndex(1);
  emit source->activated(1);
  EXPECT_EQ(records.common.audioSource, 1);
  EXPECT_EQ(audioOn(), (std::vector<int>{2}));
  source->setCurrentIndex(0);
  emit source->activated(0);
  EXPECT_EQ(audioOn(), (std::vector<int>{2, 5, 9}));
  dlg->grab().save(QString::fromStdString((SetupFolder().parent_path().parent_path() / "setup_system_page.png").string()));
}

// On a capture board the board view shows with pages 2, 4, 6 and 9 at its
// place, over the picture's place of each page and over none of the page's
// controls (the schedule page's week grid among them), in either standard.
TEST_F(SetupWindow, ThePreviewCoversNoControlOfThePagesItShowsWith) {
  for (const bool pal : {false, true}) {
    WriteSettings(1, pal);
    Make(HandOverCheck::Valid);
    for (int p : {2, 4, 6, 9}) {
      Click(dlg->pageButton(p));
      ASSERT_TRUE(dlg->page(p)->isVisible()) << p;
      ASSERT_TRUE(dlg->boardViewWidget()->isVisible()) << p;
      EXPECT_EQ(CoveredControls(dlg.get(), dlg->page(p), dlg->boardViewWidget()), std::vector<std::string>{})
          << "page " << p << (pal ? " PAL" : " NTSC");
    }
    // The grid's whole week is on the screen, left of and above the picture.
    CModeGridView* grid = dlg->schedulePage()->grid();
    const QRect view = dlg->boardViewWidget()->geometry();
    for (int row = 1; row <= 7; ++row)
      for (int col = 1; col <= 24; ++col)
        EXPECT_FALSE(view.contains(grid->mapTo(dlg.get(), grid->CellCentre(row, col)))) << row << " " << col;
    dlg.reset();
  }
}

// Each page that shows the preview shows the previewed camera's picture the
// first time it is shown, the first page opened after the login among them
// (the schedule page's stayed black until the motion page had asked the
// board for the cameras' signals).
TEST_F(SetupWindow, EveryPreviewPageShowsThePictureTheFirstTimeItIsShown) {
  for (const int p : {2, 4, 6, 9}) {
    WriteSettings(1);
    Make(HandOverCheck::Valid);
    Click(dlg->pageButton(p));
    CBoardViewWidget* view = dlg->boardViewWidget();
    ASSERT_TRUE(view->isVisible()) << p;
    const uint64_t before = dlg->preview()->framesShown();
    ASSERT_TRUE(PumpUntil(
        [&] {
          Run(40);
          return dlg->preview()->framesShown() > before + 3;
        },
        60000))
        << p;
    const QImage shot = dlg->grab(view->geometry()).toImage();
    const std::vector<uint8_t> uyvy = ToUyvy(shot);
    const auto stamp = sim::ReadFrameStamp(uyvy.data(), shot.width(), shot.height());
    ASSERT_TRUE(stamp) << "page " << p << ": no picture where the preview shows";
    EXPECT_EQ(stamp->camera, dlg->shell().selectedCamera() + 1) << p;
    dlg.reset();
  }
}

// On the USB capture box the picture shows at the board view's own place on
// the schedule page, and the zone editor over it shows the picture too,
// whatever the box reports of its signal.
TEST_F(SetupWindow, UsbBoxShowsItsPictureAtItsPlaceUnderTheZoneEditor) {
  WriteSettings(1);
  testing::FakeDirector box(13);
  box.signalMask = 0;
  Make(HandOverCheck::Valid, &box, 13);
  ASSERT_TRUE(dlg->page(2)->isVisible());
  CBoardViewWidget* view = dlg->boardViewWidget();
  ASSERT_TRUE(view->isVisible());
  EXPECT_EQ(CoveredControls(dlg.get(), dlg->page(2), view), std::vector<std::string>{});
  box.PostFrame(0, 200);
  ASSERT_TRUE(PumpUntil([&] { return dlg->preview()->framesShown() > 0; }));
  const auto at = dlg->preview()->position();
  ASSERT_TRUE(at);
  // (The overlay's place is aligned to 4 pixels and cut at the screen's edge.)
  const QPoint origin = view->mapToGlobal(QPoint(0, 0));
  EXPECT_LT((QPoint(at->destination.left, at->destination.top) - origin).manhattanLength(), 8);
  // The zone editor lies over the picture and shows it (the frames are of
  // one colour).
  CAreaViewWidget* editor = dlg->motionPage()->areaView();
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->mapToGlobal(QPoint(0, 0)), origin);
  const QImage shot = editor->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage& picture = dlg->preview()->picture();
  for (QPoint p : {QPoint(10, 10), QPoint(176, 120), QPoint(240, 230)})
    EXPECT_EQ(shot.pixel(p) & 0xFFFFFF, picture.pixel(p) & 0xFFFFFF) << p.x() << "," << p.y();
  dlg.reset();  // before the box it uses
}

// OK: the window lets the board and the I/O box go before the recorder is
// started (the box is closed even where the board's close leaves it open).
TEST_F(SetupWindow, OkLetsTheBoardAndTheIoBoxGoBeforeTheRecorderStarts) {
  WriteSettings(1);
  testing::FakeDirector box(13);
  BoxPort io;
  dio = &io;
  Make(HandOverCheck::Valid, &box, 13);
  ASSERT_TRUE(io.open);
  Click(dlg->okButton());
  ASSERT_TRUE(ended);
  EXPECT_FALSE(box.Logged("close")) << "closed before the window ended";
  EXPECT_TRUE(CloseForRecorder(std::move(dlg), &io));
  EXPECT_TRUE(box.Logged("close"));
  EXPECT_FALSE(io.open);
  EXPECT_EQ(io.closes, 1);
}

}  // namespace
}  // namespace dvr::setup
