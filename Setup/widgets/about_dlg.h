#pragma once
// The program's About box: its caption, icon and version line, and OK.
#include <QDialog>

class QLabel;

namespace dvr::setup {

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent);
  QLabel* versionLabel() const { return version_; }

 private:
  QLabel* version_ = nullptr;
};

}  // namespace dvr::setup
