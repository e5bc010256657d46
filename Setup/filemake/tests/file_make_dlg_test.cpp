// The preparation page shown on its own: the drive table, Start, and the
// boxes it makes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "bmp/bmp_file.h"
#include "drives/test_root.h"
#include "file_make_dlg.h"
#include "machine_store.h"
#include "store/box_list.h"
#include "testing/df_space.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

// Stands in for the settings file: Save only keeps the record, and the tests read or replace it
// directly.
class MemoryRing final : public RingStateFile {
 public:
  Status Save(const ImageboxInfo& i) override {
    info = i;
    return Status::Ok();
  }
  ImageboxInfo info{};
};

class FileMakeDlgTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in the buffer it is given, so it needs a writable string; each test
  // gets a folder of its own.
  static fs::path TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "dvr-filemake-XXXXXX").string();
    return ::mkdtemp(tmpl.data());
  }
  FileMakeDlgTest() {
    // Only C and E need folders, since the D of the drive list is a CD drive and gets no row.
    for (char d : {'C', 'E'}) fs::create_directories(root_ / "drives" / std::string(1, d));
  }
  ~FileMakeDlgTest() override { fs::remove_all(root_); }

  std::unique_ptr<CFileMakeDlg> Make(int language = 0, fs::path skins = {}) {
    const uint64_t mb = 1'048'576;
    CFileMakeDlg::Services s;
    s.paths = &paths_;
    s.ringFile = &ring_;
    // Returns the same record the maker saves to, so Start sees a changed store only when a test
    // alters ring_.info itself.
    s.loadInfo = [this] { return ring_.info; };
    s.recorderRunning = [this] { return recorderRunning_; };
    // The sizes are fixed, so making boxes does not change the free space the page is told.
    s.drives = [mb] {
      return std::vector<DriveDesc>{{'C', DriveType::Fixed, 40000 * mb, 25000 * mb},
                                    {'D', DriveType::CdRom, 700 * mb, 0},
                                    {'E', DriveType::Fixed, 30000 * mb, 1000 * mb}};
    };
    s.geometry = BoxGeometry{16 * 1024, 128 + 32 * 16};
    s.language = language;
    // Collected instead of shown: a message box would wait for an answer and stop the test.
    s.message = [this](const QString& m) { messages_.push_back(m.toStdString()); };
    s.skinFolder = skins;
    return std::make_unique<CFileMakeDlg>(s, nullptr);
  }
  static QComboBox* Choice(CFileMakeDlg& dlg, int row) {
    return qobject_cast<QComboBox*>(dlg.table()->cellWidget(row, 5));
  }

  // Declared before paths_, which is built from it.
  fs::path root_ = TempFolder();
  DirectoryStorePaths paths_{root_};
  MemoryRing ring_;
  bool recorderRunning_ = false;
  std::vector<std::string> messages_;
};

TEST_F(FileMakeDlgTest, TableStartAndMadeBoxes) {
  auto dlg = Make();
  QTableWidget* t = dlg->table();
  ASSERT_EQ(t->rowCount(), 2);  // the CD drive is not listed
  EXPECT_EQ(t->horizontalHeaderItem(3)->text(), "Present Imagebox");
  EXPECT_EQ(t->item(0, 0)->text(), "C:\\");
  // C: is given 25000 MB free and shows 10 MB less.
  EXPECT_EQ(t->item(0, 2)->text(), " 24990 M");
  EXPECT_EQ(t->item(0, 4)->text(), "   240");
  EXPECT_EQ(t->item(1, 4)->text(), "    10");
  // A maximum of 10 gives 11 entries, because 0 is one of them.
  EXPECT_EQ(Choice(*dlg, 1)->count(), 11);  // 0 to 10
  EXPECT_FALSE(dlg->startButton()->isEnabled());

  Choice(*dlg, 1)->setCurrentIndex(3);
  EXPECT_TRUE(dlg->startButton()->isEnabled());
  dlg->startButton()->click();

  EXPECT_TRUE(messages_.empty());
  EXPECT_FALSE(dlg->progressBar()->isVisible());
  // The refill after the work put the choices back to 0, so nothing is left to start.
  EXPECT_FALSE(dlg->startButton()->isEnabled());
  EXPECT_EQ(t->item(1, 3)->text(), "     3");
  EXPECT_EQ(Choice(*dlg, 1)->currentIndex(), 0);
  EXPECT_EQ(ring_.info.boxCount, 3u);
  // driveBoxes goes by place among the listed drives, not by letter: index 1 is E:, the second
  // row.
  EXPECT_EQ(ring_.info.driveBoxes[1], 3u);
  // Numbers start at 0, so the third box is 00002.
  EXPECT_TRUE(fs::exists(root_ / "drives" / "E" / "Imagebox" / "IMG00002.DIM"));

  dlg->show();
  QImage shot = dlg->grab().toImage();
  // Set FILEMAKE_SHOT to a file name to keep a picture of the page.
  if (const char* out = std::getenv("FILEMAKE_SHOT")) shot.save(out);
  EXPECT_EQ(shot.width(), 900);
}

TEST_F(FileMakeDlgTest, FailureIsReportedNotCompleted) {
  auto dlg = Make(6);
  EXPECT_EQ(dlg->table()->horizontalHeaderItem(1)->text(), "Espaço total");
  fs::remove_all(root_ / "drives" / "E");
  // A plain file in place of the drive's folder makes it impossible to create Imagebox below it.
  std::ofstream(root_ / "drives" / "E") << "not a folder";
  Choice(*dlg, 1)->setCurrentIndex(1);
  dlg->startButton()->click();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("E:\\Imagebox"), std::string::npos) << messages_[0];
  // The text for the finished state is set only after MakeBoxes succeeds, and the bar keeps its
  // last text when it is hidden.
  EXPECT_NE(dlg->progressBar()->format(), "Completo 100%");
  EXPECT_EQ(ring_.info.boxCount, 0u);
}


// The recorder keeps the ring state while it runs, and another program may
// change the store while the page is shown: Start makes nothing then, and says
// why; the table is shown again from the ring as it is.
TEST_F(FileMakeDlgTest, NothingIsMadeBesideTheRecorderOrOverAChangedRing) {
  auto dlg = Make();
  Choice(*dlg, 1)->setCurrentIndex(2);
  recorderRunning_ = true;
  dlg->startButton()->click();
  EXPECT_EQ(messages_, std::vector<std::string>{kRecorderRunningText});
  EXPECT_FALSE(fs::exists(root_ / "drives" / "E" / "Imagebox"));
  EXPECT_EQ(ring_.info.boxCount, 0u);

  // The choice of 2 is still set, because the refusal returned before any refill; the next click
  // therefore gets as far as comparing the store.
  recorderRunning_ = false;
  messages_.clear();
  MemoryRing other;  // another program made a box on E: meanwhile
  // Uses the page's geometry and store folder but saves to its own ring, so the page's maker knows
  // nothing of the new box.
  CFileMaker maker(paths_, other, BoxGeometry{16 * 1024, 128 + 32 * 16});
  const uint64_t mb = 1'048'576;
  ASSERT_TRUE(maker.Load({}, {{'C', DriveType::Fixed, 40000 * mb, 25000 * mb}, {'E', DriveType::Fixed, 30000 * mb, 1000 * mb}}));
  ASSERT_TRUE(maker.MakeBoxes({0, 1}));
  // From here the stored state has one box while the page's maker still holds none, which is the
  // difference Start must notice.
  ring_.info = other.info;
  dlg->startButton()->click();
  EXPECT_EQ(messages_, std::vector<std::string>{kStoreChangedText});
  EXPECT_EQ(dlg->table()->item(1, 3)->text(), "     1");  // shown as it is now
  EXPECT_EQ(ring_.info.boxCount, 1u);
  EXPECT_FALSE(fs::exists(root_ / "drives" / "E" / "Imagebox" / "IMG00001.BOX"));
  // Chosen again, the boxes are made after the one there.
  messages_.clear();
  // Needed again, since the refill after the refusal set the row back to 0.
  Choice(*dlg, 1)->setCurrentIndex(2);
  dlg->startButton()->click();
  EXPECT_TRUE(messages_.empty());
  // One box was there and two are added: the new ones are 00001 and 00002.
  EXPECT_EQ(ring_.info.boxCount, 3u);
  EXPECT_TRUE(fs::exists(root_ / "drives" / "E" / "Imagebox" / "IMG00002.BOX"));
}

TEST_F(FileMakeDlgTest, BackgroundSkinFallsBackToEnglish) {
  // Without a skin folder no picture is loaded.
  EXPECT_FALSE(Make()->skinLoaded());
  bmp::BmpImage skin;
  skin.width = 900;
  skin.height = 600;
  skin.pixels.assign(900 * 600, 0xFF336699u);
  fs::create_directories(root_ / "skins");
  ASSERT_TRUE(bmp::WriteBmpFile(root_ / "skins" / "ENG_MFILE_WIN.BMP", skin).ok());
  auto dlg = Make(6, root_ / "skins");  // no Portuguese picture: the English one is taken
  ASSERT_TRUE(dlg->skinLoaded());
  QImage shot = dlg->grab().toImage();
  // Pixel 10, 10 lies left of and above the table, which starts at 50, 60, so the background shows
  // there.
  EXPECT_EQ(shot.pixel(10, 10), 0xFF336699u);
}

// On the machine's own drives the Free Size column is df's figure for the
// drive's folder in whole megabytes, the first row keeping 10 MB back.
TEST(FileMakeMachineDrives, TheFreeSizeIsWhatDfShows) {
  dvr::testing::ScopedMachineRoot root;
  DirectoryStorePaths paths(root.path());
  MemoryRing ring;
  EXPECT_TRUE(dvr::testing::MatchesDfAvailable(
      root.path() / "drives" / "C",
      [&]() -> std::optional<int64_t> {
        // A new page is built on each call, so the drives are read afresh for each comparison.
        CFileMakeDlg::Services s;
        s.paths = &paths;
        s.ringFile = &ring;
        s.loadInfo = [&] { return ring.info; };
        s.drives = [] { return MachineDrives(); };
        s.message = [](const QString&) {};
        CFileMakeDlg dlg(s, nullptr);
        // No value is given when the first row is not C:, as the figure would belong to another
        // drive.
        if (dlg.table()->rowCount() < 1 || dlg.table()->item(0, 0)->text() != "C:\\") return std::nullopt;
        bool ok = false;
        // Turns a cell such as " 24990 M" into 24990; ok stays false if anything but a number is
        // left.
        const int64_t mb = dlg.table()->item(0, 2)->text().remove('M').trimmed().toLongLong(&ok);
        return ok ? std::optional<int64_t>(mb) : std::nullopt;
      },
      1'048'576, -10));
}

}  // namespace
}  // namespace dvr

int main(int argc, char** argv) {
  // Qt needs the application object before the first widget is made.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
