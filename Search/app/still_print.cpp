#include "still_print.h"

#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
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
  QFont font("MS UI Gothic");
  font.setPixelSize(std::max(place.fontHeight, 1));
  font.setWeight(QFont::Normal);
  painter.setFont(font);
  painter.setPen(Qt::black);
  for (size_t i = 0; i < lines.size(); ++i)
    painter.drawText(QRect(0, place.lineTop[i], page.width(), place.fontHeight), Qt::AlignHCenter | Qt::AlignTop,
                     ui::StoredText(lines[i]));  // the last line holds the camera title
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
