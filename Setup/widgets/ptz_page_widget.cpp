/*
 * Builds the pan and tilt page and links its controls to PtzPage, either on this widget or on the
 * USB host's page. Direction buttons report the start and the end of a hold, which become Press
 * and Release calls on the page. Choices that affect other controls are followed by ShowState,
 * which copies the page's state back with signals blocked. Testing mode decides what can be used:
 * directions work only during a test, while the settings and camera buttons are locked for its
 * length.
 */
#include "ptz_page_widget.h"

#include <QMouseEvent>
#include <QSignalBlocker>

#include "tip_combo.h"

namespace dvr::setup {

namespace {
constexpr int kCameraRecord = 197;
// "up", "left", "right", "down" records and their directions.
constexpr std::array<std::pair<int, int>, 4> kDirectionRecords = {
    {{213, kPtzUp}, {214, kPtzLeft}, {215, kPtzRight}, {216, kPtzDown}}};
// Indexed by the direction value, not by the order of the records above, which is why left comes
// last here.
constexpr const char* kDirectionNames[4] = {"up", "down", "right", "left"};
// On the USB capture box's schedule page: "UP", "LEFT", "RIGHT", "DOWN", then
// "SAVE" and "PTTEST", and the settings in a column 172 wide.
constexpr std::array<std::pair<int, int>, 4> kUsbDirectionRecords = {
    {{235, kPtzUp}, {236, kPtzLeft}, {237, kPtzRight}, {238, kPtzDown}}};
constexpr const char* kUsbDirectionNames[4] = {"UP", "DOWN", "RIGHT", "LEFT"};
constexpr int kUsbColumnX = 454, kUsbColumnWidth = 172;
}  // namespace

void CPtzRepeatButton::mousePressEvent(QMouseEvent* e) {
  ui::CSkinButton::mousePressEvent(e);
  // A second press while held is ignored, so one hold gives one moveStarted.
  if (e->button() != Qt::LeftButton || held_ || !isEnabled()) return;
  held_ = true;
  emit moveStarted(direction_);
}

void CPtzRepeatButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) Stop();
  ui::CSkinButton::mouseReleaseEvent(e);
}

bool CPtzRepeatButton::event(QEvent* e) {
  // The mouse taken away while held (a window over it, the page hidden, the
  // button disabled): the move stops as on a release.
  switch (e->type()) {
    case QEvent::UngrabMouse:
    case QEvent::Hide:
    case QEvent::EnabledChange:
    case QEvent::WindowDeactivate:
      // Being enabled raises EnabledChange as well; only the change to disabled ends a hold.
      if (e->type() != QEvent::EnabledChange || !isEnabled()) Stop();
      break;
    default:
      break;
  }
  return ui::CSkinButton::event(e);
}

// Several of these events can follow one another for a single hold. The flag lets the first one
// through, so each moveStarted is answered by one moveStopped.
void CPtzRepeatButton::Stop() {
  if (!held_) return;
  held_ = false;
  emit moveStopped(direction_);
}

CPtzPageWidget::CPtzPageWidget(QWidget* parent, PtzPage& page, const Options& o)
    : CSkinnedPage(parent, o.folder), page_(page), options_(o) {
  setObjectName("PtzPage");
  resize(900, 600);
  LoadSkin(o.language, "PTZCONTROL_WIN.BMP");
  for (int n = 1; n <= 16; ++n) {
    cameras_[n - 1] = AddButton(kCameraRecord + n - 1, QString("cam%1").arg(n, 2, 10, QChar('0')));
    connect(cameras_[n - 1], &QAbstractButton::clicked, this, [this, n] {
      page_.SelectCamera(n - 1);
      // The optional callback runs once the page has switched camera and before the controls are
      // shown again, so changes it makes to the page's state appear in the same refresh.
      if (options_.onCamera) options_.onCamera();
      ShowState();
    });
    if (o.fourCameras && n > 4) cameras_[n - 1]->hide();
  }
  QWidget* const carrier = o.usbHost ? o.usbHost : this;
  const bool usb = carrier != this;
  for (auto [record, direction] : usb ? kUsbDirectionRecords : kDirectionRecords) {
    // On the USB capture box too they repeat as held and stop at release.
    auto* b = new CPtzRepeatButton(carrier, direction);
    const char* name = usb ? kUsbDirectionNames[direction] : kDirectionNames[direction];
    b->setObjectName(name);
    b->setAccessibleName(name);
    PlaceSkinButton(b, folder_, record);
    connect(b, &CPtzRepeatButton::moveStarted, this, [this](int d) { page_.Press(d); });
    connect(b, &CPtzRepeatButton::moveStopped, this, [this](int d) { page_.Release(d); });
    // Stored by direction, so the array's order differs from the order in which the buttons are
    // made.
    directions_[direction] = b;
  }
  auto button = [&](int record, int usb_record, const char* name, const char* usb_name) {
    if (!usb) return AddButton(record, name);
    auto* b = new ui::CSkinButton(carrier);
    b->setObjectName(usb_name);
    b->setAccessibleName(usb_name);
    PlaceSkinButton(b, folder_, usb_record);
    return b;
  };
  save_ = button(217, 239, "save", "SAVE");
  connect(save_, &QAbstractButton::clicked, this, [this] { page_.OnSave(); });
  test_ = button(218, 240, "test", "PTTEST");
  connect(test_, &QAbstractButton::clicked, this, [this] {
    // The test's start or end changes which controls are usable, so everything is shown again;
    // saving needs no such refresh.
    page_.OnTest();
    ShowState();
  });

  enable_ = new QCheckBox(carrier);
  enable_->setObjectName(usb ? "PT" : "PtzEnable");
  enable_->setGeometry(usb ? QRect(kUsbColumnX, 70, 13, 13) : QRect(18, 180, 13, 13));
  connect(enable_, &QCheckBox::clicked, this, [this](bool on) {
    page_.OnEnableCheck(on);
    ShowState();
  });
  // Sets both the name and the position for the chosen layout. On the host just the y differs
  // between controls, since they share one column and width.
  auto place = [&](QWidget* w, const char* name, const char* usb_name, QRect here, int usb_y) {
    w->setObjectName(usb ? usb_name : name);
    w->setGeometry(usb ? QRect(kUsbColumnX, usb_y, kUsbColumnWidth, 20) : here);
  };
  if (usb) {
    // The narrow column cuts long protocol names: each item's tip shows it whole.
    auto* tips = new CTipComboBox(carrier);
    tips->SetDropWidth(kUsbColumnWidth);
    model_ = tips;
  } else {
    model_ = new QComboBox(this);
  }
  place(model_, "PtzModel", "1263", {152, 176, 222, 20}, 92);
  // The list is in sorted order and each item carries its model index as data. The handler below
  // passes the list position instead, and ShowState selects by position too.
  for (const auto& [name, index] : SortedPtzModels()) model_->addItem(QString::fromStdString(name), index);
  // The cast succeeds only for the narrow list made above. It runs after the items are added
  // because a tip is set per existing item.
  if (auto* tips = qobject_cast<CTipComboBox*>(model_))
    for (int i = 0; i < tips->count(); ++i) tips->SetItemTip(i, tips->itemText(i));
  baud_ = new QComboBox(carrier);
  place(baud_, "PtzBaud", "1264", {406, 176, 96, 20}, 116);
  com_ = new QComboBox(carrier);
  place(com_, "PtzComPort", "1265", {566, 176, 96, 20}, 140);
  address_ = new QComboBox(carrier);
  place(address_, "PtzAddress", "1277", {726, 176, 96, 20}, 166);
  // The items read "01" to "16", but the handlers receive the index, one less than the number
  // shown.
  for (int n = 1; n <= 16; ++n) {
    com_->addItem(QString("%1").arg(n, 2, 10, QChar('0')));
    address_->addItem(QString("%1").arg(n, 2, 10, QChar('0')));
  }
  connect(model_, &QComboBox::activated, this, [this](int i) {
    page_.OnModelChange(i);
    ShowState();
  });
  connect(baud_, &QComboBox::activated, this, [this](int i) { page_.OnBaudChange(i); });
  connect(com_, &QComboBox::activated, this, [this](int i) { page_.OnComPortChange(i); });
  connect(address_, &QComboBox::activated, this, [this](int i) { page_.OnAddressChange(i); });
  auto slider = [&](const char* name, const char* usb_name, int x, int usb_y) {
    auto* s = new ui::CSkinSlider(carrier);
    s->setOrientation(Qt::Horizontal);
    place(s, name, usb_name, {x, 220, 240, 20}, usb_y);
    // One handler serves both sliders and reads both values, so nothing may move the pan slider
    // before tilt_ is assigned.
    connect(s, &QSlider::valueChanged, this, [this] { page_.OnSliders(pan_->value(), tilt_->value()); });
    return s;
  };
  pan_ = slider("PanSpeed", "1266", 182, 190);
  tilt_ = slider("TiltSpeed", "1267", 562, 212);
  ShowState();
}

void CPtzPageWidget::ShowState() {
  const PtzShown s = page_.Shown();
  const bool testing = page_.testing();
  {
    // Refilling the lists and changing ranges would otherwise send half-updated slider values to
    // the page.
    const QSignalBlocker a(enable_), b(model_), c(baud_), d(com_), e(address_), f(pan_), g(tilt_);
    enable_->setChecked(s.checked);
    model_->setCurrentIndex(s.modelPosition);
    // Rebuilt each time because the rates come with the state just read, which a model change can
    // alter. Clearing drops the selection, so it is set after the items.
    baud_->clear();
    for (int v : s.bauds) baud_->addItem(QString::number(v));
    baud_->setCurrentIndex(s.baudSelection);
    com_->setCurrentIndex(s.comSelection);
    address_->setCurrentIndex(s.addressSelection);
    // Ranges go before values: with an old maximum of 10, a value of 40 set first would be cut to
    // 10 and stay there.
    pan_->setRange(s.panMin, s.panMax);
    tilt_->setRange(s.tiltMin, s.tiltMax);
    pan_->setValue(s.pan);
    tilt_->setValue(s.tilt);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{model_, baud_, com_, address_})
    w->setEnabled(s.settingsEnabled && !testing);
  pan_->setEnabled(s.slidersEnabled);
  tilt_->setEnabled(s.slidersEnabled);
  // Ending a test while a direction is held disables its button, and that change makes the button
  // report the stop itself.
  for (CPtzRepeatButton* b : directions_) b->setEnabled(testing);
  // The swap is relative, so testSwapped_ records the present look and limits it to real changes;
  // cameraSwapped_ does the same for each camera button below.
  if (testSwapped_ != testing) {
    test_->SwapNormalAndPressed();
    testSwapped_ = testing;
    test_->update();
  }
  for (int n = 0; n < 16; ++n) {
    const bool selected = n == page_.camera();
    if (cameraSwapped_[n] != selected) {
      cameras_[n]->SwapNormalAndPressed();
      cameraSwapped_[n] = selected;
    }
    cameras_[n]->setEnabled(!testing);
    cameras_[n]->update();
  }
}

void CPtzPageWidget::hideEvent(QHideEvent* e) {
  // A hidden page hears no releases: every held direction stops now.
  page_.ReleaseAll();
  CSkinnedPage::hideEvent(e);
}

}  // namespace dvr::setup
