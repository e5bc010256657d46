// Reading a box's index, the counts of the chosen day, the play list of an
// hour and the record-type filter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "box_index.h"
#include "search_fixture.h"

namespace dvr::search {
namespace {

namespace fs = std::filesystem;
using testing::StoredBox;
using testing::Entry;
using testing::SearchRoot;

const uint8_t kAll[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

CRecordTypeFilter AllTypes() {
  CRecordTypeFilter f;
  f.ToggleAllTypes();
  return f;
}

TEST(RecordTypes, ButtonSequencesGiveTheirMasks) {
  struct Case {
    const char* name;
    std::vector<int> presses;  // 0-4 type buttons, 5 "ALL"
    uint8_t mask;
    bool all;
  } cases[] = {
      {"start", {}, 0x1F, true},
      {"motion from the all-types state", {2}, 0x04, false},
      {"motion, then sensor", {2, 1}, 0x06, false},
      {"motion pressed twice", {2, 2}, 0x00, false},
      {"ALL from the all-types state", {5}, 0x00, false},
      {"ALL twice", {5, 5}, 0x1F, true},
      {"motion, then ALL", {2, 5}, 0x1F, true},
      {"ALL, then manual", {5, 4}, 0x10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordTypeFilter f = AllTypes();
    for (int p : c.presses) p == 5 ? f.AllButton() : f.TypeButton(p);
    EXPECT_EQ(f.mask(), c.mask);
    EXPECT_EQ(f.allTypes(), c.all);
  }
  CRecordTypeFilter f = AllTypes();
  f.TypeButton(3);
  EXPECT_TRUE(f.pressed(3));
  EXPECT_FALSE(f.pressed(2));
  EXPECT_TRUE(f.Passes(0x08));
  EXPECT_TRUE(f.Passes(0x00));   // no event bits: always
  EXPECT_FALSE(f.Passes(0x09));  // every bit must be in the mask
  EXPECT_FALSE(AllTypes().Passes(0x20));
}

class IndexTest : public ::testing::Test {
 protected:
  // Two dates, a 0x20 frame, and entries out of range.
  std::vector<IdxEntry> Entries() {
    return {
        Entry(2024, 5, 14, 23, 58, 10, 0, 0, 0x01),
        Entry(2024, 5, 14, 23, 58, 10, 500, 1, 0x04),
        Entry(2024, 5, 14, 23, 59, 59, 0, 0, 0x20),  // never counted
        Entry(2024, 5, 14, 23, 59, 59, 0, 17, 0x01), // camera out of range
        Entry(2024, 5, 14, 24, 0, 0, 0, 0, 0x01),    // hour out of range
        Entry(2024, 5, 14, 23, 60, 0, 0, 0, 0x01),   // minute out of range
        Entry(2024, 5, 14, 23, 59, 61, 0, 0, 0x01),  // second out of range
        Entry(2024, 5, 15, 0, 0, 5, 0, 2, 0x00),
        Entry(2024, 5, 15, 0, 1, 0, 0, 2, 0x02),
        Entry(2024, 5, 14, 7, 30, 0, 0, 3, 0x10),
    };
  }
  void SetUp() override {
    box.entries = Entries();
    root.WriteIndex(box);
  }
  SearchRoot root;
  StoredBox box{'D', 4, {}};
};

TEST_F(IndexTest, CountsAndPlayListOfTheChosenDay) {
  CBoxIndex index;
  ASSERT_TRUE(index.ReadIndex(root.paths(), MakeBoxListEntry('D', 4)).ok());
  EXPECT_EQ(index.count(), 10u);
  EXPECT_EQ(index.boxStart(), 20240514235810000ull);
  EXPECT_EQ(index.boxEnd(), 20240514073000000ull);

  auto counts = std::make_unique<FrameCounts>();
  counts->Clear();
  const CRecordTypeFilter all = AllTypes();
  CountDayFrames(index, {2024, 5, 14}, all, counts.get());
  EXPECT_EQ(counts->count[0][23][58], 1u);
  EXPECT_EQ(counts->count[1][23][58], 1u);
  EXPECT_EQ(counts->count[0][23][59], 1u);  // the second out of range still counts its minute
  EXPECT_EQ(counts->count[3][7][30], 1u);
  EXPECT_EQ(counts->count[2][0][0], 0u);    // another date
  EXPECT_EQ(counts->hourFlags[23], 1u);
  EXPECT_EQ(counts->hourFlags[7], 1u);
  EXPECT_EQ(counts->hourFlags[0], 0u);
  EXPECT_EQ(counts->cameraPresent[0], 1);
  EXPECT_EQ(counts->cameraPresent[2], 0);
  EXPECT_TRUE(counts->HourHasFrames(1, 23));
  EXPECT_FALSE(counts->HourHasFrames(1, 22));
  EXPECT_FALSE(counts->HourHasFrames(16, 23));
  uint64_t total = 0;
  for (auto& c : counts->count)
    for (auto& h : c)
      for (uint32_t m : h) total += m;
  EXPECT_EQ(total, 4u);

  CPlayList list;
  list.Build(index, {2024, 5, 14}, 23, all);
  ASSERT_EQ(list.count(), 2u);
  EXPECT_EQ(list.lastIndex(), 1u);
  EXPECT_EQ(list[0].index, 0u);
  EXPECT_EQ(list[1].index, 1u);
  EXPECT_EQ(list[1].camera, 1);
  EXPECT_TRUE(list.secondHasFrames(58, 10));
  EXPECT_EQ(list.secondPosition(58, 10), 0u);
  EXPECT_FALSE(list.secondHasFrames(59, 59));

  // The next day's frames under a motion-only filter: none; the sensor frame under sensor.
  CRecordTypeFilter f = AllTypes();
  f.TypeButton(1);
  counts->Clear();
  CountDayFrames(index, {2024, 5, 15}, f, counts.get());
  EXPECT_EQ(counts->count[2][0][0], 1u);  // no event bits: passes
  EXPECT_EQ(counts->count[2][0][1], 1u);
  list.Build(index, {2024, 5, 15}, 0, f);
  EXPECT_EQ(list.count(), 2u);
}

TEST_F(IndexTest, WalksStayBelowTheCount) {
  CBoxIndex index;
  ASSERT_TRUE(index.ReadIndex(root.paths(), MakeBoxListEntry('D', 4)).ok());
  const CRecordTypeFilter all = AllTypes();
  struct Case {
    int hour;
    uint32_t n, last;
  } cases[] = {{5, 0, 0}, {7, 1, 1}, {23, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hour);
    CPlayList list;
    list.Build(index, {2024, 5, 14}, c.hour, all);
    EXPECT_EQ(list.count(), c.n);
    EXPECT_EQ(list.lastIndex(), c.last);
    int first = -2;
    const auto flags = MinuteFlags(list, kAll, &first);
    int marked = 0;
    for (uint8_t f : flags) marked += f;
    int minute = -1;
    uint32_t position = 99;
    const bool found = SeekMinuteForward(list, 0, kAll, &minute, &position);
    if (c.n == 0) {
      // An empty hour shows and seeks nothing (not minute 0 of a cleared entry).
      EXPECT_EQ(marked, 0);
      EXPECT_EQ(first, 60);
      EXPECT_FALSE(found);
    } else if (c.n == 1) {
      // One entry in minute 30; the cleared entry behind it (minute 0) is never seen.
      EXPECT_EQ(marked, 1);
      EXPECT_EQ(first, 30);
      EXPECT_EQ(flags[0], 0);
      EXPECT_TRUE(found);
      EXPECT_EQ(minute, 30);
      EXPECT_EQ(position, 0u);
    } else {
      // Two entries in minute 58: the hour's last entry is walked too.
      EXPECT_EQ(marked, 1);
      EXPECT_EQ(first, 58);
      uint8_t only_camera_1[16] = {0, 1};
      ASSERT_TRUE(SeekMinuteForward(list, 0, only_camera_1, &minute, &position));
      EXPECT_EQ(minute, 58);
      EXPECT_EQ(position, 1u);
      EXPECT_EQ(MinuteFlags(list, only_camera_1, &first)[58], 1);
    }
  }
}

TEST_F(IndexTest, HourAndMinuteSearches) {
  CBoxIndex index;
  ASSERT_TRUE(index.ReadIndex(root.paths(), MakeBoxListEntry('D', 4)).ok());
  auto counts = std::make_unique<FrameCounts>();
  counts->Clear();
  CountDayFrames(index, {2024, 5, 14}, AllTypes(), counts.get());
  int hour = 7;
  EXPECT_TRUE(StepHour(*counts, 5, &hour));
  EXPECT_EQ(hour, 23);
  EXPECT_FALSE(StepHour(*counts, 6, &hour));
  EXPECT_EQ(hour, 0);  // none after: hour 0
  hour = 7;
  EXPECT_FALSE(StepHour(*counts, 4, &hour));
  EXPECT_EQ(hour, 24);  // none before: hour 24
  hour = 24;
  EXPECT_TRUE(StepHour(*counts, 3, &hour));  // from "none" backward: the last hour with frames
  EXPECT_EQ(hour, 23);
  EXPECT_FALSE(StepHour(*counts, 0, &hour));
  EXPECT_EQ(hour, 23);

  hour = -1;
  EXPECT_EQ(FindFirstMinute(*counts, 5, kAll, &hour), 58);  // camera 0 first
  EXPECT_EQ(hour, 23);
  EXPECT_EQ(FindFirstMinute(*counts, 4, kAll, &hour), 30);  // from camera 15 down: camera 3 at 7:30
  EXPECT_EQ(hour, 7);
  const uint8_t none[16] = {};
  EXPECT_EQ(FindFirstMinute(*counts, 5, none, &hour), 60);
  EXPECT_EQ(FindFirstMinute(*counts, 3, none, &hour), -1);
  EXPECT_EQ(hour, 7);
}

// What cannot be read fails whole, and the message names the file and what
// is wrong with it, for the person who opened the box.
TEST_F(IndexTest, AnIndexThatDoesNotFitFailsWholeAndSaysWhy) {
  CBoxIndex index;
  const fs::path idx = root.Drive('D') / "Imagebox" / "IMG00004.IDX";
  ASSERT_TRUE(index.ReadIndex(root.paths(), MakeBoxListEntry('D', 4)).ok());
  auto patch_count = [&](uint32_t n) {
    std::fstream f(idx, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(56);
    f.write(reinterpret_cast<const char*>(&n), 4);
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* what;
  } cases[] = {
      {"more records than an index holds", [&] { patch_count(kIndexCapacity + 1); },
       "its head counts 32765 entries, more than the 32764 an index holds"},
      {"longer than its file", [&] { patch_count(11); },
       "it is cut short at 448 bytes, where its head and the 11 entries it counts take 480"},
      {"another magic",
       [&] {
         std::fstream f(idx, std::ios::in | std::ios::out | std::ios::binary);
         f.write("IMGB", 4);
       },
       "its magic is 0x42474D49, not IDXB"},
      {"a head of zeros",
       [&] {
         std::fstream f(idx, std::ios::in | std::ios::out | std::ios::binary);
         f.write(std::string(kBoxHeaderSize, '\0').data(), kBoxHeaderSize);
       },
       "its head is all zeros"},
      {"missing", [&] { fs::remove(idx); }, "the file is missing"},
      {"short header", [&] { fs::resize_file(idx, 100); }, "it is cut short at 100 bytes, inside its head"},
      {"not a regular file",
       [&] {
         fs::remove(idx);
         fs::create_directory(idx);
       },
       "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(idx);
    box.entries = Entries();
    root.WriteIndex(box);
    ASSERT_TRUE(index.ReadIndex(root.paths(), MakeBoxListEntry('D', 4)).ok());
    c.change();
    const Status s = index.ReadIndex(root.paths(), MakeBoxListEntry('D', 4));
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.message(), std::string("Cannot read the image box index D:\\Imagebox\\IMG00004.IDX:\n") + c.what + ".");
    EXPECT_EQ(index.count(), 0u);  // nothing half read is left
    EXPECT_EQ(index.header().magic, 0u);
  }
  // A box on no drive, and an empty box that reads as valid.
  EXPECT_FALSE(index.ReadIndex(root.paths(), 0x00000004).ok());
  box.entries.clear();
  fs::remove_all(idx);
  root.WriteIndex(box);
  ASSERT_TRUE(index.ReadIndex(root.paths(), MakeBoxListEntry('D', 4)).ok());
  EXPECT_EQ(index.count(), 0u);
}

}  // namespace
}  // namespace dvr::search
