/*
 * Keeps the typed ID and password, cut to the limit as they are set, until Clear. Check compares
 * them with the account table without changing anything. Administrator rows are tried first, so an
 * entry that matches in both groups gets level 1.
 */
#include "setup_login.h"

#include <algorithm>

#include "settings/login_match.h"

namespace dvr::setup {

void SetupLogin::SetId(std::string_view id) { id_ = std::string(id.substr(0, kLoginTextLimit)); }

void SetupLogin::SetPassword(std::string_view password) {
  password_ = std::string(password.substr(0, kLoginTextLimit));
}

void SetupLogin::Clear() {
  // The password does not linger in memory longer than needed.
  std::fill(password_.begin(), password_.end(), '\0');
  password_.clear();
  id_.clear();
}

LoginResult SetupLogin::Check(const SetupRecords& records) const {
  if (int row = FindAdminLogin(records.account, records.common.lastAdminRow, id_, password_); row >= 0)
    return {true, 1, row};
  if (int row = FindUserLogin(records.account, records.common.lastUserRow, id_, password_); row >= 0)
    return {true, 2, row};
  return {};
}

}  // namespace dvr::setup
