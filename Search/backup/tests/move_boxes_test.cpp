// MOVE: the ring's edge cases as a table, then the files: refusals change
// nothing, the recorder's later writes survive, and the recorder reuses the
// emptied box next.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>

#include "backup_fixture.h"
#include "move_boxes.h"
#include "profile/profile_file.h"
#include "settings/setup_store.h"
#include "store/box_list.h"
#include "store/image_box_store.h"
#include "store/prepare/file_maker.h"
#include "testing/killed_writer.h"

namespace dvr::backup {
namespace {

namespace fs = std::filesystem;
using testing::BackupTest;
using testing::ReadBytes;
using testing::RecordOf;

// Ring position i starts out holding box 100 + i on drive D, so a number in an expected list tells
// where that box stood before the move.
BoxListEntry Box(uint32_t i) { return MakeBoxListEntry('D', 100 + i); }
constexpr uint32_t kEmptied = 0xE;  // marks the emptied box in the expected orders

// A ring of T boxes 100.. whose records carry their box number.
struct Ring {
  // Record i describes the box of entry i. A move has to shift both lists alike, or a box would
  // end up with another box's record.
  std::vector<BoxCatalogRecord> records;
  std::vector<BoxListEntry> entries;
  // Every record gets a count of 5, so none reads as emptied until a move empties it.
  explicit Ring(uint32_t t) {
    for (uint32_t i = 0; i < t; ++i) {
      BoxCatalogRecord r = RecordOf(5);
      r.firstEntry.offset = 100 + i;
      records.push_back(r);
      entries.push_back(Box(i));
    }
  }
  // Box numbers in ring order, kEmptied for an emptied record.
  std::vector<uint32_t> Order() const {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < records.size(); ++i) {
      // The count decides, not the offset, so the moved box shows only as kEmptied here and its
      // number has to be checked through the entries.
      bool empty = records[i].head.recordCount == 0;
      out.push_back(empty ? kEmptied : records[i].firstEntry.offset);
    }
    return out;
  }
};

// The moved box goes to slot (current + 1) % 10 and the boxes in between shift by one. With
// current 5, box 107 goes from slot 7 to 6 and pushes 106 to 7; with current 9 the slot is 0.
// Selecting 7 and 8 gives 107, 106, 108 first and then 108, 107, 106, because both go to the same
// slot. In a wrapped ring, a box taken from after the current one also moves the oldest index up
// by one, 4 to 5 or 9 to 0.
TEST(MoveInRing, EdgeCases) {
  struct Case {
    const char* name;
    uint32_t oldest, current;
    std::vector<uint32_t> selected;  // ring positions before the move
    std::vector<uint32_t> order;     // box numbers after it (kEmptied for the moved box's record)
    std::vector<uint32_t> entries;   // box-list entries after it
    uint32_t newOldest;
  } cases[] = {
      {"not wrapped, box behind the current", 0, 5, {7},
       {100, 101, 102, 103, 104, 105, kEmptied, 106, 108, 109},
       {100, 101, 102, 103, 104, 105, 107, 106, 108, 109}, 0},
      {"not wrapped, box before the current", 0, 5, {2},
       {100, 101, 103, 104, 105, 106, kEmptied, 107, 108, 109},
       {100, 101, 103, 104, 105, 106, 102, 107, 108, 109}, 0},
      {"current is last: to the front", 0, 9, {3},
       {kEmptied, 100, 101, 102, 104, 105, 106, 107, 108, 109},
       {103, 100, 101, 102, 104, 105, 106, 107, 108, 109}, 0},
      {"wrapped, box after the current", 4, 3, {7},
       {100, 101, 102, 103, kEmptied, 104, 105, 106, 108, 109},
       {100, 101, 102, 103, 107, 104, 105, 106, 108, 109}, 5},
      {"wrapped, box before the current", 6, 5, {2},
       {100, 101, 103, 104, 105, 106, kEmptied, 107, 108, 109},
       {100, 101, 103, 104, 105, 106, 102, 107, 108, 109}, 6},
      {"oldest equals current: nothing moves", 3, 3, {7},
       {100, 101, 102, 103, 104, 105, 106, 107, 108, 109},
       {100, 101, 102, 103, 104, 105, 106, 107, 108, 109}, 3},
      {"two boxes: the second found where the first left it", 0, 5, {7, 8},
       {100, 101, 102, 103, 104, 105, kEmptied, kEmptied, 106, 109},
       {100, 101, 102, 103, 104, 105, 108, 107, 106, 109}, 0},
      {"oldest at the end wraps to 0", 9, 3, {7},
       {100, 101, 102, 103, kEmptied, 104, 105, 106, 108, 109},
       {100, 101, 102, 103, 107, 104, 105, 106, 108, 109}, 0},
  };
  for (const Case& c : cases) {
    Ring ring(10);
    ImageboxInfo info{};
    info.boxCount = 10;
    info.oldestBox = c.oldest;
    info.currentBox = c.current;
    std::vector<BoxListEntry> sel;
    // The selection names boxes, not slots, so a box can still be found after an earlier move in
    // the same call has shifted the ring.
    for (uint32_t p : c.selected) sel.push_back(Box(p));
    uint32_t moved = 0;
    MoveInRing(ring.records, ring.entries, info, sel, &moved);
    // Both lists are compared because they differ at the target slot: the record there is empty
    // while the entry still names the moved box.
    EXPECT_EQ(ring.Order(), c.order) << c.name;
    std::vector<uint32_t> numbers;
    for (BoxListEntry e : ring.entries) numbers.push_back(BoxNumber(e));
    EXPECT_EQ(numbers, c.entries) << c.name;
    EXPECT_EQ(info.oldestBox, c.newOldest) << c.name;
    // The current index stays the same in each case, even where the boxes under it shift, since
    // the target slot is counted from it.
    EXPECT_EQ(info.currentBox, c.current) << c.name;
  }
  BoxCatalogRecord e = EmptyCatalogRecord();
  // Viewed as bytes so that the loop below also covers parts of the record that no field check
  // names.
  const auto* b = reinterpret_cast<const uint8_t*>(&e);
  EXPECT_EQ(std::memcmp(b, "IDXB", 4), 0);
  EXPECT_EQ(e.head.version, 1u);
  EXPECT_EQ(e.head.fileSize, 0x100000u);
  EXPECT_EQ(e.head.freeSpace, 32764u);
  EXPECT_EQ(e.head.recordCount, 0u);
  EXPECT_EQ(e.head.lastIndex, 0xFFFFFFFFu);
  // Bytes 0 to 15 and 56 to 63 are left out, which has to cover the nonzero fields checked above;
  // a stray value in any other byte fails here.
  for (size_t i = 16; i < sizeof e; ++i)
    if (i < 56 || i >= 64) {
      EXPECT_EQ(b[i], 0) << i;
    }
}

class MoveFiles : public BackupTest {
 protected:
  void WriteTen(uint32_t oldest, uint32_t current) {
    Ring ring(10);
    // The list file is 64 bytes long although ten 4-byte entries fill only 40, which leaves 24
    // bytes to show that the move keeps them.
    WriteRing(ring.entries, ring.records, oldest, current, 64);
    // Bytes behind the T records of the summary are kept as well.
    std::ofstream(Drive('C') / "total.inx", std::ios::app) << "tail";
  }
  std::vector<uint8_t> Total() const { return ReadBytes(Drive('C') / "total.inx"); }
  std::vector<uint8_t> List() const { return ReadBytes(Drive('C') / "Imagebox.inx"); }
};

TEST_F(MoveFiles, MovesAndKeepsWhatLiesBeyondTheRing) {
  WriteTen(0, 5);
  // The recorder wrote box 101's record after the search program read it.
  BoxCatalogRecord later = RecordOf(99);
  // The newer record keeps box number 101, so only its count, 99 instead of 5, tells it from the
  // one written first.
  later.firstEntry.offset = 101;
  // Opening for both in and out keeps the file's contents, where out alone would truncate it.
  // Offset 160 is the start of record 1.
  std::fstream(Drive('C') / "total.inx", std::ios::in | std::ios::out | std::ios::binary)
      .seekp(160)
      .write(reinterpret_cast<const char*>(&later), sizeof later);
  // Writers killed before their rename left temporaries beside both files.
  const std::string totalLeft = dvr::testing::LeaveKilledWritersTemporary(Drive('C') / "total.inx");
  const std::string listLeft = dvr::testing::LeaveKilledWritersTemporary(Drive('C') / "Imagebox.inx");
  // Without both temporaries in place, the removal checks below would prove nothing.
  ASSERT_FALSE(totalLeft.empty() || listLeft.empty());
  // Box 3 on drive E is not in the ring; it has to be reported without keeping box 107 from being
  // moved.
  const BoxListEntry sel[] = {Box(7), MakeBoxListEntry('E', 3)};
  MoveReport r = MoveImageBoxes(paths_, SettingsFile(), sel);
  EXPECT_FALSE(fs::exists(Drive('C') / totalLeft));
  EXPECT_FALSE(fs::exists(Drive('C') / listLeft));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.moved, 1u);
  ASSERT_EQ(r.messages.size(), 1u) << "the box no longer listed is reported";
  EXPECT_NE(r.messages[0].find("E:00003"), std::string::npos) << r.messages[0];

  std::vector<uint8_t> total = Total();
  ASSERT_EQ(total.size(), 10 * 160u + 4);
  EXPECT_EQ(std::string(total.end() - 4, total.end()), "tail");
  BoxCatalogRecord rec[10];
  std::memcpy(rec, total.data(), sizeof rec);
  EXPECT_EQ(rec[1].head.recordCount, 99u) << "the recorder's later write survives";
  // With current 5, the emptied record lands in slot 6, and box 106 slides from 6 to 7.
  EXPECT_EQ(rec[6].head.recordCount, 0u);
  EXPECT_EQ(rec[7].firstEntry.offset, 106u);
  std::vector<uint8_t> list = List();
  ASSERT_EQ(list.size(), 64u);
  BoxListEntry entries[10];
  std::memcpy(entries, list.data(), sizeof entries);
  EXPECT_EQ(entries[6], Box(7));
  for (size_t i = 40; i < 64; ++i) EXPECT_EQ(list[i], 0xEE);
  ImageboxInfo info = ReadInfo();
  EXPECT_EQ(info.currentBox, 5u);
  // The ring state is one struct, so a move that saves it has to carry the fields it does not
  // change.
  EXPECT_EQ(info.driveBoxes[3], 77u);
}

// The box list's own writer (the storage preparation's) removes what a
// killed writer of the list left too.
TEST_F(MoveFiles, TheBoxListsWriterRemovesWhatAKilledWriterLeft) {
  WriteTen(0, 5);
  const std::string left = dvr::testing::LeaveKilledWritersTemporary(Drive('C') / "Imagebox.inx");
  ASSERT_FALSE(left.empty());
  // Any successful write of the list should clear the leftover, so two entries in place of ten are
  // enough here.
  ASSERT_TRUE(WriteBoxList(paths_, std::vector<BoxListEntry>{Box(1), Box(2)}).ok());
  EXPECT_FALSE(fs::exists(Drive('C') / left));
  std::vector<BoxListEntry> list;
  ASSERT_TRUE(ReadBoxList(paths_, &list).ok());
  EXPECT_EQ(list[1], Box(2));
}

// A selection is refused as a whole: Box(7) could be moved by itself, yet it must stay when the
// current or an empty box is selected with it. The short files each lack one item of the ring, 9
// records of 160 bytes or 9 entries of 4 bytes.
TEST_F(MoveFiles, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    // The fixture comes in as a parameter because the table's lambdas capture nothing.
    std::function<void(MoveFiles&)> spoil;
    std::vector<BoxListEntry> selected;
    const char* message;
  } cases[] = {
      {"the current box", [](MoveFiles&) {}, {Box(7), Box(5)}, "Current SaveImage Do Not Move!!!"},
      {"an empty box",
       [](MoveFiles& t) {
         // A count of 0 is what makes box 108, record 8 at offset 1280, an empty box.
         BoxCatalogRecord empty = RecordOf(0);
         std::fstream(t.Drive('C') / "total.inx", std::ios::in | std::ios::out | std::ios::binary)
             .seekp(8 * 160)
             .write(reinterpret_cast<const char*>(&empty), sizeof empty);
       },
       {Box(7), Box(8)}, "Empty Image box Not Deleted"},
      {"a summary shorter than the ring", [](MoveFiles& t) { fs::resize_file(t.Drive('C') / "total.inx", 9 * 160); },
       {Box(7)}, "Total File Open Error"},
      {"a box list shorter than the ring", [](MoveFiles& t) { fs::resize_file(t.Drive('C') / "Imagebox.inx", 36); },
       {Box(7)}, "Image Index File Open Error"},
      {"no ring state",
       [](MoveFiles& t) { ProfileFile(t.SettingsFile()).DeleteKey(kSetupSection, kImageboxInfoKey); },
       {Box(7)}, "Total File Open Error(Total Image Box Number Check)"},
  };
  for (const Case& c : cases) {
    // The ring is written again for each case, so that one case's damage does not carry over into
    // the next.
    WriteTen(0, 5);
    c.spoil(*this);
    // The copies are taken after the spoiling, so the comparison shows what the move changed and
    // not what the case prepared.
    const std::vector<uint8_t> total = Total(), list = List();
    const std::vector<uint8_t> settings = ReadBytes(SettingsFile());
    MoveReport r = MoveImageBoxes(paths_, SettingsFile(), c.selected);
    EXPECT_EQ(r.result, 0) << c.name;
    // The whole list is compared: a refusal gives its one message and nothing else.
    EXPECT_EQ(r.messages, std::vector<std::string>{c.message}) << c.name;
    EXPECT_EQ(Total(), total) << c.name;
    EXPECT_EQ(List(), list) << c.name;
    EXPECT_EQ(ReadBytes(SettingsFile()), settings) << c.name;
  }
}

// The ring state as the recorder keeps it, in the settings file.
class SettingsRing final : public RingStateFile {
 public:
  explicit SettingsRing(fs::path f) : f_(std::move(f)) {}
  Status Save(const ImageboxInfo& info) override {
    // The struct is stored under the key that the move reads its ring state from, so recorder and
    // move work on the same state.
    return ProfileFile(f_).WriteStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info);
  }

 private:
  fs::path f_;
};

// Five boxes are made, two are filled, and the first is moved; a second store then starts from the
// changed files. With current 2, the moved box stands in slot 3, which is where NextBox goes.
TEST_F(MoveFiles, TheRecorderReusesTheEmptiedBoxNext) {
  // The maker and both stores have to be given the same geometry, since they work on the same box
  // files.
  const BoxGeometry g{16 * 1024, 128 + 32 * 16};
  SettingsRing ring(SettingsFile());
  fs::create_directories(Drive('D'));
  {
    CFileMaker maker(paths_, ring, g);
    // The ull suffix is needed: 50 shifted left by 30 does not fit in a 32-bit int.
    std::vector<DriveDesc> drives = {{'D', DriveType::Fixed, 50ull << 30, 50ull << 30}};
    ASSERT_TRUE(maker.Load(ImageboxInfo{}, drives));
    Status made = maker.MakeBoxes({5});
    ASSERT_TRUE(made) << made.message();
  }
  VirtualClock clock;
  StoreHost host;
  // Reads the ring state and the box list from disk at each call, so a store set up after the move
  // sees the new order.
  auto setup = [&] {
    StoreSetup s;
    s.info = ReadInfo();
    s.geometry = g;
    EXPECT_TRUE(ReadBoxList(paths_, &s.boxList));
    return s;
  };
  std::vector<uint8_t> picture(100, 1);
  FrameToStore frame;
  frame.width = 352;
  frame.height = 240;
  frame.picture = picture;
  {
    CImageBoxStore store(paths_, ring, clock, host);
    ASSERT_TRUE(store.InitStore(setup()));
    // One frame goes into each of boxes 0 and 1, and the second NextBox leaves the store on box 2.
    // Box 0 is then neither empty nor current, so the move accepts it.
    for (int box = 0; box < 2; ++box) {
      store.SetFrameTime(clock.LocalTime());
      ASSERT_TRUE(store.StoreFrame(frame, 1));
      ASSERT_TRUE(store.NextBox());
    }
    // The first store is stopped and gone before the move rewrites the files it was using.
    store.StopStore();
  }
  StoreSetup before = setup();
  ASSERT_EQ(before.info.currentBox, 2u);
  const BoxListEntry first = before.boxList[0];

  const BoxListEntry sel[] = {first};
  MoveReport r = MoveImageBoxes(paths_, SettingsFile(), sel);
  ASSERT_EQ(r.result, 1) << (r.messages.empty() ? "" : r.messages[0]);

  CImageBoxStore store(paths_, ring, clock, host);
  ASSERT_TRUE(store.InitStore(setup()));
  ASSERT_TRUE(store.NextBox());
  StoreSetup after = setup();
  EXPECT_EQ(after.boxList[after.info.currentBox], first) << "the emptied box is the next one recorded";
  store.SetFrameTime(clock.LocalTime());
  ASSERT_TRUE(store.StoreFrame(frame, 1));
  // An index of 0 after one stored frame means that the frame recorded here earlier is no longer
  // counted.
  EXPECT_EQ(store.lastIndex(), 0u) << "and it starts empty";
  store.StopStore();
}

}  // namespace
}  // namespace dvr::backup
