#pragma once
// The checks and mends one box gets, the same for every box of the ring: at
// the recorder's start for each box, and again when the store opens the box
// it records into or makes a box ready for reuse.
//  - A data file, index or mirror longer than its format, with its format's
//    magic, loses the bytes past the format's size.
//  - A damaged index or mirror is restored from its whole twin.
//  - A data file cut short loses the entries whose records it no longer
//    holds whole, whatever its head says, and gets its reserved size back.
//  - A data file whose head is gone or damaged gets it back from its index,
//    when the records the index counts stand.
// Each is said in the event log before it is done (store/index_twins.h). The
// check reads the heads and lengths only, unless a box needs mending.
#include <span>
#include <string>

#include "base/status.h"
#include "store/index_twins.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr {

// Cuts the bytes past their format's size off the box's files that carry
// their format's magic, then mends index and mirror from each other; each
// said to `log`. An error when index and mirror cannot be mended. Two twins
// whose heads are both damaged are said to `log`, or put in `both_damaged`
// when given (see MendIndexTwins).
Status MendBoxFiles(const StorePathMap& paths, const BoxNames& names, const BoxGeometry& geometry,
                    const BoxCheckLog& log, std::string* both_damaged = nullptr);

// The mirror's head follows the index's; its free-entries field keeps the
// value it had when the box was opened.
void SyncMirrorHead(const BoxFileHeader& index, BoxFileHeader* mirror);

// The index and mirror of a box, open for writing, with their heads.
struct IndexTwinHeads {
  const BoxNames* names = nullptr;
  int index = -1, mirror = -1;
  BoxFileHeader* indexHead = nullptr;
  BoxFileHeader* mirrorHead = nullptr;
};

// Clears the entries from `from` on in index and mirror, where they hold
// anything.
Status ClearEntriesFrom(const IndexTwinHeads& twins, uint32_t from, const BoxGeometry& geometry);

// The box's data file holds only `held` bytes, fewer than its format's: the
// entries the index head counts after the last record the data file holds
// whole are dropped from both heads, which are written first, and then
// cleared from index and mirror with every entry after them; so are the
// entries past the count (frames written after the last close) from the
// first whose record is gone. A recorder killed in between leaves heads that
// count only what is kept, and the next start clears the rest. Said to `log`
// before it is done. Nothing is done when the data file has its full size.
Status DropLostEntries(const IndexTwinHeads& twins, uint64_t held, const BoxGeometry& geometry,
                       const BoxCheckLog& log);

// A data file cut short gets its reserved size back, its blocks allocated
// where the file system can.
Status RestoreDataSize(int fd, uint32_t size, const std::string& name);

// The start check of one box: its files mended as above; `record` gets the
// box's summary record, the first 160 bytes of its index, or zeros when the
// box cannot be read (its data file or index does not open, or its index
// head is damaged). What is wrong and what is done is said to `log`. "Both
// damaged: neither can restore the other" is said only when the twins are
// still so after the data file's lost entries were dropped.
void CheckBox(const StorePathMap& paths, const BoxNames& names, const BoxGeometry& geometry, const BoxCheckLog& log,
              BoxCatalogRecord* record);

}  // namespace dvr
