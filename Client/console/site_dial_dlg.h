#pragma once
// The ISDN and PSTN site dialogs: the strip at the bottom of the main window
// where the user sets up a dial-up site (serial port and line settings, the
// modem's initialisation command, telephone number, ID and password) and
// dials or hangs it up. They hold no connection state: the main window and
// its engine keep the modem link.
#include <QComboBox>
#include <QImage>
#include <QWidget>
#include <array>
#include <filesystem>
#include <map>

#include "ui/keyboard_edit.h"
#include "viewer/dial_site.h"
#include "viewer/skin_resource.h"

namespace dvr::client {

class CImageButton;

// What the dialogs need of the main window.
class DialSiteOwner {
 public:
  virtual ~DialSiteOwner() = default;
  virtual void Message(const std::string& text, const std::string& caption) = 0;
  // Remembers the site of the kind (2 ISDN, 3 PSTN) and dials it.
  virtual void ConnectDialup(int kind, const DialFields& fields) = 0;
  virtual void DisconnectAll() = 0;
  virtual void EnableVideoArea() = 0;
};

// Control identifiers and the skin screen of each dialog.
struct DialDialogIds {
  int kind;  // 2 ISDN, 3 PSTN
  int screen;
  int phone, port, baud, dataBits, parity, stopBits, flow, init, userId, password;
  int connect, disconnect, remove, close;
  bool closeEnablesVideo;
};
inline constexpr DialDialogIds kIsdnIds{2, 2, 1028, 1019, 1021, 1023, 1024, 1025, 1026, 1027, 1032, 1029,
                                        1161, 1162, 1163, 1164, false};
inline constexpr DialDialogIds kPstnIds{3, 3, 1008, 1004, 1012, 1014, 1015, 1017, 1018, 1011, 1020, 1007,
                                        1161, 1163, 1165, 1164, true};

class CDialSiteDlg : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 842, kHeight = 114;

  CDialSiteDlg(QWidget* parent, DialSiteOwner& owner, const DialDialogIds& ids, const CSkinResource& skin,
               const std::filesystem::path& folder, int languageIndex);

  // Shows a stored site: the six list positions and the four texts.
  void SetSiteFields(const DialFields& f);
  DialFields Fields() const;

  // The buttons (public for the tests).
  void OnConnect();
  void OnDisconnect();
  void OnDelete() {}  // dial-up sites are deleted in the connection information list
  void OnClose();

  const DialDialogIds& ids() const { return ids_; }
  QWidget* Control(int id) const;
  QComboBox* List(int id) const;
  ui::CKeyboardEdit* Edit(int id) const;
  CImageButton* Button(int id) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void FillLists();
  void Layout();

  DialSiteOwner& owner_;
  DialDialogIds ids_;
  const CSkinResource& skin_;
  QImage background_;
  ui::OnScreenKeyboard keyboard_;
  std::map<int, QWidget*> controls_;
  std::map<int, CImageButton*> buttons_;
};

class CIsdnDlg : public CDialSiteDlg {
 public:
  CIsdnDlg(QWidget* parent, DialSiteOwner& owner, const CSkinResource& skin, const std::filesystem::path& folder,
           int languageIndex)
      : CDialSiteDlg(parent, owner, kIsdnIds, skin, folder, languageIndex) {}
};

class CPstnDlg : public CDialSiteDlg {
 public:
  CPstnDlg(QWidget* parent, DialSiteOwner& owner, const CSkinResource& skin, const std::filesystem::path& folder,
           int languageIndex)
      : CDialSiteDlg(parent, owner, kPstnIds, skin, folder, languageIndex) {}
};

}  // namespace dvr::client
