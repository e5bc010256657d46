/*
 * Paints the backgrounds of the two backup dialogs and the round button picture they share, then
 * saves them as BMP files. Each dialog starts from Panel and gets its wells and labels, with
 * captions placed from the button layout that CSkinLayout reports. MakeBackupArtwork draws each
 * skin once and saves the same image under every language prefix. A failed Save ends the process,
 * so the files after it are not written.
 */
#include "backup_art.h"

#include <QPainter>

#include "art_painter.h"
#include "ui/skin_button.h"

namespace art {

namespace fs = std::filesystem;
using namespace theme;

namespace {

// The prefixes go into the file names exactly as spelled, including the capital in Cze, which
// matters on case-sensitive file systems.
constexpr int kWidth = 480, kHeight = 320;
// The languages whose skins the dialogs ask for by name (English texts in all).
const char* const kPrefixes[] = {"eng", "jpn", "por", "hun", "Cze"};

// A caption under the button of layout record `record`.
void ButtonCaption(QPainter& p, int record, const QString& text) {
  dvr::ui::SkinLayoutRecord r{};
  // A record without a layout gets no caption, and the rest of the skin is still drawn.
  if (!dvr::ui::CSkinLayout::GetButtonLayout(record, &r)) return;
  // The box is 80 wide and starts 26 left of the button, so its centre is r.x + 14, the middle of
  // a 28 pixel picture. Starting at r.y + 30 leaves 2 pixels below that picture.
  Label(p, QRect(r.x - 26, r.y + 30, 80, 14), text, 10, kMuted, Qt::AlignHCenter | Qt::AlignVCenter, true);
}

QImage ImageBackupSkin() {
  QImage img = Panel(kWidth, kHeight, "Image Backup");
  QPainter p(&img);
  // Render hints belong to the painter, not the image, so the one Panel set does not carry over to
  // this new painter.
  p.setRenderHint(QPainter::Antialiasing);
  Label(p, QRect(42, 40, 396, 60), "Copies the chosen image boxes into a folder of the\n"
                                   "drive below, or burns them on a CD.",
        11, kMuted, Qt::AlignLeft | Qt::AlignVCenter);
  // Frames behind the controls the dialog places.
  Well(p, QRect(298, 118, 144, 28));
  Well(p, QRect(298, 156, 144, 28));
  Label(p, QRect(42, 122, 250, 20), "Backup size", 11, kText);
  Label(p, QRect(42, 162, 70, 24), "Drive", 11, kText);
  // Right alignment ends the word at x = 294, 4 pixels before the well that starts at 298.
  Label(p, QRect(214, 160, 80, 20), "Free", 11, kText, Qt::AlignRight | Qt::AlignVCenter);
  Label(p, QRect(42, 194, 250, 18), "Empty the boxes afterwards", 10, kMuted);
  ButtonCaption(p, 45, "BACKUP");
  ButtonCaption(p, 46, "Cancel");
  ButtonCaption(p, 47, "CLOSE");
  return img;
}

QImage AviExportSkin() {
  QImage img = Panel(kWidth, kHeight, "AVI Export");
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Label(p, QRect(42, 40, 396, 36), "Converts the chosen image box into AVI files, one or\n"
                                   "a series per camera, on the drive below.",
        11, kMuted, Qt::AlignLeft | Qt::AlignVCenter);
  // Frames behind the controls the dialog places.
  Well(p, QRect(298, 118, 144, 28));
  Well(p, QRect(298, 156, 144, 28));
  Label(p, QRect(42, 82, 40, 24), "Mode", 11, kText);
  // This label and Split below are right-aligned so that they end at x = 220 and 360, just before
  // whatever follows them on the row.
  Label(p, QRect(166, 82, 54, 24), "Camera", 11, kText, Qt::AlignRight | Qt::AlignVCenter);
  Label(p, QRect(306, 82, 54, 24), "Split", 11, kText, Qt::AlignRight | Qt::AlignVCenter);
  Label(p, QRect(42, 122, 250, 20), "Export size", 11, kText);
  Label(p, QRect(42, 162, 70, 24), "Drive", 11, kText);
  Label(p, QRect(214, 160, 80, 20), "Free", 11, kText, Qt::AlignRight | Qt::AlignVCenter);
  Label(p, QRect(42, 194, 250, 18), "Date and time in the pictures", 10, kMuted);
  ButtonCaption(p, 48, "BACKUP");
  ButtonCaption(p, 49, "Cancel");
  ButtonCaption(p, 50, "CLOSE");
  return img;
}

// The label is empty because ButtonCaption puts the words into the skin instead. RoundFace leaves
// the corners of the 28 x 28 square undrawn, and Keyed turns them into the key colour.
void SaveButtonFace(const fs::path& path, int state) {
  Save(Keyed(28, 28, [state](QPainter& p, const QRectF& r) { RoundFace(p, r, state, QColor(110, 80, 30), "", 8); }),
       path);
}

}  // namespace

void MakeBackupArtwork(const fs::path& folder) {
  fs::create_directories(folder / "res");
  const QImage image = ImageBackupSkin();
  const QImage avi = AviExportSkin();
  for (const char* prefix : kPrefixes) {
    Save(image, folder / (std::string(prefix) + "_imgbackup_win.bmp"));
    Save(avi, folder / (std::string(prefix) + "_aviExport_win.bmp"));
  }
  // Records 45-50 share one pair of pictures: 335 normal, 334 pressed.
  SaveButtonFace(folder / "res" / "335.bmp", 0);
  // State 2 takes the accent fill, so the brown base passed by SaveButtonFace shows only in the
  // normal picture.
  SaveButtonFace(folder / "res" / "334.bmp", 2);
}

}  // namespace art
