#pragma once
// The AVI export dialog: a borderless 480 x 320 window over its skin with
// the channel-mode, channel, split and drive lists, the size and free-space
// texts, TimeStamp, the progress bar and the BACKUP, Cancel and CLOSE
// buttons. Every decision is CAviBackup's; the dialog shows its state, runs
// the worker's reports on its own thread and reaches the search window
// through the hand-off.
#include <QDialog>
#include <filesystem>
#include <memory>

#include "avi_backup.h"
#include "backup_handoff.h"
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
inline constexpr int kIdAviBackup = 1055, kIdAviCancel = 1064, kIdAviClose = 1065, kIdAviChannelMode = 1062,
                     kIdAviChannel = 1059, kIdAviSplit = 1060, kIdAviSizeText = 1057, kIdAviDrives = 1061,
                     kIdAviFreeText = 1058, kIdAviTimeStamp = 1077, kIdAviProgress = 1063;

// The background picture for a language index.
std::string AviBackupSkinName(int language_index);

class CAviBackupDlg final : public QDialog,
                            public search::IAviBackupDialog,
                            public ImgBackupView,
                            private avi::AviBackupHost {
  Q_OBJECT
 public:
  // `folder` holds the skin and the button pictures. Made after the image
  // backup dialog, which builds the drive table and starts the CD writer.
  CAviBackupDlg(QWidget* owner, search::IBackupHost& host, BackupContext& context,
                const std::filesystem::path& folder, int language_index);
  ~CAviBackupDlg() override;

  avi::CAviBackup& logic() { return *logic_; }
  QWidget* Control(int id) const;

  // IAviBackupDialog.
  void Reset() override { logic_->Reset(); }
  void LoadSelection() override { logic_->LoadSelection(); }
  void CreateConverter() override { logic_->CreateConverter(); }
  void UpdateSizeText() override { logic_->UpdateSizeText(); }
  void RemoveFromList(const std::string& first, const std::string& second) override {
    logic_->RemoveFromList(first, second);
  }
  void Show() override;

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
  // AviBackupHost, over the search window's hand-off.
  std::vector<SelectedBox> TakeSelection() override;
  void CloseRecorder(std::function<void(bool gone)> done) override { host_.CloseRecorder(std::move(done)); }
  void EnableMainWindows(bool on) override { host_.EnableMainWindows(on); }
  void OnPlayPause() override { host_.OnPlayPause(); }
  search::CCodecPool* Codecs() override { return host_.Codecs(); }

  void BuildControls(const std::filesystem::path& folder);

  search::IBackupHost& host_;
  QWidget* owner_;
  ui::CSkinImage skin_;
  bool skinLoaded_ = false;
  QComboBox* channelMode_ = nullptr;
  QComboBox* channel_ = nullptr;
  QComboBox* split_ = nullptr;
  QComboBox* drives_ = nullptr;
  QLineEdit* size_ = nullptr;
  QLineEdit* free_ = nullptr;
  QCheckBox* timeStamp_ = nullptr;
  ui::CSkinProgressCtrl* progress_ = nullptr;
  ui::CSkinButton* backup_ = nullptr;
  ui::CSkinButton* cancel_ = nullptr;
  ui::CSkinButton* close_ = nullptr;
  std::unique_ptr<avi::CAviBackup> logic_;
};

}  // namespace dvr::backup
