#pragma once
// The recorder's main window: the skin with its controls, the live view and
// the event log list, the console windows, the division and the sound
// controls, the 200 ms timer and the input filter. The recorder's work apart
// from the window (settings, engine, devices, server, TV-out board, logs, the
// end) is CRecorder's; the window is its view.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>
#include <filesystem>
#include <memory>

#include "app/division.h"
#include "app/recorder.h"
#include "app/sound_glue.h"
#include "base/clock.h"
#include "board/tvout_board.h"
#include "bus/bus.h"
#include "ptz/ptz_window_logic.h"
#include "ui/message_box.h"
#include "ui/queued_once.h"
#include "windows/color_adjust_dlg.h"
#include "windows/colour_setup.h"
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
class CColorSetupDlg;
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
                 public DivisionHost,
                 public RecorderView {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path folder;  // the program's own folder (skins, texts)
    int languageIndex = 0;
    Clock* clock = nullptr;        // RealClock() when null
  };
  explicit CMainDlg(const Options& options);
  ~CMainDlg() override;

  // Creates the recorder (settings, engine, boards), builds the windows and
  // starts the timer. False when the recorder cannot run; the end type and
  // hand-over value are settled then.
  bool Create();
  // The main window's bus handle (0 when it has none), published for a second start.
  bus::Handle WindowHandle() const { return recorder_.WindowHandle(); }
  // The session ends (SIGTERM): end type 3, hand-over 0, everything closed;
  // a box waiting for OK (at start, say) is closed first.
  void OnQueryEndSession() {
    ui::CloseModalBoxes();
    recorder_.OnQueryEndSession();
  }
  // Tears everything down once (also run by the destructor).
  void Teardown();

  CRecorder& recorder() { return recorder_; }
  const RecorderEnd& end() const { return recorder_.end(); }
  uint8_t exitCode() const { return recorder_.end().exitCode(); }
  bool running() const { return recorder_.running(); }
  CLiveViewDlg* liveView() const { return liveView_; }
  CDivision& division() { return division_; }
  const COverlayWnd* overlay() const { return recorder_.overlay(); }
  QImage Screenshot();
  // The side panel: the manual record window and, when PTZINFO.INI enables a
  // camera, the PTZ window (null otherwise).
  console::CManualRecordDlg* manualWindow() const { return manualDlg_; }
  console::CPtzDlg* ptzWindow() const { return ptzDlg_; }
  console::CShutdownDlg* shutdownWindow() const { return shutdown_; }
  // The USB capture box's COLOR SETUP window (null without the box).
  console::CColorSetupDlg* colorSetupWindow() const { return colorSetup_; }
  int panelChoice() const { return panelChoice_; }
  console::CMainSkinView* skin() const { return skin_; }
  // The TV-out board, when one was found at start.
  board::CTvOutBoard* tvOutBoard() const { return recorder_.tvOutBoard(); }
  // ColourAdjustHost: the recorder's colour file and board.
  console::TvOutColours ReadTvOutColors(int camera) override { return recorder_.ReadTvOutColors(camera); }
  void ApplyTvOutColor(int kind, int value, int camera) override { recorder_.ApplyTvOutColor(kind, value, camera); }
  void WriteTvOutColor(int kind, int value, int camera) override { recorder_.WriteTvOutColor(kind, value, camera); }
  // The registry value "Channel": 4 when it is 4, else 16.
  int ReadChannelCount() override { return channelValue_ == 4 ? 4 : 16; }
  // The live sound controls (volume slider and "Sound Control" button).
  CSoundGlue* sound() const { return sound_.get(); }
  // Shows the manual record window (0) or the PTZ window (1) in the side
  // panel and hides the other; any other value hides both.
  void ShowPanelWindow(int choice);
  // A notice of the USB capture library (fatal error, time-out, removed, delay).
  void OnPortixNotify(uint32_t code) { recorder_.OnPortixNotify(code); }

  // ConsoleHost.
  void EnableWindows(bool on) override;  // also RecorderView's
  void EndRecorder(console::EndType type, int autoExcute) override;
  Status SaveAccounts() override;
  void ResetIdleTimer() override;
  void SetManualRecord(int on) override;  // also PtzWindowHost's
  void WriteLog(int code, int number) override { recorder_.WriteLog(code, number); }
  void ShowPtzPanel() override { ShowPanelWindow(1); }
  void ShowMessage(const std::string& text) override;  // also RecorderView's
  // RecorderView's notice: shown in front of the window once it is up,
  // without holding the recorder.
  void ShowNotice(const std::string& text) override {
    QMetaObject::invokeMethod(
        this, [this, text] { ui::ShowNoticeBox(this, "Main", text, "MAIN", ui::MessageIcon::Warning); },
        Qt::QueuedConnection);
  }

  // PtzWindowHost.
  void ShowManualRecordPanel() override { ShowPanelWindow(0); }

  // RecorderView.
  void OnEventMarked(int camera, int mark) override;
  void OnAlarmOutput(bool on) override;
  void OnDiskWriting(bool on) override;
  void OnFreeBoxes(uint32_t free_boxes) override;
  void OnVideoLoss(int, bool) override {}  // logged by the recorder; the picture follows OnSignalsChanged
  void OnSignalsChanged() override;
  void OnAudioStarted(bool channels) override;
  void OnLogLine(int colour, const std::string& line) override;
  void Beep() override;
  // A viewer's PTZ command passed on by the server: carried out only while
  // the PTZ window has the panel.
  void OnRemotePtz(uint32_t command) override;
  void Raise() override;
  void OnOverlayShow() override;
  void ShowShutdownChoice(int choice) override;
  void HideWindows() override;
  void CloseWindow() override;

  // DivisionHost.
  void SendLayout(int layout, int first, int end, const std::array<bool, 16>& on_page) override;
  void ShowOnTvOut(int camera) override { recorder_.ShowOnTvOut(camera); }
  void ShowTvOutLayout(int kind, int start_camera) override { recorder_.ShowTvOutLayout(kind, start_camera); }
  void RefreshCameraButtons(const std::array<bool, 16>& on_page) override;
  void RedrawBorders() override;

 signals:
  void ended();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent*) override {}
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildWindows();
  void ApplyCommonSettings();
  void OnTimer();
  void StartRecorder();
  void ToggleFullScreen();
  void PlaceLiveView();
  void OverlayAreaFailed();
  void OnLiveClick(int kind, int camera);
  void OnConnectList();
  void CreatePtzWindow();
  void CreateColorSetup();
  void ShowColorSetup();
  int64_t Now() const { return clock_->NowMs(); }

  Options options_;
  Clock* clock_;
  CRecorder recorder_;
  uint32_t channelValue_ = 16;
  bool firstTickDone_ = false;
  bool torn_ = false;
  bool manual_ = false;
  bus::BusNotifier* busNotifier_ = nullptr;  // watches the recorder's endpoint, unless it serves itself
  std::unique_ptr<CSoundGlue> sound_;

  // Live view and division.
  CDivision division_{*this, recorder_.cameras()};
  bool fullScreen_ = false;
  std::array<bool, 16> marks_{};
  std::array<int64_t, 16> markDue_{};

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
  std::unique_ptr<console::ColourSetup> colourSetup_;
  console::CColorSetupDlg* colorSetup_ = nullptr;
  console::UserWindowSet* userWindows_ = nullptr;
  console::IdleLock idle_;

  QTimer timer_;
  // "Overlay Area Update Fail", one at a time, after the event that found it.
  ui::QueuedOnce overlayFail_{this, [this] { ShowMessage(kOverlayAreaUpdateFail); }};
};

}  // namespace dvr::recorder
