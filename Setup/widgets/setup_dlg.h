#pragma once
// The configuration program's main window: the background, the row of page
// buttons with OK (and "MIN" on the USB capture box), the nine pages, the
// board view with the live preview, and the login over all of them. What it
// shows and when is the shell's (SetupShell); this is its view.
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "board/dio_port.h"
#include "board/director.h"
#include "bus/bus.h"
#include "dib_picture.h"
#include "preview_compositor.h"
#include "settings/setup_handover.h"
#include "setup_shell.h"
#include "ui/skin_button.h"
#include "ui/queued_once.h"
#include "ui/skin_image.h"

class QMenu;

namespace dvr::bus {
class BusNotifier;
}
namespace dvr::audio {
class AudioBoardPort;
}
namespace dvr::sound {
class SoundSystem;
}
namespace dvr::ui {
class OnScreenKeyboard;
}

namespace dvr {
class CFileMakeDlg;
class StorePathMap;
class ProfileRingState;
}  // namespace dvr

namespace dvr::setup {

class CSetupLoginDlg;
class CColourPageWidget;
class CMotionPageWidget;
class CSensorPageWidget;
class CPtzPageWidget;
class CAudioPageWidget;
class CAutoBackupPageWidget;
class CSystemPageWidget;
class CSchedulePageWidget;
class CSkinnedPage;
class CLossPicture;
class CBoardViewWidget;

// The USB capture library's notices arrive as this window message (wParam the code).
inline constexpr uint32_t kPortixNotifyMessage = 2024;

class CSetupDlg : public QWidget, public ShellView {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path folder;  // the program's own folder: skins, pictures
    int language = 0;
    SettingsLocation where;
    board::CDirector* board = nullptr;
    uint32_t boardType = 0;
    uint32_t pciNumber = 0;
    board::DioPort* dio = nullptr;
    HandOverCheck handOver = HandOverCheck::Missing;
    Clock* clock = nullptr;
    uint32_t channelValue = 16;
    MotionSound* sound = nullptr;  // the preview detector's alarm sounds (none: silent)
    // The audio monitor's sources: the audio board library and the sound card.
    audio::AudioBoardPort* audioBoard = nullptr;
    sound::SoundSystem* captureSound = nullptr;
    // Where messages go; by default the error output and, with a display, a message box.
    std::function<void(const std::string&)> message;
  };
  explicit CSetupDlg(const Options& options);
  ~CSetupDlg() override;

  // Loads the settings, makes the pages, brings the board up and shows the
  // login (or the first page after the recorder's hand-over).
  void Create();
  // The window's bus handle (0 when it has none), published for a second start.
  bus::Handle WindowHandle() const;
  // The session ends (SIGTERM): what was changed after a login saved, ended,
  // the recorder not started.
  void OnQueryEndSession();
  // The window's own menu, reached by the right mouse button or the menu key
  // over the window (the window manager's menu is not ours to extend): the
  // About item, giving system command 16. None while the window is disabled.
  QMenu* MakeWindowMenu();
  // A system command: 16 to 31 open the About box, modally.
  void OnSysCommand(uint32_t command);

  SetupShell& shell() { return *shell_; }
  CSetupLoginDlg* login() const { return login_; }
  CColourPageWidget* colourPage() const { return colour_; }
  CMotionPageWidget* motionPage() const { return motion_; }
  CSensorPageWidget* sensorPage() const { return sensor_; }
  CPtzPageWidget* ptzPage() const { return ptz_; }
  CAudioPageWidget* audioPage() const { return audio_; }
  CAutoBackupPageWidget* autoBackupPage() const { return autoBackup_; }
  CSystemPageWidget* systemPage() const { return system_; }
  CSchedulePageWidget* schedulePage() const { return schedule_; }
  QWidget* page(int n) const { return n >= 1 && n <= kPageCount ? pages_[n - 1] : nullptr; }
  ui::CSkinButton* pageButton(int n) const { return n >= 1 && n <= kPageCount ? buttons_[n - 1] : nullptr; }
  ui::CSkinButton* okButton() const { return ok_; }
  ui::CSkinButton* minButton() const { return min_; }
  CBoardViewWidget* boardViewWidget() const { return boardView_; }
  CLossPicture* ptzPlaceholder() const { return ptzPlaceholder_; }
  CPreviewCompositor* preview() const { return preview_; }
  CFileMakeDlg* fileMake() const { return fileMake_; }
  bool backgroundLoaded() const { return background_.loaded(); }
  bool mainEnabled() const { return mainEnabled_; }

  // ShellView.
  void ShowPageWindow(int page) override;
  void ShowBoardView(bool on) override;
  void EnablePageWindow(int page, bool on) override;
  void EnablePageButton(int page, bool on) override;
  void EnableMainWindow(bool on) override;
  void ShowLogin(bool on) override;
  void ShowMessage(const std::string& text) override;
  void ApplyAudioSource() override;
  void EndDialog() override;
  void PostMotionState(int state) override;
  void ShowMotionState(int state) override;
  std::optional<std::string> ChooseSoundFile() override;
  void SetAudioPageShown(bool shown) override;
  void OutputFlagsChanged(const std::array<int32_t, 16>& flags) override;
  // The detector's verdict as the window last showed it.
  int motionState() const { return motionState_; }

 signals:
  void ended();

 protected:
  void paintEvent(QPaintEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void moveEvent(QMoveEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;

 private:
  void OpenWindowEndpoint();
  void MakePages();
  void LayOutButtons();
  // After a move or resize: the preview placed again, or the message.
  void PlacePreviewAfterMove();
  QRect Relative(const ScreenRect& r) const;

  Options options_;
  ScreenRect place_{};
  std::unique_ptr<bus::Endpoint> endpoint_;
  bus::BusNotifier* busNotifier_ = nullptr;
  std::unique_ptr<SetupShell> shell_;
  std::unique_ptr<ui::OnScreenKeyboard> keyboard_;
  std::unique_ptr<LossPictureSource> loss_;
  std::unique_ptr<StorePathMap> storePaths_;
  std::unique_ptr<ProfileRingState> ringState_;
  ui::CSkinImage background_;
  std::array<QWidget*, kPageCount> pages_{};
  std::array<ui::CSkinButton*, kPageCount> buttons_{};
  ui::CSkinButton* ok_ = nullptr;
  ui::CSkinButton* min_ = nullptr;
  CPreviewCompositor* preview_ = nullptr;
  CBoardViewWidget* boardView_ = nullptr;
  CSetupLoginDlg* login_ = nullptr;
  CColourPageWidget* colour_ = nullptr;
  CMotionPageWidget* motion_ = nullptr;
  CSensorPageWidget* sensor_ = nullptr;
  CPtzPageWidget* ptz_ = nullptr;
  CAudioPageWidget* audio_ = nullptr;
  CAutoBackupPageWidget* autoBackup_ = nullptr;
  CSystemPageWidget* system_ = nullptr;
  CSchedulePageWidget* schedule_ = nullptr;
  CFileMakeDlg* fileMake_ = nullptr;
  CLossPicture* ptzPlaceholder_ = nullptr;
  bool closing_ = false;
  bool mainEnabled_ = true;
  int motionState_ = 0;
  ui::QueuedOnce overlayFail_{this, [this] { ShowMessage(kOverlayAreaUpdateFail); }};
};

}  // namespace dvr::setup
