#pragma once
// A box's index file and its mirror hold the same entries and heads (the
// mirror's free-entries field aside). When one of them is damaged while the
// other is whole, the damaged one is made whole again from its twin.
//
// A twin is damaged when it is missing, cut short, or its head is: a magic
// other than "IDXB" (a zero-filled file), a last-entry number past what an
// index holds, a last entry outside the data file, or a head its entries
// contradict (a record count that does not follow from the last-entry
// number, a copy of the last entry that differs from that entry).
#include <functional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr {

// Where the checks say what they found and do (the recorder's event log). A
// mend is said before it is done: a recorder killed in between finds the
// damage again at its next start and says it again, so no mend goes unsaid.
using BoxCheckLog = std::function<void(std::string_view)>;

// What is wrong with the magic of an index or mirror head ("its head is all
// zeros", "its magic is ..."); empty when it is "IDXB".
std::string IndexMagicFault(const BoxFileHeader& head);

// What is wrong with an index or mirror head on its own: its magic, its
// last-entry number against the index's capacity, its last entry against the
// data file. Empty when nothing is. The recorder opens no box whose index or
// mirror head has such a fault.
std::string IndexHeadFault(const BoxFileHeader& head, const BoxGeometry& geometry);

// Mends the twins of one box, saying to `log` what it does before it does
// it; nothing is said when both were whole. An error when a twin cannot be
// used (not a regular file, unreadable, longer than an index) or when one is
// missing or cut short and the other cannot restore it: the box cannot be
// used then, and nothing is written. Two twins of full length whose heads
// are both damaged are left as they are, for the box's own checks to judge:
// that is said to `log`, or put in `both_damaged` when given (the caller
// may still mend them otherwise, and says it only when it cannot).
Status MendIndexTwins(const StorePathMap& paths, const BoxNames& names, const BoxGeometry& geometry,
                      const BoxCheckLog& log, std::string* both_damaged = nullptr);

}  // namespace dvr
