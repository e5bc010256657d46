/*
 * Keeps the sites a LAN dialog offers and checks what is typed into it. LoadFrom builds the
 * entries from the stored list, Add appends to them, and RecordDeleted rebuilds them after a
 * record has gone. Entries are tied to the host box, the stored list and a server by index, with
 * -1 for no tie. The pointers and references handed out point into the vector, so they hold only
 * until entries are next added, reloaded or rebuilt.
 */
#include "viewer/lan_site_book.h"

#include <algorithm>
#include <cctype>

namespace dvr::client {

void LanSiteBook::LoadFrom(const SiteLists& sites) {
  // The id counter is not reset, so an id from before the reload is not given out again.
  entries_.clear();
  for (int j = 0; j < sites.count(kSiteLan); ++j) {
    const ClientLanInfo& r = sites.lan(j);
    LanSiteEntry e;
    e.host = FieldText(r.host);
    e.userId = FieldText(r.userId);
    e.password = FieldText(r.password);
    e.port = r.port;
    e.boxIndex = e.listIndex = j;
    e.id = NextId();
    entries_.push_back(e);
  }
}

// Gives a position in the book, not an id or a box index, or -1 when nothing matches.
int LanSiteBook::FindSite(const std::string& host, int port, const std::string& userId) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const LanSiteEntry& e = entries_[i];
    if (e.host == host && e.userId == userId && e.port == port) return static_cast<int>(i);
  }
  return -1;
}

LanSiteEntry* LanSiteBook::ByBoxIndex(int boxIndex) {
  // Entries without a box item hold -1, so a search for -1 would find one of them.
  if (boxIndex < 0) return nullptr;
  for (LanSiteEntry& e : entries_)
    if (e.boxIndex == boxIndex) return &e;
  return nullptr;
}

LanSiteEntry* LanSiteBook::ByServer(int server) {
  if (server < 0) return nullptr;
  for (LanSiteEntry& e : entries_)
    if (e.server == server) return &e;
  return nullptr;
}

LanSiteEntry& LanSiteBook::Add(const LanSiteEntry& e) {
  entries_.push_back(e);
  // Replaces whatever id the caller's entry carried.
  entries_.back().id = NextId();
  return entries_.back();
}

bool LanSiteBook::RecordConnected(int record) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [record](const LanSiteEntry& e) { return e.listIndex == record && e.connected; });
}

// `sites` must already be without the record. With records 0, 1 and 2 unconnected, deleting 1
// drops its entry and moves that of 2 to index 1.
void LanSiteBook::RecordDeleted(int record, const SiteLists& sites) {
  std::vector<LanSiteEntry> kept;
  for (LanSiteEntry& e : entries_) {
    if (e.listIndex == record && !e.connected) continue;
    if (e.listIndex > record) --e.listIndex;
    // Cleared for each, so an entry that gets no item below does not keep an old number.
    e.boxIndex = -1;
    kept.push_back(e);
  }
  // One box item per record: its connected entry, else its first one; an
  // unconnected second entry of a record goes.
  std::vector<LanSiteEntry> out;
  const int n = sites.count(kSiteLan);
  for (int i = 0; i < n; ++i) {
    auto it = std::find_if(kept.begin(), kept.end(), [i](const LanSiteEntry& e) { return e.listIndex == i && e.connected; });
    if (it == kept.end())
      it = std::find_if(kept.begin(), kept.end(), [i](const LanSiteEntry& e) { return e.listIndex == i; });
    LanSiteEntry e;
    if (it != kept.end()) {
      e = *it;
    } else {
      const ClientLanInfo& r = sites.lan(i);
      e.host = FieldText(r.host);
      e.userId = FieldText(r.userId);
      e.port = r.port;
      e.listIndex = i;
      e.id = NextId();
    }
    e.boxIndex = i;
    out.push_back(e);
  }
  // Connected entries without a box item stay, so their server can be found.
  for (const LanSiteEntry& e : kept)
    if (e.connected && std::none_of(out.begin(), out.end(), [&](const LanSiteEntry& o) { return o.server == e.server; }))
      out.push_back(e);
  entries_ = std::move(out);
}

std::vector<std::string> LanSiteBook::BoxItems() const {
  std::vector<const LanSiteEntry*> boxed;
  for (const LanSiteEntry& e : entries_)
    if (e.boxIndex >= 0) boxed.push_back(&e);
  // Pointers are sorted, so the book keeps its own order and positions stay valid.
  std::sort(boxed.begin(), boxed.end(), [](auto* a, auto* b) { return a->boxIndex < b->boxIndex; });
  std::vector<std::string> items;
  for (const LanSiteEntry* e : boxed) items.push_back(e->host);
  return items;
}

int ParsePortText(const std::string& text) {
  // Ten digits fit a long long with ease, so the sum cannot overflow. Signs and spaces give 0;
  // "0080" gives 80.
  if (text.empty() || text.size() > 10) return 0;
  long long port = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65534 ? static_cast<int>(port) : 0;
}

// The first failure decides. Lengths are counted in bytes, and port 0 is what ParsePortText gives
// for a bad number.
int CheckLanInput(const std::string& host, const std::string& userId, const std::string& password, int port) {
  if (host.empty()) return 1;
  if (host.size() > 30) return 2;
  if (userId.empty()) return 3;
  if (userId.size() > 15) return 4;
  if (password.empty()) return 5;
  if (password.size() > 15) return 6;
  if (port == 0) return 7;
  return 0;
}

// Takes the result of CheckLanInput; 0, a pass, gives an empty text.
std::string LanDialogText(int string) {
  switch (string) {
    case 1: return "Insert IP Address or DNS Name";
    case 2: return "It is possible to insert IP Address or DNS Name within maximum 30 letters";
    case 3: return "Insert User ID";
    case 4: return "It is possible to insert User ID within maximum 15 letters of Alphabet";
    case 5: return "Insert passward";
    case 6: return "It is possible to insert passward within maximun 15 letters";
    case 7: return "Server port number is not valid";
    default: return "";
  }
}

}  // namespace dvr::client
