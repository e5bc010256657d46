/*
 * Draws a progress bar as two filled rectangles and writes a caption across both. The setters
 * store state and call update, and paintEvent later redraws from that state. drawnWidth_ holds the
 * width SetPos last asked for, so a step that leaves the width unchanged costs no repaint.
 */
#include "ui/skin_progress.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPalette>

#include "ui/buffer_dc.h"

namespace dvr::ui {

// Works in double so the differences cannot overflow int, and cuts toward zero: 1 in 0..3 over 100
// gives 33. A position outside the range can give a result below 0 or above clientWidth, which
// paintEvent clamps.
int ProgressBarWidth(int pos, int lower, int upper, int clientWidth) {
  if (upper <= lower) return 0;
  double f = (static_cast<double>(pos) - lower) / (static_cast<double>(upper) - lower);
  return static_cast<int>(f * clientWidth);
}

int ProgressPercent(int pos, int lower, int upper) { return ProgressBarWidth(pos, lower, upper, 100); }

CSkinProgressCtrl::CSkinProgressCtrl(QWidget* parent) : QWidget(parent) {
  const QPalette& pal = palette();
  bar_ = pal.color(QPalette::Highlight);
  background_ = pal.color(QPalette::Base);
  textOverBar_ = background_;
  textOverBackground_ = bar_;
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CSkinProgressCtrl::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  // -1 marks the width as unknown, so the next SetPos within the range repaints.
  drawnWidth_ = -1;
  update();
}

int CSkinProgressCtrl::SetPos(int pos) {
  int old = pos_;
  pos_ = pos;
  int w = ProgressBarWidth(pos_, lower_, upper_, width());
  if (w != drawnWidth_) {
    drawnWidth_ = w;
    update();
  }
  return old;
}

int CSkinProgressCtrl::StepIt() { return SetPos(pos_ + step_); }

void CSkinProgressCtrl::SetShowText(bool on) {
  if (on != showText_) update();
  showText_ = on;
}

void CSkinProgressCtrl::SetWindowText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

int CSkinProgressCtrl::GetWindowText(QString* out, int max) const {
  int n = std::max(0, std::min<int>(max, static_cast<int>(text_.size())));
  *out = text_.left(n);
  return n;
}

void CSkinProgressCtrl::SetColours(QColor bar, QColor background, QColor textOverBar, QColor textOverBackground) {
  bar_ = bar;
  background_ = background;
  textOverBar_ = textOverBar;
  textOverBackground_ = textOverBackground;
  update();
}

QString CSkinProgressCtrl::ShownText() const {
  if (!text_.isEmpty()) return text_;
  return QString("%1%").arg(ProgressPercent(pos_, lower_, upper_));
}

void CSkinProgressCtrl::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  drawnWidth_ = -1;
}

void CSkinProgressCtrl::paintEvent(QPaintEvent* e) {
  if (upper_ <= lower_) return;
  QPainter target(this);
  CBufferDC dc(&target, e->rect());
  QPainter& p = dc.painter();
  QRect all = rect();
  int w = ProgressBarWidth(pos_, lower_, upper_, all.width());
  QRect barPart(all.left(), all.top(), std::clamp(w, 0, all.width()), all.height());
  // right() is left + width - 1, so 80 pixels at 50% give a bar of 0 to 39 and a rest from 40.
  QRect rest(barPart.right() + 1, all.top(), all.width() - barPart.width(), all.height());
  p.fillRect(barPart, bar_);
  p.fillRect(rest, background_);
  if (!showText_) return;
  QString text = ShownText();
  p.save();
  // The same centred text is drawn twice under different clips, so a letter crossing the bar's
  // edge changes colour there.
  p.setClipRect(barPart);
  p.setPen(textOverBar_);
  p.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, text);
  p.setClipRect(rest);
  p.setPen(textOverBackground_);
  p.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, text);
  p.restore();
}

}  // namespace dvr::ui
