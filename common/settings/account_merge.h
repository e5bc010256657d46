#pragma once
// The account table as two programs changed it: what one program changed
// since it read the table, laid over the table as the file holds it now.
#include "settings/settings_records.h"

namespace dvr {

// Into `held` (the table in the file now) go the texts of `now` that differ
// from `was` (the table as this program last read it), each text whole. A
// change or removal of an account applies only where `held` still holds that
// account's ID in its row. An account this program added in a row that
// another program filled meanwhile with another ID goes to the first row
// free in `held` instead (none free: into its own row).
// An account this program added whose ID `held` holds already (another
// program added it meanwhile) is refused: then nothing is merged, `held` is
// left as it was, and false is returned.
bool MergeAccountChanges(AccountInfo (&held)[kAccountRows], const AccountInfo (&now)[kAccountRows],
                         const AccountInfo (&was)[kAccountRows]);

}  // namespace dvr
