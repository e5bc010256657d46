#pragma once
// Logins, the security lock and the user list of the recorder console, as
// state that the four windows (login, security, user list, user edit) show.
// Only the administrator columns of the account table are used.
#include <cstdint>
#include <string>
#include <vector>

#include "console_host.h"
#include "settings/login_match.h"
#include "settings/settings_records.h"

namespace dvr::console {

class IdleLock;

enum class LoginPurpose : uint8_t { Setup = 0, UserManagement = 1 };
enum class SecurityMode : uint8_t { IdleLock = 0, Exit = 1 };

// Which of the four windows are up, and the texts their edits show.
struct UserWindows {
  bool login = false;
  bool security = false;
  bool userList = false;
  bool userEdit = false;
  bool editIdEnabled = true;  // the user edit window's ID edit (off while modifying)
  std::string editId, editPassword, editConfirm, editName;
};

struct UserListItem {
  std::string id;
  std::string name;
  int data = 0;  // index at insertion
};

class UsersConsole {
 public:
  // `account` and `common` are the main window's records; `host` its services.
  UsersConsole(AccountInfo (&account)[kAccountRows], CommonInfo& common, ConsoleHost& host, int languageIndex);

  // Main window buttons.
  void OnSetup();     // login for Setup (always the Setup purpose)
  void OnUserInfo();  // login for user management
  void OnExit(bool passwordOnExit, bool* showShutdown);
  void ShowSecurity(SecurityMode mode);

  // Login window.
  static constexpr int kEditLimit = 15;
  bool CheckAdministrator(const std::string& id, const std::string& password) const;
  void LoginOk(const std::string& id, const std::string& password);
  void LoginCancel();

  // Security window: only rows in use up to the last administrator row, never
  // an empty ID or password.
  bool SecurityCheck(const std::string& id, const std::string& password) const;
  void SecurityOk(const std::string& id, const std::string& password, bool* showShutdown);
  void SecurityCancel();
  // The idle lock's own state, kept with the security window.
  bool locked() const { return locked_; }
  void SetLocked(bool on) { locked_ = on; }
  // Keyboard or mouse-move activity: runs the idle check and, when the idle
  // time had passed, locks the console behind the security window. True
  // when it locked.
  bool OnActivity(IdleLock& lock, uint64_t nowMs, bool suppress);

  // User list.
  void FillList();
  void AddListItem(int row, const std::string& id, const std::string& name);
  void SortList();  // by ID, descending
  void Select(int item) { selected_ = item; }
  void Add();
  void Modify();
  void Delete();
  void ExitList();

  // User edit window.
  void EditOk(const std::string& id, const std::string& password, const std::string& confirm,
              const std::string& name);
  void EditCancel();

  // The row of the administrator pair among rows 0-126, or -1.
  int FindAdministrator(const std::string& id, const std::string& password) const;

  const UserWindows& windows() const { return windows_; }
  const std::vector<UserListItem>& items() const { return items_; }
  int selected() const { return selected_; }
  LoginPurpose purpose() const { return purpose_; }
  SecurityMode securityMode() const { return securityMode_; }
  bool addFlag() const { return add_; }
  bool modifyFlag() const { return modify_; }
  int rowBeingModified() const { return editRow_; }

  // Texts of the messages this part shows.
  std::string SelectItemText() const;
  std::string InsertIdText() const;
  static constexpr const char* kIdExistsText = "This ID already exists";

 private:
  // The table and its last administrator row before an edit.
  struct Snapshot {
    AccountInfo rows[kAccountRows];
    uint8_t lastRow;
  };
  Snapshot Take() const;
  // Saves the edited table. When the save does not land the table and its
  // last row go back to `before` and why is shown; false then.
  bool Saved(const Snapshot& before);
  int LastRow() const;
  void RecomputeLastRow();
  void Refill();

  AccountInfo (&account_)[kAccountRows];
  CommonInfo& common_;
  ConsoleHost& host_;
  int language_;
  UserWindows windows_;
  LoginPurpose purpose_ = LoginPurpose::Setup;
  SecurityMode securityMode_ = SecurityMode::IdleLock;
  bool locked_ = false;
  std::vector<UserListItem> items_;
  int selected_ = -1;
  bool add_ = false, modify_ = false;
  int editRow_ = -1;
};

// The idle lock: the first key or mouse movement after the idle time locks
// the console (not a timer).
class IdleLock {
 public:
  // `lockDelay` is CommonInfo byte 22 (minutes - 1, kept in a byte: 255 gives 0).
  void Apply(bool autoLock, uint8_t lockDelay, uint64_t nowMs);
  void Reset(uint64_t nowMs);
  // Keyboard or mouse-move activity. True when the security window must be
  // shown (the caller then marks it locked through `locked`).
  bool CheckIdle(uint64_t nowMs, bool suppress, bool locked);
  // Any other message: only notes that the deadline passed.
  void Note(uint64_t nowMs);
  bool on() const { return on_; }
  bool expired() const { return expired_; }
  uint64_t deadline() const { return deadline_; }
  uint8_t minutes() const { return minutes_; }

 private:
  bool on_ = false;
  uint8_t minutes_ = 0;
  uint64_t deadline_ = 0;
  bool expired_ = false;
};

}  // namespace dvr::console
