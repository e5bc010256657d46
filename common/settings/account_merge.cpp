#include "settings/account_merge.h"

#include <cstring>

namespace dvr {

namespace {

// The five texts of a row, each 16 bytes.
constexpr size_t kField = sizeof(AccountInfo::adminId);
static_assert(sizeof(AccountInfo) % kField == 0);

bool InUse(const AccountInfo& row) { return row.adminId[0] != 0; }
bool SameId(const AccountInfo& a, const AccountInfo& b) { return std::strncmp(a.adminId, b.adminId, kField) == 0; }

int FirstFreeRow(const AccountInfo (&table)[kAccountRows]) {
  for (int row = 0; row < kAccountRows; ++row)
    if (!InUse(table[row])) return row;
  return -1;
}

bool Holds(const AccountInfo (&table)[kAccountRows], const AccountInfo& account) {
  for (const AccountInfo& row : table)
    if (InUse(row) && SameId(row, account)) return true;
  return false;
}

// An account of `now` in a row that was free: one this program added.
bool Added(const AccountInfo& now, const AccountInfo& was) { return InUse(now) && !InUse(was); }

}  // namespace

bool MergeAccountChanges(AccountInfo (&held)[kAccountRows], const AccountInfo (&now)[kAccountRows],
                         const AccountInfo (&was)[kAccountRows]) {
  for (int row = 0; row < kAccountRows; ++row)
    if (Added(now[row], was[row]) && Holds(held, now[row])) return false;
  for (int row = 0; row < kAccountRows; ++row) {
    if (std::memcmp(&now[row], &was[row], sizeof now[row]) == 0) continue;
    int to = row;
    if (InUse(was[row])) {
      // A change or removal of an account applies where the file still holds
      // it: one removed or replaced meanwhile does not come back.
      if (!SameId(held[row], was[row])) continue;
    } else if (InUse(now[row]) && InUse(held[row]) && !SameId(held[row], now[row])) {
      // An account added where another program added one meanwhile.
      const int free = FirstFreeRow(held);
      if (free >= 0) to = free;
    }
    const auto* n = reinterpret_cast<const unsigned char*>(&now[row]);
    const auto* w = reinterpret_cast<const unsigned char*>(&was[row]);
    auto* h = reinterpret_cast<unsigned char*>(&held[to]);
    for (size_t at = 0; at < sizeof(AccountInfo); at += kField)
      if (std::memcmp(n + at, w + at, kField) != 0) std::memcpy(h + at, n + at, kField);
  }
  return true;
}

}  // namespace dvr
