#pragma once
// The configuration program's login: an ID and a password of at most 15
// characters checked against the account table, administrators first.
#include <string>
#include <string_view>

#include "settings/setup_records.h"

namespace dvr::setup {

inline constexpr size_t kLoginTextLimit = 15;

struct LoginResult {
  bool accepted = false;
  int level = 0;  // 1 administrator, 2 user
  int row = -1;   // the account row that matched
};

class SetupLogin {
 public:
  // Typed text, cut to 15 characters.
  void SetId(std::string_view id);
  void SetPassword(std::string_view password);
  void Clear();
  const std::string& id() const { return id_; }

  // Administrator rows 0 to CommonInfo byte 6, then user rows 0 to byte 7;
  // exact and case-sensitive; an empty ID or password never matches.
  LoginResult Check(const SetupRecords& records) const;

 private:
  std::string id_, password_;
};

// The message of a refused login.
inline constexpr const char* kIncorrectLogin = "Incorrect ID or Password";

// Why the login's Cancel does not hand back to the recorder (`why`: what the
// recorder would stop at).
inline std::string RecorderCannotStartText(const std::string& why) {
  return "The recorder cannot start with these settings (" + why + "). Log in to set them up.";
}

}  // namespace dvr::setup
