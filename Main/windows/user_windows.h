#pragma once
// The login, security, user list and user edit windows over UsersConsole:
// created hidden, shown and hidden as its state says.
#include <QTreeWidget>

#include "ui/keyboard_edit.h"
#include "skinned_window.h"
#include "users.h"

class QLineEdit;

namespace dvr::console {

class UserWindowSet : public QObject {
  Q_OBJECT
 public:
  UserWindowSet(QWidget* parent, UsersConsole& users, ConsoleHost& host, const std::filesystem::path& folder,
                int languageIndex, OnScreenKeyboard* keyboard);

  // Brings the windows in line with the console state.
  void Sync();
  // Main window buttons.
  void OnSetup();
  void OnUserInfo();
  void ShowSecurity(SecurityMode mode);
  // The idle lock's step for a key or mouse movement; true when it locked.
  bool OnActivity(IdleLock& lock, uint64_t nowMs, bool suppress);

  CSkinnedWindow* login() const { return login_; }
  CSkinnedWindow* security() const { return security_; }
  CSkinnedWindow* userList() const { return userList_; }
  CSkinnedWindow* userEdit() const { return userEdit_; }
  QTreeWidget* list() const { return list_; }
  // Edits: login ID / password, security ID / password, user edit ID, password, confirmation, name.
  CKeyboardEdit* loginId() const { return loginId_; }
  CKeyboardEdit* loginPassword() const { return loginPassword_; }
  QLineEdit* securityId() const { return securityId_; }
  QLineEdit* securityPassword() const { return securityPassword_; }
  CKeyboardEdit* editField(int i) const { return edit_[i]; }
  CHoverButton* loginOk() const { return loginOk_; }
  CHoverButton* securityOk() const { return securityOk_; }
  CHoverButton* securityCancel() const { return securityCancel_; }

 signals:
  // The security window in exit mode accepted: the shutdown window is wanted.
  void shutdownWanted();

 private:
  void FillListView();
  static void ShowOrHide(QWidget* w, bool on);

  UsersConsole& users_;
  ConsoleHost& host_;
  CSkinnedWindow* login_;
  CSkinnedWindow* security_;
  CSkinnedWindow* userList_;
  CSkinnedWindow* userEdit_;
  CKeyboardEdit* loginId_;
  CKeyboardEdit* loginPassword_;
  QLineEdit* securityId_;
  QLineEdit* securityPassword_;
  QTreeWidget* list_;
  CKeyboardEdit* edit_[4];
  CHoverButton* loginOk_;
  CHoverButton* securityOk_;
  CHoverButton* securityCancel_;
};

}  // namespace dvr::console
