#pragma once
// The progress window of a check: a skin and a bar that follows the
// library's notices, hidden at the end of the grouping.
#include <QDialog>
#include <QImage>
#include <filesystem>

class QProgressBar;

namespace dvr::markscope {

class CProgressDlg : public QDialog {
  Q_OBJECT
 public:
  CProgressDlg(QWidget* parent, const std::filesystem::path& folder, int languageIndex);

  // One notice of the check (code, value); repaints at once, since the check
  // runs on this thread.
  void OnProgress(int code, int value);
  int position() const;
  bool hasSkin() const { return !skin_.isNull(); }
  QProgressBar* bar() const { return bar_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  QImage skin_;
  QProgressBar* bar_;
};

}  // namespace dvr::markscope
