#pragma once
// Login checks against the account table. Only rows 0 to the last row in use
// are tried; a row whose ID or password is empty never matches, so a blank row
// can never let an empty login in. Comparison is byte for byte, case-sensitive.
#include <cstdint>
#include <string_view>

#include "settings/settings_records.h"

namespace dvr {

// Row whose administrator pair matches, or -1.
int FindAdminLogin(const AccountInfo (&account)[kAccountRows], uint8_t last_row, std::string_view id,
                   std::string_view password);
// The highest row whose administrator ID is set, or 0 when none is.
uint8_t LastAdministratorRow(const AccountInfo (&account)[kAccountRows]);
// Row whose user pair matches, or -1.
int FindUserLogin(const AccountInfo (&account)[kAccountRows], uint8_t last_row, std::string_view id,
                  std::string_view password);

}  // namespace dvr
