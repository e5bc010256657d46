// End to end: a store recorded by the real recorder (<build>/suite/Main/Main,
// offscreen, on the simulated board of the demo machine) plays in the search
// window. A shown picture equals ffmpeg's decode, with the decoder of the
// camera's kind, of that camera's frames cut from the .BOX by their index
// entries (PSNR at least 40 dB), for a Motion JPEG and an MPEG-4 camera.
// Screenshots of a zoomed pane and of 4 and 16 panes go to the build folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "demo_machine.h"
#include "drives/drive_map.h"
#include "instance/single_instance.h"
#include "picture_static.h"
#include "playback_fixture.h"
#include "process/spawn.h"
#include "search_dlg.h"
#include "settings/setup_store.h"
#include "testing/tool_output.h"

namespace dvr::search {
namespace {

namespace fs = std::filesystem;
using testing::RecordingPlaybackView;
using testing::RecordingView;
using testing::SearchRoot;

fs::path BinaryDir() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return b ? fs::path(b) : fs::current_path();
}
fs::path MainProgram() { return BinaryDir() / "suite" / "Main" / "Main"; }

bool WaitFor(const std::function<bool()>& pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Serves the window's events until `until` holds; false when `ms` passed first.
bool Pump(const std::function<bool()>& until, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!until()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

constexpr int kCameras = 16;
constexpr int kMpeg4From = 8;  // cameras 9-16 record MPEG-4, 1-8 Motion JPEG

class PlaybackProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "search_playback_program_tests";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(fs::exists(MainProgram())) << MainProgram();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }

  // The demo machine, half of its cameras switched to MPEG-4, recorded by
  // the real recorder for a few seconds and ended as a session end would.
  void Record() {
    tools::DemoOptions o;
    o.cameras = kCameras;
    o.captureRate = 5;
    o.server = false;
    o.drives = {'D'};
    o.audioCameras = {};
    ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
    SetupRecords records;
    LoadSetupInfo(records, root.where());
    for (int k = kMpeg4From; k < kCameras; ++k) records.camera[k].codec = 1;
    ASSERT_TRUE(SaveSetupInfo(records, root.where()).ok());
    pid_t pid = 0;
    ASSERT_TRUE(SpawnProgram(MainProgram(), {}, {}, &pid).ok());
    // Recording: every camera has a few seconds in the index.
    const bool recorded = WaitFor([&] { return Frames() >= kCameras * 5 * 6; }, 120000);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30000));
    ASSERT_TRUE(recorded) << "the recorder recorded " << Frames() << " frames";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Entries of the box being recorded (read from its index file).
  uint32_t Frames() {
    uint32_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(DrivePath('D') / "Imagebox", ec)) {
      if (e.path().extension() != ".IDX") continue;
      std::ifstream in(e.path(), std::ios::binary);
      IdxEntry entry{};
      in.seekg(kBoxHeaderSize);
      while (in.read(reinterpret_cast<char*>(&entry), sizeof entry) && entry.time.wYear != 0) ++n;
    }
    return n;
  }

  SearchRoot root;
  static inline QApplication* app = nullptr;
};

// PSNR of two 32-bit pictures over blue, green and red.
double Psnr(const uint8_t* a, const uint8_t* b, size_t pixels) {
  double sum = 0;
  for (size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = double(a[4 * i + c]) - double(b[4 * i + c]);
      sum += d * d;
    }
  const double mse = sum / double(pixels * 3);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// ffmpeg's decode of `camera`'s frames from its group's key frame to entry
// `at` of the play list, cut from the box by the index: the last picture,
// 32-bit.
std::vector<uint8_t> FfmpegPicture(CSearchModel& model, const fs::path& dir, int camera, uint32_t at, int kind,
                                   int* width, int* height) {
  const CPlayList& list = model.playList();
  const CBoxIndex& index = model.index();
  StoreFrameSource source(model.Setup().paths());
  auto file = source.Open(model.Setup().boxEntry(model.dayList()[uint32_t(model.chosenRow())].box));
  EXPECT_TRUE(file);
  if (!file) return {};
  std::vector<std::vector<uint8_t>> frames;
  for (int64_t i = at; i >= 0; --i) {
    if (list[uint32_t(i)].camera != camera) continue;
    const uint32_t record = list[uint32_t(i)].index;
    const IdxEntry& e = index.entry(record);
    FrameHeader head;
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadFrameRecord(*file, record, e, &head, &data), RecordRead::kRead);
    frames.insert(frames.begin(), data);
    *width = e.width;
    *height = e.height;
    if (head.keyFrame) break;
  }
  const fs::path in = dir / (kind == 0 ? "cut.jpg" : "cut.m4v"), out = dir / "ffmpeg.raw";
  {
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    for (const auto& d : frames) f.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
  }
  int status = -1;
  const std::string cmd = std::string("ffmpeg -v error -y -c:v ") + (kind == 0 ? "mjpeg -f mjpeg" : "mpeg4 -f m4v") +
                          " -i '" + in.string() + "' -f rawvideo -pix_fmt bgr0 '" + out.string() + "' 2>&1";
  const std::string said = dvr::testing::ToolOutput(cmd, &status);
  EXPECT_EQ(status, 0) << said;
  std::ifstream f(out, std::ios::binary);
  std::vector<uint8_t> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t one = size_t(*width) * size_t(*height) * 4;
  if (all.size() < one) return {};
  return std::vector<uint8_t>(all.end() - std::ptrdiff_t(one), all.end());
}

TEST_F(PlaybackProgram, TheRecordersStorePlaysAndAShownPictureEqualsFfmpegsDecode) {
  ASSERT_TRUE(dvr::testing::HaveTool("ffmpeg"));
  ASSERT_NO_FATAL_FAILURE(Record());
  CSearchSetup setup(root.where(), root.paths());
  std::vector<SetupMessage> messages;
  ASSERT_TRUE(setup.LoadSetup(&messages)) << messages.front().text;
  RecordingView window;
  RecordingPlaybackView view(false);
  CSearchModel::Services services{setup, RealClock()};
  services.playbackView = &view;
  CSearchModel model(services, window);
  const SYSTEMTIME first = setup.record(0).firstEntry.time;
  model.Init(first);
  model.OnDayChosen(first.wDay, 0);
  ASSERT_EQ(model.panel(), 1);
  model.OnRowDblClk(0);
  const fs::path dir = BinaryDir() / "search_screenshots";
  fs::create_directories(dir);
  for (const int camera : {0, kMpeg4From + 1}) {
    SCOPED_TRACE(camera);
    const int kind = camera >= kMpeg4From ? 1 : 0;
    int hour = -1;
    for (int h = 0; h < 24 && hour < 0; ++h)
      if (model.hourFlag(camera, h)) hour = h;
    ASSERT_GE(hour, 0);
    model.OnCameraHourDblClk(camera, hour + 1);
    ASSERT_EQ(model.panel(), 2);
    model.engine().PlayStep();  // mode 2: the first picture
    model.OnSpeedSlider(3);
    model.OnPlayButton(kIdPlay);
    // Some frames in, then paused.
    for (int k = 0; k < 60 * kCameras / 4; ++k) model.engine().PlayStep();
    model.OnPlayButton(kIdPause);
    const uint32_t at = model.engine().paneEntry(camera);
    const DecodedPicture& picture = model.engine().panePicture(camera);
    ASSERT_NE(picture.Bgrx(), nullptr);
    std::vector<uint8_t> ours;
    UprightCopy(picture, &ours);
    EXPECT_EQ(model.playList()[at].camera, camera);
    int w = 0, h = 0;
    const std::vector<uint8_t> theirs = FfmpegPicture(model, dir, camera, at, kind, &w, &h);
    ASSERT_EQ(w, picture.width);
    ASSERT_EQ(h, picture.height);
    ASSERT_EQ(theirs.size(), ours.size());
    const double psnr = Psnr(ours.data(), theirs.data(), size_t(w) * size_t(h));
    EXPECT_GE(psnr, 40.0);
    std::printf("camera %d (kind %d), entry %u: PSNR %.1f dB against ffmpeg\n", camera + 1, kind, at, psnr);
    model.OnBack();
    model.OnRowDblClk(0);
  }

  // The search window over the same store: a zoomed pane, 4 and 16 panes.
  CSearchDlg::Options o;
  o.folder = BinaryDir() / "suite" / "Search";
  CSearchDlg dlg(setup, o);
  dlg.show();
  dlg.model().OnDayChosen(first.wDay, 0);
  dlg.model().OnRowDblClk(0);
  int hour = -1;
  for (int h = 0; h < 24 && hour < 0; ++h)
    if (dlg.model().hourFlag(0, h)) hour = h;
  dlg.model().OnCameraHourDblClk(0, hour + 1);
  ASSERT_TRUE(Pump([&] { return !dlg.picture()->image().isNull(); }, 60000));
  // The recording's first seconds hold few frames: play past them.
  dlg.model().OnSpeedSlider(3);
  dlg.model().OnPlayButton(kIdPlay);
  ASSERT_TRUE(Pump([&] { return dlg.model().shown().frameTime.wSecond != first.wSecond &&
                                (dlg.model().shown().frameTime.wSecond - first.wSecond + 60) % 60 >= 3; }, 60000));
  dlg.model().OnPlayButton(kIdPause);
  dlg.model().OnSpeedSlider(2);
  // The playback's picture of the display area (drawn at once by the window's calls): a cell shows a
  // picture where its centre is not the grey field.
  auto shows = [&](int per_row, int cells) {
    const QImage img = dlg.PlaybackPicture();
    const int w = img.width() / per_row, h = img.height() / per_row;
    for (int c = 0; c < cells; ++c)
      if ((img.pixel((c % per_row) * w + w / 2, (c / per_row) * h + h / 2) & 0xFFFFFF) == 0xC0C0C0u) return false;
    return true;
  };
  // The screenshot once the picture area's widget has the playback's newest picture.
  auto save = [&](const char* name) {
    EXPECT_TRUE(Pump([&] { return dlg.picture()->image() == dlg.PlaybackPicture(); }, 60000));
    const QImage shot = dlg.grab().toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString((dir / name).string())));
    return shot;
  };
  for (int k = 0; k < 6; ++k) dlg.model().OnZoomButton(kIdZoomIn);  // past 720 wide: cut
  EXPECT_EQ(dlg.model().engine().zoom(0), 6);
  const QImage zoomed = save("playback_zoomed.png");
  dlg.model().OnZoomButton(kIdDefaultSize);
  // Each layout plays until every cell of the group has its picture, then pauses.
  dlg.model().OnLayoutButton(kIdLayout4);
  dlg.model().OnPlayButton(kIdPause);
  EXPECT_TRUE(Pump([&] { return shows(2, 4); }, 60000));
  dlg.model().OnPlayButton(kIdPause);
  const QImage four = save("playback_4_panes.png");
  dlg.model().OnLayoutButton(kIdLayout16);
  dlg.model().OnPlayButton(kIdPause);
  EXPECT_TRUE(Pump([&] { return shows(4, 16); }, 60000));
  dlg.model().OnPlayButton(kIdPause);
  const QImage sixteen = save("playback_16_panes.png");
  // The screenshots show it too: each of the sixteen cells a picture (not the grey field).
  const QRect area(20, 20, 720, 576);
  for (int c = 0; c < 16; ++c) {
    const QPoint centre(area.x() + (c % 4) * 180 + 90, area.y() + (c / 4) * 144 + 72);
    EXPECT_NE(sixteen.pixel(centre) & 0xFFFFFF, 0xC0C0C0u) << "cell " << c;
  }
  for (int c = 0; c < 4; ++c)
    EXPECT_NE(four.pixel(area.x() + (c % 2) * 360 + 180, area.y() + (c / 2) * 288 + 144) & 0xFFFFFF, 0xC0C0C0u)
        << "cell " << c;
  EXPECT_NE(zoomed.pixel(area.center()) & 0xFFFFFF, 0xC0C0C0u);
}

}  // namespace
}  // namespace dvr::search
