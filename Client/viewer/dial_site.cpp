/*
 * Checks the fields of a dial-up dialog and carries them between dialog, selected site and stored
 * record. DialFieldsProblem is the gate: an empty result lets Connect go on to ApplyDialFields,
 * which itself checks nothing. InitCutNotice merely informs, because the call uses the full
 * command while the record holds a shortened one.
 */
#include "viewer/dial_site.h"

#include "net/modem_words.h"

namespace dvr::client {

Status CheckModemLineText(const std::string& text, const std::string& what) {
  if (net::ModemCommandTextValid(text)) return Status::Ok();
  return Status::Error("The " + what + " cannot hold line breaks, other control characters or ';'");
}

std::string DialFieldsProblem(const DialFields& f) {
  if (f.init.empty()) return "Input Initialize Command Code";
  if (f.phone.empty()) return "Input Telephone Number";
  if (f.userId.empty()) return "Input ID";
  if (f.password.empty()) return "Input Password";
  // Both texts are known to be non-empty here. The user ID and password are not tested, as they do
  // not go into a modem command line.
  if (Status s = CheckModemLineText(f.init, "initialize command"); !s) return s.message();
  if (Status s = CheckModemLineText(f.phone, "telephone number"); !s) return s.message();
  return {};
}

std::string InitCutNotice(const std::string& init) {
  if (init.size() <= kStoredInitMax) return {};
  return "The site list keeps the first " + std::to_string(kStoredInitMax) + " characters of the initialize command (\"" +
         init.substr(0, kStoredInitMax) + "\"); this call dials with all of it";
}

void ApplyDialFields(const DialFields& f, SelectedSite* site) {
  site->initCommand = f.init;
  site->phone = f.phone;
  site->userId = f.userId;
  site->password = f.password;
  // Position 0 is COM1, so position 2 becomes port 3.
  site->comPort = static_cast<uint32_t>(f.comPort + 1);
  site->baud = static_cast<uint32_t>(f.baud);
  site->dataBits = static_cast<uint32_t>(f.dataBits);
  site->parity = static_cast<uint32_t>(f.parity);
  site->stopBits = static_cast<uint32_t>(f.stopBits);
  site->flow = static_cast<uint32_t>(f.flow);
}

DialFields FieldsOfRecord(const ClientDialInfo& r) {
  DialFields f;
  // The record keeps the list position itself, so nothing is subtracted.
  f.comPort = r.comPort;
  f.baud = r.baud;
  f.dataBits = r.dataBits;
  f.parity = r.parity;
  f.stopBits = r.stopBits;
  f.flow = r.flow;
  f.init = FieldText(r.initCommand);
  f.phone = FieldText(r.phone);
  f.userId = FieldText(r.userId);
  f.password = FieldText(r.password);
  return f;
}

}  // namespace dvr::client
