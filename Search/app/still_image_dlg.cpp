/*
 * Keeps two copies of one still: clean_ stays as taken, and working_ is rebuilt from it whenever a
 * check box toggles. Painting, saving and printing all read working_, so the output carries the
 * same stamps as the view. ShowPicture must fill both before there is anything to draw, and a hide
 * by the program empties them again, after which the paint, save and print handlers do nothing
 * with the picture.
 */
#include "still_image_dlg.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHideEvent>
#include <QPainter>
#include <QScreen>

#include "drives/drive_map.h"
#include "lang/language.h"
#include "still_print.h"
#include "ui/message_box.h"
#include "ui/skin_button.h"

namespace dvr::search {

namespace {

constexpr int kWidth = 720, kHeight = 576;
const QRect kPictureWindow(8, 8, 704, 480);

// The still's rows are counted from the bottom and hold blue first, while QImage wants the top row
// first and red first. With 480 rows, y = 0 reads BottomRow(479) and y = 479 reads BottomRow(0).
// scanLine is asked for each row because QImage pads rows to 4 bytes.
QImage UprightImage(const StillPicture& p) {
  QImage image(p.width, p.height, QImage::Format_RGB888);
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* s = p.BottomRow(p.height - 1 - y);
    uchar* d = image.scanLine(y);
    for (int x = 0; x < p.width; ++x, s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
  }
  return image;
}

}  // namespace

CStillImageDlg::CStillImageDlg(QWidget* owner, const std::filesystem::path& folder, int language)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), folder_(folder), language_(language) {
  setWindowTitle("WATERMARK");
  setFixedSize(kWidth, kHeight);
  if (!skin_.Load(FindNoCase(folder, lang::LanguageFileName(language, "WATERMARK_WIN.BMP"))))
    skin_.Load(FindNoCase(folder, "ENG_WATERMARK_WIN.BMP"));
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect g = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  const StillPlace place = StillDialogPlace(g.width(), g.height());
  // The place is worked out from the screen's size alone, so the screen's own origin is added.
  move(g.x() + place.x, g.y() + place.y);

  picture_ = new QWidget(this);
  picture_->setGeometry(kPictureWindow);
  picture_->installEventFilter(this);
  mark_ = new QCheckBox(this);
  mark_->setGeometry(500, 510, 14, 14);
  mark_->setToolTip("Insert Water Mark");
  date_ = new QCheckBox(this);
  date_->setGeometry(500, 540, 14, 14);
  date_->setToolTip("Insert Date");
  connect(mark_, &QCheckBox::toggled, this, [this] { Compose(); });
  connect(date_, &QCheckBox::toggled, this, [this] { Compose(); });

  ui::CSkinButton** buttons[3] = {&save_, &print_, &close_};
  for (int k = 0; k < 3; ++k) {
    auto* b = new ui::CSkinButton(this);
    ui::SkinLayoutRecord r;
    // Records 30, 31 and 32 belong to Save, Print and Close in that order. A button without a
    // record is still created, so the connects below never get a null pointer.
    if (ui::CSkinLayout::GetButtonLayout(30 + k, &r)) b->Place(folder, r);
    *buttons[k] = b;
  }
  connect(save_, &QAbstractButton::clicked, this, [this] { OnSave(); });
  connect(print_, &QAbstractButton::clicked, this, [this] { OnPrint(); });
  connect(close_, &QAbstractButton::clicked, this, [this] { hide(); });
  hide();
}

void CStillImageDlg::ShowPicture(const uint8_t* bgrx, int width, int height, const SYSTEMTIME& time, int camera,
                                 const std::string& title) {
  clean_ = MakeStillCopy(bgrx, width, height);
  working_ = clean_;
  time_ = time;
  camera_ = camera;
  title_ = title;
  position_ = StillPicturePosition(width, height, kPictureWindow.width(), kPictureWindow.height());
  show();
  raise();
  activateWindow();
  picture_->update();
}

void CStillImageDlg::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // A spontaneous hide comes from the window system, such as minimising. The picture and ticks
  // must survive it, as no new ShowPicture follows.
  if (e->spontaneous()) return;
  // The buffers live only while the dialog is shown.
  clean_ = StillPicture();
  working_ = StillPicture();
  // Without the blockers, clearing a ticked box would run Compose on the buffers just emptied.
  const QSignalBlocker b1(mark_), b2(date_);
  mark_->setChecked(false);
  date_->setChecked(false);
}

void CStillImageDlg::Compose() {
  // Starting from clean_ each time lets an unticked stamp vanish and keeps stamps from piling up.
  ComposeStill(clean_, time_, date_->isChecked(), mark_->isChecked(), &working_);
  picture_->update();
}

void CStillImageDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (skin_.loaded()) skin_.Draw(p);
  else p.fillRect(rect(), QColor(40, 44, 52));
}

bool CStillImageDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == picture_ && event->type() == QEvent::Paint) {
    PaintPicture(picture_);
    // True ends the event here, so the child widget's own paint handler doesn't run.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void CStillImageDlg::PaintPicture(QWidget* target) {
  QPainter p(target);
  p.fillRect(target->rect(), QColor(0xC0, 0xC0, 0xC0));
  if (working_.bgr.empty()) return;
  const QImage image = UprightImage(working_);
  // A 576-line picture is squeezed into 480 lines; any other is set 1:1.
  const int h = working_.height == 576 ? 480 : working_.height;
  // Only the drawing is squeezed; working_ keeps its 576 rows for saving and printing.
  p.drawImage(QRect(position_.x, position_.y, working_.width, h), image);
}

Status CStillImageDlg::SaveTo(const std::filesystem::path& path) {
  const Status s = SaveStillPicture(path, working_, mark_->isChecked());
  if (!s) ui::ShowMessageBox(this, "Search", s.message());
  return s;
}

std::array<std::string, 4> CStillImageDlg::PrintLinesOfFrame() const {
  return PrintLines(language_, time_, camera_, title_);
}

void CStillImageDlg::OnSave() {
  if (working_.bgr.empty()) return;
  // A cancelled or refused name saves nothing. SaveTo shows its own failure, so its status is
  // dropped.
  if (const auto name = AskBitmapName(this, QString())) SaveTo(*name);
}

void CStillImageDlg::OnPrint() {
  if (working_.bgr.empty()) return;
  PrintStillWithDialog(this, working_, PrintLinesOfFrame());
}

}  // namespace dvr::search
