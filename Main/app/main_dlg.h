#pragma once
// The recorder's main window: loads the settings, owns the engine, the live
// view, the event log and the console windows, runs the 200 ms timer, and
// tears everything down in order when the recorder ends.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/division.h"
#include "app/end_rules.h"
#include "app/engine_link.h"
#include "app/event_log.h"
#include "app/overlay.h"
#include "app/settings_load.h"
#include "app/sound_glue.h"
#include "base/clock.h"
#include "board/director.h"
#include "board/tvout_board.h"
#include "bus/bus.h"
#include "engine/device_manager.h"
#include "live/live_link.h"
#include "ptz/ptz_window_logic.h"
#include "settings/setup_store.h"
#include "windows/color_adjust_dlg.h"
#include "windows/console_host.h"
#include "windows/tvout_colors.h"
#include "windows/users.h"

namespace dvr::bus {
class BusNotifier;
}
namespace dvr::console {
class CMainSkinView;
class CShutdownDlg;
class CManualRecordDlg;
class CPtzDlg;
class CConnectListDlg;
class UserWindowSet;
class ShutdownPanel;
class ManualRecordPanel;
}  // namespace dvr::console
namespace dvr::ui {
class OnScreenKeyboard;
}  // namespace dvr::ui

namespace dvr::recorder {

class CLiveViewDlg;
class CLogListBox;

class CMainDlg : public QWidget,
                 public console::ConsoleHost,
                 public console::PtzWindowHost,
                 public console::ColourAdjustHost,
                 public EngineNotices,
                 public DivisionHost {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path folder;  // the program's own folder (skins, texts)
    int languageIndex = 0;
    Clock* clock = nullptr;        // RealClock() when null
  };
  explicit CMainDlg(const Options& options);
  ~CMainDlg() override;

  // Loads the settings, creates the engine and finds the board, builds the
  // windows and starts the timer. False when the recorder cannot run; the
  // end type and hand-over value are settled then.
  bool Create();
  // The main window's bus handle (0 when it has none), published for a second start.
  bus::Handle WindowHandle() const;
  // The session ends (SIGTERM): end type 3, hand-over 0, everything closed.
  void OnQueryEndSession();
  // Tears everything down once (also run by the destructor).
  void Teardown();

  const RecorderEnd& end() const { return end_; }
  uint8_t exitCode() const { return end_.exitCode(); }
  bool running() const { return engine_ && engine_->captureRunning(); }
  CLiveViewDlg* liveView() const { return liveView_; }
  CDivision& division() { return division_; }
  const COverlayWnd* overlay() const { return overlay_.get(); }
  QImage Screenshot();
  // The side panel: the manual record window and, when PTZINFO.INI enables a
  // camera, the PTZ window (null otherwise).
  console::CManualRecordDlg* manualWindow() const { return manualDlg_; }
  console::CPtzDlg* ptzWindow() const { return ptzDlg_; }
  console::CShutdownDlg* shutdownWindow() const { return shutdown_; }
  int panelChoice() const { return panelChoice_; }
  console::CMainSkinView* skin() const { return skin_; }
  // The TV-out board, when one was found at start.
  board::CTvOutBoard* tvOutBoard() const { return tvOut_.get(); }
  // The TV-out board's colour values of a camera 0-15, from the colour file;
  // a value goes to the board (when present) and into the file.
  console::TvOutColours ReadTvOutColors(int camera) override;
  void ApplyTvOutColor(int kind, int value, int camera) override;
  void WriteTvOutColor(int kind, int value, int camera) override;
  // The registry value "Channel": 4 when it is 4, else 16.
  int ReadChannelCount() override { return channelValue_ == 4 ? 4 : 16; }
  // The live sound controls (volume slider and "Sound Control" button).
  CSoundGlue* sound() const { return sound_.get(); }
  // Shows the manual record window (0) or the PTZ window (1) in the side
  // panel and hides the other; any other value hides both.
  void ShowPanelWindow(int choice);
  // A viewer's PTZ command passed on by the server: carried out only while
  // the PTZ window has the panel.
  void OnRemotePtz(uint32_t wparam);
  // A notice of the USB capture library (fatal error, time-out, removed, delay).
  void OnPortixNotify(uint32_t code);

  // ConsoleHost.
  void EnableWindows(bool on) override;
  void EndRecorder(console::EndType type, int autoExcute) override;
  void SaveAccounts() override;
  void ResetIdleTimer() override;
  void SetManualRecord(int on) override;  // also PtzWindowHost's
  void WriteLog(int code, int number) override;
  void ShowPtzPanel() override { ShowPanelWindow(1); }
  void ShowMessage(const std::string& text) override;

  // PtzWindowHost.
  void ShowManualRecordPanel() override { ShowPanelWindow(0); }

  // EngineNotices.
  void OnRecorderEvent(uint32_t wparam, int64_t lparam) override;
  void LogText(const std::string& text) override;

  // DivisionHost.
  void SendLayout(int layout, int first, int end, const std::array<bool, 16>& on_page) override;
  void ShowOnTvOut(int camera) override;
  void ShowTvOutLayout(int kind, int start_camera) override;
  void RefreshCameraButtons(const std::array<bool, 16>& on_page) override;
  void RedrawBorders() override;

 signals:
  void ended();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent*) override {}
  void closeEvent(QCloseEvent* e) override;

 private:
  void OpenWindowEndpoint();
  bool CreateEngine();
  void FindTvOutBoard();
  void StartTvOutBoard();
  void BuildWindows();
  void ApplyCommonSettings();
  void OnTimer();
  void StartRecorder();
  bool StartDevices();
  void CheckVideoLoss(uint16_t mask);
  void ToggleFullScreen();
  void OnLiveClick(int kind, int camera);
  void OnConnectList();
  void OnSearch();
  void OnBackupViewer();
  void OnMotionLine(int camera_number);
  void CreatePtzWindow();
  void WriteAutoExecute(int value);
  // The colour file: the one found at start, else where it would be.
  std::filesystem::path TvOutColourFile() const;
  int64_t Now() const { return clock_->NowMs(); }

  Options options_;
  Clock* clock_;
  SettingsLocation where_;
  SetupRecords settings_;
  LoadedSettings loaded_;
  RecorderEnd end_;
  uint32_t channelValue_ = 16;
  bool firstTickDone_ = false;
  bool torn_ = false;
  bool manual_ = false;
  bool usbBox_ = false;  // the USB capture box: no schedules, loss check, switching or watchdog

  // Engine and what it draws into and hands over to.
  QueuedEngineOwner owner_;
  board::CDirector* director_ = nullptr;  // the process's board object
  std::unique_ptr<DirectoryStorePaths> paths_;
  std::unique_ptr<SettingsRingFile> ring_;
  std::unique_ptr<engine::CDeviceManager> engine_;
  std::unique_ptr<COverlayWnd> overlay_;
  std::unique_ptr<bus::Endpoint> endpoint_;  // opened at Create, whether or not the server is on
  bus::BusNotifier* busNotifier_ = nullptr;
  std::unique_ptr<live::CLiveLink> link_;
  std::unique_ptr<LiveLinkSink> liveSink_;
  std::unique_ptr<CSoundGlue> sound_;
  // The TV-out board (null when none was found) and its colour file.
  std::unique_ptr<board::TvOutLibrary> tvLibrary_;
  std::unique_ptr<board::CTvOutBoard> tvOut_;
  console::CIniFile colourIni_;
  std::filesystem::path colourFile_;
  bool tvOverlayStarted_ = false;

  // Live view and division.
  LiveCameras cams_;
  CDivision division_{*this, cams_};
  bool fullScreen_ = false;
  std::array<bool, 16> marks_{};
  std::array<int64_t, 16> markDue_{};

  // Event log.
  LogTexts texts_;
  std::unique_ptr<CDailyLog> daily_;
  std::unique_ptr<MotionLogger> motion_;

  // Windows.
  console::CMainSkinView* skin_ = nullptr;
  CLiveViewDlg* liveView_ = nullptr;
  CLogListBox* logList_ = nullptr;
  std::unique_ptr<console::ShutdownPanel> shutdownPanel_;
  std::unique_ptr<console::ManualRecordPanel> manualPanel_;
  std::unique_ptr<console::UsersConsole> users_;
  std::unique_ptr<ui::OnScreenKeyboard> keyboard_;
  console::CShutdownDlg* shutdown_ = nullptr;
  console::CManualRecordDlg* manualDlg_ = nullptr;
  console::CPtzDlg* ptzDlg_ = nullptr;
  bool ptzAvailable_ = false;
  int panelChoice_ = 0;  // 0 manual record window, 1 PTZ window
  console::CConnectListDlg* connectList_ = nullptr;
  console::UserWindowSet* userWindows_ = nullptr;
  console::IdleLock idle_;

  QTimer timer_;
  QTimer repaint_;
};

}  // namespace dvr::recorder
