// The image backup dialog in the search window's hand-off, offscreen: its
// controls where the layout puts them, a manual backup started from the
// window's Backup button and run by clicks, and its look.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "dialog/img_backup_dlg.h"
#include "dlg_fixture.h"
#include "search_ids.h"
#include "ui/skin_progress.h"

namespace dvr::backup {
namespace {

using testing::PumpUntil;
using testing::StoreRoot;

// Wires the dialog logic to a real search model and a store on disk, with no recorder program
// behind it. The members are built in the order they are declared: settings, view, model, drives
// and context come before the dialog that is given them, and the dialog goes first when a test
// ends.
class ImgBackupDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.Make(0);
    ASSERT_TRUE(setup.LoadSetup(nullptr));
    model.Init(SYSTEMTIME{2024, 5, 1, 20, 12, 0, 0, 0});  // shows May 2024
    dlg = std::make_unique<CImgBackupDlg>(nullptr, model, context, BinaryDir() / "suite" / "Search", 0);
    // The dialog takes the model in its constructor, so the model can only learn of the dialog
    // afterwards.
    model.AttachBackupDialogs(dlg.get(), nullptr);
  }
  static std::filesystem::path BinaryDir() { return testing::BinaryDir(); }
  QAbstractButton* Button(int id) { return static_cast<QAbstractButton*>(dlg->Control(id)); }

  StoreRoot root;
  search::CSearchSetup setup{root.where(), root.paths()};
  search::testing::RecordingView view;
  search::CSearchModel model{{setup, RealClock(), nullptr}, view};
  MachineDrivePlatform drives;
  BackupContext context{root.paths(), root.where().SettingsFile(), RealClock(), drives};
  std::unique_ptr<CImgBackupDlg> dlg;
};

TEST_F(ImgBackupDlgTest, ControlsSitWhereTheLayoutPutsThem) {
  EXPECT_EQ(dlg->size(), QSize(480, 320));
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->Control(kIdProgress)->geometry(), QRect(42, 224, 396, 20));
  EXPECT_EQ(dlg->Control(kIdDrives)->geometry(), QRect(116, 162, 92, 24));
  EXPECT_EQ(dlg->Control(kIdSizeText)->geometry(), QRect(302, 122, 136, 20));
  EXPECT_EQ(dlg->Control(kIdFreeText)->geometry(), QRect(302, 160, 136, 20));
  EXPECT_EQ(dlg->Control(kIdBackup)->pos(), QPoint(200, 262));
  EXPECT_EQ(dlg->Control(kIdCancel)->pos(), QPoint(300, 262));
  EXPECT_EQ(dlg->Control(kIdClose)->pos(), QPoint(400, 262));
  EXPECT_EQ(dlg->Control(kIdBackup)->size(), QSize(28, 28)) << "its pictures loaded";
  auto* combo = static_cast<QComboBox*>(dlg->Control(kIdDrives));
  // One row for each drive folder of the store (C:, D:, E:), so index 2 below is E:.
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), "C:\\ HDD");
  EXPECT_EQ(combo->itemText(2), "E:\\ HDD");
  EXPECT_EQ(static_cast<QLineEdit*>(dlg->Control(kIdSizeText))->text(), " 0 MB");
  // Nothing is running yet, so Cancel is off; it is on only while a copy runs.
  EXPECT_FALSE(Button(kIdCancel)->isEnabled());
  EXPECT_TRUE(Button(kIdBackup)->isEnabled());
  EXPECT_EQ(ImgBackupSkinName(3), "jpn_imgbackup_win.bmp");
  EXPECT_EQ(ImgBackupSkinName(13), "Cze_imgbackup_win.bmp");
  EXPECT_EQ(ImgBackupSkinName(1), "eng_imgbackup_win.bmp");
}

TEST_F(ImgBackupDlgTest, AManualBackupFromTheSearchWindow) {
  model.OnDayChosen(14, 0);
  ASSERT_EQ(model.resultRows().size(), 3u);
  // Picks the first two of the day's three rows, boxes 12 and 10001. Box 100010 stays out, which
  // the folder comparison below proves.
  model.SetResultSelection({1, 1, 0});
  model.OnImgBackup(false);
  ASSERT_TRUE(dlg->isVisible());
  EXPECT_FALSE(model.mainEnabled());
  EXPECT_EQ(static_cast<QLineEdit*>(dlg->Control(kIdSizeText))->text(), " 196 MB");

  // E: is row 2, and rows after the first must have room for the estimate. With less than 196 MB
  // free there, the click below starts no copy.
  static_cast<QComboBox*>(dlg->Control(kIdDrives))->setCurrentIndex(2);
  EXPECT_TRUE(static_cast<QLineEdit*>(dlg->Control(kIdFreeText))->text().endsWith(" MB free"));
  Button(kIdBackup)->click();
  auto* progress = static_cast<ui::CSkinProgressCtrl*>(dlg->Control(kIdProgress));
  // The click returns while the worker still copies. Its reports are posted to this thread, so
  // events must be pumped until the completion text arrives; the same posted call also sets the
  // buttons checked below.
  ASSERT_TRUE(PumpUntil([&] { return progress->GetWindowText() == "Backup Completion"; }, 60000))
      << progress->GetWindowText().toStdString();
  auto folders = root.BackFolders('E');
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(testing::Sums(folders[0]), root.Expected({12, 10001}));
  EXPECT_TRUE(Button(kIdClose)->isEnabled());
  EXPECT_FALSE(Button(kIdCancel)->isEnabled());
  dlg->grab().save(QString::fromStdString((BinaryDir() / "image_backup_dialog.png").string()));

  Button(kIdClose)->click();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(model.mainEnabled());
}

}  // namespace
}  // namespace dvr::backup

int main(int argc, char** argv) {
  // Widgets need a living application object, so one is made here before any test runs and serves
  // them all.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
