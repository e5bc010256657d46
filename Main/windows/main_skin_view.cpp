/*
 * Keeps the main window's picture in one memory surface: the skin goes in first, texts and
 * indicators are painted over it, and paintEvent only copies the exposed part to the screen. The
 * logo stays out of the surface and is drawn at paint time. Buttons, gauge and slider are child
 * widgets on top. A drawing method must call update() for the rectangle it touched, or the change
 * stays unseen until Qt repaints that area for another reason.
 */
#include "main_skin_view.h"

#include <QPaintEvent>
#include <QPainter>

#include "drives/drive_map.h"
#include "ui/skin_bitmap.h"

namespace dvr::console {

namespace {

QRect ToQ(const Rect& r) { return QRect(r.x, r.y, r.width, r.height); }

}  // namespace

CMainSkinView::CMainSkinView(QWidget* parent, const Options& options)
    : QWidget(parent), options_(options), surface_(kMainWidth, kMainHeight, QImage::Format_RGB32) {
  setFixedSize(kMainWidth, kMainHeight);
  // paintEvent covers the exposed area from the surface, so Qt need not erase it first. This holds
  // only while surface and widget have the same size.
  setAttribute(Qt::WA_OpaquePaintEvent);
  surface_.fill(QColor(24, 27, 33));  // plain drawing until a skin is loaded
  indicators_ = std::make_unique<CIndicatorBitmaps>(options_.folder);
  SetWindowSkin();
  PlaceControls();
}

void CMainSkinView::SetWindowSkin() {
  const std::string name = MainSkinFileName(options_.usbBox, options_.channel, options_.tvOut);
  QImage image = ui::LoadBmpImage(FindNoCase(options_.folder, name));
  if (image.isNull()) return;  // the surface stays as it is
  skin_ = image;
  skinLoaded_ = true;
  QPainter p(&surface_);
  p.drawImage(0, 0, skin_);
}

void CMainSkinView::PlaceControls() {
  auto places = PlaceMainControls(options_.usbBox, options_.channel, options_.tvOut);
  for (int i = 0; i < kMainControlCount; ++i) {
    // A button is made even for a control without a layout record, so button() has an object to
    // return for each control once the constructor is done.
    auto* b = new CHoverButton(this);
    const ControlPlace& place = places[i];
    ButtonLayoutRecord r{};
    if (place.record >= 0 && CButtonLayout::GetRecord(place.record, &r)) {
      b->BuildImages(options_.folder, r);
      // The record gives the picture and the place gives the position, which lets several controls
      // share one record.
      b->setGeometry(ToQ(place.rect));
    }
    b->setVisible(place.visible);
    buttons_[i] = b;
  }
  if (HasTooltips(options_.languageIndex))
    for (const Tooltip& t : MainTooltips()) button(t.control)->setToolTip(t.text);
  GaugeAndList g = PlaceGaugeAndList(options_.usbBox);
  gauge_ = new ui::CSkinProgressCtrl(this);
  gauge_->setGeometry(ToQ(g.boxGauge));
  gauge_->SetRange(0, 100);
  gauge_->SetColours(QColor(46, 140, 210), QColor(18, 20, 26), QColor(255, 255, 255), QColor(200, 210, 225));
  volume_ = new ui::CSkinSlider(this);
  volume_->setGeometry(ToQ(g.volume));
}

QRect CMainSkinView::logListRect() const { return ToQ(PlaceGaugeAndList(options_.usbBox).logList); }

void CMainSkinView::DrawText(const Rect& where, const QString& text) {
  QPainter p(&surface_);
  QRect r = ToQ(where);
  // Give the rectangle its skin back, then write the new text over it.
  if (!skin_.isNull()) p.drawImage(r, skin_, r);
  else p.fillRect(r, QColor(24, 27, 33));
  // The size is in pixels, so the text keeps its fit in the fixed rectangles whatever the screen's
  // resolution.
  QFont f("DejaVu Sans");
  f.setPixelSize(14);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
  update(r);
}

void CMainSkinView::DrawVersion(int major, int minor, int build) {
  DrawText(kVersionRect, QString::fromStdString(FormatVersion(major, minor, build)));
}

void CMainSkinView::UpdateClock(const SYSTEMTIME& now) {
  if (!clockDrawn_ || !SameDay(now, drawn_)) DrawText(kDateRect, QString::fromStdString(FormatDate(options_.languageIndex, now)));
  // Minute and hour count too: from 10:00:05 to 10:01:05 the second is the same but the text is
  // not.
  if (!clockDrawn_ || now.wSecond != drawn_.wSecond || now.wMinute != drawn_.wMinute || now.wHour != drawn_.wHour)
    DrawText(kTimeRect, QString::fromStdString(FormatTime(now)));
  drawn_ = now;
  clockDrawn_ = true;
}

void CMainSkinView::SetIndicator(int indicator, int state) {
  if (indicator < 0 || indicator > 2) return;
  QPainter p(&surface_);
  int shown = indicator;
  // Portuguese: the disk indicator has a picture of its own.
  if (indicator == 2 && options_.languageIndex == 6) shown = 4;
  QRect r;
  if (state != 0) {
    // When lit, indicator 2 under language 6 passes 4 and 4 - 2 = 2; the other lit cases pass
    // their own number and 0.
    r = indicators_->DrawIndicator(p, shown, true, shown - indicator);
  } else {
    r = indicators_->DrawIndicator(p, indicator, false, 0);
  }
  if (!r.isEmpty()) update(r);
}

void CMainSkinView::SetBoxes(uint32_t boxCount, uint32_t freeBoxes) {
  int percent = BoxGaugePercent(boxCount, freeBoxes);
  gauge_->SetPos(percent);
  gauge_->SetWindowText(QString::fromStdString(BoxGaugeText(percent)));
}

bool CMainSkinView::LoadLogo(const std::filesystem::path& file) {
  bool ok = logo_.Load(file);
  // Repainted after a failed load as well, so the screen follows what logo_ now holds.
  update(ToQ(kLogoRect));
  return ok;
}

void CMainSkinView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.drawImage(e->rect(), surface_, e->rect());
  if (logo_.loaded()) logo_.DrawInto(p, ToQ(kLogoRect));
}

}  // namespace dvr::console
