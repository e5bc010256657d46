// A store recorded by the real engine on the simulated board and the virtual
// clock (four cameras, schedule and motion events, across midnight), opened
// day by day in the search window: the rows and the per-camera, hour and
// minute counts equal those of an independent python3 reader of total.inx,
// Imagebox.inx and the index files. The window's calendar, result list and
// grids are saved as screenshots in the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "board/director_factory.h"
#include "cell_grid.h"
#include "device_manager.h"
#include "drives/test_root.h"
#include "engine_fakes.h"
#include "flex_grid.h"
#include "hardware/simulated_machine.h"
#include "pci_machine.h"
#include "profile/profile_file.h"
#include "result_list.h"
#include "search_dlg.h"
#include "settings/setup_store.h"
#include "store/box_list.h"
#include "store/prepare/file_maker.h"
#include "testing/tool_output.h"

namespace dvr::search {
namespace {

namespace fs = std::filesystem;

// Records a short store with the real capture engine on a simulated board and compares the search
// model's reading of it with that of a separate Python reader. Record builds the boxes, drives the
// engine on a virtual clock past midnight and writes the settings; OurReading then walks the model
// day by day and prints the reader's line format. The same store is afterwards opened in the real
// window, where pixels, cell colours and panels are checked. Record has to come first, since it
// fills both the files and the date from which the model starts.
fs::path BinaryDir() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return b ? fs::path(b) : fs::current_path();
}
fs::path SourceDir() {
  const char* s = std::getenv("DVR_TEST_SOURCE_DIR");
  return s ? fs::path(s) : fs::current_path();
}

// The box maker and the engine share this object, so info holds whatever was saved last. Record
// uses it twice: to hand the made boxes over to the engine, and at the end as the box information
// written to the settings.
class MemoryRing final : public RingStateFile {
 public:
  Status Save(const ImageboxInfo& i) override {
    info = i;
    return Status::Ok();
  }
  ImageboxInfo info{};
};

class NullView final : public SearchView {
 public:
  // Messages to the user and log lines go into the same list, so OurReading can demand that
  // neither kind occurred.
  void Message(const std::string& text, const std::string&, MessageIcon) override { messages.push_back(text); }
  void Changed(unsigned) override {}
  void SetWaitCursor(bool) override {}
  void EndDialog(int) override {}
  void Log(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

class RecordedStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // outlast this function; that is why they are static.
    static int argc = 1;
    static char name[] = "search_store_tests";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
  }

  // paths is built from root, so root must stay declared before it: members are initialised in the
  // order of their declaration, not of this list.
  RecordedStore() : paths(root.path()) {}

  // k counts from 0 while the title counts from 1. The mode fills the whole schedule, so it holds
  // at any hour, on both sides of midnight.
  void Camera(SetupRecords& s, int k, uint8_t mode) {
    CameraInfo& c = s.camera[k];
    c.enabled = 1;
    c.captureRate = 10;
    c.recordRate = 10;
    c.preEventFrames = 1;
    c.postEventFrames = 3;
    c.eventHold = 1;
    c.pictureSize = 2;
    c.quality = 25;
    c.codec = 1;
    c.daySensitivity = 10;
    std::memset(c.schedule, mode, sizeof c.schedule);
    std::snprintf(c.title, sizeof c.title, "Camera %d", k + 1);
    if (mode == 3) {  // motion in one zone below the counter band
      c.rectCount = 1;
      c.rectTop[0] = 15;
      c.rectRight[0] = 88;
      c.rectBottom[0] = 40;
      c.rectClass[0] = 1;
    }
  }

  // Records from 23:59:57 for about four seconds of virtual time.
  void Record() {
    VirtualClock clock;
    SYSTEMTIME late = clock.LocalTime();
    late.wHour = 23;
    late.wMinute = 59;
    late.wSecond = 57;
    late.wMilliseconds = 0;
    // The wall time moves before the scenario origin is set, so scenario times count from
    // 23:59:57. A motion at 1000 ms therefore begins at 23:59:58, two seconds before the date
    // changes.
    clock.SetWallUnixMs(UnixMsFromSystemTime(late));
    auto scenario = std::make_shared<sim::Scenario>();
    hardware::SimulatedSettings fitted;
    fitted.pciBoards = {board::kTypeTorva100};
    hardware::SimulatedMachine devices(clock, fitted, scenario);
    devices.Install();
    std::shared_ptr<sim::PciMachine> machine = devices.pci();
    board::ResetBoardLayerForTest(nullptr);
    auto settings = std::make_unique<SetupRecords>();
    Camera(*settings, 0, 1);
    Camera(*settings, 1, 1);
    Camera(*settings, 2, 3);
    // This camera has the same mode as the one before it, but the scenario gives it no motion.
    Camera(*settings, 3, 3);
    scenario->SetOrigin(clock.NowMs());
    scenario->SetMotion(3, 1000, sim::Rect{100, 100, 300, 200});  // camera 3 (index 2) from 23:59:58

    // The same geometry goes to the engine below through ctx.boxes.geometry. The two must agree,
    // because the engine records into the files laid out here.
    const BoxGeometry geometry{16u << 20, kBoxHeaderSize + 32u * 4096};
    CFileMaker maker(paths, ring, geometry);
    // The drive is described by hand, with 100 and 50 GiB, so the result does not depend on the
    // disk of the machine running the test.
    ASSERT_TRUE(maker.Load(ring.info, {{'C', DriveType::Fixed, 100ull << 30, 50ull << 30}}).ok());
    ASSERT_TRUE(maker.MakeBoxes({3}).ok());

    engine::testing::TestOwner owner;
    {
      board::DirectorRef d = board::CreateDirector();
      ASSERT_TRUE(d.ok());
      engine::CDeviceManager::Services services{clock, owner, *settings, *d, board::GetBoardType(),
                                                board::GetPciNumber(), paths, ring, 0, {}};
      // Declared after the board reference and the services, the engine is destroyed before them
      // at the end of this block. The simulated devices are uninstalled only after that.
      engine::CDeviceManager engine(services);
      engine::CDeviceManager::StartContext ctx;
      ctx.boxes.info = ring.info;
      ctx.boxes.geometry = geometry;
      ASSERT_TRUE(ReadBoxList(paths, &ctx.boxes.boxList).ok());
      ASSERT_TRUE(engine.FindBoards());
      ASSERT_TRUE(engine.OpenBoardDriver());
      ASSERT_TRUE(engine.StartAudio(std::move(ctx)));
      ASSERT_TRUE(engine.StartVideo());
      // 1050 steps of 4 ms make 4.2 s of virtual time, from 23:59:57 to 00:00:01.2; midnight comes
      // after step 750. The short real sleep in each step lets the engine's threads run, since the
      // virtual clock alone gives them no processor time.
      for (int64_t t = 0; t < 4200; t += 4) {
        clock.Advance(4);
        machine->SyncWithClock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      engine.StopCaptureThreads();
    }  // closes the box
    devices.Uninstall();
    board::ResetBoardLayerForTest(nullptr);

    // The settings the search program reads.
    ProfileFile f(where().SettingsFile());
    ASSERT_TRUE(f.WriteInt(kSetupSection, kAutoExcuteKey, 0).ok());
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kCommonInfoKey, &settings->common, sizeof settings->common).ok());
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kImageboxInfoKey, &ring.info, sizeof ring.info).ok());
    // The day on which recording began, not the one on which it ended. OurReading and the window
    // both start from it, so the calendar opens on January 2026.
    today = late;
  }

  SettingsLocation where() const { return {root.path() / "drives" / "C", root.path(), "Search"}; }

  // The reader's lines for our view of the store.
  std::string OurReading(CSearchSetup& setup) {
    NullView view;
    VirtualClock clock;
    CSearchModel model({setup, clock}, view);
    model.Init(today);
    // A set gives each day once and in date order, however many boxes begin on it. Boxes without
    // records are passed over, as they have no first entry to date them.
    std::set<std::tuple<int, int, int>> days;
    for (uint32_t i = 0; i < setup.boxCount(); ++i) {
      const SYSTEMTIME& t = setup.record(i).firstEntry.time;
      if (setup.record(i).head.recordCount > 0) days.insert({t.wYear, t.wMonth, t.wDay});
    }
    std::ostringstream out;
    char line[160];
    for (const auto& [y, m, d] : days) {
      // OnDayChosen takes only a day number, so the day must lie in the month shown. Year and
      // month are compared as one number, 202601 for January 2026.
      EXPECT_EQ(y * 100 + m, model.shownYear() * 100 + model.shownMonth());
      model.OnDayChosen(d, 0);
      std::snprintf(line, sizeof line, "day %04d-%02d-%02d\n", y, m, d);
      out << line;
      for (uint32_t row = 0; row < model.dayList().count(); ++row) {
        const DayListEntry& e = model.dayList()[row];
        std::snprintf(line, sizeof line,
                      "row %u box %u start %02d:%02d:%02d.%03d end %02d:%02d:%02d.%03d frames %d audio %04x\n", row,
                      e.box, e.startHour, e.startMinute, e.startSecond, e.startMs, e.endHour, e.endMinute,
                      e.endSecond, e.endMs, e.frames, e.audioMask);
        out << line;
        // The counts belong to the opened box, so each row is opened before its counts are read.
        // The loops visit all 16 x 24 x 60 cells and print only those above zero.
        model.OnRowDblClk(int(row));
        EXPECT_TRUE(model.boxOpened());
        const FrameCounts& c = model.counts();
        for (int cam = 0; cam < 16; ++cam)
          for (int h = 0; h < 24; ++h)
            for (int mi = 0; mi < 60; ++mi)
              if (c.count[cam][h][mi]) {
                std::snprintf(line, sizeof line, "count row %u camera %d hour %d minute %d frames %u\n", row, cam, h,
                              mi, c.count[cam][h][mi]);
                out << line;
              }
      }
    }
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(view.messages.empty()) << view.messages.front();
    return out.str();
  }

  static inline QApplication* app = nullptr;
  dvr::testing::ScopedMachineRoot root;
  DirectoryStorePaths paths;
  MemoryRing ring;
  SYSTEMTIME today{};
};

// Runs the event loop for the whole time given, without a condition, so that pending layout and
// paint events are handled before a grab.
void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST_F(RecordedStore, DaysRowsAndCountsEqualAnIndependentReader) {
  // An ASSERT inside Record only leaves Record; this wrapper makes such a failure end the test
  // too.
  ASSERT_NO_FATAL_FAILURE(Record());
  ASSERT_TRUE(dvr::testing::HaveTool("python3"));
  const fs::path reader = SourceDir() / "Search" / "app" / "tests" / "store_reader.py";
  int status = -1;
  const std::string theirs = dvr::testing::ToolOutput("python3 '" + reader.string() + "' '" + root.path().string() + "'", &status);
  ASSERT_EQ(status, 0);

  CSearchSetup setup(where(), paths);
  std::vector<SetupMessage> messages;
  ASSERT_TRUE(setup.LoadSetup(&messages)) << messages.front().text;
  const std::string ours = OurReading(setup);
  // Equality alone would also hold for two empty readings, so the searches below demand both days
  // and frames from particular cameras.
  EXPECT_EQ(ours, theirs);
  // Both days, schedule and motion frames, the first day's box ending before midnight.
  EXPECT_NE(ours.find("day 2026-01-01"), std::string::npos) << ours;
  EXPECT_NE(ours.find("day 2026-01-02"), std::string::npos) << ours;
  // Camera numbers in these lines count from 0. Index 2 records by motion from 23:59:58, while
  // index 0 follows its schedule and still has frames after midnight.
  EXPECT_NE(ours.find("camera 2 hour 23 minute 59"), std::string::npos) << ours;
  EXPECT_NE(ours.find("camera 0 hour 0 minute 0"), std::string::npos) << ours;

  // The window over the same store: calendar, the first day's list, and the
  // grids of its box; screenshots to the build folder.
  const fs::path shots = BinaryDir() / "search_screenshots";
  fs::create_directories(shots);
  CSearchDlg::Options o;
  o.folder = BinaryDir() / "suite" / "Search";
  VirtualClock clock;
  clock.SetWallUnixMs(UnixMsFromSystemTime(today));
  o.clock = &clock;
  CSearchDlg dlg(setup, o);
  dlg.show();
  Pump(300);
  const QImage calendar = dlg.grab().toImage();
  ASSERT_TRUE(calendar.save(QString::fromStdString((shots / "calendar.png").string())));
  // The marked days: box colour on the 1st and the 2nd of January 2026 (a Thursday).
  const int first = dlg.model().calendar().firstDayCell();
  // Cells count from Sunday as 0, which puts a Thursday at 4.
  EXPECT_EQ(first, 4);
  EXPECT_EQ(dlg.model().calendar().state(first), kCellMarked);
  EXPECT_EQ(dlg.model().calendar().state(first + 1), kCellMarked);
  const CellRect cell = dlg.model().calendar().cell(first);
  // Cell coordinates are relative to the calendar, so its place in the window, 23 across and 76
  // down, is added. The point tested is midway across the cell and 8 pixels below its top.
  const QRgb marked = calendar.pixel(23 + (cell.left + cell.right) / 2, 76 + cell.top + 8);
  // The mask removes alpha. A colour value stores blue, green, red and QRgb stores red, green,
  // blue, so BB 8A 8C becomes 8C 8A BB.
  EXPECT_EQ(marked & 0xFFFFFF, 0x8C8ABBu);  // 0xBB8A8C as a colour value

  dlg.model().OnDayChosen(1, 0);
  Pump(200);
  ASSERT_TRUE(dlg.resultList()->isVisible());
  EXPECT_EQ(dlg.resultList()->topLevelItemCount(), int(dlg.model().dayList().count()));
  ASSERT_TRUE(dlg.grab().toImage().save(QString::fromStdString((shots / "result_list.png").string())));

  dlg.model().OnRowDblClk(0);
  Pump(100);
  // Hour h stands in grid column h + 1. The scan stops at the first flagged hour, so a result of
  // 24 means hour 23 and also that no earlier hour is flagged.
  int hour_column = -1;
  for (int h = 0; h < 24 && hour_column < 0; ++h)
    if (dlg.model().hourFlag(2, h)) hour_column = h + 1;
  ASSERT_EQ(hour_column, 24);
  EXPECT_EQ(dlg.hourGrid()->CellColor(2, 24), kCellHour);
  dlg.model().OnCameraHourDblClk(2, hour_column);
  Pump(200);
  EXPECT_EQ(dlg.model().panel(), 2);
  EXPECT_EQ(dlg.minuteGrid()->CellColor(0, 59), kCellGreen);
  ASSERT_TRUE(dlg.grab().toImage().save(QString::fromStdString((shots / "grids.png").string())));
}

}  // namespace
}  // namespace dvr::search
