#pragma once
// The LAN site dialog's entries apart from its window: one entry per stored
// LAN site plus the sites typed in this run, each with its place in the host
// box, the LAN record it belongs to and the server it is connected under;
// and the checks of a typed site.
#include <string>
#include <vector>

#include "viewer/site_lists.h"

namespace dvr::client {

struct LanSiteEntry {
  int id = 0;  // stays with the entry while the book changes
  std::string host, userId, password;
  int port = -1;
  int boxIndex = -1;   // its item in the host box
  int listIndex = -1;  // its record in the LAN site list
  int server = -1;     // the server index it was connected under
  int connected = 0;
  int added = 0;       // typed and connected in this run
};

class LanSiteBook {
 public:
  // One entry per record of the LAN list, in order (host-box index = record).
  void LoadFrom(const SiteLists& sites);
  // Position of the first entry with exactly this host, port and user ID.
  int FindSite(const std::string& host, int port, const std::string& userId) const;
  LanSiteEntry* ByBoxIndex(int boxIndex);
  LanSiteEntry* ByServer(int server);
  LanSiteEntry& Add(const LanSiteEntry& e);
  // After record `record` was deleted: its entries go, the later records'
  // entries move down, and the host box is numbered again from the records
  // (one item per record).
  void RecordDeleted(int record, const SiteLists& sites);
  // Whether an entry of the record is connected.
  bool RecordConnected(int record) const;
  std::vector<LanSiteEntry>& entries() { return entries_; }
  const std::vector<LanSiteEntry>& entries() const { return entries_; }
  // The host box's items in order.
  std::vector<std::string> BoxItems() const;

 private:
  int NextId() { return ++lastId_; }
  std::vector<LanSiteEntry> entries_;
  int lastId_ = 0;
};

// The port box: a decimal number 1-65534 (the audio connection uses the next
// port), else 0.
int ParsePortText(const std::string& text);
// The checks of Connect in order: 0 when they pass, else the number of the
// string to show (1-7).
int CheckLanInput(const std::string& host, const std::string& userId, const std::string& password, int port);
// English texts of the LAN site dialog's strings 1-7.
std::string LanDialogText(int string);
inline constexpr const char* kSameIpText = "Cannot connect to same IP";

}  // namespace dvr::client
