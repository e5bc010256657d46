/*
 * Puts widgets on top of UsersConsole, which holds the state and takes the decisions. A button
 * handler passes the typed texts to the console, the console changes its flags and texts, and Sync
 * then brings the widgets in line with them. No handler shows or hides a window by itself, so a
 * change of state must be followed by Sync to be seen.
 */
#include "user_windows.h"

#include <QHeaderView>
#include <QLineEdit>

#include "lang/language.h"
#include "ui/stored_text.h"

namespace dvr::console {

namespace {

// The length limit is the console's own, but Qt counts characters here while the console measures
// the stored bytes.
QLineEdit* PlainEdit(QWidget* parent, int x, int y, int w, int h, bool password) {
  auto* e = new QLineEdit(parent);
  e->setGeometry(x, y, w, h);
  e->setMaxLength(UsersConsole::kEditLimit);
  if (password) e->setEchoMode(QLineEdit::Password);
  return e;
}

CKeyboardEdit* KeyEdit(QWidget* parent, const std::filesystem::path& folder, OnScreenKeyboard* kb, int x, int y,
                       bool password) {
  auto* e = new CKeyboardEdit(parent, folder, kb);
  e->setGeometry(x, y, 110, 18);
  e->setMaxLength(UsersConsole::kEditLimit);
  if (password) e->setEchoMode(QLineEdit::Password);
  return e;
}

// The account table holds byte strings, so typed text is converted before it is compared or
// stored.
std::string Text(const QLineEdit* e) { return ui::StoredBytes(e->text()); }

}  // namespace

// The console and the host are kept as references and must outlive this object.
UserWindowSet::UserWindowSet(QWidget* parent, UsersConsole& users, ConsoleHost& host,
                             const std::filesystem::path& folder, int lang, OnScreenKeyboard* keyboard)
    : QObject(parent), users_(users), host_(host) {
  // Security window.
  security_ = new CSkinnedWindow(parent, folder, 300, 112);
  security_->setObjectName("security");
  security_->setWindowTitle("Security");
  security_->LoadBackground(lang::LanguageFileName(lang, "WINDOW_SECURITY.BMP"), "ENG_WINDOW_SECURITY.BMP");
  securityId_ = PlainEdit(security_, 116, 30, 112, 20, false);
  securityPassword_ = PlainEdit(security_, 116, 62, 112, 20, true);
  securityOk_ = security_->AddButton(layout::kSecurityOk);
  securityCancel_ = security_->AddButton(layout::kSecurityCancel);
  // The signal goes out after Sync, so the security window is already hidden when the receiver
  // opens the next one.
  connect(securityOk_, &QAbstractButton::clicked, this, [this] {
    bool shutdown = false;
    users_.SecurityOk(Text(securityId_), Text(securityPassword_), &shutdown);
    Sync();
    if (shutdown) emit shutdownWanted();
  });
  // Enter presses the default button, OK.
  for (QLineEdit* e : {securityId_, securityPassword_}) connect(e, &QLineEdit::returnPressed, securityOk_, &QAbstractButton::click);
  // In idle-lock mode the console ignores the cancel, and Sync then leaves the window open.
  connect(securityCancel_, &QAbstractButton::clicked, this, [this] {
    users_.SecurityCancel();
    Sync();
  });

  // Login window.
  login_ = new CSkinnedWindow(parent, folder, 280, 208);
  login_->setObjectName("login");
  login_->setWindowTitle("Login");
  login_->LoadBackground(lang::LanguageFileName(lang, "CPASS_WIN.BMP"), "ENG_CPASS_WIN.BMP");
  loginId_ = KeyEdit(login_, folder, keyboard, 136, 78, false);
  loginPassword_ = KeyEdit(login_, folder, keyboard, 136, 106, true);
  loginOk_ = login_->AddButton(layout::kLoginOk);
  auto* loginCancel = login_->AddButton(layout::kLoginCancel);
  // One handler serves the OK button and the Enter key in both fields.
  auto loginOk = [this] {
    users_.LoginOk(Text(loginId_), Text(loginPassword_));
    Sync();
  };
  connect(loginOk_, &QAbstractButton::clicked, this, loginOk);
  for (QLineEdit* e : {static_cast<QLineEdit*>(loginId_), static_cast<QLineEdit*>(loginPassword_)})
    connect(e, &QLineEdit::returnPressed, this, loginOk);
  connect(loginCancel, &QAbstractButton::clicked, this, [this] {
    users_.LoginCancel();
    Sync();
  });

  // User list window.
  userList_ = new CSkinnedWindow(parent, folder, 280, 280);
  userList_->setObjectName("userList");
  userList_->setWindowTitle("User List");
  userList_->LoadBackground(lang::ThreeVersionFileName(lang, "user_dialog_win.bmp"), "eng_user_dialog_win.bmp");
  list_ = new QTreeWidget(userList_);
  list_->setGeometry(26, 26, 228, 180);
  list_->setRootIsDecorated(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setHeaderLabels({"UserID", "Description"});
  list_->header()->resizeSection(0, 80);
  list_->header()->setStretchLastSection(true);
  // The row number is used directly as an index into the console's items. That holds because
  // FillListView adds them in the same order, so the widget must not sort its rows itself.
  connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
    if (item) users_.Select(list_->indexOfTopLevelItem(item));
  });
  // The order matters: the handlers below are attached by index, 0 add, 1 delete, 2 modify, 3
  // exit.
  const int listButtons[4] = {layout::kUserAdd, layout::kUserDelete, layout::kUserModify, layout::kUserExit};
  CHoverButton* lb[4];
  for (int i = 0; i < 4; ++i) lb[i] = userList_->AddButton(listButtons[i]);
  connect(lb[0], &QAbstractButton::clicked, this, [this] {
    users_.Add();
    Sync();
    // Focus is set after Sync, which has shown the edit window and enabled the ID field by then.
    edit_[0]->setFocus();
  });
  connect(lb[1], &QAbstractButton::clicked, this, [this] {
    users_.Delete();
    Sync();
  });
  connect(lb[2], &QAbstractButton::clicked, this, [this] {
    users_.Modify();
    Sync();
    // Modify opens nothing when no entry is selected, hence the test. Focus goes to the password
    // because the ID is locked while modifying.
    if (users_.windows().userEdit) edit_[1]->setFocus();
  });
  connect(lb[3], &QAbstractButton::clicked, this, [this] {
    users_.ExitList();
    Sync();
  });

  // User edit window: ID, password, confirmation, name.
  userEdit_ = new CSkinnedWindow(parent, folder, 280, 280);
  userEdit_->setObjectName("userEdit");
  userEdit_->setWindowTitle("User");
  userEdit_->LoadBackground(lang::ThreeVersionFileName(lang, "user_win.bmp"), "eng_user_win.bmp");
  // The rows are 28 apart, at y = 86, 114, 142 and 170; the middle two hide their text.
  for (int i = 0; i < 4; ++i) edit_[i] = KeyEdit(userEdit_, folder, keyboard, 136, 86 + 28 * i, i == 1 || i == 2);
  auto* editOk = userEdit_->AddButton(layout::kUserEditOk);
  auto* editCancel = userEdit_->AddButton(layout::kUserEditCancel);
  connect(editOk, &QAbstractButton::clicked, this, [this] {
    users_.EditOk(Text(edit_[0]), Text(edit_[1]), Text(edit_[2]), Text(edit_[3]));
    // Still open means the console refused the entry. The cursor returns to the ID if the ID or
    // password is empty; after other refusals focus is left alone.
    bool stays = users_.windows().userEdit;
    Sync();
    if (stays && (edit_[0]->text().isEmpty() || edit_[1]->text().isEmpty())) edit_[0]->setFocus();
  });
  for (CKeyboardEdit* e : edit_) connect(e, &QLineEdit::returnPressed, editOk, &QAbstractButton::click);
  connect(editCancel, &QAbstractButton::clicked, this, [this] {
    users_.EditCancel();
    Sync();
  });

  for (CSkinnedWindow* w : {security_, login_, userList_, userEdit_}) {
    w->CentreOnScreen();
    w->hide();
  }
  // Takes over entries the console already holds, without a full Sync.
  FillListView();
}

// Acts on a change alone, so a window that is already open is not raised or activated again by
// each Sync.
void UserWindowSet::ShowOrHide(QWidget* w, bool on) {
  if (on && !w->isVisible()) {
    w->show();
    w->raise();
    w->activateWindow();
  } else if (!on && w->isVisible()) {
    w->hide();
  }
}

// Rebuilds the whole list; clear deletes the old rows and the widget takes ownership of the new
// ones.
void UserWindowSet::FillListView() {
  list_->clear();
  for (const UserListItem& item : users_.items())
    list_->addTopLevelItem(
        new QTreeWidgetItem(QStringList{ui::StoredText(item.id), ui::StoredText(item.name)}));
}

// Uses the difference between the console's flags and the actual visibility to tell when a window
// is about to open. The clearing below must therefore come before the ShowOrHide calls, after
// which the difference is gone.
void UserWindowSet::Sync() {
  const UserWindows& w = users_.windows();
  if (w.security && !security_->isVisible()) {
    securityId_->clear();
    securityPassword_->clear();
    host_.EnableWindows(false);  // the console waits behind the security window
  }
  if (w.login && !login_->isVisible()) {
    loginId_->clear();
    loginPassword_->clear();
  }
  // Overwrites the fields on each call while the window is open. Typed text survives a refused
  // entry because EditOk first stores it in the console's state.
  if (w.userEdit) {
    edit_[0]->setText(ui::StoredText(w.editId));
    edit_[1]->setText(ui::StoredText(w.editPassword));
    edit_[2]->setText(ui::StoredText(w.editConfirm));
    edit_[3]->setText(ui::StoredText(w.editName));
    edit_[0]->setEnabled(w.editIdEnabled);
  }
  FillListView();
  ShowOrHide(security_, w.security);
  ShowOrHide(login_, w.login);
  ShowOrHide(userList_, w.userList);
  ShowOrHide(userEdit_, w.userEdit);
  // Comes last, since the login window must be visible to take the focus.
  if (w.login) loginId_->setFocus();
}

void UserWindowSet::OnSetup() {
  users_.OnSetup();
  // Needed although Sync clears too: Sync does so just when the window was hidden, and the login
  // may already be open.
  loginId_->clear();
  loginPassword_->clear();
  Sync();
}

void UserWindowSet::OnUserInfo() {
  users_.OnUserInfo();
  loginId_->clear();
  loginPassword_->clear();
  Sync();
}

bool UserWindowSet::OnActivity(IdleLock& lock, uint64_t nowMs, bool suppress) {
  // When nothing locks, this returns before touching a widget, which keeps the call cheap for
  // frequent mouse movement.
  if (!users_.OnActivity(lock, nowMs, suppress)) return false;
  securityId_->clear();
  securityPassword_->clear();
  Sync();
  return true;
}

void UserWindowSet::ShowSecurity(SecurityMode mode) {
  users_.ShowSecurity(mode);
  // Clears old entries even if the security window is already open, a case Sync passes over.
  securityId_->clear();
  securityPassword_->clear();
  Sync();
}

}  // namespace dvr::console
