#pragma once
// What the ISDN and PSTN site dialogs check and hand over at Connect: the six
// list positions and four texts of a dial-up site. The initialisation
// command and the telephone number go into the modem's command lines
// ("<init>\r\n", "ATDT <phone>\r\n"), so a line break, any other control
// character or ';' (which would start another command) is refused.
#include <string>

#include "base/status.h"
#include "viewer/site_lists.h"

namespace dvr::client {

struct DialFields {
  // List positions: COM1, 56000, 8 data bits, "No parity", 1 stop bit, "Not".
  int comPort = 0, baud = 10, dataBits = 4, parity = 2, stopBits = 0, flow = 2;
  std::string init, phone, userId, password;
};

// The limits the dialogs' edits keep.
inline constexpr int kDialTextLimit = 20;  // initialisation command, telephone number
inline constexpr int kDialLoginLimit = 15;  // user ID, password
// The site record stores this much of the initialisation command.
inline constexpr size_t kStoredInitMax = sizeof(ClientDialInfo::initCommand) - 1;

// A text for a modem command line; `what` names it in the message.
Status CheckModemLineText(const std::string& text, const std::string& what);
// The first reason Connect stops (an empty field, then a text the command
// line cannot carry), or an empty text.
std::string DialFieldsProblem(const DialFields& f);
// The notice that the stored initialisation command is cut, or empty.
std::string InitCutNotice(const std::string& init);
// The dialog's fields as the selected site (port number = position + 1).
void ApplyDialFields(const DialFields& f, SelectedSite* site);
// A stored site's fields as a dialog shows them.
DialFields FieldsOfRecord(const ClientDialInfo& r);

}  // namespace dvr::client
