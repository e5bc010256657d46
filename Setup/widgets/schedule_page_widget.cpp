/*
 * Shows a SchedulePage as skinned buttons, combos, edits and a 24-hour by 7-day grid, and passes
 * the user's actions back to it. The constructor picks one of two layouts, builds the controls,
 * connects each to a call on the page, and ends with ShowState. Handlers whose action can affect
 * other fields call ShowState again, so the page object holds the values and the controls are a
 * copy of them. ShowState fills the lists before it selects in them, and sets values with signals
 * blocked so that they do not return as user input.
 */
#include "schedule_page_widget.h"
#include "ui/stored_text.h"

#include <QSignalBlocker>

namespace dvr::setup {

namespace {
// Mode m takes record 15 + m and camera c takes 23 + c, so the cameras use 23 to 38. Record 22 is
// the "All" button, so an eighth mode would collide with it.
constexpr int kModeRecord = 15, kAllRecord = 22, kAllRecordLanguage6 = 219, kCameraRecord = 23;
// The USB capture box's "Stop", "Always", "Motion" and "Audio".
constexpr int kUsbModeRecord = 241;
// Position k holds the mode whose button takes record 241 + k on the USB page.
constexpr int kUsbModes[4] = {0, 1, 3, 4};
// Grid sizes in twips, shown at 15 twips a pixel.
constexpr int Px(int twips) { return (twips + 7) / 15; }

// Where the fields lie: on the page, or on the USB capture box's large page.
// On the page the week grid runs under the camera row, the fields lie right
// of the live picture's place ((182, 308) to (534, 596), both standards)
// and the mode buttons left of it.
struct Places {
  // The two tables below fill these members by position, so a change of order here must be made in
  // both of them.
  QRect title, capture, record, size, quality, codec, pre, post, hold;
  QPoint enable, noLive, noSignal;
  QPoint grid;
};
constexpr Places kPagePlaces{{684, 315, 200, 22}, {552, 368, 80, 22},  {640, 368, 80, 22},
                             {552, 420, 190, 22}, {728, 368, 70, 22},  {750, 420, 136, 22},
                             {552, 472, 80, 22},  {640, 472, 80, 22},  {806, 368, 80, 22},
                             {552, 320},          {552, 514},          {552, 544},
                             {76, 70}};
// The enable check's (0, 0) is never seen, because the constructor hides that check on this
// layout.
constexpr Places kUsbPlaces{{90, 42, 330, 22},  {20, 98, 70, 22},   {100, 98, 70, 22},
                            {180, 98, 160, 22}, {350, 98, 90, 22},  {20, 150, 150, 22},
                            {180, 150, 60, 22}, {250, 150, 60, 22}, {320, 150, 70, 22},
                            {0, 0},             {20, 200},          {220, 200},
                            {20, 470}};

// Any button other than left or right counts as the middle one.
GridButton Button(Qt::MouseButton b) {
  return b == Qt::LeftButton ? GridButton::Left : b == Qt::RightButton ? GridButton::Right : GridButton::Middle;
}

// An index past the end of the list clears the selection instead of leaving the old choice
// showing.
void Select(QComboBox* c, int index) {
  const QSignalBlocker quiet(c);
  c->setCurrentIndex(index < c->count() ? index : -1);
}
}  // namespace

// The page is held by reference and must outlive this widget; the options are copied.
CSchedulePageWidget::CSchedulePageWidget(QWidget* parent, SchedulePage& page, const Options& o)
    : CSkinnedPage(parent, o.folder), page_(page), options_(o) {
  setObjectName("SchedulePage");
  const Places& at = o.usb ? kUsbPlaces : kPagePlaces;
  if (o.usb) {
    resize(1000, 722);
    const char* skin = o.language == 1 ? "usb_kor_setup_win.BMP" : o.language == 5 ? "usb_rus_setup_win.BMP"
                                                                                    : "usb_setup_win.BMP";
    // The second name is the plain USB skin, also given when it is the first choice.
    LoadSkinFile(skin, "usb_setup_win.BMP");
  } else {
    resize(900, 600);
    LoadSkin(o.language, "SCHEDULE_WIN.BMP");
  }

  for (int m = 0; m < kModeCount; ++m) {
    int record = kModeRecord + m;
    // On the USB page four modes take other records: mode 3 is at k = 2, so it gets 241 + 2 = 243.
    // Mode 2 is not in the table and keeps 15 + 2 = 17.
    for (int k = 0; k < 4 && o.usb; ++k)
      if (kUsbModes[k] == m) record = kUsbModeRecord + k;
    modes_[size_t(m)] = AddButton(record, ModeCaption(m));
    connect(modes_[size_t(m)], &QAbstractButton::clicked, this, [this, m] {
      page_.OnModeButton(m);
      ShowModes();
    });
  }
  // Cameras are counted from 0 here and in the page, but from 1 in the captions and in
  // cameraButton().
  for (int c = 0; c < 16; ++c) {
    cameras_[size_t(c)] = AddButton(kCameraRecord + c, QString("Cam %1").arg(c + 1));
    connect(cameras_[size_t(c)], &QAbstractButton::clicked, this, [this, c] {
      page_.SelectCamera(c);
      ShowState();
    });
  }
  all_ = AddButton(o.language == 6 ? kAllRecordLanguage6 : kAllRecord, "All");
  connect(all_, &QAbstractButton::clicked, this, [this] {
    page_.OnAll();
    ShowState();
  });

  enable_ = Check("CameraOn", at.enable);
  connect(enable_, &QCheckBox::clicked, this, [this](bool on) {
    page_.OnEnableCheck(on);
    ShowState();
  });
  noLive_ = Check("NoLiveHandOver", at.noLive);
  connect(noLive_, &QCheckBox::clicked, this, [this](bool on) { page_.OnNoLiveHandOver(on); });
  noSignal_ = Check("ForceNoSignal", at.noSignal);
  connect(noSignal_, &QCheckBox::clicked, this, [this](bool on) { page_.OnForceNoSignal(on); });

  // Rate and codec choices show the whole page again, while size, pre, post and hold only pass
  // their index on. If one of those four came to change another field, its handler would need
  // ShowState too.
  capture_ = Combo("CaptureRate", at.capture);
  connect(capture_, &QComboBox::activated, this, [this](int i) {
    page_.OnCaptureRate(i);
    ShowState();
  });
  record_ = Combo("RecordRate", at.record);
  connect(record_, &QComboBox::activated, this, [this](int i) {
    page_.OnRecordRate(i);
    ShowState();
  });
  size_ = Combo("PictureSize", at.size);
  connect(size_, &QComboBox::activated, this, [this](int i) { page_.OnSize(i); });
  pre_ = Combo("PreEvent", at.pre);
  post_ = Combo("PostEvent", at.post);
  // The items start at 0 without gaps, so the index handed to the page is also the number shown.
  // The hold list below relies on the same match, from 0 to 250.
  for (int n = 0; n <= 3; ++n) {
    pre_->addItem(QString::number(n));
    post_->addItem(QString::number(n));
  }
  connect(pre_, &QComboBox::activated, this, [this](int i) { page_.OnPre(i); });
  connect(post_, &QComboBox::activated, this, [this](int i) { page_.OnPost(i); });
  hold_ = Combo("EventHold", at.hold);
  for (int n = 0; n <= 250; ++n) hold_->addItem(QString::number(n));
  connect(hold_, &QComboBox::activated, this, [this](int i) { page_.OnHold(i); });
  codec_ = Combo("Codec", at.codec);
  for (const char* t : kCodecTexts) codec_->addItem(t);
  connect(codec_, &QComboBox::activated, this, [this](int i) {
    page_.OnCodec(i);
    ShowState();
  });

  auto edit = [this](const char* name, QRect place) {
    auto* e = new ui::CKeyboardEdit(this, folder_, options_.keyboard);
    e->setObjectName(name);
    e->setGeometry(place);
    return e;
  };
  quality_ = edit("Quality", at.quality);
  connect(quality_, &QLineEdit::textChanged, this, [this](const QString& t) {
    page_.OnQualityText(t.toStdString());
    // A refused value is replaced by the codec's default.
    if (quality_->text().toStdString() != page_.qualityText()) {
      // Without the blocker, setText would run this same handler again from inside itself.
      const QSignalBlocker quiet(quality_);
      quality_->setText(QString::fromStdString(page_.qualityText()));
    }
  });
  title_ = edit("Title", at.title);
  connect(title_, &QLineEdit::textChanged, this, [this](const QString& t) { page_.OnTitleText(ui::StoredBytes(t)); });

  grid_ = new CModeGridView(this, kGridRows, kGridCols, 1, 1);
  grid_->setObjectName("ScheduleGrid");
  // Px rounds to the nearest pixel: 340 twips give 347 / 15 = 23, 450 give 30 and 410 give 27.
  const int rowHeight = Px(o.usb ? 340 : 450);
  grid_->SetColumnWidth(0, Px(410));
  grid_->SetRowHeight(0, Px(410));
  for (int c = 1; c < kGridCols; ++c) grid_->SetColumnWidth(c, Px(450));
  for (int r = 1; r < kGridRows; ++r) grid_->SetRowHeight(r, rowHeight);
  // The size is the header plus 24 columns or 7 rows, and one pixel more. On the page that is 27 +
  // 720 + 1 = 748 wide and 27 + 210 + 1 = 238 high, so the grid that starts at y 70 ends at 308,
  // where the live picture's place begins.
  grid_->setGeometry(QRect(at.grid, QSize(Px(410) + 24 * Px(450) + 1, Px(410) + 7 * rowHeight + 1)));
  const auto hours = HourHeaders();
  for (int h = 0; h < 24; ++h) grid_->SetText(0, h + 1, QString::fromStdString(hours[size_t(h)]));
  const auto days = page_.dayHeaders();
  for (int d = 0; d < 7; ++d) grid_->SetText(d + 1, 0, QString::fromStdString(days[size_t(d)]));
  // Later only the cells that the page reports are recoloured, so every cell needs the colour of
  // mode 0 to start from.
  for (int r = 1; r < kGridRows; ++r)
    for (int c = 1; c < kGridCols; ++c) grid_->SetCellColourRef(r, c, ModeColour(0));
  // The press hands over one corner of the dragged range and the release the other. The cells to
  // repaint come back from the release.
  connect(grid_, &CModeGridView::MouseDown, this, [this](Qt::MouseButton) { page_.OnGridMouseDown(grid_->Row(), grid_->Col()); });
  connect(grid_, &CModeGridView::MouseUp, this, [this](Qt::MouseButton b) {
    Recolour(page_.OnGridMouseUp(Button(b), grid_->RowSel(), grid_->ColSel()));
  });

  if (o.usb) {
    // The box's own fields under the motion page's copies, right of the grid.
    standard_ = Combo("VideoStandard", QRect(790, 510, 90, 22));
    standard_->addItems({"NTSC", "PAL"});
    connect(standard_, &QComboBox::activated, this, [this](int i) {
      page_.OnUsbStandard(i);
      ShowState();
    });
    input_ = Combo("VideoInput", QRect(890, 510, 100, 22));
    for (const char* t : kUsbInputTexts) input_->addItem(t);
    connect(input_, &QComboBox::activated, this, [this](int i) { page_.OnUsbInput(i); });
    mdBeep_ = Check("MD BEEP", QPoint(790, 468));
    connect(mdBeep_, &QCheckBox::clicked, this, [this](bool on) { page_.OnMdBeep(on); });
    day_ = new ui::CSkinSlider(this);
    day_->setObjectName("DaySensitivity");
    day_->setOrientation(Qt::Horizontal);
    day_->setGeometry(846, 428, 144, 20);
    // The range is set before the handler is connected: raising the minimum to 1 moves the slider
    // from 0, and that move must not reach the page as a new sensitivity.
    day_->setRange(1, 20);
    day_->setTickInterval(1);
    day_->setPageStep(1);
    day_->setSingleStep(5);
    connect(day_, &QSlider::valueChanged, this, [this](int v) {
      page_.OnUsbDaySlider(v);
      if (options_.daySensitivityMoved) options_.daySensitivityMoved();
    });
    enable_->hide();  // the one camera always records
  }
  ShowState();
}

QComboBox* CSchedulePageWidget::Combo(const char* name, QRect place) {
  auto* c = new QComboBox(this);
  c->setObjectName(name);
  c->setGeometry(place);
  return c;
}

QCheckBox* CSchedulePageWidget::Check(const char* name, QPoint at) {
  auto* b = new QCheckBox(this);
  b->setObjectName(name);
  b->setGeometry(at.x(), at.y(), 13, 13);
  return b;
}

// Refills the lists only when the page's version number has changed; the initial -1 makes the
// first call differ from any version of 0 or more. Refilling loses the selections, so the caller
// must select again afterwards.
void CSchedulePageWidget::FillLists() {
  if (listsShown_ == page_.listsVersion()) return;
  listsShown_ = page_.listsVersion();
  for (QComboBox* c : {capture_, record_, size_}) {
    const QSignalBlocker quiet(c);
    c->clear();
  }
  for (const std::string& t : page_.rateTexts()) {
    capture_->addItem(QString::fromStdString(t));
    record_->addItem(QString::fromStdString(t));
  }
  for (const std::string& t : page_.sizeTexts()) size_->addItem(QString::fromStdString(t));
}

// Separate from ShowState so that choosing a paint mode refreshes just these buttons.
void CSchedulePageWidget::ShowModes() {
  const bool on = page_.controlsEnabled();
  for (int m = 0; m < kModeCount; ++m) {
    ui::CSkinButton* b = modes_[size_t(m)];
    b->setVisible(page_.modeButtonShown(m));
    // The chosen mode's button shows its disabled look.
    b->setEnabled(on && m != page_.paintMode());
    b->update();
  }
}

// Rows and columns are used as they come, so they count the header row and column: the first hour
// of the first day is (1, 1).
void CSchedulePageWidget::Recolour(const std::vector<GridCell>& cells) {
  for (const GridCell& c : cells) grid_->SetCellColourRef(c.row, c.col, ModeColour(c.value));
}

void CSchedulePageWidget::ShowState() {
  FillLists();
  for (int c = 0; c < 16; ++c) {
    ui::CSkinButton* b = cameras_[size_t(c)];
    const bool selected = c == page_.camera();
    // The swap is a toggle, so the state last shown is remembered and a button is swapped only
    // when it differs. Going from camera 2 to camera 5 swaps those two; a second swap of the same
    // button would undo the first.
    if (cameraSwapped_[size_t(c)] != selected) {
      b->SwapNormalAndPressed();
      cameraSwapped_[size_t(c)] = selected;
    }
    b->setVisible(page_.cameraButtonShown(c));
    b->update();
  }
  all_->setVisible(!page_.usb());
  {
    const QSignalBlocker a(enable_), b(noLive_), c(noSignal_);
    enable_->setChecked(page_.enableChecked());
    noLive_->setChecked(page_.noLiveHandOver());
    noSignal_->setChecked(page_.forceNoSignal());
  }
  // This check follows its own condition and is left out of the common list below.
  enable_->setEnabled(page_.enableCheckEnabled());
  Select(capture_, page_.captureSelection());
  Select(record_, page_.recordSelection());
  Select(size_, page_.sizeSelection());
  Select(pre_, page_.preSelection());
  Select(post_, page_.postSelection());
  Select(hold_, page_.holdSelection());
  Select(codec_, page_.codecSelection());
  // The page ran the edits' handlers when it set their texts.
  for (auto [e, text] : {std::pair{quality_, &page_.qualityText()}, std::pair{title_, &page_.titleText()}}) {
    // Equal text is left alone, because setText would move the cursor to the end and drop the undo
    // history.
    if (ui::StoredBytes(e->text()) == *text) continue;
    const QSignalBlocker quiet(e);
    e->setText(ui::StoredText(*text));
  }
  const bool on = page_.controlsEnabled();
  for (QWidget* w : std::initializer_list<QWidget*>{title_, size_, capture_, record_, pre_, post_, hold_, grid_, codec_,
                                                    quality_, noLive_, noSignal_})
    w->setEnabled(on);
  ShowModes();
  Recolour(page_.TakeGridChanges());
  grid_->update();
  // These four controls are created only when the options say usb, so page_.usb() must agree with
  // that option.
  if (page_.usb()) {
    Select(standard_, page_.standard());
    Select(input_, page_.usbInput());
    // Without the blocker on the slider, setValue would call OnUsbDaySlider and the
    // daySensitivityMoved callback as if the user had moved it.
    const QSignalBlocker a(mdBeep_), b(day_);
    mdBeep_->setChecked(page_.mdBeep());
    day_->setValue(page_.daySensitivity());
  }
}

void CSchedulePageWidget::showEvent(QShowEvent* e) {
  // The system page may have changed the standard meanwhile.
  ShowState();
  CSkinnedPage::showEvent(e);
}

}  // namespace dvr::setup
