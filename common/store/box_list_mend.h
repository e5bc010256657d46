#pragma once
// The box list as the start check finds it. A list that names one box at two
// ring positions, or leaves unnamed a box that a drive holds while the ring
// counts it, would have the recorder open one box twice and make it ready
// for new recordings while it still holds the newest ones. Such a list is
// made again from the boxes on the drives and the boxes per drive of the
// ring state, in the order the preparation lays the ring out.
#include <vector>

#include "base/status.h"
#include "settings/settings_records.h"
#include "store/index_twins.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr {

// Checks `list` (the ring's info.boxCount entries) and mends it where it
// names a box twice or leaves one unnamed; the mended list is said to `log`
// before it is written (a list that cannot be written is said, and the
// mended list is still the one to record with). The ring's boxes are told
// from the drives: the drives whose box folders hold box data files, in
// letter order, are those of the ring state's non-zero counts per drive, in
// their order, and each holds exactly that many. Then:
//  - a box named once keeps its position;
//  - a box named at several positions keeps the one whose summary record
//    (total.inx) is its own, else its position in the prepared order, else
//    the first;
//  - the positions left over get the ring's boxes no position names: each
//    the box whose summary record it holds, the others in prepared order.
// The ring positions (oldest, current) are kept, so recording goes on at the
// position it was at. An error ("Image Box Error: ...") when the list names
// a box twice and the drives do not tell the ring's boxes: the list cannot be
// made again, and no box of it may be recorded over.
Status MendBoxList(const StorePathMap& paths, const ImageboxInfo& info, std::vector<BoxListEntry>* list,
                   const BoxCheckLog& log);

}  // namespace dvr
