/*
 * Runs the search window: it builds the widgets, turns their input into calls on the model and
 * paints what the model holds. Data comes back through Changed, whose bits pick the Refresh
 * methods that read the model's state again. Printing, saving and the still-image dialog are
 * handled here with the picture the playback engine currently shows. Three timers drive the rest:
 * one for the clock and start-up, one for the sound once its output is open, and one that polls
 * the model. The order of construction and destruction matters, because playback and sound deliver
 * notices that use the window, the model and the widgets.
 */
#include "search_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <cstdio>

#include "bus/bus_notifier.h"
#include "cell_grid.h"
#include "drives/drive_map.h"
#include "flex_grid.h"
#include "instance/single_instance.h"
#include "lang/language.h"
#include "picture_static.h"
#include "playback_picture.h"
#include "result_list.h"
#include "still_image_dlg.h"
#include "still_print.h"
#include "ui/key_filter.h"
#include "ui/message_box.h"
#include "ui/skin_bitmap.h"
#include "ui/skin_slider.h"
#include "util/screen_place.h"

namespace dvr::search {

namespace {

constexpr int kWidth = 1024, kHeight = 768;
// The picture and the result list both take this rectangle, so whichever is shown must hide or
// cover the other; RefreshControls sees to that.
const QRect kPictureRect(20, 20, 720, 576);

// Button ids by layout record (records 30-32 and 45-50 belong to other windows).
struct Placed {
  int record, id;
};
// Each entry joins a layout record, which gives place and pictures, to the id used in the rest of
// the code. A new button needs an entry here and a case in the click switch of PlaceButtons.
constexpr Placed kPlaced[] = {
    {0, kIdUndo},       {1, kIdSharpen},    {2, kIdSoften},     {3, kIdContrast},   {4, kIdBrightness},
    {5, kIdDefaultSize}, {6, kIdZoomIn},    {7, kIdZoomOut},    {8, kIdBack},       {9, kIdReverse},
    {10, kIdStop},      {11, kIdPlay},      {12, kIdPrevious},  {13, kIdPause},     {14, kIdNext},
    {15, kIdFirst},     {16, kIdSave},      {17, kIdLast},      {18, kIdPrint},     {19, kIdLayout1},
    {20, kIdLayout4},   {21, kIdLayout9},   {22, kIdLayout16},  {23, kIdOk},        {24, kIdPrevMonth},
    {25, kIdNextMonth}, {26, kIdViewAll},   {27, kIdViewImage}, {28, kIdViewAudio}, {29, kIdWatermark},
    {36, 1044},         {37, 1045},         {38, 1046},         {39, 1047},         {40, 1048},
    {41, kIdAllTypes},  {42, kIdImgBackup}, {43, kIdImgBackupAll}, {44, kIdAviBackup},
};

// Tooltip string numbers, and the texts for Korean (1) and Japanese (3).
struct Tip {
  int id, string;
};
// A button without an entry, such as the zoom and backup buttons, gets no tooltip. The string
// numbers 8 and 10 are not used.
constexpr Tip kTips[] = {
    {kIdNextMonth, 1}, {kIdPrevMonth, 2}, {kIdUndo, 3},      {kIdSharpen, 4},    {kIdSoften, 5},
    {kIdContrast, 6},  {kIdBrightness, 7}, {kIdDefaultSize, 9}, {kIdBack, 11},   {kIdReverse, 12},
    {kIdStop, 13},     {kIdPlay, 14},     {kIdPrevious, 15}, {kIdPause, 16},     {kIdNext, 17},
    {kIdFirst, 18},    {kIdSave, 19},     {kIdLast, 20},     {kIdPrint, 21},     {kIdLayout1, 22},
    {kIdLayout4, 23},  {kIdLayout9, 24},  {kIdLayout16, 25}, {kIdOk, 26},        {kIdWatermark, 27},
    {kIdViewAll, 28},  {kIdViewImage, 29}, {kIdViewAudio, 30}, {1048, 31},       {1047, 32},
    {1046, 33},        {1045, 34},        {1044, 35},
};
// A number without a text gives an empty string, which Qt treats as no tooltip.
const char* TipText(int string, bool japanese) {
  switch (string) {
    case 1: return japanese ? "次の月" : "다음달";
    case 2: return japanese ? "最初の月" : "전달";
    case 3: return japanese ? "元戻し" : "되돌리기";
    case 4: return japanese ? "鮮明に" : "날카롭게";
    case 5: return japanese ? "薄くする" : "부드럽게";
    case 6: return japanese ? "対照" : "색대비";
    case 7: return japanese ? "光度" : "색밝음";
    case 9: return japanese ? "基本サイズ" : "기본화면";
    case 11: return japanese ? "ウィンド変更" : "윈도우 설정";
    case 12: return japanese ? "逆再生" : "역 재생";
    case 13: return japanese ? "ストップ" : "정지";
    case 14: return japanese ? "再生" : "재생";
    case 15: return japanese ? "前の画面" : "전 영상";
    case 16: return japanese ? "一時停止" : "일시 정지";
    case 17: return japanese ? "次へ" : "다음 영상";
    case 18: return japanese ? "最初画面" : "처음 으로";
    case 19: return japanese ? "保存" : "저장";
    case 20: return japanese ? "最後画面" : "끝 으로";
    case 21: return japanese ? "印刷" : "프린트";
    case 22: return japanese ? "１分割" : "1분할";
    case 23: return japanese ? "４分割" : "4분할";
    case 24: return japanese ? "９分割" : "9분할";
    case 25: return japanese ? "１６分割" : "16분할";
    case 26: return japanese ? "閉じる" : "종료";
    case 27: return japanese ? "透かし挿入" : "워터마크";
    case 28: return japanese ? "映像+オーディオ" : "영상 + 음성";
    case 29: return japanese ? "映像" : "영상";
    case 30: return japanese ? "オーディオ" : "음성";
    case 31: return japanese ? "強制録画" : "강제녹화";
    case 32: return japanese ? "オーディオ録画" : "음성녹화";
    case 33: return japanese ? "動き録画" : "움직임녹화";
    case 34: return japanese ? "イベント録画" : "이벤트녹화";
    case 35: return japanese ? "継続録画" : "항시녹화";
  }
  return "";
}

// The skin of each language index; English when it does not load.
const char* const kSkins[14] = {"ENG_SEARCH_WIN.BMP", "KOR_SEARCH_WIN.BMP", "CHN_SEARCH_WIN.BMP",
                                "JPN_SEARCH_WIN.BMP", "SPN_SEARCH_WIN.BMP", "RUS_SEARCH_WIN.BMP",
                                "POR_SEARCH_WIN.BMP", "TWN_SEARCH_WIN.BMP", "TUR_SEARCH_WIN.BMP",
                                "UKR_SEARCH_WIN.BMP", "POL_SEARCH_WIN.BMP", "SVK_SEARCH_WIN.BMP",
                                "HUN_SEARCH_WIN.BMP", "Cze_SEARCH_WIN.BMP"};

// Languages that write the year first show the month as "year / month".
QString MonthText(int language, int y, int m) {
  // The month is padded to two places, so March 2024 reads "2024 /  3" for language 1 and " 3 /
  // 2024" for language 0.
  char buf[32];
  const bool year_first = language == 1 || language == 2 || language == 3 || language == 10 || language == 12;
  if (year_first) std::snprintf(buf, sizeof buf, "%4d / %2d", y, m);
  else std::snprintf(buf, sizeof buf, "%2d / %4d", m, y);
  return QString::fromUtf8(buf);
}

}  // namespace

// Returning 0 changes the language for everything that is given the index, texts included. Other
// languages pass through unchanged; if their skin does not load, the constructor replaces only the
// background.
int CheckLanguage(const std::filesystem::path& folder, int language) {
  if (language == 5 && !std::filesystem::exists(FindNoCase(folder, "RUS_SEARCH_WIN.BMP"))) return 0;
  return language;
}

// The steps depend on each other: the model needs the picture and the sound output, BuildControls
// needs the model and the sound output, and Init comes after the widgets because Changed uses them
// without null checks.
CSearchDlg::CSearchDlg(CSearchSetup& setup, const Options& options)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      options_(options),
      clock_(options.clock ? *options.clock : RealClock()),
      notices_(std::make_shared<NoticeTarget>()) {
  setWindowTitle("SEARCH");
  setFixedSize(kWidth, kHeight);
  // RunSearch keeps this window on the stack, so Qt must not delete it when it closes.
  setAttribute(Qt::WA_DeleteOnClose, false);
  const QImage icon = ui::LoadResourceBitmap(options_.folder, 110);
  if (!icon.isNull()) setWindowIcon(QIcon(ui::KeyedPixmap(icon)));
  PlaceWindow();
  picture_ = new CPictureStatic(this, options_.folder);
  // The picture object exists before the model does, so its notice has to test model_.
  playbackPicture_ = std::make_unique<CPlaybackPicture>(picture_, this, [this] {
    if (model_) model_->OnPlaybackNotice();
  });
  // The sound callback holds its own share of this target, so the target stays valid even if a
  // notice comes after the window is gone. Only the window pointer inside is cleared then.
  notices_->window = this;
  // A clip's end is posted to this window's thread; the feeding thread never waits for it.
  audio_ = std::make_unique<CAudioOutput>(setup.common.audioSource, options.audio, [target = notices_](int id) {
    // The lock is held until the call is posted, so the destructor cannot clear the pointer
    // between the test and the use.
    std::lock_guard lk(target->mu);
    if (CSearchDlg* w = target->window)
      QMetaObject::invokeMethod(w, [w, id] { w->model().engine().SoundDone(id); }, Qt::QueuedConnection);
  });
  CSearchModel::Services services{setup, options.clock ? *options.clock : RealClock(), options.recorder,
                                  options.imageBackup, options.aviBackup};
  services.playbackView = playbackPicture_.get();
  services.audio = audio_.get();
  services.language = options.languageIndex;
  model_ = std::make_unique<CSearchModel>(services, *this);
  // Background of the language, English when it does not load.
  const int lang = options_.languageIndex;
  // The range is tested before kSkins is indexed, so an index such as 14 or -1 goes straight to
  // the English skin.
  if (lang < 0 || lang >= 14 || !skin_.Load(FindNoCase(options_.folder, kSkins[lang])))
    skin_.Load(FindNoCase(options_.folder, kSkins[0]));
  indicators_.Load(options_.folder);
  BuildControls();
  model_->Init(clock_.LocalTime());
  model_->StartPlayback();
  if (lang == 1 || lang == 3) SetUpTooltips();
  ui::InstallKeyFilter(this, ui::KeyFilterKind::Dialog);
  OpenWindowEndpoint();
  connect(&timer1_, &QTimer::timeout, this, [this] { OnTimer1(); });
  timer1_.start(200);
  // Only connected here; OpenAudioOutput starts this timer once there is an output to serve.
  connect(&timer2_, &QTimer::timeout, this, [this] { model_->engine().AudioTick(true); });
  connect(&poll_, &QTimer::timeout, this, [this] {
    if (model_->needsPolling()) model_->Poll();
  });
  poll_.start(50);
}

// The timers stop first so that no tick reaches a model that is being taken down. Playback ends
// before the sound output it plays through, and the model goes only after the widgets that call
// it.
CSearchDlg::~CSearchDlg() {
  timer1_.stop();
  timer2_.stop();
  poll_.stop();
  // Playback stops first (bounded); its thread draws into the picture and posts to this window.
  model_->StopPlayback();
  // Then the sound output, the board or the mixers; late end notices go nowhere.
  audio_->Close();
  {
    // Waits for a notice that is just being posted. After this no new one is posted, and Qt drops
    // those still queued for the window when it is destroyed.
    std::lock_guard lk(notices_->mu);
    notices_->window = nullptr;
  }
  // The notifier was given a plain pointer to the endpoint, which is a member and is released only
  // after this body, so the notifier has to go first.
  delete busNotifier_;
  busNotifier_ = nullptr;
  // The child widgets draw from the model and call into it: they go first.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  model_.reset();
}

QImage CSearchDlg::PlaybackPicture() const { return playbackPicture_->Picture(); }

// Zero means that no endpoint could be created; RunSearch then publishes no window.
bus::Handle CSearchDlg::WindowHandle() const { return endpoint_ ? endpoint_->handle() : 0; }

// Null is a normal result, since a button whose layout record is missing is never created. Callers
// test for it.
ui::CSkinButton* CSearchDlg::Button(int id) const {
  const auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

// A second start asks this window to come to the front through its endpoint.
void CSearchDlg::OpenWindowEndpoint() {
  // A failure is only logged: the window still works, but a second start cannot bring it to the
  // front. The handler answers 1 to the raise message and 0 to everything else.
  Status s;
  endpoint_ = bus::Endpoint::Create(RuntimeDir(), &s);
  if (!endpoint_) {
    Log(s.message());
    return;
  }
  busNotifier_ = new bus::BusNotifier(endpoint_.get(), this);
  endpoint_->SetHandler([this](const bus::BusMessage& m) -> int64_t {
    if (m.msg != kRaiseInstanceMessage) return 0;
    showNormal();
    raise();
    activateWindow();
    return 1;
  });
}

// The centred place is worked out from sizes alone, so the screen's own origin is added. Without a
// screen the window's size stands in for the screen's.
void CSearchDlg::PlaceWindow() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect g = screen ? screen->geometry() : QRect(0, 0, kWidth, kHeight);
  const ScreenRect r = CentredRect(g.width(), g.height(), kWidth, kHeight);
  setGeometry(g.x() + r.x, g.y() + r.y, kWidth, kHeight);
}

// Needs model_ and audio_ to exist, for the calendar and the volume range. Initial slider values
// are set before their signals are connected, so setting up sends nothing to the model.
void CSearchDlg::BuildControls() {
  const auto& folder = options_.folder;
  picture_->setGeometry(kPictureRect);
  connect(picture_, &CPictureStatic::mouseState, this, [this](bool dragging, QPoint at) {
    model_->OnPictureMouse(MouseState{dragging, at.x(), at.y()});
  });
  // Hidden and disabled until RefreshControls applies the model's control states.
  picture_->hide();
  picture_->setEnabled(false);

  dayCells_ = new CCellGrid(this, model_->calendar());
  dayCells_->setGeometry(23, 76, kDayCellsWidth, kDayCellsHeight);
  dayCells_->SetOwner(this, CCellGrid::kReportDays);
  connect(dayCells_, &CCellGrid::picked, this, [this](int day, int tag) { model_->OnDayChosen(day, tag); });
  connect(dayCells_, &CCellGrid::ctrlClicked, this, [this](int cell) { model_->OnDayCtrlClick(cell); });

  resultList_ = new CResultListDlg(this, folder, options_.languageIndex);
  resultList_->setGeometry(kPictureRect);
  resultList_->hide();
  connect(resultList_, &CResultListDlg::rowDoubleClicked, this, [this](int row) { model_->OnRowDblClk(row); });
  connect(resultList_, &CResultListDlg::selectionChangedTo, this,
          [this](std::vector<uint8_t> rows) { model_->SetResultSelection(std::move(rows)); });

  secondGrid_ = new CFlexGrid(this);
  secondGrid_->setGeometry(90, 618, 605, 14);
  secondGrid_->SetUp(1, 60, 144, 144);
  minuteGrid_ = new CFlexGrid(this);
  minuteGrid_->setGeometry(90, 636, 605, 16);
  minuteGrid_->SetUp(1, 60, 144, 144);
  hourGrid_ = new CFlexGrid(this);
  hourGrid_->setGeometry(90, 664, 622, 96);
  // One row for each of 16 cameras; column 0 holds the camera number and columns 1 to 24 the
  // hours.
  hourGrid_->SetUp(16, 25, 225, 360);
  // Rows count from 0 but cameras are shown from 1, so row 2 is labelled " 3".
  for (int r = 0; r < 16; ++r) hourGrid_->SetCell(r, 0, kCellRed, QString::asprintf("%2d", r + 1));
  // The grid's own column is passed on, so hour 13 arrives as column 14. The minute and second
  // grids have no label column, and there the column is the minute or second itself.
  connect(hourGrid_, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) { model_->OnCameraHourDblClk(row, column); });
  connect(minuteGrid_, &QTableWidget::cellClicked, this, [this](int, int column) { model_->OnMinuteClick(column); });
  connect(secondGrid_, &QTableWidget::cellClicked, this, [this](int, int column) { model_->OnSecondClick(column); });

  speed_ = new ui::CSkinSlider(this);
  speed_->setOrientation(Qt::Horizontal);
  speed_->setGeometry(744, 636, 120, 18);
  speed_->setRange(0, 4);
  speed_->setTickInterval(1);
  speed_->setPageStep(1);
  speed_->setSingleStep(1);
  speed_->setValue(2);
  connect(speed_, &QSlider::valueChanged, this, [this](int v) { model_->OnSpeedSlider(v); });
  volume_ = new ui::CSkinSlider(this);
  volume_->setOrientation(Qt::Horizontal);
  volume_->setGeometry(896, 636, 100, 18);
  volume_->setRange(audio_->sliderMinimum(), audio_->sliderMaximum());
  volume_->setTickInterval(1);
  volume_->setPageStep(1);
  volume_->setSingleStep(1);
  // QSlider limits the value to the range set above. The next line hands the limited value back to
  // the output, because the signal is not connected yet and would not do it.
  volume_->setValue(audio_->volume(0));
  audio_->SetSlider(volume_->value());
  // The output gets the new position first, so that the engine finds it in place when it is told
  // of the change.
  connect(volume_, &QSlider::valueChanged, this, [this](int v) {
    audio_->SetSlider(v);
    model_->engine().VolumeChanged();
  });

  popup_ = new QLabel(this);
  popup_->setAlignment(Qt::AlignCenter);
  popup_->setFrameShape(QFrame::Box);
  popup_->setStyleSheet("QLabel { background: #C6C6C6; color: black; font-weight: bold; }");
  // Centred in the window: (1024 - 300) / 2 = 362 across and (768 - 100) / 2 = 334 down.
  popup_->setGeometry((kWidth - 300) / 2, (kHeight - 100) / 2, 300, 100);
  popup_->hide();

  PlaceButtons();
  still_ = new CStillImageDlg(this, folder, options_.languageIndex);
}

// Creates the buttons as children of the window and connects each to its model call. The maps are
// keyed by id, so the rest of the code need not know which layout record was used.
void CSearchDlg::PlaceButtons() {
  const bool portuguese = options_.languageIndex == 6;
  for (const Placed& p : kPlaced) {
    int record = p.record;
    // Records 0, 1 and 2 become 33, 34 and 35; the button ids stay the same.
    if (portuguese && record <= 2) record += 33;  // its own undo, sharpen and soften pictures
    ui::SkinLayoutRecord r;
    // A record without a layout leaves its id out of the maps, and Button then returns null for
    // it.
    if (!ui::CSkinLayout::GetButtonLayout(record, &r)) continue;
    auto* b = new ui::CSkinButton(this);
    b->Place(options_.folder, r);
    b->show();
    buttons_[p.id] = b;
    records_[p.id] = record;
    latched_[p.id] = false;
    const int id = p.id;
    connect(b, &QAbstractButton::clicked, this, [this, id] {
      switch (id) {
        case kIdOk: model_->OnOk(); break;
        case kIdPrevMonth: model_->OnPrevMonth(); break;
        case kIdNextMonth: model_->OnNextMonth(); break;
        case kIdBack: model_->OnBack(); break;
        case kIdViewAll: model_->OnView(0); break;
        case kIdViewImage: model_->OnView(1); break;
        case kIdViewAudio: model_->OnView(2); break;
        case kIdAllTypes: model_->OnAllTypesButton(); break;
        case kIdImgBackup: model_->OnImgBackup(false); break;
        case kIdImgBackupAll: model_->OnImgBackup(true); break;
        case kIdAviBackup: model_->OnAviBackup(); break;
        case kIdPrint: OnPrintPicture(); break;
        case kIdSave: OnSavePicture(); break;
        case kIdWatermark: OnStillImage(); break;
        case kIdLayout1: case kIdLayout4: case kIdLayout9: case kIdLayout16: model_->OnLayoutButton(id); break;
        case kIdZoomIn: case kIdZoomOut: case kIdDefaultSize: model_->OnZoomButton(id); break;
        case kIdUndo: case kIdSharpen: case kIdSoften: case kIdContrast: case kIdBrightness:
          model_->OnFilterButton(id);
          break;
        default:
          // The type buttons are passed as an index from 0, the play buttons by id. Both tests
          // rely on their ids being consecutive; an id outside both ranges does nothing.
          if (id >= kIdTypeAlways && id <= kIdTypeManual) model_->OnTypeButton(id - kIdTypeAlways);
          else if (id >= kIdPause && id <= kIdLast) model_->OnPlayButton(id);
          break;
      }
    });
  }
}

// The constructor calls this only for languages 1 and 3, so "not Japanese" means Korean here. It
// has to follow BuildControls, which fills the button map.
void CSearchDlg::SetUpTooltips() {
  const bool japanese = options_.languageIndex == 3;
  for (const Tip& t : kTips)
    if (auto* b = Button(t.id)) b->setToolTip(QString::fromUtf8(TipText(t.string, japanese)));
}

// The swap is a toggle: a second one would undo the first. latched_ remembers the present look, so
// asking for the same state again changes nothing, and the Refresh methods may call this as often
// as they like.
void CSearchDlg::SetLatched(int id, bool latched) {
  auto* b = Button(id);
  if (!b || latched_[id] == latched) return;
  b->SwapNormalAndPressed();
  latched_[id] = latched;
}

// Nothing is printed in the sound view or while the engine has no current picture.
void CSearchDlg::OnPrintPicture() {
  CPlaybackEngine::ShownPicture shown;
  if (model_->engine().view() == kViewSound || !model_->engine().CurrentPicture(&shown)) return;
  PrintStillWithDialog(this, MakeStillCopy(shown.bgrx.data(), shown.width, shown.height),
                       PrintLines(options_.languageIndex, shown.time, shown.camera, shown.title));
}

// The proposed name is the frame's time down to the millisecond: 5 March 2024, 14:07:09.045 gives
// "20240305_140709045". If the dialog returns no name, nothing is saved.
void CSearchDlg::OnSavePicture() {
  CPlaybackEngine::ShownPicture shown;
  if (!model_->engine().CurrentPicture(&shown)) return;
  const SYSTEMTIME& t = shown.time;
  const QString proposed = QString::asprintf("%04d%02d%02d_%02d%02d%02d%03d", t.wYear, t.wMonth, t.wDay, t.wHour,
                                             t.wMinute, t.wSecond, t.wMilliseconds);
  if (const auto name = AskBitmapName(this, proposed)) SavePicture(*name);
}

// With no picture shown the error is only returned; a failed write is also shown to the user.
Status CSearchDlg::SavePicture(const std::filesystem::path& path) {
  CPlaybackEngine::ShownPicture shown;
  if (!model_->engine().CurrentPicture(&shown)) return Status::Error("No picture is shown");
  const Status s = SaveMainPicture(path, shown.bgrx.data(), shown.width, shown.height);
  if (!s) Message(s.message(), "", MessageIcon::kError);
  return s;
}

void CSearchDlg::OnStillImage() {
  CPlaybackEngine::ShownPicture shown;
  if (!model_->engine().CurrentPicture(&shown)) return;
  still_->ShowPicture(shown.bgrx.data(), shown.width, shown.height, shown.time, shown.camera, shown.title);
}

// Runs every 200 ms until the model says the timer is no longer wanted. The model returns true for
// the tick that finishes the start-up, and the sound output is opened then.
void CSearchDlg::OnTimer1() {
  if (model_->OnTimer1()) {
    // First tick: top-most and shown, centred on the first screen.
    PlaceWindow();
    // Changing a window flag hides a visible window in Qt, so show must follow.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    OpenAudioOutput();
  }
  if (!model_->timer1Running()) {
    timer1_.stop();
    return;
  }
  model_->engine().AudioTick(false);
  const SYSTEMTIME now = clock_.LocalTime();
  // About five ticks fall in one second, but only the first that sees a new second repaints. The
  // rectangle covers rows 128 to 171, just the date and time labels.
  if (now.wSecond != lastSecond_) {
    lastSecond_ = now.wSecond;
    update(QRect(880, 128, 130, 44));
  }
}

void CSearchDlg::OpenAudioOutput() {
  bool opened = false;
  // Playback was already started by the constructor, so the output is opened through the engine's
  // RunLocked and not directly.
  model_->engine().RunLocked([&] { opened = audio_->Open(); });
  if (!opened) return;  // nothing to play on: playback stays silent
  timer2_.start(200);
}

// Icons other than error and exclamation are shown as information, and an empty caption becomes
// "SEARCH".
void CSearchDlg::Message(const std::string& text, const std::string& caption, MessageIcon icon) {
  const ui::MessageIcon i = icon == MessageIcon::kError         ? ui::MessageIcon::Error
                            : icon == MessageIcon::kExclamation ? ui::MessageIcon::Warning
                                                                : ui::MessageIcon::Information;
  ui::ShowMessageBox(this, "Search", text, caption.empty() ? "SEARCH" : caption, i);
}

void CSearchDlg::Log(const std::string& text) { std::fprintf(stderr, "Search: %s\n", text.c_str()); }

// Qt keeps override cursors on a stack. Switching off empties it, so several calls with true need
// only one with false; it also removes override cursors set elsewhere.
void CSearchDlg::SetWaitCursor(bool on) {
  if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
  else while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

// The first result wins and later calls are ignored. The result must not be 0, because 0 means
// still running and closeEvent would go on refusing to close. RunSearch connects the signal to the
// application's quit.
void CSearchDlg::EndDialog(int result) {
  if (result_ != 0) return;
  result_ = result;
  timer1_.stop();
  hide();
  emit ended(result);
}

void CSearchDlg::closeEvent(QCloseEvent* e) {
  // Only the window's own buttons close it.
  if (result_ == 0) e->ignore();
  else e->accept();
}

// The bits can be combined, and each part is handled on its own. Controls come first, as they
// decide what is visible.
void CSearchDlg::Changed(unsigned parts) {
  if (parts & kControls) RefreshControls();
  if (parts & kCalendar) {
    dayCells_->update();
    // Covers the month label, which is drawn by the window itself and not by a child widget.
    update(QRect(300, 20, 160, 30));
  }
  if (parts & kResultList) RefreshResultList();
  if (parts & kHourGrid) RefreshHourGrid();
  if (parts & kMinuteGrids) RefreshMinuteGrids();
  if (parts & kPopup) RefreshPopup();
  if (parts & kPicture) picture_->update();
  // Covers the two labels with the played frame's date and time.
  if (parts & kLabels) update(QRect(880, 196, 130, 80));
}

// Applies the model's enabled and visible states to the widgets, then the pressed looks, and
// repaints the whole window.
void CSearchDlg::RefreshControls() {
  const ControlStates& c = model_->controls();
  for (auto& [id, b] : buttons_) b->setEnabled(c.enabled(id));
  for (int id : {kIdPrevMonth, kIdNextMonth})
    if (auto* b = Button(id)) b->setVisible(c.visible(id));
  dayCells_->setVisible(c.visible(kIdDayCells));
  resultList_->setVisible(c.visible(kIdResultList));
  resultList_->setEnabled(model_->mainEnabled());
  picture_->setVisible(c.visible(kIdPicture));
  picture_->setEnabled(c.enabled(kIdPicture));
  if (resultList_->isVisible()) resultList_->raise();
  // Disabling the window disables its children too. When it is enabled again, Qt leaves those
  // disabled that were disabled on their own above, so the single states are kept.
  setEnabled(model_->mainEnabled());
  RefreshButtonLooks();
  update();
}

// Brings the latched looks in line with the model. The loops rely on consecutive ids: display mode
// 2 latches kIdLayout1 + 2 and releases the other three layout buttons.
void CSearchDlg::RefreshButtonLooks() {
  const PlaybackState& play = model_->playback();
  SetLatched(kIdPause, play.paused != 0);
  SetLatched(kIdReverse, play.reversePressed != 0);
  SetLatched(kIdPlay, play.playPressed != 0);
  for (int t = 0; t < 5; ++t) SetLatched(kIdTypeAlways + t, model_->filter().pressed(t));
  SetLatched(kIdAllTypes, model_->filter().allTypes());
  for (int k = 0; k < 4; ++k) SetLatched(kIdLayout1 + k, play.displayMode == k);
}

// The rows go in first, because entry k of the selection belongs to row k.
void CSearchDlg::RefreshResultList() {
  resultList_->SetRows(model_->resultRows());
  resultList_->SelectAll(model_->resultSelection());
}

void CSearchDlg::RefreshHourGrid() {
  // Hour h is in column h + 1, since column 0 keeps the camera number.
  for (int c = 0; c < kStoreCameras; ++c)
    for (int h = 0; h < kHours; ++h) hourGrid_->SetCell(c, h + 1, model_->hourFlag(c, h) ? kCellHour : kCellWhite);
}

void CSearchDlg::RefreshMinuteGrids() {
  for (int k = 0; k < 60; ++k) {
    minuteGrid_->SetCell(0, k, model_->minuteColor(k));
    secondGrid_->SetCell(0, k, model_->secondColor(k));
  }
}

// An empty text hides the popup.
void CSearchDlg::RefreshPopup() {
  const std::string& text = model_->popupText();
  popup_->setText(QString::fromStdString(text));
  popup_->setVisible(!text.empty());
  if (!text.empty()) {
    popup_->raise();
    // Draws at once instead of waiting for the event loop, so the text is seen even if the caller
    // goes on with long work on this thread.
    popup_->repaint();
  }
}

void CSearchDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Without a skin, not even the English one, a plain dark fill keeps the window usable.
  if (skin_.loaded()) skin_.Draw(p);
  else p.fillRect(rect(), QColor(40, 44, 52));
  DrawLabels(p);
  const PlaybackSnapshot& shown = model_->shown();
  // Bit i of the frame's events lights indicator i: a value of 5 (binary 00101) lights 0 and 2.
  // With no frame all five are drawn as off.
  for (int i = 0; i < 5; ++i) indicators_.DrawIndicator(p, i, shown.haveFrame ? (shown.frameEvents >> i) & 1 : 0);
}

void CSearchDlg::DrawLabels(QPainter& p) {
  QFont f("MS Sans Serif");
  f.setPixelSize(18);
  f.setBold(true);
  p.setFont(f);
  // The number in the comment has blue in its highest byte, while QColor takes red, green, blue;
  // hence the reversed order.
  const QColor back(0xBB, 0xC8, 0xAF);  // 0xAFC8BB
  auto label = [&](const QRect& r, const QString& text) {
    p.fillRect(r, back);
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignCenter, text);
  };
  const int lang = options_.languageIndex;
  const SYSTEMTIME now = clock_.LocalTime();
  // A QRect made from two points includes both, so 880 to 1009 is 130 pixels wide, the width used
  // by the update calls. Moving a label means changing those rectangles as well.
  label(QRect(QPoint(880, 128), QPoint(1009, 149)),
        QString::fromStdString(LabelDateText(lang, now.wYear, now.wMonth, now.wDay)));
  label(QRect(QPoint(880, 150), QPoint(1009, 171)),
        QString::fromStdString(LabelTimeText(now.wHour, now.wMinute, now.wSecond)));
  // The played frame's date and time.
  const PlaybackSnapshot& shown = model_->shown();
  const SYSTEMTIME& t = shown.frameTime;
  // Without a frame an empty text is drawn; the fill still wipes the date shown before.
  label(QRect(QPoint(880, 196), QPoint(1009, 221)),
        shown.haveFrame ? QString::fromStdString(LabelDateText(lang, t.wYear, t.wMonth, t.wDay)) : QString());
  label(QRect(QPoint(880, 222), QPoint(1009, 244)),
        shown.haveFrame ? QString::fromStdString(LabelTimeText(t.wHour, t.wMinute, t.wSecond)) : QString());
  // In panel 2 the month label is left out and the skin shows through.
  if (model_->panel() != 2)
    label(QRect(QPoint(316, 22), QPoint(439, 43)), MonthText(lang, model_->shownYear(), model_->shownMonth()));
}

}  // namespace dvr::search
