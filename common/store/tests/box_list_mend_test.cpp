// A box list that names one box at two ring positions, or leaves unnamed a
// box a drive holds: the next start makes it again from the boxes on the
// drives, says so, and recording goes on at its position without a box
// another position holds ever being made ready. Where the drives do not tell
// the ring's boxes, the start refuses and no box is touched.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "store/box_list.h"
#include "store_fixture.h"

namespace dvr::testing {
namespace {

namespace fs = std::filesystem;

const BoxListEntry kC0 = MakeBoxListEntry('C', 0), kC1 = MakeBoxListEntry('C', 1), kC2 = MakeBoxListEntry('C', 2),
                   kD0 = MakeBoxListEntry('D', 0), kD1 = MakeBoxListEntry('D', 1);
constexpr uint32_t kFramesPerBox = 3;
constexpr uint32_t kCurrent = 3;  // recording was in the fourth box of the ring

struct ListDamage {
  const char* what;
  std::vector<BoxListEntry> ring;  // the list as the ring was recorded in
  std::function<void(std::vector<BoxListEntry>&)> damage;
  const char* said;        // the start's line, or a part of it
  bool killed = false;     // the recorder died recording: the current box's summary record is empty
};

class BoxListMendTest : public StoreTest, public ::testing::WithParamInterface<ListDamage> {
 protected:
  // The ring C0 C1 C2 D0 D1 in `order`, recorded up to its fourth position.
  void Record(const std::vector<BoxListEntry>& order) {
    Prepare({3, 2});
    ASSERT_TRUE(WriteBoxList(paths, order).ok());
    ASSERT_TRUE(Init().ok());
    std::vector<uint8_t> buf;
    for (uint32_t box = 0; box <= kCurrent; ++box) {
      if (box > 0) {
        ASSERT_TRUE(store.NextBox().ok());
      }
      for (uint32_t i = 0; i < kFramesPerBox; ++i) {
        clock.Advance(1000);
        store.SetFrameTime(clock.LocalTime());
        ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, box * 100 + i, 200), 1));
      }
    }
    ASSERT_EQ(store.current(), kCurrent);
    store.StopStore();
  }
  void Damage(const std::function<void(std::vector<BoxListEntry>&)>& damage) {
    std::vector<BoxListEntry> list;
    ASSERT_TRUE(ReadBoxList(paths, &list).ok());
    list.resize(ring.Load().boxCount);
    damage(list);
    ASSERT_TRUE(WriteBoxList(paths, list).ok());
  }
  std::vector<BoxListEntry> ListOnDisk() {
    std::vector<BoxListEntry> list;
    EXPECT_TRUE(ReadBoxList(paths, &list).ok());
    list.resize(ring.Load().boxCount);
    return list;
  }
  // Every file of the boxes, as it is now.
  std::map<std::string, std::vector<uint8_t>> BoxFiles() {
    std::map<std::string, std::vector<uint8_t>> files;
    for (char d : {'C', 'D'})
      for (const auto& f : fs::directory_iterator(root.Drive(d) / "Imagebox"))
        if (f.is_regular_file()) files[f.path().string()] = ReadFileBytes(f.path());
    return files;
  }
  std::string AllEvents() const {
    std::string all;
    for (const std::string& e : host.events) all += e + "\n";
    return all;
  }
};

TEST_P(BoxListMendTest, IsMadeAgainAndSaidAndRecordingGoesOnWhereItWas) {
  const ListDamage& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Record(c.ring));
  if (c.killed) WriteFileBytes(Map("C:\\total.inx"), std::vector<uint8_t>(kCatalogRecordSize, 0),
                               kCurrent * kCatalogRecordSize);
  ASSERT_NO_FATAL_FAILURE(Damage(c.damage));
  host.events.clear();

  ASSERT_TRUE(Init().ok());
  EXPECT_TRUE(host.Logged(c.said)) << AllEvents();
  EXPECT_EQ(ListOnDisk(), c.ring);
  EXPECT_EQ(store.boxList(), c.ring);
  // Recording goes on in the box it was in; the box before it keeps its
  // frames when the ring moves on past the box after it.
  ASSERT_EQ(store.current(), kCurrent);
  std::vector<uint8_t> buf;
  ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, 999, 200), 1));
  ASSERT_TRUE(store.NextBox().ok());
  store.StopStore();
  for (uint32_t p = 0; p < kCurrent; ++p)
    EXPECT_EQ(IndexHead(c.ring[p]).recordCount, kFramesPerBox) << "position " << p;
  EXPECT_EQ(IndexHead(c.ring[kCurrent]).recordCount, kFramesPerBox + 1);

  // The next start finds the list sound and says nothing of it.
  host.events.clear();
  ASSERT_TRUE(Init().ok());
  EXPECT_FALSE(host.Logged("Imagebox.inx")) << AllEvents();
}

const std::vector<BoxListEntry> kPrepared = {kC0, kC1, kC2, kD0, kD1};
// As a backup with MOVE leaves it: another order than the prepared one
// (C0 C1 C2 D0 D1), in which the prepared order would put back a box named
// twice at the wrong one of its two positions, and fill two positions left
// over the wrong way round.
const std::vector<BoxListEntry> kMoved = {kC1, kD1, kD0, kC2, kC0};

INSTANTIATE_TEST_SUITE_P(
    Damages, BoxListMendTest,
    ::testing::Values(
        ListDamage{"TheCurrentPositionNamesTheBoxBeforeIt", kPrepared, [](auto& l) { l[3] = l[2]; },
                   "C:\\Imagebox.inx names C:\\Imagebox\\IMG00002.BOX at positions 2 and 3 and leaves "
                   "D:\\Imagebox\\IMG00000.BOX unnamed: the list is made again from the boxes on the drives "
                   "(position 3: D:\\Imagebox\\IMG00000.BOX)"},
        ListDamage{"TheCurrentPositionNamesTheBoxBeforeItAfterAKill", kPrepared, [](auto& l) { l[3] = l[2]; },
                   "names C:\\Imagebox\\IMG00002.BOX at positions 2 and 3", true},
        ListDamage{"APastPositionNamesTheCurrentBox", kPrepared, [](auto& l) { l[1] = l[3]; },
                   "names D:\\Imagebox\\IMG00000.BOX at positions 1 and 3 and leaves C:\\Imagebox\\IMG00001.BOX "
                   "unnamed"},
        ListDamage{"APositionNamesABoxNoDriveHolds", kPrepared, [](auto& l) { l[4] = MakeBoxListEntry('D', 9); },
                   "C:\\Imagebox.inx leaves D:\\Imagebox\\IMG00001.BOX unnamed: the list is made again from the "
                   "boxes on the drives (position 4: D:\\Imagebox\\IMG00001.BOX)"},
        ListDamage{"APositionNamesNoDrive", kPrepared, [](auto& l) { l[0] = 0; },
                   "leaves C:\\Imagebox\\IMG00000.BOX unnamed"},
        // The summary tells where a box named twice stands: its own record,
        // or (the recorder killed) the empty record of the box being recorded
        // where the other position holds another box's.
        ListDamage{"AListInAnotherOrderNamesTheCurrentBoxTwice", kMoved, [](auto& l) { l[2] = l[3]; },
                   "names C:\\Imagebox\\IMG00002.BOX at positions 2 and 3 and leaves D:\\Imagebox\\IMG00000.BOX "
                   "unnamed: the list is made again from the boxes on the drives (position 2: "
                   "D:\\Imagebox\\IMG00000.BOX)"},
        ListDamage{"AListInAnotherOrderNamesTheCurrentBoxTwiceAfterAKill", kMoved, [](auto& l) { l[2] = l[3]; },
                   "Recording goes on in C:\\Imagebox\\IMG00002.BOX, the box of ring position 3", true},
        ListDamage{"AListInAnotherOrderNamesTheBoxBeforeTheCurrentTwiceAfterAKill", kMoved,
                   [](auto& l) { l[3] = l[2]; },
                   "Recording goes on in C:\\Imagebox\\IMG00002.BOX, the box of ring position 3", true},
        ListDamage{"AListInAnotherOrderNamesTwoBoxesTwice", kMoved,
                   [](auto& l) {
                     l[1] = l[0];
                     l[4] = l[3];
                   },
                   "(position 1: D:\\Imagebox\\IMG00001.BOX and position 4: C:\\Imagebox\\IMG00000.BOX)"},
        ListDamage{"TwoBoxesNamedTwice", kPrepared,
                   [](auto& l) {
                     l[1] = l[0];
                     l[4] = l[3];
                   },
                   "names C:\\Imagebox\\IMG00000.BOX at positions 0 and 1, D:\\Imagebox\\IMG00000.BOX at positions "
                   "3 and 4 and leaves C:\\Imagebox\\IMG00001.BOX and D:\\Imagebox\\IMG00001.BOX unnamed"}),
    [](const ::testing::TestParamInfo<ListDamage>& i) { return std::string(i.param.what); });

// A box named twice while the drives do not tell which boxes the ring has
// (a drive holds a box the ring does not count, or holds one more while
// another holds one fewer): the list cannot be made again. The start refuses
// with why, and no box is opened or written.
class UnmendableBoxListTest : public BoxListMendTest {
 protected:
  void ExpectRefused(const std::function<void()>& spoil_drives) {
    ASSERT_NO_FATAL_FAILURE(Record(kPrepared));
    spoil_drives();
    ASSERT_NO_FATAL_FAILURE(Damage([](auto& l) { l[3] = l[2]; }));
    const std::vector<BoxListEntry> damaged = ListOnDisk();
    const auto files = BoxFiles();
    const std::vector<uint8_t> summary = ReadFileBytes(Map("C:\\total.inx"));

    const Status s = Init();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message(),
              "Image Box Error: the box list C:\\Imagebox.inx names C:\\Imagebox\\IMG00002.BOX at positions 2 and "
              "3, and the box files on the drives are not the boxes per drive the settings count: the list cannot be "
              "made again, and no image box is recorded. Setup can prepare the store again.");
    EXPECT_FALSE(store.recording());
    std::vector<uint8_t> buf;
    EXPECT_FALSE(store.StoreFrame(MakeFrame(buf, 1, 200), 1));
    store.StopStore();
    EXPECT_EQ(ListOnDisk(), damaged);
    EXPECT_TRUE(BoxFiles() == files) << "a box file was written";
    EXPECT_TRUE(ReadFileBytes(Map("C:\\total.inx")) == summary);
  }
  void ExtraBox(char drive) { WriteFileBytes(root.Drive(drive) / "Imagebox" / "IMG00007.BOX", {'I', 'M', 'G', 'B'}); }
};

TEST_F(UnmendableBoxListTest, ADriveHoldsABoxTheRingDoesNotCount) {
  ExpectRefused([&] { ExtraBox('C'); });
}

TEST_F(UnmendableBoxListTest, ADriveHoldsOneBoxMoreAndAnotherOneFewer) {
  ExpectRefused([&] {
    ExtraBox('C');
    fs::remove(root.Drive('D') / "Imagebox" / "IMG00001.BOX");
  });
}

}  // namespace
}  // namespace dvr::testing
