#pragma once
// The rows of the connection information list: every stored site of one
// kind, each row keeping the index of its record so that selecting or
// deleting a row reaches that record even when records before it have no
// row.
#include <string>
#include <vector>

#include "viewer/site_lists.h"

namespace dvr::client {

struct ConnInfoRow {
  int record = -1;
  std::vector<std::string> texts;  // one per column
};

std::vector<std::string> ConnInfoColumns(int kind);
std::vector<int> ConnInfoWidths(int kind);
// LAN: records with a host; dial-up: records with an initialisation string
// and a telephone number.
std::vector<ConnInfoRow> ConnInfoRows(const SiteLists& sites, int kind);
// A list index's text, or "?" outside the table.
std::string DialIndexText(int column, int index);

}  // namespace dvr::client
