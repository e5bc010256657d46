/*
 * Both login checks go through Find, which scans upward from row 0 and returns the first row where
 * ID and password both match. The admin flag picks which pair of columns is compared.
 */
#include "settings/login_match.h"

#include "settings/text_field.h"

namespace dvr {

namespace {

template <size_t N>
bool Matches(const char (&field)[N], std::string_view typed) {
  std::string stored = ReadText(field);
  return !stored.empty() && stored == typed;
}

int Find(const AccountInfo (&account)[kAccountRows], uint8_t last_row, std::string_view id,
         std::string_view password, bool admin) {
  if (id.empty() || password.empty()) return -1;
  // A last_row of 127 or more, such as 200, is cut to 126, the final index, so the scan stays
  // inside the table.
  const int last = last_row < kAccountRows ? last_row : kAccountRows - 1;
  for (int i = 0; i <= last; ++i) {
    const AccountInfo& row = account[i];
    bool ok = admin ? Matches(row.adminId, id) && Matches(row.adminPassword, password)
                    : Matches(row.userId, id) && Matches(row.userPassword, password);
    if (ok) return i;
  }
  return -1;
}

}  // namespace

int FindAdminLogin(const AccountInfo (&account)[kAccountRows], uint8_t last_row, std::string_view id,
                   std::string_view password) {
  return Find(account, last_row, id, password, true);
}

uint8_t LastAdministratorRow(const AccountInfo (&account)[kAccountRows]) {
  // Row 0 needs no test, because 0 is the answer whether or not its ID is set.
  for (int row = kAccountRows - 1; row > 0; --row)
    if (account[row].adminId[0] != 0) return static_cast<uint8_t>(row);
  return 0;
}

int FindUserLogin(const AccountInfo (&account)[kAccountRows], uint8_t last_row, std::string_view id,
                  std::string_view password) {
  return Find(account, last_row, id, password, false);
}

}  // namespace dvr
