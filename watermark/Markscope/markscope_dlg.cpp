/*
 * Runs the viewer's main window: cuts it to the shape of its skin and turns clicks on its buttons
 * into calls on doc_, whose state it then shows. A chosen file goes through OpenFile into doc_,
 * and the pixels and region go on to picture_. A check fills in the marked pixels, and flashing
 * then swaps them with the stored ones on a timer. The flash state is spread over doc_, the timer,
 * flash_ and picture_, so StopFlashing resets them together.
 */
#include "markscope_dlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <new>
#include <vector>

#include "bitmap_wnd.h"
#include "markscope_layout.h"
#include "markscope_skins.h"
#include "progress_dlg.h"
#include "ui/skin_bitmap.h"
#include "viewer_button.h"

namespace dvr::markscope {

namespace {

// Has no alpha byte, while RGB32 holds magenta as 0xFFFF00FF, so pixels are masked with 0xFFFFFF
// before they are compared.
constexpr QRgb kMagenta = 0xFF00FF;
constexpr int kRegionBlock = 2000;
constexpr int kIconId = 128;

void ShowMessageBox(QWidget* owner, const QString& caption, const Message& m) {
  QMessageBox box(QMessageBox::Information, caption, QString::fromStdString(m.text), QMessageBox::Ok, owner);
  if (!m.detail.empty()) box.setInformativeText(QString::fromStdString(m.detail));
  box.exec();
}

QString ChooseBitmapFile(QWidget* owner) {
  QFileDialog dialog(owner, QString::fromUtf8(kOpenTitle), QString(), "*.BMP (*.BMP)");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

void PlaceWidget(QWidget* w, const Place& p) { w->setGeometry(p.x, p.y, p.width, p.height); }

}  // namespace

// Cuts each row into the longest runs without magenta. For two magenta pixels, three others and
// one magenta, start is 2, x stops at 5 and the run is QRect(2, y, 3, 1). An all-magenta skin
// gives an empty region.
QRegion KeyedRegion(const QImage& skin) {
  const QImage rgb = skin.convertToFormat(QImage::Format_RGB32);
  QRegion region;
  std::vector<QRect> block;
  block.reserve(kRegionBlock);
  // QRegion::setRects wants its rectangles sorted by row, then by column, neither overlapping nor
  // touching sideways. The scan order and the magenta between runs provide that.
  auto flush = [&] {
    QRegion part;
    part.setRects(block.data(), static_cast<int>(block.size()));
    region += part;
    block.clear();
  };
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width();) {
      if ((line[x] & 0xFFFFFF) == kMagenta) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < rgb.width() && (line[x] & 0xFFFFFF) != kMagenta) ++x;
      block.emplace_back(start, y, x - start, 1);
      if (block.size() == kRegionBlock) flush();
    }
  }
  if (!block.empty()) flush();
  return region;
}

CMarkscopeDlg::CMarkscopeDlg(const std::filesystem::path& folder, int languageIndex, QWidget* parent)
    : QDialog(parent),
      folder_(folder),
      language_(languageIndex),
      picture_(new CBitmapWnd(this)),
      open_(new CViewerButton(this)),
      check_(new CViewerButton(this)),
      flash_(new CViewerButton(this)),
      exit_(new CViewerButton(this)) {
  // Set before CreateSkin, which may already call Show; SetHooks comes too late to catch a message
  // from there.
  hooks_.show = [this](const QString& caption, const Message& m) { ShowMessageBox(this, caption, m); };
  hooks_.chooseFile = [this] { return ChooseBitmapFile(this); };
  setAttribute(Qt::WA_OpaquePaintEvent);  // the skin covers everything: no erase
  CreateSkin();
  PlaceControls();
  flashTimer_.setInterval(kFlashPeriodMs);
  connect(&flashTimer_, &QTimer::timeout, this, [this] { OnFlashTimer(); });
  connect(open_, &QAbstractButton::clicked, this, [this] { OnOpenBitmap(); });
  connect(check_, &QAbstractButton::clicked, this, [this] { OnCheckWaterMark(); });
  connect(flash_, &QAbstractButton::clicked, this, [this] { OnFlashRegions(); });
  connect(exit_, &QAbstractButton::clicked, this, [this] { OnExit(); });
}

CMarkscopeDlg::~CMarkscopeDlg() = default;

void CMarkscopeDlg::SetHooks(Hooks hooks) {
  if (hooks.show) hooks_.show = std::move(hooks.show);
  if (hooks.chooseFile) hooks_.chooseFile = std::move(hooks.chooseFile);
}

void CMarkscopeDlg::Show(const Message& m, const QString& caption) { hooks_.show(caption, m); }

void CMarkscopeDlg::CreateSkin() {
  // The strips come before the skin, so the early return below cannot skip them. The flash
  // button's 6 pictures are two sets of 3: mouse over while flashing is 1 + 3 * 1 = 4.
  open_->LoadStrip(ChooseSkin(folder_, language_, Skin::Open), 3);
  check_->LoadStrip(ChooseSkin(folder_, language_, Skin::Check), 3);
  flash_->LoadStrip(ChooseSkin(folder_, language_, Skin::Flash), 6);
  exit_->LoadStrip(ChooseSkin(folder_, language_, Skin::Exit), 3);
  setWindowTitle(kTitle);
  skin_ = ui::LoadBmpImage(ChooseSkin(folder_, language_, Skin::Window));
  if (skin_.isNull()) return;  // a plain window with its title
  setWindowFlag(Qt::FramelessWindowHint);
  resize(skin_.size());
  try {
    // When memory runs out here the constructor still finishes, so its caller has to ask
    // created().
    setMask(KeyedRegion(skin_));
  } catch (const std::bad_alloc&) {
    Show({"Erorr", ""}, "Mem");
    created_ = false;
  }
}

void CMarkscopeDlg::PlaceControls() {
  const QImage icon = ui::LoadResourceBitmap(folder_, kIconId);
  if (!icon.isNull()) setWindowIcon(QPixmap::fromImage(icon));
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize s = screen ? screen->geometry().size() : QSize(kDialogWidth, kDialogHeight);
  PlaceWidget(this, DialogPlace(s.width(), s.height()));
  setFixedSize(kDialogWidth, kDialogHeight);
  PlaceWidget(picture_, EmptyPicturePlace(kDialogWidth));
  PlaceWidget(open_, kOpenButton);
  PlaceWidget(check_, kCheckButton);
  PlaceWidget(flash_, kFlashButton);
  PlaceWidget(exit_, kExitButton);
}

void CMarkscopeDlg::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  // Source and target are the same rectangle, so nothing is scaled. The other branch must paint
  // too, since Qt erases nothing under WA_OpaquePaintEvent.
  if (hasSkin()) p.drawImage(e->rect(), skin_, e->rect());
  else p.fillRect(e->rect(), palette().window());
}

void CMarkscopeDlg::OnOpenBitmap() {
  const QString path = hooks_.chooseFile();
  if (path.isEmpty()) return;  // cancelled: whatever was loaded stays
  OpenFile(path);
}

bool CMarkscopeDlg::OpenFile(const QString& path) {
  std::vector<Message> messages;
  const bool opened = doc_.Open(path.toStdString(), &messages);
  // Needed on both paths: Open drops the earlier picture even when it refuses the new file.
  StopFlashing();
  if (!opened) {
    picture_->ClearImage();
    for (const Message& m : messages) Show(m);
    return false;
  }
  PlaceWidget(picture_, PicturePlace(doc_.width(), doc_.height()));
  // No check has run yet, so the stored pixels are passed for the marked picture as well.
  picture_->SetImage(doc_.width(), doc_.height(), doc_.storedPixels(), doc_.storedPixels(), doc_.region());
  picture_->ClearRegion();
  update();
  return true;
}

void CMarkscopeDlg::OnCheckWaterMark() {
  if (!doc_.imageLoaded()) return;
  check_->setEnabled(false);
  // Override cursors stack, so this needs its one restore, which comes before the message box so
  // that the box has a normal cursor.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (!progress_) progress_ = new CProgressDlg(this, folder_, language_);
  progress_->show();
  const auto outcome = doc_.Check([this](int code, int value) { progress_->OnProgress(code, value); });
  QApplication::restoreOverrideCursor();
  // Otherwise the window is hidden by the kClusterEnd notice; this branch hides it itself, once
  // Show has returned.
  if (outcome == CMarkscopeDoc::CheckOutcome::NoArea) {
    picture_->ClearRegion();
    Show({kNoArea, ""});
    progress_->hide();
  }
  check_->setEnabled(true);
  picture_->SetImage(doc_.width(), doc_.height(), doc_.storedPixels(), doc_.markedPixels(), doc_.region());
}

void CMarkscopeDlg::OnFlashRegions() {
  if (!doc_.ToggleFlash()) return;
  if (doc_.flashing()) {
    flash_->SetImageSet(1);
    flashTimer_.start();
  } else {
    StopFlashing();
  }
}

void CMarkscopeDlg::OnFlashTimer() {
  doc_.Tick();
  picture_->SetShowMarked(doc_.showingMarked());
}

void CMarkscopeDlg::StopFlashing() {
  flashTimer_.stop();
  doc_.StopFlashing();
  flash_->SetImageSet(0);
  picture_->SetShowMarked(false);
}

void CMarkscopeDlg::OnExit() {
  StopFlashing();
  if (progress_) progress_->hide();
  done(kExitCode);
}

// QDialog::reject would end with 0; through OnExit the result is kExitCode, 1.
void CMarkscopeDlg::reject() { OnExit(); }

}  // namespace dvr::markscope
