#pragma once
// The system page (page 1): live view, restart, network and serial line,
// logging, I/O box and option settings, the server name, dynamic-DNS
// registration and shares, and the I/O box clock. The page's logic is
// SystemPage's; this only shows it. Combo and check handlers run on the
// user's actions only; the edits' handlers also when the page sets their text.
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

namespace dvr::setup {

class CSystemPageWidget : public CSkinnedPage {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path folder;
    int language = 0;
    uint32_t boardType = 0;
    bool fourCameras = false;
  };
  CSystemPageWidget(QWidget* parent, SystemPage& page, const Options& options);

  void ShowState();
  QCheckBox* check(const QString& name) const { return findChild<QCheckBox*>(name); }
  QComboBox* combo(const QString& name) const { return findChild<QComboBox*>(name); }
  QLineEdit* edit(const QString& name) const { return findChild<QLineEdit*>(name); }

 protected:
  void hideEvent(QHideEvent*) override;

 private:
  QCheckBox* Check(const char* name, const QString& text, int x, int y);
  QComboBox* Combo(const char* name, const std::vector<std::string>& items, int x, int y, int w);
  void ShowSerial();
  void ShowDns();

  SystemPage& page_;
  std::map<SystemCheck, QCheckBox*> checks_;
  std::array<QCheckBox*, 7> weekdays_{};
  std::array<QComboBox*, 6> serial_{};
  QCheckBox *fullScreen_ = nullptr, *logging_ = nullptr, *dns_ = nullptr, *share_ = nullptr;
  QComboBox *division_ = nullptr, *interval_ = nullptr, *hour_ = nullptr, *minute_ = nullptr, *watchdog_ = nullptr,
            *standard_ = nullptr, *line_ = nullptr, *audio_ = nullptr, *logKeep_ = nullptr, *lockDelay_ = nullptr;
  QLineEdit *port_ = nullptr, *server_ = nullptr;
  std::array<QLineEdit*, 3> dnsEdits_{};
  QDateEdit* date_ = nullptr;
  QTimeEdit* time_ = nullptr;
  ui::CSkinButton* timeSet_ = nullptr;
  QTimer clockTimer_;
};

}  // namespace dvr::setup
