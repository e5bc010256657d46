#pragma once
// A progress bar that writes its percentage over itself, in one colour over
// the bar and another over the rest.
#include <QColor>
#include <QString>
#include <QWidget>

namespace dvr::ui {

// Width of the bar part; 0 for an empty or reversed range (never a division by zero).
int ProgressBarWidth(int pos, int lower, int upper, int clientWidth);
// Percentage shown: (pos - lower) x 100 / (upper - lower) cut to an integer; 0 for an empty range.
int ProgressPercent(int pos, int lower, int upper);

class CSkinProgressCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit CSkinProgressCtrl(QWidget* parent = nullptr);

  void SetRange(int lower, int upper);
  // Returns the previous position; repaints only when the drawn bar width changes.
  int SetPos(int pos);
  int StepIt();
  void SetStep(int step) { step_ = step; }
  void SetShowText(bool on);
  // The window text; an empty one shows the percentage.
  void SetWindowText(const QString& text);
  QString GetWindowText() const { return text_; }
  // At most `max` characters of the text; returns how many were copied.
  int GetWindowText(QString* out, int max) const;
  void SetColours(QColor bar, QColor background, QColor textOverBar, QColor textOverBackground);

  int pos() const { return pos_; }
  int lower() const { return lower_; }
  int upper() const { return upper_; }
  int drawnWidth() const { return drawnWidth_; }
  // The text drawn: the window text, else "N%".
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  int pos_ = 0, lower_ = 0, upper_ = 100, step_ = 1;
  bool showText_ = true;
  QString text_;
  QColor bar_, background_, textOverBar_, textOverBackground_;
  int drawnWidth_ = -1;
};

}  // namespace dvr::ui
