/*
 * Builds the connection list as text, from column titles and widths to one row per usable site.
 * ConnInfoRows walks the records of one kind, skips incomplete ones and turns stored indexes into
 * words through DialIndexText. Titles, widths and row texts must agree in number and order: two
 * for LAN, nine for dial-up.
 */
#include "viewer/conn_info_rows.h"

#include <array>
#include <cstdio>

namespace dvr::client {
namespace {

// The site records store positions in these tables, not values: baud index 6 means "9600".
// Reordering or inserting an entry changes what saved sites show.
const std::vector<std::string> kBaud = {"110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",  "14400",
                                        "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
const std::vector<std::string> kData = {"4", "5", "6", "7", "8"};
const std::vector<std::string> kParity = {"Even", "Mark", "No parity", "Odd", "Space"};
const std::vector<std::string> kStop = {"1", "1.5", "2"};
const std::vector<std::string> kFlow = {"Xon / Xoff", "H / W", "Not"};

std::string Count(int row) {
  char t[16];
  std::snprintf(t, sizeof t, "%3d", row);
  return t;
}

}  // namespace

// Columns 2-6 of a dial-up row: baud, data, parity, stop, flow.
std::string DialIndexText(int column, int index) {
  static const std::array<const std::vector<std::string>*, 5> kTables = {&kBaud, &kData, &kParity, &kStop, &kFlow};
  // The column here counts from 0 within the five tables, so 0 is baud and 4 is flow.
  if (column < 0 || column >= 5) return "?";
  const auto& t = *kTables[static_cast<size_t>(column)];
  return index >= 0 && index < static_cast<int>(t.size()) ? t[static_cast<size_t>(index)] : "?";
}

std::vector<std::string> ConnInfoColumns(int kind) {
  if (kind == kSiteLan) return {"Count", "TCP/IP"};
  return {"Count", "Port", "Baudrate", "Data bit", "Parity bit", "Stop bit", "Flow bit", "Start Code", "Phone Number"};
}

std::vector<int> ConnInfoWidths(int kind) {
  if (kind == kSiteLan) return {53, 647};
  return {53, 60, 73, 70, 80, 70, 70, 80, 144};
}

std::vector<ConnInfoRow> ConnInfoRows(const SiteLists& sites, int kind) {
  std::vector<ConnInfoRow> rows;
  for (int i = 0; i < sites.count(kind); ++i) {
    if (kind == kSiteLan) {
      // Count shows the record index, not the row number: with hosts in records 0 and 2 only, the
      // list reads 0 and 2.
      const std::string host = FieldText(sites.lan(i).host);
      if (!host.empty()) rows.push_back({i, {Count(i), host}});
      continue;
    }
    const ClientDialInfo& r = sites.dial(kind, i);
    const std::string init = FieldText(r.initCommand), phone = FieldText(r.phone);
    if (init.empty() || phone.empty()) continue;
    char port[16];
    // The port is stored from 0 and shown from 1, so comPort 2 gives "COM  3".
    std::snprintf(port, sizeof port, "COM %2d", r.comPort + 1);
    rows.push_back({i,
                    {Count(i), port, DialIndexText(0, r.baud), DialIndexText(1, r.dataBits),
                     DialIndexText(2, r.parity), DialIndexText(3, r.stopBits), DialIndexText(4, r.flow), init,
                     phone}});
  }
  return rows;
}

}  // namespace dvr::client
