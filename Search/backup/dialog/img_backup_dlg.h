#pragma once
// The image backup dialog: a borderless 480 x 320 window over its skin with
// the drive list, the size and free-space texts, MOVE, the progress bar and
// the BACKUP, Cancel and CLOSE buttons. Every decision is CImgBackup's; the
// dialog shows its state, runs the worker's reports on its own thread and
// reaches the search window through the hand-off.
#include <QDialog>
#include <filesystem>
#include <memory>

#include "backup_handoff.h"
#include "img_backup.h"
#include "ui/skin_image.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace dvr::ui {
class CSkinButton;
class CSkinProgressCtrl;
}  // namespace dvr::ui

namespace dvr::backup {

// Control identifiers of the dialog.
inline constexpr int kIdBackup = 1056, kIdCancel = 1067, kIdClose = 1066, kIdSizeText = 1068, kIdDrives = 1076,
                     kIdFreeText = 1069, kIdMove = 1070, kIdProgress = 1071;

// The background picture for a language index.
std::string ImgBackupSkinName(int language_index);

class CImgBackupDlg final : public QDialog,
                            public search::IImageBackupDialog,
                            public ImgBackupView,
                            private ImgBackupHost {
  Q_OBJECT
 public:
  // `folder` holds the skin and the button pictures.
  CImgBackupDlg(QWidget* owner, search::IBackupHost& host, BackupContext& context,
                const std::filesystem::path& folder, int language_index);
  ~CImgBackupDlg() override;

  CImgBackup& logic() { return *logic_; }
  QWidget* Control(int id) const;

  // IImageBackupDialog.
  void Reset() override { logic_->Reset(); }
  void ClearMoveBox() override { logic_->ClearMoveBox(); }
  int MarkAutoClose() override { return logic_->MarkAutoClose(); }
  void PrepareBackup() override { logic_->PrepareBackup(); }
  void LoadSelection() override { logic_->RemoveSelection(); }
  int WaitWorkerEnd() override { return logic_->WaitWorkerEnd(); }
  void RemoveFromList(const std::string& first, const std::string& second) override {
    logic_->RemoveFromList(first, second);
  }
  void Show() override;
  void DisableCancel() override { logic_->DisableCancel(); }

  // ImgBackupView.
  void Post(std::function<void()> fn) override;
  void Refresh() override;
  void Hide() override { hide(); }
  void Message(const std::string& text, const std::string& caption, MessageKind kind) override;
  void Log(const std::string& text) override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  void reject() override {}  // Esc closes nothing; CLOSE does

 private:
  // ImgBackupHost, over the search window's hand-off.
  int ViewState() const override { return host_.ViewState(); }
  int ActiveBackupDialog() const override { return host_.ActiveBackupDialog(); }
  std::vector<SelectedBox> TakeSelection(bool clear) override;
  const BackupInfo& Backup() const override { return host_.Setup().backup; }
  void CloseRecorder(std::function<void(bool gone)> done) override { host_.CloseRecorder(std::move(done)); }
  void EnableMainWindows(bool on) override { host_.EnableMainWindows(on); }
  void OnPlayPause() override { host_.OnPlayPause(); }
  void ReloadImageBoxes() override { host_.ReloadImageBoxes(); }
  void ResetBackupDialogs() override { host_.ResetBackupDialogs(); }
  void RefreshAfterBackup() override { host_.RefreshAfterBackup(); }
  bool LoadSetup() override { return host_.LoadSetup(); }
  void OnBackupDone() override { host_.OnBackupDone(); }

  void BuildControls(const std::filesystem::path& folder);

  search::IBackupHost& host_;
  QWidget* owner_;
  ui::CSkinImage skin_;
  bool skinLoaded_ = false;
  QComboBox* drives_ = nullptr;
  QLineEdit* size_ = nullptr;
  QLineEdit* free_ = nullptr;
  QCheckBox* move_ = nullptr;
  ui::CSkinProgressCtrl* progress_ = nullptr;
  ui::CSkinButton* backup_ = nullptr;
  ui::CSkinButton* cancel_ = nullptr;
  ui::CSkinButton* close_ = nullptr;
  std::unique_ptr<CImgBackup> logic_;
};

}  // namespace dvr::backup
