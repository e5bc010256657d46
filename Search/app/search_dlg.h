#pragma once
// The search program's main window: a borderless 1024 x 768 skinned window
// with the calendar, the result list, the picture area, the camera-hour,
// minute and second grids, two sliders and the picture buttons. The window
// is thin: every decision is CSearchModel's; the widgets forward input to it
// and draw what it holds.
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <map>
#include <memory>

#include "audio_output.h"
#include "bus/bus.h"
#include "search_model.h"
#include "ui/skin_button.h"
#include "ui/skin_image.h"

class QLabel;

namespace dvr::bus {
class BusNotifier;
}

namespace dvr::ui {
class CSkinSlider;
}

namespace dvr::search {

class CCellGrid;
class CFlexGrid;
class CPictureStatic;
class CPlaybackPicture;
class CResultListDlg;
class CStillImageDlg;

class CSearchDlg : public QWidget, public SearchView {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path folder;  // skins and pictures
    int languageIndex = 0;
    Clock* clock = nullptr;        // the real clock when none
    RecorderProcess* recorder = nullptr;
    IImageBackupDialog* imageBackup = nullptr;
    IAviBackupDialog* aviBackup = nullptr;
    // What the sound plays on (none: playback is silent).
    CAudioOutput::Devices audio;
  };
  CSearchDlg(CSearchSetup& setup, const Options& options);
  ~CSearchDlg() override;

  CSearchModel& model() { return *model_; }
  // 0 while running, 1 OK, 2 Cancel.
  int result() const { return result_; }
  bus::Handle WindowHandle() const;
  ui::CSkinButton* Button(int id) const;
  CCellGrid* dayCells() const { return dayCells_; }
  CResultListDlg* resultList() const { return resultList_; }
  CFlexGrid* hourGrid() const { return hourGrid_; }
  CFlexGrid* minuteGrid() const { return minuteGrid_; }
  CFlexGrid* secondGrid() const { return secondGrid_; }
  CPictureStatic* picture() const { return picture_; }
  ui::CSkinSlider* speedSlider() const { return speed_; }
  // The playback's picture of the display area as drawn so far.
  QImage PlaybackPicture() const;
  CStillImageDlg* stillImage() const { return still_; }
  CAudioOutput& audioOutput() { return *audio_; }
  ui::CSkinSlider* volumeSlider() const { return volume_; }
  // Button 1016's save, after its dialog: the shown picture as a 32-bit
  // bitmap file; a failure is shown and leaves no file.
  Status SavePicture(const std::filesystem::path& path);

  // SearchView.
  void Message(const std::string& text, const std::string& caption, MessageIcon icon) override;
  void Changed(unsigned parts) override;
  void SetWaitCursor(bool on) override;
  void EndDialog(int result) override;
  void Log(const std::string& text) override;

 signals:
  void ended(int result);

 protected:
  void paintEvent(QPaintEvent*) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildControls();
  void PlaceButtons();
  void SetUpTooltips();
  void OpenWindowEndpoint();
  void PlaceWindow();
  void OnTimer1();
  // The first tick opens the audio output and starts timer 2.
  void OpenAudioOutput();
  void RefreshControls();
  void RefreshButtonLooks();
  void RefreshHourGrid();
  void RefreshMinuteGrids();
  void RefreshResultList();
  void RefreshPopup();
  void DrawLabels(QPainter& p);
  // Shows record `record`'s pressed picture as the button's normal one when latched.
  void SetLatched(int id, bool latched);
  // Buttons 1014 print, 1016 save and 1031 the still-image dialog.
  void OnPrintPicture();
  void OnSavePicture();
  void OnStillImage();

  // Where clips' end notices go: this window while it lives.
  struct NoticeTarget {
    std::mutex mu;
    CSearchDlg* window = nullptr;
  };

  Options options_;
  const Clock& clock_;
  std::shared_ptr<NoticeTarget> notices_;
  std::unique_ptr<CAudioOutput> audio_;  // outlives the playback that plays through it
  std::unique_ptr<CPlaybackPicture> playbackPicture_;
  std::unique_ptr<CSearchModel> model_;
  ui::CSkinImage skin_;
  ui::CSkinBitmapSet indicators_;
  std::map<int, ui::CSkinButton*> buttons_;
  std::map<int, int> records_;   // button id -> layout record
  std::map<int, bool> latched_;
  CCellGrid* dayCells_ = nullptr;
  CResultListDlg* resultList_ = nullptr;
  CPictureStatic* picture_ = nullptr;
  CFlexGrid* hourGrid_ = nullptr;
  CFlexGrid* minuteGrid_ = nullptr;
  CFlexGrid* secondGrid_ = nullptr;
  ui::CSkinSlider* speed_ = nullptr;
  ui::CSkinSlider* volume_ = nullptr;
  QLabel* popup_ = nullptr;
  CStillImageDlg* still_ = nullptr;
  QTimer timer1_;
  QTimer timer2_;  // the sound output's service tick
  QTimer poll_;
  int lastSecond_ = -1;
  int result_ = 0;
  std::unique_ptr<bus::Endpoint> endpoint_;
  bus::BusNotifier* busNotifier_ = nullptr;
};

// The language index for the search window: Russian falls back to English
// when its skin is missing from `folder`.
int CheckLanguage(const std::filesystem::path& folder, int language_index);

}  // namespace dvr::search
