// Counts and indexes read from the settings are brought into range.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "settings/sanitize.h"

namespace dvr {
namespace {

// Every case puts one value into one field of fresh records, runs Sanitize and reads the field
// back. Counts and codes are pulled to the nearest bound, so 200 rectangles become 16 and a
// polygon count of -5 becomes 0. Box indexes differ: one that is past the count goes back to 0,
// not to the last box.
TEST(Sanitize, ClampsCountsAndIndexesAndReportsEachChange) {
  struct Case {
    const char* name;
    // Captureless lambdas convert to these plain function pointers, so one table can reach fields
    // of different records and widths through an int.
    void (*set)(SetupRecords&, int);
    int (*get)(const SetupRecords&);
    // Equal numbers mark a value that is already in range and must stay as it is.
    int stored, kept;
  };
  // The setters for oldestBox also set boxCount, because the index is judged against it: with 5
  // boxes, index 4 is the last and stays, while 5 becomes 0.
  const Case cases[] = {
      {"camera rect count", [](SetupRecords& r, int v) { r.camera[15].rectCount = v; },
       [](const SetupRecords& r) { return int(r.camera[15].rectCount); }, 200, 16},
      {"camera rect count ok", [](SetupRecords& r, int v) { r.camera[15].rectCount = v; },
       [](const SetupRecords& r) { return int(r.camera[15].rectCount); }, 16, 16},
      {"pre-event", [](SetupRecords& r, int v) { r.camera[0].preEventFrames = v; },
       [](const SetupRecords& r) { return int(r.camera[0].preEventFrames); }, 4, 3},
      {"post-event", [](SetupRecords& r, int v) { r.camera[1].postEventFrames = v; },
       [](const SetupRecords& r) { return int(r.camera[1].postEventFrames); }, 255, 3},
      {"picture size", [](SetupRecords& r, int v) { r.camera[2].pictureSize = v; },
       [](const SetupRecords& r) { return int(r.camera[2].pictureSize); }, 3, 2},
      {"codec", [](SetupRecords& r, int v) { r.camera[3].codec = v; },
       [](const SetupRecords& r) { return int(r.camera[3].codec); }, 9, 2},
      {"audio rate", [](SetupRecords& r, int v) { r.camera[4].audioRate = v; },
       [](const SetupRecords& r) { return int(r.camera[4].audioRate); }, 4, 3},
      {"last admin row", [](SetupRecords& r, int v) { r.common.lastAdminRow = v; },
       [](const SetupRecords& r) { return int(r.common.lastAdminRow); }, 200, 126},
      {"last user row", [](SetupRecords& r, int v) { r.common.lastUserRow = v; },
       [](const SetupRecords& r) { return int(r.common.lastUserRow); }, 127, 126},
      {"com speed", [](SetupRecords& r, int v) { r.communication[1].speed = v; },
       [](const SetupRecords& r) { return int(r.communication[1].speed); }, 15, 14},
      {"com port", [](SetupRecords& r, int v) { r.communication[0].port = v; },
       [](const SetupRecords& r) { return int(r.communication[0].port); }, 20, 19},
      {"polygon count", [](SetupRecords& r, int v) { r.mdset.zones[15].polygonCount = v; },
       [](const SetupRecords& r) { return int(r.mdset.zones[15].polygonCount); }, 17, 16},
      {"negative polygon count", [](SetupRecords& r, int v) { r.mdset.zones[0].polygonCount = v; },
       [](const SetupRecords& r) { return int(r.mdset.zones[0].polygonCount); }, -5, 0},
      {"point count", [](SetupRecords& r, int v) { r.mdset.zones[2].polygons[15].pointCount = v; },
       [](const SetupRecords& r) { return int(r.mdset.zones[2].polygons[15].pointCount); }, 1 << 30, 16},
      {"oldest box", [](SetupRecords& r, int v) { r.imagebox.boxCount = 5; r.imagebox.oldestBox = v; },
       [](const SetupRecords& r) { return int(r.imagebox.oldestBox); }, 5, 0},
      {"oldest box ok", [](SetupRecords& r, int v) { r.imagebox.boxCount = 5; r.imagebox.oldestBox = v; },
       [](const SetupRecords& r) { return int(r.imagebox.oldestBox); }, 4, 4},
      {"current box, empty store", [](SetupRecords& r, int v) { r.imagebox.currentBox = v; },
       [](const SetupRecords& r) { return int(r.imagebox.currentBox); }, 1, 0},
  };
  for (const Case& c : cases) {
    // Fresh records for each case keep an earlier case's bad value from adding a second change.
    // They also leave boxCount at zero for the empty-store case, where currentBox 1 has no box to
    // name.
    auto r = std::make_unique<SetupRecords>();
    c.set(*r, c.stored);
    auto changes = Sanitize(*r);
    EXPECT_EQ(c.get(*r), c.kept) << c.name;
    // One bad field must give exactly one reported change, so a report about an untouched field
    // fails the case too.
    EXPECT_EQ(changes.size(), c.stored == c.kept ? 0u : 1u) << c.name;
  }
}

// The values sit on their upper limits, so a bound that is one too strict shows up here.
TEST(Sanitize, LeavesInRangeRecordsAlone) {
  auto r = std::make_unique<SetupRecords>();
  r->camera[7].rectCount = 16;
  r->camera[7].codec = 2;
  r->mdset.zones[7].polygonCount = 16;
  r->mdset.zones[7].polygons[0].pointCount = 16;
  r->imagebox = {3, 2, 1, {}};
  // The copy is taken before the call and compared byte for byte, which also catches a change that
  // Sanitize made without reporting it.
  auto before = std::make_unique<SetupRecords>(*r);
  EXPECT_TRUE(Sanitize(*r).empty());
  EXPECT_EQ(std::memcmp(r.get(), before.get(), sizeof *r), 0);
}

}  // namespace
}  // namespace dvr
