#pragma once
// The configuration program's shell, apart from its window: it loads the
// settings, decides between the login and the recorder's hand-over, switches
// pages and the buttons' and pages' enabled state, relays the previewed camera
// and colour edits to the board view, and saves at the end. The window
// (ShellView) shows what it is told.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "auto_backup_page.h"
#include "base/clock.h"
#include "board/director.h"
#include "board_view.h"
#include "camera_signal.h"
#include "colour_page.h"
#include "motion_page.h"
#include "net_share.h"
#include "ptz_page.h"
#include "schedule_page.h"
#include "sensor_page.h"
#include "settings/setup_handover.h"
#include "settings/setup_store.h"
#include "setup_login.h"
#include "shell_rules.h"
#include "system_page.h"

namespace dvr::setup {

class ShellView {
 public:
  virtual ~ShellView() = default;
  // Shows page window n (1-9) and hides the others; 0 hides all.
  virtual void ShowPageWindow(int page) = 0;
  virtual void ShowBoardView(bool on) = 0;
  virtual void EnablePageWindow(int page, bool on) = 0;
  virtual void EnablePageButton(int page, bool on) = 0;
  // Everything but the login.
  virtual void EnableMainWindow(bool on) = 0;
  // Shows or hides the login; either way its fields are cleared.
  virtual void ShowLogin(bool on) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // The dialog has ended (OK, the login's Cancel, the session's end).
  virtual void EndDialog() = 0;
  // Whether the audio page is the one shown (its monitor runs then).
  virtual void SetAudioPageShown(bool /*shown*/) {}
  // The outputs that exist changed (the audio page's output buttons).
  virtual void OutputFlagsChanged(const std::array<int32_t, 16>& /*flags*/) {}
  // The pages opened through the recorder's hand-over.
  virtual void OpenedByHandOver() {}
  // The preview detector's verdict, on a frame pump's thread: the view posts
  // it to its own thread (SetupShell::ShowMotionState) and never waits.
  virtual void PostMotionState(int /*state*/) {}
  // The verdict reached the user-interface thread: the motion indicator shows it.
  virtual void ShowMotionState(int /*state*/) {}
  // The system page changed the audio source: the audio page's rule runs.
  virtual void ApplyAudioSource() {}
  // The file-open dialog for an alarm sound; none when cancelled.
  virtual std::optional<std::string> ChooseSoundFile() { return std::nullopt; }
};

class SetupShell final : public BoardViewHost,
                         public ColourPageHost,
                         public MotionPageHost,
                         public SensorPageHost,
                         public PtzPageHost,
                         public SystemPageHost {
 public:
  struct Services {
    SettingsLocation where;
    board::CDirector* board = nullptr;  // none for a board type without a board object
    uint32_t boardType = 0;
    uint32_t pciNumber = 0;
    board::DioPort* dio = nullptr;
    Clock* clock = nullptr;
    HandOverCheck handOver = HandOverCheck::Missing;
    int language = 0;
    uint32_t channelValue = 16;          // registry "Channel": 4 or 16
    board::WindowHandle window = 0;      // where the board library's notices go
    MotionSound* sound = nullptr;        // the preview detector's alarm sounds
    DriveProbe drives;                   // the machine's drives (none when empty)
    std::filesystem::path net = kDefaultNetProgram;  // Samba's net, for the shares
  };
  SetupShell(const Services& services, ShellView& view);
  ~SetupShell() override;

  // Start, in the order of the dialog's initialisation: the settings, then
  // (with the pages made) the board, then the login or the hand-over.
  void LoadSettings();
  void StartBoard();
  void Start();

  // The page buttons; opening a page after the login.
  void OnPageButton(int page);
  void OpenPage(int page);
  void ShowPage(int page);
  void SelectPreviewCamera(int camera);
  // The pages' live colour edits: kind 1-6 of the camera's record to the board.
  void ApplyCameraColor(int kind, int camera) override;
  void CameraChanged(int camera) override { SelectPreviewCamera(camera); }
  bool RefreshCameraSignal(int camera) override;
  // The sensor page (it decides which outputs exist), then the motion page.
  void InitPages(bool usb_dio_open);
  // The camera a page (4, 6, 9) previews when it is shown (camera 1 until
  // the page says otherwise).
  void SetPageCamera(int page, std::function<int()> camera);
  int PageCamera(int page) const;
  // The preview detector: settings of all cameras reloaded, `camera`'s
  // detector on or off (the motion page's Preview).
  void ReloadMotionZones(int camera, bool on) override;
  // The detector's verdict on the UI thread (posted by the view).
  void ShowMotionState(int state);
  int motionState() const { return motionState_; }

  // The login: OK (kind 1) with what was typed; Cancel.
  bool DoLogin(int kind);
  // Nothing can have been changed before the login, so Cancel saves nothing.
  // It starts the recorder when the recorder handed over (AutoExcute), but only
  // when the recorder can start with the settings as they are in the file now;
  // otherwise the login stays with the reason, so that the recorder and this
  // login never send the user round between them.
  void OnLoginCancel();

  // Ends: OK saves what was changed, the system page's sections with the
  // records, then applies the shares (a failed save is shown, nothing is
  // shared or started, and nothing ends); the session's end saves what was
  // changed after a login and never starts the recorder, and says on standard
  // error what it saved (returned too); the window menu's Close neither saves
  // nor starts.
  bool OnOK();
  std::string OnQueryEndSession();
  void OnWindowClose();
  // A notice of the USB capture library (wParam).
  void OnPortixNotify(uint32_t code);

  // Whether the recorder is to be started after the dialog ended.
  bool startRecorder() const { return startRecorder_; }
  bool ended() const { return ended_; }
  bool recordsPresent() const { return recordsPresent_; }
  bool usbBox() const { return usb_; }
  int currentPage() const { return page_; }
  int recordedPage() const { return recordedPage_; }
  int selectedCamera() const { return selected_; }
  int loginLevel() const { return level_; }
  int loginRow() const { return row_; }
  int language() const { return language_; }
  int channelValue() const { return static_cast<int>(channelValue_); }
  // Board type 4 or the registry's "Channel" 4: four cameras on the pages.
  bool fourCameras() const;
  const board::UsbBoxTable& usbTable() const { return usbTable_; }

  SetupRecords& records() { return *records_; }
  SetupLogin& login() { return login_; }
  CBoardView& boardView() { return *boardView_; }
  ColourPage& colourPage() { return *colourPage_; }
  MotionPage& motionPage() { return *motionPage_; }
  SensorPage& sensorPage() { return *sensorPage_; }
  PtzPage& ptzPage() { return *ptzPage_; }
  AutoBackupPage& autoBackupPage() { return *autoBackupPage_; }
  SystemPage& systemPage() { return *systemPage_; }
  SchedulePage& schedulePage() { return *schedulePage_; }
  // The outputs that exist, as the sensor page last said.
  const std::array<int32_t, 16>& outputFlags() const { return outputFlags_; }
  CameraSignals& cameraSignals() { return signals_; }
  board::CDirector* board() const { return board_; }
  const SettingsLocation& where() const { return where_; }

  // BoardViewHost.
  void ShowMessage(const std::string& text) override { view_.ShowMessage(text); }
  // SystemPageHost.
  void ApplyAudioSource() override { view_.ApplyAudioSource(); }
  void RefreshScheduleFrames() override;
  void PostMotionState(int state) override { view_.PostMotionState(state); }

  // MotionPageHost.
  void EnableMainWindow(bool on) override { view_.EnableMainWindow(on); }
  std::optional<std::string> ChooseSoundFile() override { return view_.ChooseSoundFile(); }
  void ZonesChanged(int camera) override;
  // SensorPageHost: the outputs that exist go to the motion page.
  void ApplyDioSettings(const std::array<int32_t, 16>& output_flags) override;
  void SetScheduleChannelLimit(int count) override;
  board::WindowHandle OwnerWindow() const override { return window_; }
  int scheduleLimit() const { return scheduleLimit_; }

 private:
  void EnablePageButtons(int page);
  void EnablePage(int page);
  void Accept(int level, int row);
  // Saves what was changed, then applies the shares; what of the shares
  // could not be done goes to `shares_undone` (empty: all went well).
  SaveOutcome Save(std::string* shares_undone);
  void End();

  ShellView& view_;
  const SettingsLocation where_;
  board::CDirector* board_;
  const uint32_t type_;
  Clock& clock_;
  const HandOverCheck handOver_;
  const int language_;
  const uint32_t channelValue_;
  const board::WindowHandle window_;
  const bool usb_;
  std::unique_ptr<SetupRecords> records_;
  LoadedSetup loaded_;  // the records as loaded: a save writes only what differs
  SetupLogin login_;
  CameraSignals signals_;
  std::unique_ptr<CBoardView> boardView_;
  std::unique_ptr<ColourPage> colourPage_;
  std::unique_ptr<MotionPage> motionPage_;
  std::unique_ptr<SensorPage> sensorPage_;
  std::unique_ptr<PtzPage> ptzPage_;
  std::unique_ptr<AutoBackupPage> autoBackupPage_;
  std::unique_ptr<SystemPage> systemPage_;
  std::unique_ptr<SchedulePage> schedulePage_;
  std::array<int32_t, 16> outputFlags_{};
  std::array<std::function<int()>, kPageCount + 1> pageCamera_;
  board::UsbBoxTable usbTable_{};
  bool recordsPresent_ = false;
  int page_ = 0;
  int recordedPage_ = 0;
  int selected_ = 0, previous_ = 0;
  int level_ = 0, row_ = -1;
  int scheduleLimit_ = 0;
  int motionState_ = 0;
  bool startRecorder_ = false;
  bool ended_ = false;
};

}  // namespace dvr::setup
