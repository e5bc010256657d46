/*
 * Ties the pages, the board view and the stored settings together around one SetupRecords object,
 * which the pages edit in place. LoadSettings fills it and remembers a copy for comparison,
 * StartBoard brings the board up from it, and Start leads to the login or straight to Accept,
 * which opens the first page and starts the capture. Page changes take their decisions from the
 * shell rules and pass them to the view and the board view. The ways out meet in End, whose flag
 * makes the later handlers do nothing.
 */
#include "setup_shell.h"

#include <cstdio>

#include "board/board_types.h"
#include "profile/profile_file.h"
#include "ptz/ptz_cameras.h"
#include "settings/recorder_settings.h"

namespace dvr::setup {

// The pages are built on the still unfilled records, so LoadSettings must fill that same object
// and never replace it. A channel value other than 4 counts as 16. usb_ also requires a board
// object, so code under usb_ may use board_ without a null test.
SetupShell::SetupShell(const Services& s, ShellView& view)
    : view_(view),
      where_(s.where),
      board_(s.board),
      type_(s.boardType),
      clock_(s.clock ? *s.clock : RealClock()),
      handOver_(s.handOver),
      language_(s.language),
      channelValue_(s.channelValue == 4 ? 4 : 16),
      window_(s.window),
      usb_(s.board != nullptr && s.boardType == board::kTypePortix),
      records_(std::make_unique<SetupRecords>()) {
  // Digital I/O, beeper and watchdog go to the USB digital I/O box.
  if (board_) board_->SetUseDioBox(1);
  CBoardView::Services b;
  b.board = board_;
  b.boardType = type_;
  b.pciNumber = s.pciNumber;
  b.dio = s.dio;
  b.clock = &clock_;
  // A plain pointer is enough: records_ is declared before the board view and the pages, so it is
  // destroyed after them.
  b.records = records_.get();
  b.host = this;
  b.sound = s.sound;
  boardView_ = std::make_unique<CBoardView>(b);
  colourPage_ = std::make_unique<ColourPage>(records_->camera, *this);
  // The function is asked for the camera each time page 6 is shown, so the page's latest choice is
  // used.
  SetPageCamera(6, [this] { return colourPage_->camera(); });
  motionPage_ = std::make_unique<MotionPage>(*records_, *this);
  sensorPage_ = std::make_unique<SensorPage>(*records_, *this);
  SetPageCamera(4, [this] { return motionPage_->camera(); });
  ptzPage_ = std::make_unique<PtzPage>(*this, ptz::PtzInfoPath(), clock_);
  SetPageCamera(9, [this] { return ptzPage_->camera(); });
  autoBackupPage_ = std::make_unique<AutoBackupPage>(*records_, s.drives);
  SystemPage::Services sys;
  sys.settingsFile = where_.SettingsFile();
  sys.drives = s.drives;
  sys.net = s.net;
  sys.dio = s.dio;
  sys.clock = &clock_;
  sys.language = language_;
  sys.usbBox = usb_;
  sys.fourCameras = fourCameras();
  systemPage_ = std::make_unique<SystemPage>(*records_, *this, sys);
  SchedulePage::Services sched;
  sched.language = language_;
  sched.usb = usb_;
  sched.fourCameras = fourCameras();
  sched.registryChannel = channelValue_;
  // Board types without a board object have one converter and 16 cameras.
  sched.converters = board_ ? board_->i_GetMAX_INPUT_ADC() : 1;
  sched.channels = board_ ? board_->i_GetMAX_CHANNEL() : 16;
  sched.message = [this](const std::string& text) { view_.ShowMessage(text); };
  schedulePage_ = std::make_unique<SchedulePage>(*records_, sched);
}

SetupShell::~SetupShell() = default;

void SetupShell::ReloadMotionZones(int camera, bool on) {
  boardView_->ReloadMotionSettings(camera, on);
  if (!on) ShowMotionState(0);  // the figure goes grey when the preview stops
}

void SetupShell::ShowMotionState(int state) {
  motionState_ = state != 0 ? 1 : 0;
  // A verdict posted before the preview stopped is not shown after it.
  if (!motionPage_->previewRunning()) motionState_ = 0;
  motionPage_->SetMotionState(motionState_);
  view_.ShowMotionState(motionState_);
}

// Needs loaded records, because the video standard is read here. The sensor page goes first: it
// decides which outputs exist, ApplyDioSettings puts them in outputFlags_, and the motion page is
// then started with them.
void SetupShell::InitPages(bool usb_dio_open) {
  sensorPage_->Init(language_, type_, usb_dio_open);
  MotionPage::Options o;
  o.language = language_;
  o.pal = records_->common.videoStandard == 1;
  o.usb = usb_;
  o.fourCameras = fourCameras();
  motionPage_->Init(o, outputFlags_);
  ptzPage_->Init();
  schedulePage_->Init();
}

void SetupShell::SetScheduleChannelLimit(int count) {
  scheduleLimit_ = count;
  schedulePage_->SetChannelLimit(count);
}

void SetupShell::RefreshScheduleFrames() {
  schedulePage_->SwapStandardRates();
  schedulePage_->OnVideoStandardChanged();
}

// The camera number is not used: the detector gets the zones from the whole mdset.
void SetupShell::ZonesChanged(int /*camera*/) { boardView_->motion().RefreshZones(records_->mdset); }

void SetupShell::ApplyDioSettings(const std::array<int32_t, 16>& output_flags) {
  outputFlags_ = output_flags;
  motionPage_->EnableOutputButtons(output_flags);
  view_.OutputFlagsChanged(output_flags);
}

bool SetupShell::fourCameras() const { return type_ == board::kTypeLox || channelValue_ == 4; }

void SetupShell::LoadSettings() {
  SetupRecords scratch;
  // Read into a scratch object, so this affects nothing but the presence flag that StartRule needs
  // later. It runs before LoadSetupInfo, so the answer describes the file as it was found.
  recordsPresent_ = ReadSetupInfo(scratch, ProfileFile(where_.SettingsFile()));
  const LoadReport report = LoadSetupInfo(*records_, where_);
  // This is the state a save compares with, so it has to be taken before a page can edit the
  // records.
  loaded_ = RememberLoaded(*records_, report);
  if (!report.installDefaults.ok())
    std::fprintf(stderr, "Setup: %s\n", report.installDefaults.message().c_str());
  if (report.mdset.kind == MDSetLoadKind::kFailed)
    std::fprintf(stderr, "Setup: the motion settings file could not be read; it is left as it is\n");
  // The system page's own sections, read once; a save writes back what it shows.
  systemPage_->Init();
}

void SetupShell::StartBoard() {
  if (usb_) {
    const bool pal = records_->common.videoStandard != 0;
    // The picture is 352 wide and 288 high for a nonzero video standard, or 240 high for 0.
    usbTable_ = {352, pal ? 288u : 240u, 15, 8, 2, records_->common.usbInput, records_->common.videoStandard};
    board_->BoardTableSet(usbTable_);
    records_->camera[0].codec = 2;
  }
  boardView_->BringUp();
  boardView_->ReopenForStandard();
  // With the USB box the first camera is selected in Accept instead, once the board has been
  // started.
  if (!usb_) SelectPreviewCamera(0);
}

// Everything is closed first: page 0 and a disabled main window stay until OpenPage is called.
// Without a prior LoadSettings, recordsPresent_ is false and the login is shown whatever the
// hand-over says.
void SetupShell::Start() {
  EnablePageButtons(0);
  ShowPage(0);
  view_.EnableMainWindow(false);
  EnablePage(0);
  if (handOver_ != HandOverCheck::Missing && handOver_ != HandOverCheck::Valid)
    std::fprintf(stderr, "Setup: the recorder's hand-over file was refused (%s)\n", HandOverCheckText(handOver_));
  if (StartRule(recordsPresent_, records_->autoExcute, handOver_) == StartPath::Login) {
    view_.ShowLogin(true);
    return;
  }
  std::fprintf(stderr, "Setup: opened through the recorder's hand-over, without a login\n");
  // The hand-over counts as an administrator login on row 0, although no account was matched.
  Accept(1, 0);
  view_.OpenedByHandOver();
}

void SetupShell::EnablePageButtons(int page) {
  const auto on = PageButtonsEnabled(page, usb_);
  for (int p = 1; p <= kPageCount; ++p) view_.EnablePageButton(p, on[p - 1]);
}

// Pages for which the rule gives no value keep the enabled state they have.
void SetupShell::EnablePage(int page) {
  const auto on = PageWindowsEnabled(page);
  for (int p = 1; p <= kPageCount; ++p)
    if (on[p - 1]) view_.EnablePageWindow(p, *on[p - 1]);
}

void SetupShell::SetPageCamera(int page, std::function<int()> camera) {
  if (page >= 1 && page <= kPageCount) pageCamera_[page] = std::move(camera);
}

// Falls back to 0, the first camera, for a page outside the range or one without a function.
int SetupShell::PageCamera(int page) const {
  if (page < 1 || page > kPageCount || !pageCamera_[page]) return 0;
  return pageCamera_[page]();
}

void SetupShell::ShowPage(int page) {
  const PageView v = ShowPageRule(page, usb_);
  view_.ShowPageWindow(v.window);
  view_.ShowBoardView(v.boardView);
  // Goes to the board view directly, so selected_ and the capture events stay as they are.
  if (v.selectFirstCamera) boardView_->SelectChannel(0);
  if (v.cameraFrom) SelectPreviewCamera(PageCamera(v.cameraFrom));
  // An unknown page leaves page_ at its last valid value.
  if (page >= 0 && page <= kPageCount) page_ = page;
  if (v.recordedPage) recordedPage_ = *v.recordedPage;
  view_.SetAudioPageShown(v.audioVisible);
}

// The selected camera's capture event is cleared first and set again just for pages that keep the
// preview. This must come before ShowPage, which may move the event to another camera. Page 2
// without the USB box is not among the keeping pages, yet gets an event set there, through the
// motion page's camera.
void SetupShell::OnPageButton(int page) {
  if (page < 1 || page > kPageCount || ended_) return;
  boardView_->CaptureEvent(selected_).Reset();
  if (PageKeepsPreview(page, usb_)) boardView_->CaptureEvent(selected_).Set();
  EnablePageButtons(page);
  ShowPage(page);
  EnablePage(page);
}

// Unlike OnPageButton this also enables the main window, and it leaves the selected camera's event
// alone unless ShowPage selects a camera.
void SetupShell::OpenPage(int page) {
  EnablePageButtons(page);
  ShowPage(page);
  view_.EnableMainWindow(true);
  EnablePage(page);
}

// Moves the capture event from the previous camera to the new one; numbers outside 0 to 15 are
// ignored. Resetting comes before setting because both may be the same camera: choosing camera 3
// twice must end with its event set.
void SetupShell::SelectPreviewCamera(int camera) {
  if (camera < 0 || camera > 15) return;
  if (!usb_) boardView_->SelectChannel(camera);
  boardView_->CaptureEvent(previous_).Reset();
  selected_ = camera;
  boardView_->CaptureEvent(camera).Set();
  previous_ = camera;
}

void SetupShell::ApplyCameraColor(int kind, int camera) {
  if (kind >= 1 && kind <= kColourKinds) boardView_->SetColor(kind, camera);
}

bool SetupShell::RefreshCameraSignal(int camera) { return signals_.Refresh(board_, camera); }

// Shared by the hand-over and the login. Without the USB box page 1 opens and the capture starts
// at once. With it page 2 opens, and the board is started and given 200 ms before the capture
// starts.
void SetupShell::Accept(int level, int row) {
  level_ = level;
  row_ = row;
  if (!usb_) {
    OpenPage(1);
    view_.ShowLogin(false);
    boardView_->StartCapture();
    return;
  }
  OpenPage(2);
  view_.ShowLogin(false);
  if (board_) board_->BoardStart();
  clock_.SleepMs(200);
  boardView_->StartCapture();
  SelectPreviewCamera(0);
}

// A refused check leaves the typed text in login_ and changes no level. Kinds other than 1 record
// the level and row and hide the login, but open no page and start no capture.
bool SetupShell::DoLogin(int kind) {
  if (ended_) return false;
  const LoginResult r = login_.Check(*records_);
  if (!r.accepted) {
    // Whatever the hand-over value: a failed check is refused.
    view_.ShowMessage(kIncorrectLogin);
    return false;
  }
  login_.Clear();
  if (kind == 1) {
    Accept(r.level, r.row);
  } else {
    level_ = r.level;
    row_ = r.row;
    view_.ShowLogin(false);
  }
  return true;
}

void SetupShell::OnLoginCancel() {
  if (ended_) return;
  if (records_->autoExcute != 0) {
    SetupRecords scratch;
    LoadedSettings found;
    // A trial load into scratch objects, so records_ is untouched when it fails and the login goes
    // on.
    if (!dvr::LoadSettings(where_, scratch, &found)) {
      std::fprintf(stderr, "Setup: the recorder cannot start yet: %s\n", found.error.c_str());
      view_.ShowMessage(RecorderCannotStartText(found.error));
      return;
    }
    startRecorder_ = true;
  }
  boardView_->CloseBoard();
  End();
}

SaveOutcome SetupShell::Save(std::string* shares_undone) {
  // The system page's own sections go in the records' update: all of it
  // lands, or none. The shares follow only a save that landed.
  const SaveOutcome saved = SaveSetupChanges(*records_, loaded_, where_, systemPage_->SectionChanges());
  // The sections count as saved once the settings part landed, while the shares wait for the whole
  // outcome. If that failed, shares_undone is not written and keeps the caller's empty text.
  if (saved.settings.ok()) systemPage_->SectionsSaved();
  if (saved.ok()) *shares_undone = systemPage_->ApplyNetworkShares();
  return saved;
}

void SetupShell::End() {
  // Set before the view is told, so a handler called while the dialog closes returns early.
  ended_ = true;
  view_.EndDialog();
}

// Returns true when Setup has ended, also on a repeated call, which saves nothing again. After a
// failed save ended_ is still false, so OK can be tried again.
bool SetupShell::OnOK() {
  if (ended_) return true;
  std::string sharesUndone;
  const SaveOutcome saved = Save(&sharesUndone);
  if (!saved.ok()) {
    // Nothing is acted on as if saved: Setup stays open with the reason.
    const std::string why = saved.status().message();
    std::fprintf(stderr, "Setup: the settings were not saved: %s\n", why.c_str());
    view_.ShowMessage(why);
    return false;
  }
  // The settings are saved; a share that could not be made is said before Setup ends.
  if (!sharesUndone.empty()) view_.ShowMessage(SharesUndoneText(sharesUndone));
  // Read from the edited records, so a change made in this session already counts.
  if (records_->autoExcute != 0) startRecorder_ = true;
  End();
  return true;
}

std::string SetupShell::OnQueryEndSession() {
  if (ended_) return {};
  std::string said;
  // Level 0 means that no login or hand-over was accepted.
  if (level_ == 0) {
    // At the login nothing can have changed: nothing is written.
    said = "the session ends at the login; nothing was saved";
  } else {
    std::string sharesUndone;
    const SaveOutcome saved = Save(&sharesUndone);
    if (!sharesUndone.empty()) std::fprintf(stderr, "Setup: %s", sharesUndone.c_str());
    if (!saved.ok()) said = "the session ends; the settings were not saved: " + saved.status().message();
    else if (saved.written) said = "the session ends; what was changed is saved";
    else said = "the session ends; nothing was changed, nothing was saved";
  }
  std::fprintf(stderr, "Setup: %s\n", said.c_str());
  startRecorder_ = false;
  End();
  return said;
}

void SetupShell::OnWindowClose() {
  if (ended_) return;
  startRecorder_ = false;
  End();
}

void SetupShell::OnPortixNotify(uint32_t code) {
  const PortixNoticeRule rule = PortixNotice(code);
  if (!rule.message) return;
  // OnOK saves and ends before the notice is shown. If the save fails, its reason is shown first,
  // then the notice, and Setup stays open.
  if (rule.closeFirst) OnOK();
  view_.ShowMessage(rule.message);
}

}  // namespace dvr::setup
