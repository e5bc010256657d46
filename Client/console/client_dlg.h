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
#include "console/video_pane.h"
#include "util/colorref.h"
#include "viewer/bmp_picture.h"
#include "viewer/engine_buffers.h"
#include "viewer/refresh_timer.h"
#include "viewer/skin_resource.h"
#include "viewer/viewer_model.h"

class QListWidget;

namespace dvr::client {

class CImageButton;
class CNoticeDlg;
class CStatusIcons;

struct ProgramVersion {
  int major = 0, minor = 0, build = 0, fourth = 0;
};
// The version this build of Client carries.
ProgramVersion OwnVersion();

class CClientDlg : public QWidget, public ViewerView, public VideoAreaOwner {
  Q_OBJECT
 public:
  static constexpr int kWidth = 1024, kHeight = 768;
  static constexpr QRect kVideoRect{20, 20, 840, 630};
  static constexpr QRect kLogoRect{879, 37, 132, 70};

  struct Options {
    std::filesystem::path folder;  // the Client folder: pictures and skin
    int languageIndex = 0;
    Clock* clock = nullptr;        // the real clock when null
  };

  CClientDlg(const Options& options, const CSkinResource& skin);
  ~CClientDlg() override;

  // Allocates the engine's buffers and lays the window out (the dialog's
  // initialisation). A failure ends the start with its message.
  Status Create();
  // Stops the timers and destroys the child windows in the shutdown order.
  void Teardown();

  CViewerModel& model() { return model_; }
  CVideoPaneDlg* videoArea() const { return video_; }
  CNoticeDlg* notice() const { return notice_; }
  CImageButton* Button(int id) const;
  QListWidget* eventLog() const { return eventLog_; }
  const QImage& memoryDc() const { return memory_; }
  // The window as the screen shows it, the notice included when shown.
  QImage Snapshot();

  // --- Main dialog operations ---------------------------------------------------
  void CenterMainWindow();
  void ShowConnectProgress();
  void EndConnectProgress(bool error, int code);
  void StartRefreshTimer();
  void StopRefreshTimer();
  void ClickViewButton();
  void UpdateClock();
  void DrawProgressPercent(uint64_t value, int mode);
  void DrawTxLamp(bool on, bool reset);
  void DrawRxLamp(bool on, bool reset);
  void ResetLamps();
  void DrawVersionText();
  void DrawPtzCameraNumber(COLORREF colour);
  void OnTimer(int id);
  void OnExit();
  bool exiting() const { return exiting_; }
  uint64_t progressTotal = 15;

  // --- VideoAreaOwner ------------------------------------------------------------
  int CountConnections() const override { return model_.CountConnections(); }
  int PaneAtPoint(int x, int y) const override { return model_.PaneAtPoint(x, y); }
  void OnPaneDragOver(int x, int y) override;
  void OnPaneDrop(int x, int y, int source) override { model_.OnPaneDrop(x, y, source); }
  void ToggleFullVideo(bool full) override;
  void HitTestPane(int x, int y) override { model_.HitTestPane(x, y); }

  // --- ViewerView ---------------------------------------------------------------
  void EraseVideoArea() override;
  void FillPaneGrey(const PaneRect& rect) override;
  void DrawLossPicture(const PaneRect& rect) override;
  void SetSplit(int perSide, int first) override;
  void DrawPaneEdges(OptionalPoint point) override;
  void DrawMarkDot(int pane, const PaneRect& rect, bool marked) override;
  // "<server> : <camera>" in the bottom 20 pixels of a pane (the frame
  // drawing calls it after each picture).
  void DrawPaneCaption(int pane, int server, int camera, bool repaint);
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
  CViewerModel model_;
  EngineBuffers buffers_;
  QImage memory_;
  int baseScreen_ = kNoBaseScreen;
  std::map<int, CImageButton*> buttons_;
  QListWidget* eventLog_ = nullptr;
  CVideoPaneDlg* video_ = nullptr;
  CNoticeDlg* notice_ = nullptr;
  std::unique_ptr<CStatusIcons> statusIcons_;
  QImage logo_;
  QTimer timer113_, timer114_, timer103_;
  CRefreshTimer refresh_;
  SYSTEMTIME clockRead_{}, clockDrawn_{};
  ProgramVersion version_;
  int ptzCamera_ = 1;
  bool exiting_ = false;
  bool tornDown_ = false;
};

}  // namespace dvr::client
