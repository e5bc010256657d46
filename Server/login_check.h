#pragma once
// The server's account check: the administrator pair of every row, compared
// in constant time over the whole table. Empty IDs never match.
#include "server_settings.h"

namespace dvr::server {

// id and password: 16 received bytes each, read as text up to the first zero.
bool MatchAdminAccount(const AccountTable& table, const char (&id)[16], const char (&password)[16]);

}  // namespace dvr::server
