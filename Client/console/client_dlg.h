#pragma once
// The remote viewer's only main window: frameless, 1024 x 768, drawn from its
// skin. It owns the viewer's model (engine state and pane logic) and draws for
// it; the child windows are created in a fixed order that the connections,
// remote search and dial-up windows keep when they join. Only EXIT ends it:
// Esc, Enter, Alt keys and the window manager's close do nothing.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <map>
#include <memory>

#include "base/clock.h"
#include "base/status.h"
#include "console/site_dial_dlg.h"
#include "console/site_lan_dlg.h"
#include "console/socket_loop.h"
#include "console/pane_text.h"
#include "console/video_pane.h"
#include "util/colorref.h"
#include "viewer/alarm_sound.h"
#include "viewer/backup_viewer.h"
#include "viewer/bmp_picture.h"
#include "viewer/engine_buffers.h"
#include "viewer/refresh_timer.h"
#include "viewer/site_lists.h"
#include "viewer/skin_resource.h"
#include "viewer/viewer_engine.h"
#include "viewer/viewer_model.h"

namespace dvr::client {

class CConnInfoDlg;
class CEventLogList;
class CImageButton;
class CLogSetupDlg;
class CNoticeDlg;
class CPlaybackDlg;
class CRecordListDlg;
class CSearchChoiceDlg;
class CStatusIcons;

struct ProgramVersion {
  int major = 0, minor = 0, build = 0, fourth = 0;
};
// The version this build of Client carries.
ProgramVersion OwnVersion();

class CClientDlg : public QWidget,
                   public ViewerView,
                   public VideoAreaOwner,
                   public LanSiteOwner,
                   public DialSiteOwner {
  Q_OBJECT
 public:
  static constexpr int kWidth = 1024, kHeight = 768;
  static constexpr QRect kVideoRect{20, 20, 840, 630};
  static constexpr QRect kLogoRect{879, 37, 132, 70};

  struct Options {
    std::filesystem::path folder;  // the Client folder: pictures and skin
    int languageIndex = 0;
    Clock* clock = nullptr;        // the real clock when null
    // The shared settings file (site lists, notification settings); empty:
    // the one in the machine root's Windows drive.
    std::filesystem::path settingsFile;
    // The sound card of the alarm sound; null: the one DVR_SOUND names.
    CAlarmSound::MakeSound sound;
  };

  CClientDlg(const Options& options, const CSkinResource& skin);
  ~CClientDlg() override;

  // Allocates the engine's buffers and lays the window out (the dialog's
  // initialisation). A failure ends the start with its message.
  Status Create();
  // Stops the timers and destroys the child windows in the shutdown order.
  void Teardown();

  CViewerModel& model() override { return model_; }
  CViewerEngine& engine() override { return engine_; }
  SiteLists& sites() override { return sites_; }
  CVideoPaneDlg* videoArea() const { return video_; }
  CNoticeDlg* notice() const { return notice_; }
  CSiteLanDlg* lanDialog() const { return lanDlg_; }
  CIsdnDlg* isdnDialog() const { return isdnDlg_; }
  CPstnDlg* pstnDialog() const { return pstnDlg_; }
  CConnInfoDlg* connInfo() const { return connInfo_; }
  CLogSetupDlg* logSetup() const { return logSetup_; }
  CSearchChoiceDlg* searchChoice() const { return searchChoice_; }
  CRecordListDlg* recordListDlg() const { return recordList_; }
  CPlaybackDlg* playbackDlg() const { return playback_; }
  bool viewerRunning() const { return viewerRunning_; }
  CAlarmSound& alarmSound() { return alarm_; }
  CImageButton* Button(int id) const;
  CEventLogList* eventLog() const { return eventLog_; }
  const QImage& memoryDc() const { return memory_; }
  // The window as the screen shows it, the notice included when shown.
  QImage Snapshot();

  // --- Main dialog operations ---------------------------------------------------
  void CenterMainWindow();
  void ShowConnectProgress() override;
  void EndConnectProgress(bool error, int code) override;
  void StartRefreshTimer() override;
  void StopRefreshTimer() override;
  void ClickViewButton();
  void UpdateClock();
  void DrawProgressPercent(uint64_t value, int mode);
  void DrawTxLamp(bool on, bool reset);
  void DrawRxLamp(bool on, bool reset);
  void ResetLamps() override;
  void DrawActivityLamp(bool send, bool on) override {
    if (send) DrawTxLamp(on, false);
    else DrawRxLamp(on, false);
  }
  void DrawVersionText();
  void DrawPtzCameraNumber(COLORREF colour);
  void OnTimer(int id);
  void OnExit();
  // The connection kind buttons (0 LAN, 1 ISDN, 2 PSTN).
  void OnKindButton(int kind);
  void OnReport();
  void OnPtzToggle(int index);
  void OnPtzCamera(bool up);
  // SAVE SEARCH and the search choice (0 Client, 1 Server, -1 Cancel).
  void OnSaveSearch();
  void OnSearchChoice(int choice);
  void StartViewer();
  void CheckViewerRunning();
  bool exiting() const { return exiting_; }
  // The message boxes shown so far (text and caption; offscreen they go to
  // the error output only).
  const std::vector<std::string>& messages() const { return messages_; }
  uint64_t progressTotal = 15;

  // --- VideoAreaOwner ------------------------------------------------------------
  int CountConnections() const override { return model_.CountConnections(); }
  int PaneAtPoint(int x, int y) const override { return model_.PaneAtPoint(x, y); }
  void OnPaneDragOver(int x, int y) override;
  void OnPaneDrop(int x, int y, int source) override { model_.OnPaneDrop(x, y, source); }
  void ToggleFullVideo(bool full) override;
  void HitTestPane(int x, int y) override { model_.HitTestPane(x, y); }

  // --- ViewerView ---------------------------------------------------------------
  void PauseView() override;
  void ResumeView() override;
  void SendCommands() override { engine_.SendCommands(); }
  void SendAudioCommandsLan() override { engine_.SendAudioCommandsLan(); }
  void ShowMessage(const std::string& text, const std::string& caption) override;
  void DrawConnectionIndicator(int image) override;
  void DrawRecordingIndicator(int image) override;
  void UpdateModeButtons() override;
  void EnableConnectButtons() override;
  void EnableViewButton(int state) override;
  void ShowChildPanel(int kind) override;
  void HideConnInfo() override;
  int LanSiteRows() override;
  void OnServerAssigned(int row, int server) override;
  void OnServerClosed(int server) override;
  void ResetSite(int server) override;
  void OnServerConnected(int server) override;
  bool SetChannelThumbnail(const uint8_t* bgrx, int width, int height, bool bottomUp, int camera,
                           int server) override;
  void DrawPicture(const PaneRect& rect, const uint8_t* bgrx, int width, int height, bool bottomUp) override;
  bool CanDrawYuvPicture(const PaneRect& rect, int width, int height) override;
  bool DrawYuvPicture(const PaneRect& rect, const Yuv420View& picture) override;
  void DrawPaneStamp(const PaneRect& cell, const std::string& text) override;
  // "<server> : <camera>" in the bottom 20 pixels of a pane (the frame
  // drawing calls it after each picture).
  void DrawPaneCaption(int pane, int server, int camera) override;
  void DrawEventMark(const PaneRect& square, int mark) override;
  void DrawEmptyPane(const PaneRect& rect) override;
  void AddEventLogLine(int colour, int background, const std::string& text) override;
  void ResetEventLog() override;
  void ClearRecordRows() override;
  void AddRecordRows(std::shared_ptr<const CRecordRows> rows) override;
  void HideLanDialog() override;
  void SetPlaybackRange(uint32_t frames) override;
  void ShowPlayState(bool playing) override;
  void SetPlaybackSlider(uint32_t position) override;
  void DrawProgressPercent(uint64_t value, int mode, uint64_t total) override;
  void HideProgressPercent() override;
  void EnablePlaybackDialog(bool enabled) override;
  void EnableRecordList(bool enabled) override;

  // --- LanSiteOwner -------------------------------------------------------------
  void Message(const std::string& text, const std::string& caption) override { ShowMessage(text, caption); }
  void DeleteSite(int record) override;
  void DragOverVideo(QPoint global) override;
  void DropOnVideo(QPoint global, int server, int camera) override;

  // --- DialSiteOwner ------------------------------------------------------------
  void ConnectDialup(int kind, const DialFields& fields) override;
  void DisconnectAll() override;
  void EnableVideoArea() override;
  // The last stored site of each dial-up kind into its dialog.
  void FillDialupDialogs();

  void EraseVideoArea() override;
  void FillPaneGrey(const PaneRect& rect) override;
  void DrawLossPicture(const PaneRect& rect) override;
  void SetSplit(int perSide, int first) override;
  void DrawPaneEdges(OptionalPoint point) override;
  void DrawMarkDot(int pane, const PaneRect& rect, bool marked) override;
  void SetButtonLook(int id, bool enabled, bool latched) override;
  void EnableButton(int id, bool enabled) override;

 signals:
  void ended();

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void closeEvent(QCloseEvent*) override;

 private:
  void InitBaseScreen();
  void LayoutSkinControls();
  void PlaceListControls();
  void CreateToolTips();
  void CreateChildDialogs();
  void CreateVideoArea();
  void CreateNotice();
  void CreateLanDialog();
  void CreateDialDialogs();
  void CreateConnInfo();
  void CreateLogSetup();
  void CreateSearchDialogs();
  // Shows the site dialog of the kind and hides the others.
  void ShowConnectDialog(int kind);
  void DestroyChildDialogs();
  void ConnectButtons();
  void DrawPaneFrames(OptionalPoint point, bool whole);
  // Draws into the memory picture and repaints that rectangle.
  void PaintFromMemory(const QRect& rect);
  void DrawFieldText(const QRect& field, const std::string& old, const std::string& now, int flags);
  void DrawLamp(const QRect& rect, QRgb colour);
  QRect TxLampRect() const;
  QRect RxLampRect() const;

  Options options_;
  Clock& clock_;
  const CSkinResource& skin_;
  std::filesystem::path settingsFile_;
  CViewerModel model_;
  QtSocketLoop loop_;
  CViewerEngine engine_;
  SiteLists sites_;
  CAlarmSound alarm_;
  EngineBuffers buffers_;
  QImage memory_;
  int baseScreen_ = kNoBaseScreen;
  std::map<int, CImageButton*> buttons_;
  CEventLogList* eventLog_ = nullptr;
  CVideoPaneDlg* video_ = nullptr;
  // Used by the frame drawing, under the engine's drawing lock.
  CPaneTexts paneTexts_;
  CPlacedTexts placedStamps_, placedCaptions_;
  CNoticeDlg* notice_ = nullptr;
  CSiteLanDlg* lanDlg_ = nullptr;
  CIsdnDlg* isdnDlg_ = nullptr;
  CPstnDlg* pstnDlg_ = nullptr;
  CConnInfoDlg* connInfo_ = nullptr;
  CLogSetupDlg* logSetup_ = nullptr;
  CSearchChoiceDlg* searchChoice_ = nullptr;
  CRecordListDlg* recordList_ = nullptr;
  CPlaybackDlg* playback_ = nullptr;
  CBackupViewer backupViewer_;
  bool viewerRunning_ = false;
  int connectionImage_ = -1, recordingImage_ = -1;
  std::unique_ptr<CStatusIcons> statusIcons_;
  QImage logo_;
  QTimer timer113_, timer114_, timer103_;
  CRefreshTimer refresh_;
  SYSTEMTIME clockRead_{}, clockDrawn_{};
  ProgramVersion version_;
  bool exiting_ = false;
  bool tornDown_ = false;
  std::vector<std::string> messages_;
};

}  // namespace dvr::client
