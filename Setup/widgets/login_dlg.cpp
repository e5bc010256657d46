/*
 * Lays out the login window and passes each edit of the two fields straight to the shell's login
 * state. OK and Cancel carry no text themselves: the shell decides from what it has already been
 * given.
 */
#include "login_dlg.h"

#include "ui/key_filter.h"
#include "ui/stored_text.h"

namespace dvr::setup {

CSetupLoginDlg::CSetupLoginDlg(QWidget* parent, SetupShell& shell, const std::filesystem::path& folder, int language,
                               ui::OnScreenKeyboard* keyboard)
    : CSkinnedPage(parent, folder), shell_(shell) {
  setObjectName("Login");
  resize(280, 208);
  LoadSkin(language, "CPASS_WIN.BMP");
  id_ = new ui::CKeyboardEdit(this, folder, keyboard);
  id_->setObjectName("ID");
  id_->setGeometry(136, 78, 110, 18);
  password_ = new ui::CKeyboardEdit(this, folder, keyboard);
  password_->setObjectName("Password");
  password_->setGeometry(136, 106, 110, 18);
  password_->setEchoMode(QLineEdit::Password);
  for (ui::CKeyboardEdit* e : {id_, password_}) e->setMaxLength(static_cast<int>(kLoginTextLimit));
  // textChanged also fires for changes made by code, so the shell's copy follows the field in
  // either case.
  connect(id_, &QLineEdit::textChanged, this, [this](const QString& t) { shell_.login().SetId(ui::StoredBytes(t)); });
  connect(password_, &QLineEdit::textChanged, this,
          [this](const QString& t) { shell_.login().SetPassword(ui::StoredBytes(t)); });
  ok_ = AddButton(10, "OK");
  cancel_ = AddButton(11, "Cancel");
  connect(ok_, &QAbstractButton::clicked, this, [this] { shell_.DoLogin(1); });
  connect(cancel_, &QAbstractButton::clicked, this, [this] { shell_.OnLoginCancel(); });
  // Enter presses OK; Esc and Alt keys do nothing.
  for (ui::CKeyboardEdit* e : {id_, password_}) connect(e, &QLineEdit::returnPressed, ok_, &QAbstractButton::click);
  ui::InstallKeyFilter(this, ui::KeyFilterKind::ConsoleWindow);
}

void CSetupLoginDlg::Clear() {
  id_->clear();
  password_->clear();
  // Clearing a field that is already empty emits nothing, so the shell's own copy is cleared
  // explicitly as well.
  shell_.login().Clear();
}

void CSetupLoginDlg::showEvent(QShowEvent* e) {
  CSkinnedPage::showEvent(e);
  // Typing starts in the ID field each time the window is shown.
  id_->setFocus();
}

}  // namespace dvr::setup
