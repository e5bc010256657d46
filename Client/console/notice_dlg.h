#pragma once
// The connection notice: which host the viewer connects to, the seconds that
// have passed and a bar that fills in 30 seconds; on failure it stays with the
// error's text and a Close button. Keys never close it.
#include <QDialog>
#include <QTimer>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace dvr::client {

class CNoticeDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 331, kHeight = 201;

  // `onClose`: the owner ends the progress without error (its Close button).
  CNoticeDlg(QWidget* owner, int languageIndex, std::function<void()> onClose);

  // Every tick of the owner's 100 ms timer while connecting; the first call
  // starts the count, later ones change nothing.
  void ShowNotice(const std::string& host);
  // Ends the count and shows the error's text (an errno value).
  void ShowError(int code);
  // Ends the count and hides the notice.
  void CloseNotice();

  bool counting() const { return seconds_.isActive(); }
  int position() const;
  QString messageText() const;
  QString secondsText() const;
  QString closeCaption() const;
  // One second of the count (the seconds timer's tick).
  void OnSecond();

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void closeEvent(QCloseEvent*) override;

 private:
  bool SetMode(int mode);

  int language_;
  std::function<void()> onClose_;
  QTimer seconds_;
  QLabel* message_;
  QLabel* secondsLabel_;
  QProgressBar* bar_;
  QPushButton* close_;
};

}  // namespace dvr::client
