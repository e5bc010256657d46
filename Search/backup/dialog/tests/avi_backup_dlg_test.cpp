// The AVI export dialog in the search window's hand-off, offscreen: its
// controls where the layout puts them, an export started from the window's
// AVI button and run by clicks, and its look.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "avi_fixture.h"
#include "dialog/avi_backup_dlg.h"
#include "dialog/img_backup_dlg.h"
#include "dlg_fixture.h"
#include "ui/skin_progress.h"

namespace dvr::backup {
namespace {

using testing::PumpUntil;
using testing::StoreRoot;

// Runs a real store, search model and both dialogs together. Member order matters: the setup and
// the context take paths from `root`, and the dialogs, declared last, are destroyed first, while
// the model and context they refer to still exist.
class AviBackupDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.Make(0);
    // Box 12 holds two cameras' MJPG frames, one a second from 09:00:00.
    avi::testing::BoxWriter box(root.Drive('D') / "Imagebox", 12);
    const auto frames = avi::testing::EncodeFrames(0, 352, 240, 6);
    // The loop below indexes frames 0 to 5, so a short result has to stop the set-up here.
    ASSERT_EQ(frames.size(), 6u);
    // Seconds form the outer loop so that the entries are added in time order with the cameras
    // interleaved: 12 entries, 6 for each camera.
    for (int s = 0; s < 6; ++s)
      for (int ch = 0; ch < 2; ++ch)
        box.Add(SYSTEMTIME{2024, 5, 2, 14, 9, 0, uint16_t(s), 0}, ch, 0, 352, 240, 1, frames[size_t(s)]);
    // The box has to be on disk before LoadSetup reads the store, or the search would not find it.
    box.Write();
    ASSERT_TRUE(setup.LoadSetup(nullptr));
    // The third SYSTEMTIME field is the day of the week: 1 is Monday and 20 the day of the month.
    model.Init(SYSTEMTIME{2024, 5, 1, 20, 12, 0, 0, 0});  // shows May 2024
    const auto folder = testing::BinaryDir() / "suite" / "Search";
    image = std::make_unique<CImgBackupDlg>(nullptr, model, context, folder, 0);
    dlg = std::make_unique<CAviBackupDlg>(nullptr, model, context, folder, 0);
    // The model gets plain pointers; the fixture keeps ownership.
    model.AttachBackupDialogs(image.get(), dlg.get());
  }
  // The cast is unchecked, so the id must belong to a button of this dialog.
  QAbstractButton* Button(int id) { return static_cast<QAbstractButton*>(dlg->Control(id)); }
  QComboBox* Combo(int id) { return static_cast<QComboBox*>(dlg->Control(id)); }

  StoreRoot root;
  search::CSearchSetup setup{root.where(), root.paths()};
  search::testing::RecordingView view;
  search::CSearchModel model{{setup, RealClock(), nullptr}, view};
  MachineDrivePlatform drives;
  BackupContext context{root.paths(), root.where().SettingsFile(), RealClock(), drives};
  std::unique_ptr<CImgBackupDlg> image;
  std::unique_ptr<CAviBackupDlg> dlg;
};

TEST_F(AviBackupDlgTest, ControlsSitWhereTheLayoutPutsThem) {
  EXPECT_EQ(dlg->size(), QSize(480, 320));
  EXPECT_FALSE(dlg->isVisible());
  struct {
    int id;
    QRect rect;
  } places[] = {{kIdAviChannelMode, {84, 82, 76, 24}}, {kIdAviChannel, {224, 82, 76, 24}},
                {kIdAviSplit, {364, 82, 76, 24}},      {kIdAviSizeText, {302, 122, 136, 20}},
                {kIdAviDrives, {116, 162, 92, 24}},    {kIdAviFreeText, {302, 160, 136, 20}},
                {kIdAviProgress, {42, 224, 396, 20}}};
  for (const auto& p : places) EXPECT_EQ(dlg->Control(p.id)->geometry(), p.rect) << p.id;
  // Only the position is compared here, not the size.
  EXPECT_EQ(dlg->Control(kIdAviTimeStamp)->pos(), QPoint(302, 196));
  EXPECT_EQ(dlg->Control(kIdAviBackup)->size(), QSize(28, 28)) << "its pictures loaded";
  EXPECT_EQ(Combo(kIdAviChannelMode)->itemText(1), "16CH");
  EXPECT_EQ(Combo(kIdAviChannel)->count(), 16);
  EXPECT_EQ(Combo(kIdAviChannel)->itemText(15), "16");
  EXPECT_EQ(Combo(kIdAviSplit)->currentText(), "One File");
  // Row 2 is the drive that the export test selects by index.
  EXPECT_EQ(Combo(kIdAviDrives)->itemText(2), "E:\\ HDD");
  EXPECT_FALSE(Button(kIdAviCancel)->isEnabled());
  EXPECT_EQ(AviBackupSkinName(6), "por_aviExport_win.bmp");
  EXPECT_EQ(AviBackupSkinName(0), "eng_aviExport_win.bmp");
}

// Follows one export from the chosen day to the finished files, using the signals a user would
// cause.
TEST_F(AviBackupDlgTest, AnExportFromTheSearchWindow) {
  model.OnDayChosen(14, 0);
  ASSERT_EQ(model.resultRows().size(), 3u);
  model.SetResultSelection({1, 0, 0});
  model.OnAviBackup();
  ASSERT_TRUE(dlg->isVisible());
  EXPECT_FALSE(model.mainEnabled());
  // Unlike the blocked updates in Refresh, this emits currentIndexChanged and so reaches the
  // logic. The second mode takes all channels, which is why the single-channel list is then
  // disabled.
  Combo(kIdAviChannelMode)->setCurrentIndex(1);
  EXPECT_FALSE(Combo(kIdAviChannel)->isEnabled());
  EXPECT_TRUE(static_cast<QLineEdit*>(dlg->Control(kIdAviSizeText))->text().endsWith(" MB"));
  Combo(kIdAviDrives)->setCurrentIndex(2);
  // click() is needed, as setChecked would not emit the signal the dialog listens to.
  static_cast<QCheckBox*>(dlg->Control(kIdAviTimeStamp))->click();
  Button(kIdAviBackup)->click();
  auto* progress = static_cast<ui::CSkinProgressCtrl*>(dlg->Control(kIdAviProgress));
  // Progress arrives through queued calls, so the event loop must keep turning while waiting; a
  // plain sleep would never see the text change. On failure the last text is printed.
  ASSERT_TRUE(PumpUntil([&] { return progress->GetWindowText() == "Backup Completion"; }, 120000))
      << progress->GetWindowText().toStdString();
  auto folders = root.BackFolders('E');
  // Exactly one folder is required before folders[0] is used.
  ASSERT_EQ(folders.size(), 1u);
  // Box 12 gives the "00012" part, and the cameras stored as 0 and 1 appear as 01CH and 02CH.
  for (const char* name : {"IMG00012_MJPG_01CH_000.AVI", "IMG00012_MJPG_02CH_000.AVI"}) {
    const auto p = avi::testing::ProbeAvi(folders[0] / name);
    // One frame a second for six seconds makes six packets per camera; more would mean the cameras
    // were mixed.
    EXPECT_EQ(p.packets, 6) << name;
    EXPECT_EQ(p.decodeErrors, "") << name;
  }
  // Keeps a picture of the finished dialog for viewing; nothing is compared with it.
  dlg->grab().save(QString::fromStdString((testing::BinaryDir() / "avi_export_dialog.png").string()));
  Button(kIdAviClose)->click();
  EXPECT_FALSE(dlg->isVisible());
  // Closing must also give the search window back, which was disabled when the export dialog
  // opened.
  EXPECT_TRUE(model.mainEnabled());
}

}  // namespace
}  // namespace dvr::backup
