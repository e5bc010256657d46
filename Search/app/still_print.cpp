#include "still_print.h"

#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextOption>
#include <algorithm>

#include "ui/message_box.h"
#include "ui/stored_text.h"

namespace dvr::search {

namespace {

// The still's rows (bottom-up, B G R) as an upright image.
QImage ToImage(const StillPicture& p) {
  QImage image(p.width, p.height, QImage::Format_RGB888);
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* s = p.BottomRow(p.height - 1 - y);
    uchar* d = image.scanLine(y);
    for (int x = 0; x < p.width; ++x, s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
  }
  return image;
}

// The lines under the picture, each centred across the page from its place
// on: a line wider than the page less `margin` each side (a long camera
// title) wraps, between words where it can, and the lines after it move
// down by what it took. Should that pass the page's foot, the lines take a
// smaller font.
void DrawLines(QPainter& painter, const QRect& page, qreal margin, const PrintPlacement& place,
               const std::array<std::string, 4>& lines) {
  QTextOption option(Qt::AlignHCenter | Qt::AlignTop);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  std::array<QString, 4> texts;
  for (size_t i = 0; i < lines.size(); ++i) texts[i] = ui::StoredText(lines[i]);
  const qreal width = page.width() - 2 * margin;
  QFont font("MS UI Gothic");
  font.setWeight(QFont::Normal);
  // Each line's height, and what it takes past a single line's, at the
  // font's size `pixels`.
  std::array<qreal, 4> height{}, extra{};
  const auto measure = [&](int pixels) {
    font.setPixelSize(std::max(pixels, 1));
    painter.setFont(font);
    const qreal single = painter.boundingRect(QRectF(0, 0, width, 1), QStringLiteral("X"), option).height();
    qreal total = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      height[i] = painter.boundingRect(QRectF(0, 0, width, 1), texts[i], option).height();
      extra[i] = std::max<qreal>(height[i] - single, 0);
      total += extra[i];
    }
    return place.lineTop[0] + 4 * std::max(pixels, 1) + total;
  };
  int pixels = place.fontHeight;
  while (pixels > 1 && measure(pixels) > page.height()) pixels = pixels * 9 / 10;
  measure(pixels);
  painter.setPen(Qt::black);
  qreal below = 0;  // what wrapped lines above took
  for (size_t i = 0; i < texts.size(); ++i) {
    const qreal top = place.lineTop[0] + qreal(i) * pixels + below;
    painter.drawText(QRectF(margin, top, width, std::max<qreal>(height[i], pixels)), texts[i], option);
    below += extra[i];
  }
}

}  // namespace

PrintOutcome PrintStill(QPrinter& printer, const StillPicture& picture, const std::array<std::string, 4>& lines) {
  printer.setDocName("Image Print");
  QPainter painter;
  if (!painter.begin(&printer)) return kPrintFailed;
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const PrintPlacement place =
      PlacePrint(picture.width, picture.height, page.width(), page.height(), printer.logicalDpiX(), printer.logicalDpiY());
  const PixRect& r = place.picture;
  painter.drawImage(QRect(r.x, r.y, r.w, r.h), ToImage(picture));
  // Half an inch each side, where the page has it beside the picture.
  const qreal margin = std::clamp(printer.logicalDpiX() / 2, 0, std::max(place.picture.x, 0));
  DrawLines(painter, page, margin, place, lines);  // the last line holds the camera title
  return painter.end() ? kPrinted : kPrintFailed;
}

PrintOutcome PrintStillWithDialog(QWidget* owner, const StillPicture& picture, const std::array<std::string, 4>& lines) {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, owner);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  if (dialog.exec() != QDialog::Accepted) return kPrintCancelled;
  return PrintStill(printer, picture, lines);
}

std::optional<std::filesystem::path> AskBitmapName(QWidget* owner, const QString& proposed) {
  QFileDialog dialog(owner, QString(), proposed, "BMP File(*.BMP)");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix("BMP");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  std::filesystem::path chosen = dialog.selectedFiles().front().toStdString();
  if (!SaveNameAccepted(chosen)) {
    ui::ShowMessageBox(owner, "Search", kSaveNameRefused, "", ui::MessageIcon::Warning);
    return std::nullopt;
  }
  return std::filesystem::absolute(chosen);
}

}  // namespace dvr::search
