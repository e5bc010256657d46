#pragma once
// The system page (page 1): live view, restart, network and serial line,
// logging, I/O box and option settings, the live view's text colours, the
// server name, dynamic-DNS registration and shares, and the I/O box clock;
// on the USB capture box also the store preparation's drive table with its
// "Make File" button and progress bar. The page's logic is SystemPage's; this
// only shows it. Combo, check and swatch handlers run on the user's actions
// only; the edits' handlers also when the page sets their text.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>
#include <QTimer>
#include <array>
#include <map>

#include "skinned_page.h"
#include "system_page.h"
#include "tip_combo.h"
#include "ui/keyboard_edit.h"
#include "ui/skin_progress.h"

namespace dvr {
class CFileMakeDlg;
}

namespace dvr::setup {

class CSystemPageWidget : public CSkinnedPage {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path folder;
    int language = 0;
    uint32_t boardType = 0;
    bool fourCameras = false;
    ui::OnScreenKeyboard* keyboard = nullptr;  // the edits' keyboard button (none: it starts nothing)
    CColorSwatch::Chooser colourChooser;       // the colour dialog (none: the standard one)
  };
  CSystemPageWidget(QWidget* parent, SystemPage& page, const Options& options);

  // The rest of the page's initialisation once the board (and with it the I/O
  // box) is up: the skin, what the board and the box leave on the page, the
  // records shown, and the clock. On the USB capture box `fileMake`'s drive
  // table goes on this page with its "Make File" and progress bar.
  void InitDialog(CFileMakeDlg* fileMake = nullptr);
  void ShowState();
  // The clock's one-second refresh (shows the box's time unless the user edits).
  void RefreshClock();

  QCheckBox* check(const QString& name) const { return findChild<QCheckBox*>(name); }
  QComboBox* combo(const QString& name) const { return findChild<QComboBox*>(name); }
  ui::CKeyboardEdit* edit(const QString& name) const { return findChild<ui::CKeyboardEdit*>(name); }
  CColorSwatch* swatch(int index) const { return swatches_[index == 2 ? 1 : 0]; }
  QDateEdit* datePicker() const { return date_; }
  QTimeEdit* timePicker() const { return time_; }
  ui::CSkinButton* timeSetButton() const { return timeSet_; }
  ui::CSkinButton* makeFileButton() const { return makeFile_; }
  ui::CSkinProgressCtrl* progressBar() const { return progress_; }
  bool clockRunning() const { return clockTimer_.isActive(); }
  const std::string& skinName() const { return skinName_; }

 protected:
  void hideEvent(QHideEvent*) override;

 private:
  QCheckBox* Check(const char* name, const QString& text, int x, int y);
  QComboBox* Combo(const char* name, const std::vector<std::string>& items, int x, int y, int w);
  ui::CKeyboardEdit* Edit(const char* name, int x, int y, int w);
  void LoadPageSkin(bool box);
  void LayOut(bool box);
  void ShowSerial();
  void ShowDns();

  SystemPage& page_;
  Options options_;
  std::map<SystemCheck, QCheckBox*> checks_;
  std::array<QCheckBox*, 7> weekdays_{};
  std::array<QComboBox*, 6> serial_{};
  std::array<CColorSwatch*, 2> swatches_{};
  QCheckBox *fullScreen_ = nullptr, *logging_ = nullptr, *dns_ = nullptr, *share_ = nullptr;
  QComboBox *division_ = nullptr, *interval_ = nullptr, *hour_ = nullptr, *minute_ = nullptr, *watchdog_ = nullptr,
            *standard_ = nullptr, *line_ = nullptr, *audio_ = nullptr, *logKeep_ = nullptr, *lockDelay_ = nullptr;
  ui::CKeyboardEdit *port_ = nullptr, *server_ = nullptr;
  std::array<ui::CKeyboardEdit*, 3> dnsEdits_{};
  QDateEdit* date_ = nullptr;
  QTimeEdit* time_ = nullptr;
  ui::CSkinButton* timeSet_ = nullptr;
  ui::CSkinButton* makeFile_ = nullptr;
  ui::CSkinProgressCtrl* progress_ = nullptr;
  QTimer clockTimer_;
  std::string skinName_;
};

}  // namespace dvr::setup
