/*
 * Shows the state of an image backup and passes the user's actions to the logic object that
 * decides on them. Widget signals call the logic's handlers; Refresh carries the resulting state
 * back to the widgets, and Post moves work from other threads onto the dialog's thread first. The
 * widgets exist before the logic does, and the logic is destroyed before them. TakeSelection hands
 * over the boxes marked in the search window and can use up the marks as it reads them.
 */
#include "img_backup_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cstdio>

#include "ui/message_box.h"
#include "ui/skin_button.h"
#include "ui/skin_progress.h"
#include "util/screen_place.h"

namespace dvr::backup {

namespace {
constexpr int kWidth = 480, kHeight = 320;
// Layout records that give each button its place and pictures; they are separate from the control
// ids, which only name the widgets.
constexpr int kRecordBackup = 45, kRecordCancel = 46, kRecordClose = 47;
}  // namespace

// Four languages have a picture of their own; every other index, negative ones included, gets the
// English one.
std::string ImgBackupSkinName(int language_index) {
  switch (language_index) {
    case 3: return "jpn_imgbackup_win.bmp";
    case 6: return "por_imgbackup_win.bmp";
    case 12: return "hun_imgbackup_win.bmp";
    case 13: return "Cze_imgbackup_win.bmp";
    default: return "eng_imgbackup_win.bmp";
  }
}

CImgBackupDlg::CImgBackupDlg(QWidget* owner, search::IBackupHost& host, BackupContext& context,
                             const std::filesystem::path& folder, int language_index)
    // A window of its own, kept above its owner: a child would be disabled
    // with the search window, which the search window does while it is shown.
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint), host_(host), owner_(owner) {
  setFixedSize(kWidth, kHeight);
  setWindowTitle("Image Backup");
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const ScreenRect r = CentredRect(screen->geometry().width(), screen->geometry().height(), kWidth, kHeight);
    move(r.x, r.y);
  }
  skinLoaded_ = skin_.Load(folder / ImgBackupSkinName(language_index));
  // Must come before the logic is made: Refresh writes to every widget without checking the
  // pointers.
  BuildControls(folder);
  // The cast to the private base compiles only within this class, so it cannot be left to
  // make_unique.
  logic_ = std::make_unique<CImgBackup>(context, static_cast<ImgBackupHost&>(*this), *this);
  logic_->OnInitDialog();
  hide();
}

// Ends the logic while its host and view, both this object, are still whole; a callback made
// during its destruction still finds live widgets.
CImgBackupDlg::~CImgBackupDlg() { logic_.reset(); }

void CImgBackupDlg::BuildControls(const std::filesystem::path& folder) {
  auto button = [&](int record, int id) {
    auto* b = new ui::CSkinButton(this);
    ui::SkinLayoutRecord r{};
    // The record is used only if the lookup succeeds; otherwise the button keeps Qt's default
    // geometry.
    if (ui::CSkinLayout::GetButtonLayout(record, &r)) b->Place(folder, r);
    b->setObjectName(QString::number(id));
    return b;
  };
  backup_ = button(kRecordBackup, kIdBackup);
  cancel_ = button(kRecordCancel, kIdCancel);
  close_ = button(kRecordClose, kIdClose);
  connect(backup_, &QAbstractButton::clicked, this, [this] { logic_->OnBackup(); });
  connect(cancel_, &QAbstractButton::clicked, this, [this] { logic_->OnCancelBackup(); });
  connect(close_, &QAbstractButton::clicked, this, [this] { logic_->OnCloseDialog(); });

  size_ = new QLineEdit(this);
  size_->setGeometry(302, 122, 136, 20);
  size_->setReadOnly(true);
  drives_ = new QComboBox(this);
  drives_->setGeometry(116, 162, 92, 24);
  // Connecting while the list is still empty is harmless, since nothing is added here and Refresh
  // blocks the signal when it fills the rows.
  connect(drives_, &QComboBox::currentIndexChanged, this, [this](int i) { logic_->OnDriveChange(i); });
  free_ = new QLineEdit(this);
  free_->setGeometry(302, 160, 136, 20);
  free_->setReadOnly(true);
  move_ = new QCheckBox("MOVE", this);
  move_->setGeometry(302, 196, 80, 14);
  // Bound to clicked rather than toggled, so only a press reaches OnMoveClicked and not the
  // setChecked in Refresh.
  connect(move_, &QCheckBox::clicked, this, [this](bool on) { logic_->OnMoveClicked(on); });
  progress_ = new ui::CSkinProgressCtrl(this);
  progress_->setGeometry(42, 224, 396, 20);
  progress_->SetRange(0, 100);
  // The id becomes the object name, the key Control searches by; a new widget needs an entry here
  // to be found.
  for (auto [w, id] : {std::pair<QWidget*, int>{size_, kIdSizeText}, {drives_, kIdDrives}, {free_, kIdFreeText},
                       {move_, kIdMove}, {progress_, kIdProgress}})
    w->setObjectName(QString::number(id));
}

QWidget* CImgBackupDlg::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

// State is copied in before the window appears, so it does not open with old texts. With no owner,
// or one without a native window yet, it is shown without being tied to another window.
void CImgBackupDlg::Show() {
  Refresh();
  if (owner_ && owner_->window()->windowHandle()) {
    winId();  // a native window, to be kept above the owner's
    windowHandle()->setTransientParent(owner_->window()->windowHandle());
  }
  show();
  raise();
  activateWindow();
}

// Always queued, never run in place, so a caller must not count on the effect being visible when
// this returns. Whatever the function captures has to stay valid until it runs.
void CImgBackupDlg::Post(std::function<void()> fn) {
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void CImgBackupDlg::Refresh() {
  // Before the logic exists a default state is shown, so a call during construction is harmless.
  const ImgBackupState& s = logic_ ? logic_->state() : ImgBackupState{};
  size_->setText(QString::fromStdString(s.sizeText));
  size_->setEnabled(s.sizeEnabled);
  free_->setText(QString::fromStdString(s.freeText));
  free_->setEnabled(s.freeEnabled);
  {
    QSignalBlocker block(drives_);
    QStringList lines;
    for (const auto& l : s.driveLines) lines << QString::fromStdString(l);
    // Refilling drops the current row, so the list is rebuilt only when the number of drives
    // differs from the rows shown. The selected row is set after this in either case.
    if (drives_->count() != lines.size()) {
      drives_->clear();
      drives_->addItems(lines);
    }
    drives_->setCurrentIndex(s.driveSel);
    drives_->setEnabled(s.driveEnabled);
  }
  {
    QSignalBlocker block(move_);
    move_->setChecked(s.moveChecked);
    move_->setEnabled(s.moveEnabled);
  }
  progress_->SetWindowText(QString::fromStdString(s.progressText));
  progress_->SetPos(s.progressPos);
  backup_->setEnabled(s.backupEnabled);
  cancel_->setEnabled(s.cancelEnabled);
  close_->setEnabled(s.closeEnabled);
}

void CImgBackupDlg::Message(const std::string& text, const std::string& caption, MessageKind kind) {
  // Any kind other than Information or Exclamation is shown as an error.
  ui::MessageIcon icon = kind == MessageKind::Information   ? ui::MessageIcon::Information
                         : kind == MessageKind::Exclamation ? ui::MessageIcon::Warning
                                                            : ui::MessageIcon::Error;
  ui::ShowMessageBox(this, "Search", text, caption, icon);
}

void CImgBackupDlg::Log(const std::string& text) { std::fprintf(stderr, "Search: %s\n", text.c_str()); }

// With `clear` set this consumes the selection: the marks are reset in the search window's own
// table, through the reference, and a second call returns nothing until boxes are marked again.
std::vector<SelectedBox> CImgBackupDlg::TakeSelection(bool clear) {
  search::CSearchSetup& setup = host_.Setup();
  std::vector<SelectedBox> out;
  auto& table = setup.selection();
  const uint32_t rows = std::min<uint32_t>(setup.selectionCount(), static_cast<uint32_t>(table.size()));
  for (uint32_t k = 0; k < rows; ++k) {
    if (table[k].selected != 1) continue;
    // Done before the range check, so a mark on a box that no longer exists goes too. With 10
    // boxes and marks on 4 and 99, both are cleared but only 4 is returned.
    if (clear) table[k].selected = 0;
    const uint32_t box = table[k].box;
    if (box >= setup.boxCount()) continue;
    out.push_back({box, setup.boxEntry(box), setup.record(box).head.lastEntry.time});
  }
  return out;
}

void CImgBackupDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // If the skin did not load, the window is filled with the palette colour, so the controls stay
  // usable on a plain background.
  if (skinLoaded_) skin_.Draw(p);
  else p.fillRect(rect(), palette().window());
}

void CImgBackupDlg::keyPressEvent(QKeyEvent* e) {
  // Enter and Esc do nothing: the dialog's buttons are its only way out.
  if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(e);
}

}  // namespace dvr::backup
