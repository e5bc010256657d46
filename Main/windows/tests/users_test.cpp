#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake_host.h"
#include "settings/text_field.h"
#include "windows/users.h"

namespace dvr::console {
namespace {

struct Accounts {
  AccountInfo account[kAccountRows]{};
  CommonInfo common{};
  void Set(int row, const char* id, const char* pw, const char* name = "") {
    WriteText(account[row].adminId, id);
    WriteText(account[row].adminPassword, pw);
    WriteText(account[row].name, name);
  }
};

TEST(Users, LoginRules) {
  Accounts a;
  a.Set(0, "admin", "1234");
  a.Set(3, "", "");      // a cleared row
  a.Set(90, "far", "away");  // beyond the last administrator row
  a.common.lastAdminRow = 3;
  FakeHost host;
  UsersConsole users(a.account, a.common, host, 0);
  struct Case {
    const char* id;
    const char* pw;
    bool login, security;
  } cases[] = {
      {"admin", "1234", true, true},
      {"admin", "12345", false, false},
      {"Admin", "1234", false, false},   // case counts
      {"admin", "", false, false},
      {"", "", false, false},            // never matches a cleared row
      {"far", "away", true, false},      // login tries every row, the lock only rows up to the last
      {"admin0123456789x", "1234", false, false},  // 16 characters: longer than the edit holds
  };
  for (const auto& c : cases) {
    EXPECT_EQ(users.CheckAdministrator(c.id, c.pw), c.login) << c.id << "/" << c.pw;
    EXPECT_EQ(users.SecurityCheck(c.id, c.pw), c.security) << c.id << "/" << c.pw;
  }
}

TEST(Users, LoginPurposes) {
  Accounts a;
  a.Set(0, "admin", "1234", "Boss");
  FakeHost host;
  UsersConsole users(a.account, a.common, host, 0);

  users.OnSetup();
  users.LoginOk("admin", "bad");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], "Incorrect ID or Password");
  EXPECT_TRUE(users.windows().login);

  // User management: the idle lock hides the login; the next login from the
  // Setup button still ends towards Setup.
  users.OnUserInfo();
  EXPECT_FALSE(host.enabled);
  users.ShowSecurity(SecurityMode::IdleLock);
  EXPECT_FALSE(users.windows().login);
  bool shutdown = false;
  users.SecurityOk("admin", "1234", &shutdown);
  EXPECT_TRUE(host.enabled);
  users.OnSetup();
  users.LoginOk("admin", "1234");
  EXPECT_EQ(host.endType, static_cast<int>(EndType::Setup));
  EXPECT_EQ(host.autoExcute, 1);
  EXPECT_FALSE(users.windows().userList);

  // A valid user-management login opens the list, unsorted after a login.
  FakeHost host2;
  UsersConsole users2(a.account, a.common, host2, 0);
  users2.OnUserInfo();
  users2.LoginOk("admin", "1234");
  EXPECT_TRUE(users2.windows().userList);
  EXPECT_FALSE(users2.windows().login);
  EXPECT_EQ(users2.purpose(), LoginPurpose::Setup);
  ASSERT_EQ(users2.items().size(), 1u);
  EXPECT_EQ(users2.items()[0].name, "Boss");
  EXPECT_EQ(host2.endType, -1);
  users2.LoginCancel();
}

TEST(Users, SecurityModes) {
  Accounts a;
  a.Set(0, "admin", "1234");
  FakeHost host;
  UsersConsole users(a.account, a.common, host, 0);
  bool shutdown = false;
  users.SetLocked(true);
  users.ShowSecurity(SecurityMode::IdleLock);
  users.SecurityCancel();  // the lock cannot be dismissed
  EXPECT_TRUE(users.windows().security);
  users.SecurityOk("admin", "nope", &shutdown);
  EXPECT_TRUE(users.windows().security);
  EXPECT_TRUE(host.messages.empty());  // a wrong entry shows nothing
  users.SecurityOk("admin", "1234", &shutdown);
  EXPECT_FALSE(users.windows().security);
  EXPECT_FALSE(users.locked());
  EXPECT_FALSE(shutdown);
  EXPECT_EQ(host.idleResets, 1);

  users.ShowSecurity(SecurityMode::Exit);
  users.SecurityCancel();
  EXPECT_FALSE(users.windows().security);
  EXPECT_TRUE(host.enabled);
  users.ShowSecurity(SecurityMode::Exit);
  users.SecurityOk("admin", "1234", &shutdown);
  EXPECT_TRUE(shutdown);

  bool showShutdown = false;
  users.OnExit(false, &showShutdown);
  EXPECT_TRUE(showShutdown);
  users.OnExit(true, &showShutdown);
  EXPECT_FALSE(showShutdown);
  EXPECT_EQ(users.securityMode(), SecurityMode::Exit);
}

TEST(Users, AddDeleteAndModifyKeepTheLastRowTrue) {
  Accounts a;
  a.Set(0, "admin", "1234", "Boss");
  a.Set(1, "bob", "b", "Bob");
  a.Set(2, "carl", "c", "Carl");
  a.common.lastAdminRow = 2;
  FakeHost host;
  UsersConsole users(a.account, a.common, host, 0);
  users.FillList();
  users.SortList();
  ASSERT_EQ(users.items().size(), 3u);
  EXPECT_EQ(users.items()[0].id, "carl");  // descending
  EXPECT_EQ(users.items()[2].id, "admin");

  // Without a selection.
  users.Delete();
  users.Modify();
  EXPECT_EQ(host.messages, (std::vector<std::string>{"Select a Item", "Select a Item"}));

  // Delete the middle row: its row is cleared, the last row stays 2.
  users.Select(1);  // bob
  users.Delete();
  EXPECT_EQ(a.account[1].adminId[0], 0);
  EXPECT_EQ(a.common.lastAdminRow, 2);
  EXPECT_EQ(host.saves, 1);
  // The cleared row does not unlock the console with empty texts.
  EXPECT_FALSE(users.SecurityCheck("", ""));

  // Add fills the gap first.
  users.Add();
  users.EditOk("dave", "d", "d", "Dave");
  EXPECT_EQ(ReadText(a.account[1].adminId), "dave");
  EXPECT_EQ(a.common.lastAdminRow, 2);
  EXPECT_FALSE(users.addFlag());
  EXPECT_TRUE(users.windows().userList);

  // Then a new row; and deleting the last row lowers the byte to the highest row in use.
  users.Add();
  users.EditOk("erin", "e", "e", "");
  EXPECT_EQ(ReadText(a.account[3].adminId), "erin");
  EXPECT_EQ(a.common.lastAdminRow, 3);
  EXPECT_TRUE(users.SecurityCheck("erin", "e"));
  for (int i = 0; i < static_cast<int>(users.items().size()); ++i)
    if (users.items()[i].id == "erin") users.Select(i);
  users.Delete();
  EXPECT_EQ(a.common.lastAdminRow, 2);

  // Edit refusals keep the window open with its texts.
  host.messages.clear();
  users.Add();
  users.EditOk("", "x", "x", "");
  users.EditOk("zed", "x", "y", "");
  users.EditOk("carl", "q", "q", "");
  EXPECT_EQ(host.messages, (std::vector<std::string>{"Insert ID or Password",
                                                     "Your password and confirmation do not match",
                                                     "This ID already exists"}));
  EXPECT_TRUE(users.windows().userEdit);
  EXPECT_TRUE(users.addFlag());
  users.EditCancel();

  // Modify: the ID stays, password and name change.
  for (int i = 0; i < static_cast<int>(users.items().size()); ++i)
    if (users.items()[i].id == "carl") users.Select(i);
  users.Modify();
  EXPECT_EQ(users.rowBeingModified(), 2);
  EXPECT_FALSE(users.windows().editIdEnabled);
  users.EditOk("carl", "new", "new", "Carl B");
  EXPECT_EQ(ReadText(a.account[2].adminPassword), "new");
  EXPECT_EQ(ReadText(a.account[2].name), "Carl B");

  // With one item left, Delete does nothing.
  Accounts one;
  one.Set(0, "admin", "1234");
  FakeHost h1;
  UsersConsole single(one.account, one.common, h1, 0);
  single.FillList();
  single.Select(0);
  single.Delete();
  EXPECT_EQ(ReadText(one.account[0].adminId), "admin");
  EXPECT_EQ(h1.saves, 0);
}

TEST(Users, DuplicateRows) {
  Accounts a;
  a.Set(0, "same", "1", "A");
  a.Set(1, "other", "2", "B");
  a.Set(2, "same", "3", "C");
  a.common.lastAdminRow = 2;
  FakeHost host;
  UsersConsole users(a.account, a.common, host, 0);
  users.Add();
  users.EditOk("same", "9", "9", "");
  EXPECT_EQ(host.messages.size(), 2u);  // once per row holding it
  users.EditCancel();
  users.FillList();
  for (int i = 0; i < static_cast<int>(users.items().size()); ++i)
    if (users.items()[i].name == "C") users.Select(i);
  users.Modify();
  EXPECT_EQ(users.rowBeingModified(), 2);  // the last of them
  users.EditCancel();
  users.Select(0);
  ASSERT_EQ(users.items()[0].id, "same");
  users.Delete();
  EXPECT_EQ(a.account[0].adminId[0], 0);  // the first of them
  EXPECT_EQ(ReadText(a.account[2].adminId), "same");
}

// The list shows what the file holds: an Add, Modify or Delete whose save
// does not land leaves the table, its last row and the list as they were,
// shows why (an ID the file holds already with the console's own message),
// and keeps the edit window open with its texts; the same edit lands once
// the save does.
TEST(Users, AnEditWhoseSaveFailsLeavesTheTable) {
  const auto addFay = [](UsersConsole& u) {
    u.Add();
    u.EditOk("fay", "f", "f", "Fay");
  };
  struct Case {
    const char* what;
    Status failure;
    std::function<void(UsersConsole&)> edit;
    const char* message;
    bool editOpen;
  } cases[] = {
      {"Add, drive full", Status::Error("Cannot write VelmarDvrSet.ini: write: No space left on device"), addFay,
       "Cannot write VelmarDvrSet.ini: write: No space left on device", true},
      {"Add of an ID added meanwhile", Status::Error("held already", StatusKind::kExists), addFay,
       "This ID already exists", true},
      {"Modify", Status::Error("Cannot lock VelmarDvrSet.ini"),
       [](UsersConsole& u) {
         u.Select(1);  // bob
         u.Modify();
         u.EditOk("bob", "new", "new", "Robert");
       },
       "Cannot lock VelmarDvrSet.ini", true},
      {"Delete", Status::Error("Cannot lock VelmarDvrSet.ini"),
       [](UsersConsole& u) {
         u.Select(1);  // bob
         u.Delete();
       },
       "Cannot lock VelmarDvrSet.ini", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Accounts a;
    a.Set(0, "admin", "1234", "Boss");
    a.Set(1, "bob", "b", "Bob");
    a.Set(3, "carl", "c", "Carl");
    a.common.lastAdminRow = 3;
    const Accounts before = a;
    FakeHost host;
    host.saveResult = c.failure;
    UsersConsole users(a.account, a.common, host, 0);
    users.FillList();
    users.SortList();
    const std::vector<UserListItem> list = users.items();
    ASSERT_EQ(list[1].id, "bob");
    c.edit(users);
    EXPECT_EQ(host.saves, 1);
    EXPECT_EQ(std::memcmp(a.account, before.account, sizeof a.account), 0);
    EXPECT_EQ(a.common.lastAdminRow, 3);
    EXPECT_FALSE(users.CheckAdministrator("fay", "f"));
    EXPECT_TRUE(users.CheckAdministrator("bob", "b"));
    ASSERT_EQ(users.items().size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(users.items()[i].id, list[i].id);
    EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(users.windows().userEdit, c.editOpen);
    if (c.editOpen) EXPECT_FALSE(users.windows().userList);
    if (c.editOpen) EXPECT_EQ(users.windows().editPassword, c.what[0] == 'M' ? "new" : "f");

    // With the save landing the same edit goes in.
    host.saveResult = Status::Ok();
    host.messages.clear();
    if (c.editOpen)
      users.EditOk(users.windows().editId, users.windows().editPassword, users.windows().editConfirm,
                   users.windows().editName);
    else
      c.edit(users);
    EXPECT_EQ(host.saves, 2);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_NE(std::memcmp(a.account, before.account, sizeof a.account), 0);
    EXPECT_FALSE(users.windows().userEdit);
    if (c.editOpen) EXPECT_TRUE(users.windows().userList);
    else EXPECT_EQ(users.items().size(), list.size() - 1);
  }
}

TEST(IdleLock, LocksAtTheFirstActivityAfterTheIdleTime) {
  IdleLock lock;
  lock.Apply(true, 0, 1000);  // 0 stored: one minute
  EXPECT_EQ(lock.minutes(), 1);
  EXPECT_FALSE(lock.CheckIdle(30000, false, false));
  EXPECT_FALSE(lock.CheckIdle(89000, false, false));  // 59 s after the last activity
  lock.Note(150000);                                  // other messages only note it
  EXPECT_TRUE(lock.expired());
  EXPECT_TRUE(lock.CheckIdle(150001, false, false));
  EXPECT_FALSE(lock.CheckIdle(400000, false, true));  // already locked: only the deadline moves
  EXPECT_EQ(lock.deadline(), 460000u);

  // Through the console: the lock opens the security window once, hiding a login.
  Accounts a;
  a.Set(0, "admin", "1234");
  FakeHost host;
  UsersConsole users(a.account, a.common, host, 0);
  IdleLock idle;
  idle.Apply(true, 0, 0);
  users.OnUserInfo();
  EXPECT_FALSE(users.OnActivity(idle, 1000, false));
  EXPECT_TRUE(users.OnActivity(idle, 70000, false));
  EXPECT_TRUE(users.locked());
  EXPECT_TRUE(users.windows().security);
  EXPECT_FALSE(users.windows().login);
  EXPECT_EQ(users.purpose(), LoginPurpose::UserManagement);
  EXPECT_FALSE(users.OnActivity(idle, 200000, false));  // already locked

  IdleLock off;
  off.Apply(false, 4, 0);
  EXPECT_FALSE(off.CheckIdle(10'000'000, false, false));
  IdleLock wrap;
  wrap.Apply(true, 255, 0);
  EXPECT_EQ(wrap.minutes(), 0);
}

}  // namespace
}  // namespace dvr::console
