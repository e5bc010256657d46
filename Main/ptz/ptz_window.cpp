/*
 * Builds the PTZ panel's buttons from their layout records and turns mouse, show, hide and remote
 * events into calls on logic_, which decides what goes to the camera. Move, lens and limit buttons
 * report press and release separately, while the others act on a completed click. After a click, a
 * remote command or a manual record update, Refresh copies the logic's state back into enabled
 * flags, latches and the camera number. Command buttons do not refresh, since holding one changes
 * none of that state.
 */
#include "ptz_window.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

#include "windows/main_layout.h"

namespace dvr::console {

using namespace ptz;

namespace {

// Command type of each CPtzButton by layout record; -1 for the other buttons.
int CommandTypeOf(int record) {
  switch (record) {
    case CPtzDlg::kLeftUp: return kCmdLeftUp;
    case CPtzDlg::kUp: return kCmdTiltUp;
    case CPtzDlg::kRightUp: return kCmdRightUp;
    case CPtzDlg::kLeft: return kCmdPanLeft;
    case CPtzDlg::kRight: return kCmdPanRight;
    case CPtzDlg::kLeftDown: return kCmdLeftDown;
    case CPtzDlg::kDown: return kCmdTiltDown;
    case CPtzDlg::kRightDown: return kCmdRightDown;
    case CPtzDlg::kLeftLimit: return kCmdLeftLimit;
    case CPtzDlg::kRightLimit: return kCmdRightLimit;
    case CPtzDlg::kZoomOut: return kCmdZoomOut;
    case CPtzDlg::kFar: return kCmdFocusFar;
    case CPtzDlg::kZoomIn: return kCmdZoomIn;
    case CPtzDlg::kNear: return kCmdFocusNear;
    default: return -1;
  }
}

// Button group that enables a button; 0 for the buttons always enabled.
uint8_t GroupOf(int record) {
  // Camera up, camera down and manual record fall to 0 and so stay usable even when no camera is
  // enabled.
  switch (record) {
    case CPtzDlg::kLeftLimit: return kBtnLeftLimit;
    case CPtzDlg::kRightLimit: return kBtnRightLimit;
    case CPtzDlg::kAutoPan: return kBtnAutoPan;
    case CPtzDlg::kLeft: case CPtzDlg::kRight: case CPtzDlg::kUp: case CPtzDlg::kDown: return kBtnMoves;
    case CPtzDlg::kZoomIn: case CPtzDlg::kZoomOut: case CPtzDlg::kNear: case CPtzDlg::kFar: return kBtnLens;
    case CPtzDlg::kPower: return kBtnPower;
    case CPtzDlg::kLight: return kBtnLight;
    case CPtzDlg::kLeftUp: case CPtzDlg::kRightUp: case CPtzDlg::kLeftDown: case CPtzDlg::kRightDown:
      return kBtnDiagonals;
    default: return 0;
  }
}

// Shared by Refresh and paintEvent, so the area invalidated is the area drawn.
constexpr QRect kNumberRect(64, 15, 23, 17);

// A callback supplied by the caller is kept; only an empty one gets the message box. This runs
// before logic_ is built, because opening the first port may already need it.
PtzContext WithWarning(PtzContext context) {
  if (!context.warn)
    context.warn = [](const std::string& text, const std::string& caption) {
      QMessageBox::warning(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
    };
  return context;
}

}  // namespace

CPtzButton::CPtzButton(CPtzDlg* owner, int commandType)
    : CHoverButton(owner), owner_(owner), commandType_(commandType) {}

void CPtzButton::mousePressEvent(QMouseEvent* e) {
  // Only the left button starts a hold, and the release handler tests the same button, so a right
  // click neither starts nor ends one.
  if (e->button() == Qt::LeftButton) owner_->logic_.Press(commandType_);
  CHoverButton::mousePressEvent(e);
}

void CPtzButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) owner_->logic_.Release(commandType_);
  CHoverButton::mouseReleaseEvent(e);
}

std::string CPtzDlg::BackgroundFile(bool usbBox) {
  return usbBox ? "usb_pantilt_win.bmp" : "QUENT_WINDOW_PTZ.BMP";
}

CPtzDlg::CPtzDlg(QWidget* parent, PtzWindowHost& host, const std::filesystem::path& folder, bool usbBox,
                 int languageIndex, PtzContext context)
    : CSkinnedWindow(parent, folder, 150, 126), logic_(host, WithWarning(std::move(context))) {
  setObjectName("ptz");
  LoadBackground(BackgroundFile(usbBox), BackgroundFile(usbBox));
  // Records 35 to 54 map to indexes 0 to 19 of controls_; kLeft, record 41, lands at index 6. The
  // dialog is each button's Qt parent and deletes it.
  for (int record = kFirstControl; record < kFirstControl + kControlCount; ++record) {
    const int type = CommandTypeOf(record);
    CHoverButton* b = type >= 0 ? new CPtzButton(this, type) : new CHoverButton(this);
    b->Place(folder, record);  // the layout records hold the dialog's own places as well
    b->show();
    controls_[record - kFirstControl] = b;
  }
  // These six have no command type, so a plain clicked signal drives them through a member
  // pointer.
  const std::pair<Control, void (CPtzWindowLogic::*)()> clicks[] = {
      {kCamUp, &CPtzWindowLogic::OnCamUp},   {kCamDown, &CPtzWindowLogic::OnCamDown},
      {kAutoPan, &CPtzWindowLogic::OnAutoPan}, {kLight, &CPtzWindowLogic::OnLight},
      {kPower, &CPtzWindowLogic::OnPower},   {kManualRecord, &CPtzWindowLogic::OnManualRecord},
  };
  for (const auto& [c, on] : clicks)
    connect(control(c), &QAbstractButton::clicked, this, [this, on] {
      (logic_.*on)();
      // The click may have chosen a camera with other button groups or flipped a latch.
      Refresh();
    });
  if (HasTooltips(languageIndex)) control(kManualRecord)->setToolTip("Manual Recording");

  // Init must come before Refresh, which takes the button groups from the camera just opened, and
  // after the loop above, since Refresh uses every entry of controls_.
  logic_.Init(LoadPtzCameras(PtzInfoPath()));
  Refresh();
  // Qt shows child widgets along with their parent unless they were hidden explicitly.
  hide();
}

CPtzDlg::~CPtzDlg() = default;  // the logic's own destructor lets the held buttons go

void CPtzDlg::SetManualRecordState(uint8_t on) {
  // Only records and displays the state; the host is not called back, unlike when the button is
  // clicked.
  logic_.SetManualRecordState(on);
  Refresh();
}

void CPtzDlg::OnRemoteCommand(uint32_t wparam) {
  logic_.OnRemoteCommand(wparam);
  Refresh();
}

void CPtzDlg::Refresh() {
  // A button is enabled when its group's bit is set. With no enabled camera the mask is 0, which
  // disables every button that belongs to a group.
  const uint8_t groups = logic_.buttonGroups();
  for (int record = kFirstControl; record < kFirstControl + kControlCount; ++record)
    if (const uint8_t g = GroupOf(record)) controls_[record - kFirstControl]->setEnabled((groups & g) != 0);
  control(kAutoPan)->SetLatched(true, logic_.autoPan());
  control(kLight)->SetLatched(true, logic_.light());
  control(kPower)->SetLatched(true, logic_.power());
  control(kManualRecord)->SetLatched(true, logic_.manualRecord());
  update(kNumberRect);
}

void CPtzDlg::paintEvent(QPaintEvent* e) {
  CSkinnedWindow::paintEvent(e);
  // 0 means no camera is enabled, so the number field stays blank.
  if (logic_.currentCamera() == 0) return;
  QPainter p(this);
  QFont font("MS Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(18);
  font.setWeight(QFont::Bold);
  p.setFont(font);
  p.setPen(QColor(255, 128, 0));
  p.drawText(kNumberRect, Qt::AlignCenter | Qt::TextSingleLine, QString::number(logic_.currentCamera()));
}

void CPtzDlg::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) logic_.OnBackgroundClick();
  CSkinnedWindow::mouseReleaseEvent(e);
}

void CPtzDlg::showEvent(QShowEvent* e) {
  CSkinnedWindow::showEvent(e);
  // Spontaneous events come from the window system, for example on minimizing. They leave the
  // shown state alone, so remote commands still work and held buttons stay held.
  if (!e->spontaneous()) logic_.SetShown(true);
}

void CPtzDlg::hideEvent(QHideEvent* e) {
  if (!e->spontaneous()) logic_.SetShown(false);
  CSkinnedWindow::hideEvent(e);
}

}  // namespace dvr::console
