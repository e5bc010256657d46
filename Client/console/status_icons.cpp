/*
 * Cuts the indicator strips and event marks into lists of pixmaps once, then copies single 24 x 24
 * pictures from them. Load fills the lists and Unload empties them; the draw methods check every
 * index against its list, so one past the end draws nothing and says so with an empty rectangle or
 * false.
 */
#include "console/status_icons.h"

#include <QPainter>

#include "ui/hover_strip.h"
#include "ui/skin_bitmap.h"
#include "viewer/resource_ids.h"

namespace dvr::client {

bool CStatusIcons::Load() {
  if (loaded_) Unload();
  connection_ = ui::CutStrip(ui::LoadResourceBitmap(folder_, res::kConnectionStrip), 24, 24, 4);
  recording_ = ui::CutStrip(ui::LoadResourceBitmap(folder_, res::kRecordingStrip), 24, 24, 4);
  for (size_t m = 0; m < marks_.size(); ++m)
    marks_[m] = ui::CutStrip(ui::LoadResourceBitmap(folder_, res::kEventMarks[m]), 24, 24, 1);
  loaded_ = true;
  return true;
}

void CStatusIcons::Unload() {
  connection_.clear();
  recording_.clear();
  for (auto& m : marks_) m.clear();
  loaded_ = false;
}

QRect CStatusIcons::DrawFrom(const std::vector<QPixmap>& list, QImage* dc, QPoint at, int image) const {
  // Only the low byte counts: 256 draws picture 0, and -1 becomes 255, which a short list does not
  // hold.
  const size_t i = static_cast<uint8_t>(image);
  if (!dc || dc->isNull() || i >= list.size()) return {};
  QPainter p(dc);
  p.drawPixmap(at, list[i]);
  return QRect(at, QSize(24, 24));
}

QRect CStatusIcons::DrawConnection(QImage* dc, int image) const { return DrawFrom(connection_, dc, kConnectionAt, image); }
QRect CStatusIcons::DrawRecording(QImage* dc, int image) const { return DrawFrom(recording_, dc, kRecordingAt, image); }

bool CStatusIcons::DrawMark(QPainter& p, const QRect& rect, int mark) const {
  const size_t m = static_cast<uint8_t>(mark);
  if (m >= marks_.size() || marks_[m].empty()) return false;
  p.drawPixmap(rect.topLeft(), marks_[m][0]);
  return true;
}

QRect CStatusIcons::DrawAt(QImage* dc, const QRect& rect, int mark) const {
  const size_t m = static_cast<uint8_t>(mark);
  if (m >= marks_.size()) return {};
  if (DrawFrom(marks_[m], dc, rect.topLeft(), 0).isEmpty()) return {};
  // The caller's whole rectangle is returned, even where it is larger than the picture.
  return rect;
}

}  // namespace dvr::client
