/*
 * Joins the export logic to its widgets in both directions. A click or list change calls a handler
 * on the logic object, and Refresh copies that object's state back with list and check box signals
 * blocked, so a redraw is not taken for user input. Work handed to Post runs later on the dialog's
 * own thread, which is where widgets may be touched. The constructor needs its order: controls
 * first, then the logic, then the logic's own initialisation. TakeSelection goes the other way and
 * reads the marked boxes from the search window's setup.
 */
#include "avi_backup_dlg.h"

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
constexpr int kRecordBackup = 48, kRecordCancel = 49, kRecordClose = 50;

// Compares the texts first because clear() also drops the current row; an unchanged list keeps its
// selection. A changed one ends on row 0, so a caller that wants another row must set the index
// afterwards.
void SetItems(QComboBox* box, const QStringList& items) {
  QStringList now;
  for (int i = 0; i < box->count(); ++i) now << box->itemText(i);
  if (now == items) return;
  box->clear();
  box->addItems(items);
}
}  // namespace

// Any index without its own picture falls back to English: 6 gives the "por_" file, 0 or 7 the
// "eng_" one. The capital in "Cze_" matters where file names are case-sensitive.
std::string AviBackupSkinName(int language_index) {
  switch (language_index) {
    case 3: return "jpn_aviExport_win.bmp";
    case 6: return "por_aviExport_win.bmp";
    case 12: return "hun_aviExport_win.bmp";
    case 13: return "Cze_aviExport_win.bmp";
    default: return "eng_aviExport_win.bmp";
  }
}

// The dialog has no Qt parent, so the owner's destruction does not delete it; whoever creates it
// must destroy it.
CAviBackupDlg::CAviBackupDlg(QWidget* owner, search::IBackupHost& host, BackupContext& context,
                             const std::filesystem::path& folder, int language_index)
    // A window of its own kept above its owner, as the image backup's.
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint), host_(host), owner_(owner) {
  setFixedSize(kWidth, kHeight);
  setWindowTitle("AVI Export");
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const ScreenRect r = CentredRect(screen->geometry().width(), screen->geometry().height(), kWidth, kHeight);
    move(r.x, r.y);
  }
  skinLoaded_ = skin_.Load(folder / AviBackupSkinName(language_index));
  BuildControls(folder);
  // AviBackupHost is a private base, so the conversion has to be made here, inside the class;
  // make_unique could not do it itself.
  logic_ = std::make_unique<avi::CAviBackup>(context, static_cast<avi::AviBackupHost&>(*this), *this,
                                             language_index);
  // Called only once logic_ is assigned: Refresh returns early while the pointer is null, so a
  // redraw asked for from the logic's constructor would be lost.
  logic_->OnInitDialog();
  hide();
}

// The logic holds references to this object as host and view, so it goes first, while every widget
// it could still update exists. Qt deletes the child widgets later, in the base destructor.
CAviBackupDlg::~CAviBackupDlg() { logic_.reset(); }

void CAviBackupDlg::BuildControls(const std::filesystem::path& folder) {
  auto button = [&](int record, int id) {
    auto* b = new ui::CSkinButton(this);
    ui::SkinLayoutRecord r{};
    // Without a layout record the button is left unplaced but still exists, so the connections and
    // Refresh can use it with no null check.
    if (ui::CSkinLayout::GetButtonLayout(record, &r)) b->Place(folder, r);
    b->setObjectName(QString::number(id));
    return b;
  };
  backup_ = button(kRecordBackup, kIdAviBackup);
  cancel_ = button(kRecordCancel, kIdAviCancel);
  close_ = button(kRecordClose, kIdAviClose);
  // The lambdas read logic_ when the signal fires, not now, which is why they can be connected
  // before the logic is made.
  connect(backup_, &QAbstractButton::clicked, this, [this] { logic_->OnBackup(); });
  connect(cancel_, &QAbstractButton::clicked, this, [this] { logic_->OnCancelConvert(); });
  connect(close_, &QAbstractButton::clicked, this, [this] { logic_->OnCloseDialog(); });

  auto combo = [&](int x, int y, int w, int h) {
    auto* c = new QComboBox(this);
    c->setGeometry(x, y, w, h);
    return c;
  };
  channelMode_ = combo(84, 82, 76, 24);
  channel_ = combo(224, 82, 76, 24);
  split_ = combo(364, 82, 76, 24);
  drives_ = combo(116, 162, 92, 24);
  QStringList channels;
  for (int i = 1; i <= 16; ++i) channels << QString::number(i);
  // Filled before the signals are connected: the first item added to an empty box moves its index
  // from -1 to 0 and emits currentIndexChanged, which would call through a logic_ that is still
  // null. The drive list stays empty until Refresh fills it.
  SetItems(channelMode_, {avi::kChannelModes[0], avi::kChannelModes[1]});
  SetItems(channel_, channels);
  SetItems(split_, {avi::kSplitChoices[0], avi::kSplitChoices[1]});
  connect(channelMode_, &QComboBox::currentIndexChanged, this, [this](int i) { logic_->OnChannelModeChange(i); });
  connect(channel_, &QComboBox::currentIndexChanged, this, [this](int i) { logic_->OnChannelChange(i); });
  connect(split_, &QComboBox::currentIndexChanged, this, [this](int i) { logic_->OnSplitChange(i); });
  connect(drives_, &QComboBox::currentIndexChanged, this, [this](int i) { logic_->OnDriveChange(i); });
  size_ = new QLineEdit(this);
  size_->setGeometry(302, 122, 136, 20);
  size_->setReadOnly(true);
  free_ = new QLineEdit(this);
  free_->setGeometry(302, 160, 136, 20);
  free_->setReadOnly(true);
  timeStamp_ = new QCheckBox("TimeStamp", this);
  timeStamp_->setGeometry(302, 196, 100, 14);
  // clicked comes from a press, not from setChecked, so Refresh can set the box without reporting
  // a user choice.
  connect(timeStamp_, &QCheckBox::clicked, this, [this](bool on) { logic_->OnTimeStampClicked(on); });
  progress_ = new ui::CSkinProgressCtrl(this);
  progress_->setGeometry(42, 224, 396, 20);
  progress_->SetRange(0, 100);
  for (auto [w, id] : {std::pair<QWidget*, int>{channelMode_, kIdAviChannelMode}, {channel_, kIdAviChannel},
                       {split_, kIdAviSplit}, {drives_, kIdAviDrives}, {size_, kIdAviSizeText},
                       {free_, kIdAviFreeText}, {timeStamp_, kIdAviTimeStamp}, {progress_, kIdAviProgress}})
    w->setObjectName(QString::number(id));
}

// Finds a control by the decimal object name given in BuildControls; an unknown id gives null.
QWidget* CAviBackupDlg::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

void CAviBackupDlg::Show() {
  Refresh();
  if (owner_ && owner_->window()->windowHandle()) {
    // Until this call creates the native window, windowHandle() may be null and the next line
    // would dereference it.
    winId();  // a native window, to be kept above the owner's
    windowHandle()->setTransientParent(owner_->window()->windowHandle());
  }
  show();
  raise();
  activateWindow();
}

// Returns at once; the function runs on a later turn of the dialog thread's event loop, even when
// the caller is already on that thread. Calls from one thread keep their order, and those still
// pending when the dialog is destroyed are dropped.
void CAviBackupDlg::Post(std::function<void()> fn) {
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void CAviBackupDlg::Refresh() {
  if (!logic_) return;
  const avi::AviBackupState& s = logic_->state();
  size_->setText(QString::fromStdString(s.sizeText));
  size_->setEnabled(s.sizeEnabled);
  free_->setText(QString::fromStdString(s.freeText));
  free_->setEnabled(s.freeEnabled);
  QStringList lines;
  for (const auto& l : s.driveLines) lines << QString::fromStdString(l);
  for (auto [box, index, enabled] : {std::tuple<QComboBox*, int, bool>{drives_, s.driveSel, s.driveEnabled},
                                     {channelMode_, s.channelMode, s.channelModeEnabled},
                                     {channel_, s.channel, s.channelEnabled},
                                     {split_, s.split, s.splitEnabled}}) {
    // Setting an index from code emits the same signal as a user's choice, so without the block
    // each redraw could re-enter the logic's change handlers.
    QSignalBlocker block(box);
    // The rows must be in place before the index: with three drive lines, driveSel 2 picks the
    // third, while on an empty box it would select nothing.
    if (box == drives_) SetItems(drives_, lines);
    box->setCurrentIndex(index);
    box->setEnabled(enabled);
  }
  {
    QSignalBlocker block(timeStamp_);
    timeStamp_->setChecked(s.timeStamp);
    timeStamp_->setEnabled(s.timeStampEnabled);
  }
  progress_->SetWindowText(QString::fromStdString(s.progressText));
  progress_->SetPos(s.progressPos);
  backup_->setEnabled(s.backupEnabled);
  cancel_->setEnabled(s.cancelEnabled);
  close_->setEnabled(s.closeEnabled);
}

void CAviBackupDlg::Message(const std::string& text, const std::string& caption, MessageKind kind) {
  ui::MessageIcon icon = kind == MessageKind::Information   ? ui::MessageIcon::Information
                         : kind == MessageKind::Exclamation ? ui::MessageIcon::Warning
                                                            : ui::MessageIcon::Error;
  ui::ShowMessageBox(this, "Search", text, caption, icon);
}

void CAviBackupDlg::Log(const std::string& text) { std::fprintf(stderr, "Search: %s\n", text.c_str()); }

// Collects the marked boxes in table order and leaves the marks set, so a second call finds them
// again.
std::vector<SelectedBox> CAviBackupDlg::TakeSelection() {
  search::CSearchSetup& setup = host_.Setup();
  std::vector<SelectedBox> out;
  auto& table = setup.selection();
  // The stated count may exceed the table, so the smaller wins: a count of 5 over 3 entries reads
  // 3 rows.
  const uint32_t rows = std::min<uint32_t>(setup.selectionCount(), static_cast<uint32_t>(table.size()));
  for (uint32_t k = 0; k < rows; ++k) {
    if (table[k].selected != 1) continue;
    const uint32_t box = table[k].box;
    // Box numbers start at 0, so with 20 boxes 19 is the last accepted; a mark beyond that is
    // skipped before it can index the entry or record lookups.
    if (box >= setup.boxCount()) continue;
    out.push_back({box, setup.boxEntry(box), setup.record(box).head.lastEntry.time});
  }
  return out;
}

void CAviBackupDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (skinLoaded_) skin_.Draw(p);
  else p.fillRect(rect(), palette().window());
}

// Swallowed keys never reach QDialog, which would press a default button on Enter and call
// reject() on Esc.
void CAviBackupDlg::keyPressEvent(QKeyEvent* e) {
  // Enter and Esc do nothing: the dialog's buttons are its only way out.
  if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(e);
}

}  // namespace dvr::backup
