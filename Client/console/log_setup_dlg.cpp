/*
 * Edits the notification settings held in settings_, which the constructor loads from the settings
 * file. ShowSettings copies them into the controls, and OnOK copies the check boxes back and
 * saves. A chosen sound file goes into settings_ at once, without waiting for OK. The destructor
 * writes settings_ to the file once more.
 */
#include "console/log_setup_dlg.h"

#include <QFileDialog>
#include <QPaintEvent>
#include <QPainter>
#include <cstdio>

#include "console/image_button.h"
#include "console/qt_image.h"
#include "ui/key_filter.h"

namespace dvr::client {

namespace {
constexpr int kBaseScreen = 4;
constexpr int kOkRow = 62, kCancelRow = 63;

QCheckBox* Box(QWidget* parent, QRect r) {
  auto* b = new QCheckBox(parent);
  b->setGeometry(r);
  return b;
}
}  // namespace

CLogSetupDlg::CLogSetupDlg(QWidget* owner, const CSkinResource& skin, std::filesystem::path settingsFile,
                           const std::string& defaultSound)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), file_(std::move(settingsFile)) {
  setFixedSize(kWidth, kHeight);
  setWindowTitle("Notification");
  // Without a base screen background_ stays null, and paintEvent fills the dialog with a plain
  // colour instead.
  if (const bmp::BmpImage* b = skin.DrawBaseScreen(skin.CreateBaseScreen(kBaseScreen))) background_ = ToQImage(*b);
  settings_ = LoadLogSettings(file_, defaultSound);
  oneChannel_ = Box(this, QRect(71, 38, 14, 14));
  viewText_ = Box(this, QRect(71, 58, 14, 14));
  warningSound_ = Box(this, QRect(71, 78, 14, 14));
  sound_ = new QLineEdit(this);
  // Typing is blocked, so a new path can only come through ChooseSoundFile and its check.
  sound_->setReadOnly(true);
  sound_->setGeometry(96, 75, 112, 20);
  browse_ = new QPushButton("...", this);
  browse_->setGeometry(212, 78, 14, 14);
  ok_ = new CImageButton(1, this);
  cancel_ = new CImageButton(2, this);
  const CSkinResource* module = skin.GetResDllInstanceHandle();
  for (auto [b, row] : {std::pair{ok_, kOkRow}, std::pair{cancel_, kCancelRow}}) {
    SkinTableRow r;
    skin.GetSkinTable(row, &r);
    b->LoadStateBitmaps(r, module);
    // The size comes from the same row as the pictures, which the button paints unscaled from its
    // top left corner.
    b->setGeometry(r.x, r.y, r.width, r.height);
  }
  connect(ok_, &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(cancel_, &QAbstractButton::clicked, this, [this] { OnCancel(); });
  connect(browse_, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, "Sound file", QString::fromStdString(settings_.soundFile),
                                                   "WAV File(*.WAV *.wav)");
    // The file dialog returns an empty string when it is cancelled, and the current sound then
    // stays.
    if (!f.isEmpty()) ChooseSoundFile(f.toStdString());
  });
  ui::InstallKeyFilter(this, ui::KeyFilterKind::Dialog);
}

// Stores a sound file that was chosen without a later OK. A destructor cannot return a status, so
// a failure is only printed.
CLogSetupDlg::~CLogSetupDlg() {
  if (Status s = SaveLogSettings(file_, settings_); !s)
    std::fprintf(stderr, "Client: notification settings not saved: %s\n", s.message().c_str());
}

// Refills every control from settings_, which discards check box changes left behind by a
// cancelled visit.
void CLogSetupDlg::ShowSettings() {
  oneChannel_->setChecked(settings_.oneChannel);
  warningSound_->setChecked(settings_.warningSound);
  viewText_->setChecked(settings_.viewText);
  sound_->setText(QString::fromStdString(settings_.soundFile));
  show();
  raise();
  activateWindow();
}

// The sound path is not read back here because ChooseSoundFile has already stored it. The dialog
// hides even when saving fails; settings_ keeps the new values and the destructor tries again.
void CLogSetupDlg::OnOK() {
  settings_.oneChannel = oneChannel_->isChecked();
  settings_.warningSound = warningSound_->isChecked();
  settings_.viewText = viewText_->isChecked();
  if (Status s = SaveLogSettings(file_, settings_); !s)
    std::fprintf(stderr, "Client: notification settings not saved: %s\n", s.message().c_str());
  hide();
}

void CLogSetupDlg::OnCancel() { hide(); }

// A path that AcceptSoundFile refuses changes neither the setting nor the text shown.
void CLogSetupDlg::ChooseSoundFile(const std::string& path) {
  if (!AcceptSoundFile(path)) return;
  settings_.soundFile = path;
  sound_->setText(QString::fromStdString(path));
}

void CLogSetupDlg::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  // Using the same rectangle for target and source redraws just the exposed part, with the picture
  // fixed at the dialog's origin.
  if (background_.isNull()) p.fillRect(e->rect(), QColor(40, 44, 52));
  else p.drawImage(e->rect(), background_, e->rect());
}

}  // namespace dvr::client
