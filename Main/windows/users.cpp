/*
 * Decides about logins, the security lock and account editing without touching a widget. Methods
 * change the flags and texts in windows_, which the caller reads afterwards, and ask the host to
 * save, show messages and enable or disable the console. Account changes work on the shared table
 * and follow one order: take a snapshot, change the rows, save, and restore the snapshot if the
 * save fails. IdleLock works out when the console has been idle long enough, and UsersConsole
 * turns that into an open security window.
 */
#include "users.h"

#include <algorithm>
#include <cstring>

#include "settings/login_match.h"
#include "settings/text_field.h"

namespace dvr::console {

namespace {

// Cuts by bytes; a shorter text comes back whole.
std::string Limit(const std::string& s) { return s.substr(0, UsersConsole::kEditLimit); }

}  // namespace

// The account table and common settings are the caller's own, held by reference: edits show there
// at once, and both must outlive this object.
UsersConsole::UsersConsole(AccountInfo (&account)[kAccountRows], CommonInfo& common, ConsoleHost& host,
                           int languageIndex)
    : account_(account), common_(common), host_(host), language_(languageIndex) {}

// Must be called before the first change to the table. The last row is included because it has to
// go back together with the rows.
UsersConsole::Snapshot UsersConsole::Take() const {
  Snapshot s;
  std::memcpy(s.rows, account_, sizeof s.rows);
  s.lastRow = common_.lastAdminRow;
  return s;
}

// Call after changing the table, with the snapshot taken before. False means the table is back as
// it was and the user has been told, so the caller should leave its windows and list alone.
bool UsersConsole::Saved(const Snapshot& before) {
  const Status s = host_.SaveAccounts();
  if (s.ok()) return true;
  // The list shows what the file holds: what did not land is taken back.
  std::memcpy(account_, before.rows, sizeof before.rows);
  common_.lastAdminRow = before.lastRow;
  host_.ShowMessage(s.kind() == StatusKind::kExists ? kIdExistsText : s.message());
  return false;
}

// The stored number is capped so that it cannot index past the table.
int UsersConsole::LastRow() const { return std::min<int>(common_.lastAdminRow, kAccountRows - 1); }

// Needed whenever a row is filled or emptied, since the security check and Modify look no further
// than this row.
void UsersConsole::RecomputeLastRow() { common_.lastAdminRow = LastAdministratorRow(account_); }

void UsersConsole::OnSetup() {
  // A login opened by the Setup button is always for Setup, even when an
  // earlier user-management login was hidden by the idle lock.
  purpose_ = LoginPurpose::Setup;
  windows_.login = true;
}

// The console is switched off here already; cancelling the login or leaving the user list switches
// it on again.
void UsersConsole::OnUserInfo() {
  purpose_ = LoginPurpose::UserManagement;
  windows_.login = true;
  host_.EnableWindows(false);
}

// Without a password the caller may show the shutdown window straight away; otherwise that answer
// comes later, from SecurityOk.
void UsersConsole::OnExit(bool passwordOnExit, bool* showShutdown) {
  *showShutdown = false;
  if (passwordOnExit) ShowSecurity(SecurityMode::Exit);
  else *showShutdown = true;
}

// Closes the login so that it does not compete with the security window. The purpose of that login
// is left unchanged.
void UsersConsole::ShowSecurity(SecurityMode mode) {
  securityMode_ = mode;
  windows_.login = false;
  windows_.security = true;
}

// Searches the whole table, unlike SecurityCheck, which stops at the last administrator row.
int UsersConsole::FindAdministrator(const std::string& id, const std::string& password) const {
  return FindAdminLogin(account_, kAccountRows - 1, id, password);
}

bool UsersConsole::CheckAdministrator(const std::string& id, const std::string& password) const {
  // Too long an entry is refused and not cut, because a cut one could match an account by its
  // first characters alone.
  if (id.size() > kEditLimit || password.size() > kEditLimit) return false;
  return FindAdministrator(id, password) >= 0;
}

void UsersConsole::LoginOk(const std::string& id, const std::string& password) {
  if (!CheckAdministrator(id, password)) {
    host_.ShowMessage("Incorrect ID or Password");
    return;
  }
  // User management opens the list and leaves the console switched off until ExitList. The purpose
  // falls back to Setup, so a later login does not inherit it.
  if (purpose_ == LoginPurpose::UserManagement) {
    FillList();
    windows_.userList = true;
    windows_.login = false;
    purpose_ = LoginPurpose::Setup;
    return;
  }
  windows_.login = false;
  host_.EndRecorder(EndType::Setup, 1);
}

void UsersConsole::LoginCancel() {
  // Just the user-management login had switched the console off, so a cancelled Setup login must
  // not switch it on.
  if (purpose_ == LoginPurpose::UserManagement) host_.EnableWindows(true);
  purpose_ = LoginPurpose::Setup;
  windows_.login = false;
}

bool UsersConsole::SecurityCheck(const std::string& id, const std::string& password) const {
  if (id.size() > kEditLimit || password.size() > kEditLimit) return false;
  return FindAdminLogin(account_, static_cast<uint8_t>(LastRow()), id, password) >= 0;
}

// A wrong entry gives no message and leaves the window open. In exit mode the console stays
// switched off, because the shutdown window comes next.
void UsersConsole::SecurityOk(const std::string& id, const std::string& password, bool* showShutdown) {
  *showShutdown = false;
  if (!SecurityCheck(id, password)) return;
  locked_ = false;
  if (securityMode_ == SecurityMode::Exit) {
    *showShutdown = true;
  } else {
    host_.ResetIdleTimer();
    host_.EnableWindows(true);
  }
  windows_.security = false;
}

void UsersConsole::SecurityCancel() {
  if (securityMode_ == SecurityMode::IdleLock) return;  // the lock needs a valid entry
  locked_ = false;
  host_.EnableWindows(true);
  windows_.security = false;
}

// Passing locked_ keeps a second lock from being raised while one is already open.
bool UsersConsole::OnActivity(IdleLock& lock, uint64_t nowMs, bool suppress) {
  if (!lock.CheckIdle(nowMs, suppress, locked_)) return false;
  locked_ = true;
  ShowSecurity(SecurityMode::IdleLock);
  return true;
}

// Adds to the list without clearing it; AddListItem drops entries already there, so a second login
// does not double them. Empty rows are skipped and not taken as the end, since deletions leave
// gaps.
void UsersConsole::FillList() {
  for (int row = 0; row < kAccountRows; ++row) {
    const AccountInfo& a = account_[row];
    if (a.adminId[0] == 0) continue;
    AddListItem(row, ReadText(a.adminId), ReadText(a.name));
  }
}

void UsersConsole::AddListItem(int /*row*/, const std::string& id, const std::string& name) {
  for (const UserListItem& item : items_)
    if (item.id == id && item.name == name) return;
  // The third field is the position at the time of adding; sorting later does not renumber it.
  items_.push_back({id, name, static_cast<int>(items_.size())});
}

void UsersConsole::SortList() {
  // Comparing b with a gives the descending order. Bytes are taken as unsigned so that those above
  // 127 sort after ASCII on any compiler, and equal IDs keep their order.
  std::stable_sort(items_.begin(), items_.end(), [](const UserListItem& a, const UserListItem& b) {
    // Unsigned byte order, descending.
    return std::lexicographical_compare(
        b.id.begin(), b.id.end(), a.id.begin(), a.id.end(),
        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
}

// The list must be emptied first: after a changed name, FillList alone would add the new pair
// beside the old one.
void UsersConsole::Refill() {
  items_.clear();
  FillList();
  SortList();
}

void UsersConsole::Add() {
  add_ = true;
  modify_ = false;
  windows_.userList = false;
  windows_.userEdit = true;
  windows_.editIdEnabled = true;
  windows_.editId.clear();
  windows_.editPassword.clear();
  windows_.editConfirm.clear();
  windows_.editName.clear();
}

void UsersConsole::Modify() {
  // Covers both no selection (-1) and an index left over from a longer list.
  if (selected_ < 0 || selected_ >= static_cast<int>(items_.size())) {
    host_.ShowMessage(SelectItemText());
    return;
  }
  add_ = false;
  modify_ = true;
  const std::string id = items_[selected_].id;
  // The row is looked up by ID because the list is sorted and leaves out gaps, so a list index is
  // not a table row.
  for (int row = 0; row <= LastRow(); ++row) {
    if (ReadText(account_[row].adminId) != id) continue;
    // The old password is not shown and has to be typed again; EditOk refuses an empty one.
    windows_.editPassword.clear();
    windows_.editConfirm.clear();
    editRow_ = row;
    windows_.editId = id;
    windows_.editIdEnabled = false;
    windows_.editName = ReadText(account_[row].name);
    windows_.userList = false;
    windows_.userEdit = true;
  }
  selected_ = -1;
}

void UsersConsole::Delete() {
  if (selected_ < 0 || selected_ >= static_cast<int>(items_.size())) {
    host_.ShowMessage(SelectItemText());
    return;
  }
  // Returns without a message.
  if (items_.size() == 1) return;  // the last account stays
  const Snapshot before = Take();
  const std::string id = items_[selected_].id;
  for (int row = 0; row < kAccountRows; ++row) {
    AccountInfo& a = account_[row];
    if (ReadText(a.adminId) != id) continue;
    // An empty ID marks the row as free, and Add will use it again.
    WriteText(a.adminId, "");
    WriteText(a.adminPassword, "");
    WriteText(a.name, "");
    break;
  }
  RecomputeLastRow();
  // The list entry goes after a successful save. If the save fails, the table is restored and the
  // entry still matches it.
  if (Saved(before)) items_.erase(items_.begin() + selected_);
  selected_ = -1;
}

void UsersConsole::ExitList() {
  host_.EnableWindows(true);
  windows_.userList = false;
}

// Handles both adding and modifying, told apart by add_ and modify_. Each refusal returns with the
// edit window still open.
void UsersConsole::EditOk(const std::string& idIn, const std::string& passwordIn, const std::string& confirmIn,
                          const std::string& nameIn) {
  const std::string id = Limit(idIn), password = Limit(passwordIn), confirm = Limit(confirmIn),
                    name = Limit(nameIn);
  // The cut texts go into the state before any check, so that the next refresh of the window shows
  // what was typed and not the earlier content.
  windows_.editId = id;
  windows_.editPassword = password;
  windows_.editConfirm = confirm;
  windows_.editName = name;
  selected_ = -1;
  if (id.empty() || password.empty()) {
    host_.ShowMessage(InsertIdText());
    return;
  }
  if (password != confirm) {
    host_.ShowMessage("Your password and confirmation do not match");
    return;
  }
  bool duplicate = false;
  // Applies to new accounts; when modifying, the row's own ID would always be found.
  if (!modify_) {
    for (int row = 0; row < kAccountRows; ++row) {
      if (ReadText(account_[row].adminId) == id) {
        host_.ShowMessage(kIdExistsText);
        duplicate = true;
      }
    }
  }
  // A save that does not land leaves the table as it was and the edit window
  // open with its texts.
  const Snapshot before = Take();
  if (modify_) {
    if (editRow_ < 0 || editRow_ >= kAccountRows) return;
    AccountInfo& a = account_[editRow_];
    WriteText(a.adminId, id);
    WriteText(a.adminPassword, password);
    WriteText(a.name, name);
    if (!Saved(before)) return;
    windows_.userEdit = false;
    windows_.userList = true;
    Refill();
    modify_ = false;
    return;
  }
  if (!add_ || duplicate) return;
  if (FindAdministrator(id, password) < 0) {
    // First free row; a gap left by a deletion is filled before a new row.
    int freeRow = -1;
    // The loop stops at the first hit: with rows 0, 1 and 3 in use it gives 2.
    for (int row = 0; row < kAccountRows && freeRow < 0; ++row)
      if (account_[row].adminId[0] == 0) freeRow = row;
    if (freeRow < 0) {
      host_.ShowMessage("No more accounts can be added");
      return;
    }
    AccountInfo& a = account_[freeRow];
    WriteText(a.adminId, id);
    WriteText(a.adminPassword, password);
    WriteText(a.name, name);
    // Must precede the save, so that the new last row is stored with the accounts and the security
    // check reaches the new one.
    RecomputeLastRow();
  }
  if (!Saved(before)) return;
  windows_.userEdit = false;
  windows_.userList = true;
  Refill();
  add_ = false;
}

// Also wipes the typed passwords from the state, and drops the selection so that the next Modify
// or Delete needs a fresh one.
void UsersConsole::EditCancel() {
  modify_ = false;
  windows_.userEdit = false;
  windows_.editId.clear();
  windows_.editPassword.clear();
  windows_.editConfirm.clear();
  windows_.editName.clear();
  windows_.userList = true;
  selected_ = -1;
}

// Languages other than 1 and 3 get the English text.
std::string UsersConsole::SelectItemText() const {
  if (language_ == 3) return "選んでください";
  if (language_ == 1) return "사용자를 선택하세요.";
  return "Select a Item";
}

std::string UsersConsole::InsertIdText() const {
  if (language_ == 3) return "ユ?ザ?名とパスワ?ドを入力してください。";
  return "Insert ID or Password";
}

void IdleLock::Apply(bool autoLock, uint8_t lockDelay, uint64_t nowMs) {
  on_ = autoLock;
  // The setting counts from 0: a delay of 0 means 1 minute, 4 means 5. This has to be set before
  // Reset, which computes the deadline from it.
  minutes_ = static_cast<uint8_t>(lockDelay + 1);
  Reset(nowMs);
}

void IdleLock::Reset(uint64_t nowMs) {
  // Widened to 64 bits before multiplying; 5 minutes add 300000 ms.
  deadline_ = nowMs + uint64_t{minutes_} * 60000;
  // Also drops an expiry noted while the console was locked or the lock suppressed, which would
  // otherwise lock at the next activity.
  expired_ = false;
}

bool IdleLock::CheckIdle(uint64_t nowMs, bool suppress, bool locked) {
  if (!on_) return false;
  // Expiry is noted before the deadline moves; the other way round, the very movement that ends
  // the idle time would hide it. With 1 minute from time 0, activity at 70000 is past 60000, so it
  // locks and the deadline becomes 130000.
  if (nowMs >= deadline_) expired_ = true;
  if (!suppress) deadline_ = nowMs + uint64_t{minutes_} * 60000;
  // While suppressed or locked the expiry stays noted, and the lock comes with the first activity
  // after that.
  if (expired_ && !suppress && !locked) {
    expired_ = false;
    return true;
  }
  return false;
}

// Records that the deadline has passed without moving it or locking; the next CheckIdle that is
// free to lock acts on it.
void IdleLock::Note(uint64_t nowMs) {
  if (on_ && nowMs >= deadline_) expired_ = true;
}

}  // namespace dvr::console
