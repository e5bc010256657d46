#pragma once
// The notification settings: switch to an alarm's camera, sound an alarm,
// write event lines, and the alarm's sound file. OK keeps the three switches
// (and saves them); Cancel keeps them as they were.
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <functional>

#include "viewer/log_setup.h"
#include "viewer/skin_resource.h"

namespace dvr::client {

class CImageButton;

class CLogSetupDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 300, kHeight = 112;
  // `settingsFile` is the shared settings file; `defaultSound` the sound
  // file taken when none is set.
  CLogSetupDlg(QWidget* owner, const CSkinResource& skin, std::filesystem::path settingsFile,
               const std::string& defaultSound);
  ~CLogSetupDlg() override;

  const LogSettings& settings() const { return settings_; }
  // Shows the dialog with the switches as they are.
  void ShowSettings();
  void OnOK();
  void OnCancel();
  // The "..." button's choice, as the file chooser gives it.
  void ChooseSoundFile(const std::string& path);
  QCheckBox* oneChannel() const { return oneChannel_; }
  QCheckBox* warningSound() const { return warningSound_; }
  QCheckBox* viewText() const { return viewText_; }
  QLineEdit* soundEdit() const { return sound_; }
  CImageButton* okButton() const { return ok_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::filesystem::path file_;
  LogSettings settings_;
  QImage background_;
  QCheckBox *oneChannel_, *warningSound_, *viewText_;
  QLineEdit* sound_;
  QPushButton* browse_;
  CImageButton *ok_, *cancel_;
};

}  // namespace dvr::client
