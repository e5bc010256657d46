// The ring of boxes: opening, appending, closing, the next-box rule and the
// failures the store must survive.
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>

#include "store/box_list.h"
#include "store_fixture.h"

namespace dvr::testing {
namespace {

namespace fs = std::filesystem;

const BoxListEntry C0 = MakeBoxListEntry('C', 0), C1 = MakeBoxListEntry('C', 1), C2 = MakeBoxListEntry('C', 2);

SYSTEMTIME At(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi = 0, uint16_t s = 0) {
  return {y, mo, 0, d, h, mi, s, 0};
}

struct RingStep {
  uint32_t oldest, current, free;
};

class RingTest : public StoreTest {
 protected:
  void Walk(uint32_t boxes, const std::vector<RingStep>& steps) {
    Prepare({boxes, 0});
    ASSERT_TRUE(Init().ok());
    ASSERT_EQ(host.freePosted.back(), boxes - 1);
    std::vector<uint8_t> buf;
    for (const RingStep& want : steps) {
      SCOPED_TRACE(::testing::Message() << "step to " << want.current);
      ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, 1, 300), 1));
      ASSERT_TRUE(store.NextBox().ok());
      EXPECT_EQ(store.oldest(), want.oldest);
      EXPECT_EQ(store.current(), want.current);
      EXPECT_EQ(store.freeBoxes(), want.free);
      EXPECT_EQ(host.freePosted.back(), want.free);
      ImageboxInfo saved = ring.Load();
      EXPECT_EQ(saved.oldestBox, want.oldest);
      EXPECT_EQ(saved.currentBox, want.current);
      EXPECT_EQ(saved.boxCount, boxes);
      // The box just entered starts empty, its old entries cleared.
      BoxFileHeader head = IndexHead(MakeBoxListEntry('C', want.current));
      EXPECT_EQ(head.version, 2u);
      EXPECT_EQ(head.lastIndex, kNoIndex);
      EXPECT_EQ(Entries(MakeBoxListEntry('C', want.current))[0].recordLength, 0u);
    }
  }
};

TEST_F(RingTest, ThreeBoxesFromFreshThroughWrap) {
  Walk(3, {{0, 1, 1}, {0, 2, 0}, {1, 0, 0}, {2, 1, 0}, {0, 2, 0}});
}

TEST_F(RingTest, OneBoxIsOverwrittenAtEveryChangeWithItsAudio) {
  fs::path audio = root.Drive('C') / "Imagebox" / "00000";
  fs::create_directories(audio);
  for (const char* f : {"A0000000000.INX", "A0000000000.BOX", "A0000000002.IDM", "a0000015123.inx", "notes.txt"})
    WriteFileBytes(audio / f, {1});
  Walk(1, {{0, 0, 0}, {0, 0, 0}});
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(audio)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});  // every audio file, past the gap at 001
}

TEST_F(StoreTest, HeadsEntriesAndCatalogAfterClose) {
  Prepare({2, 0});
  std::vector<uint8_t> head_bytes = ReadFileBytes(Map(NamesOfBox(C0).data));
  head_bytes[16 + 4] = 9;  // camera 4 continues with audio file 9
  WriteFileBytes(Map(NamesOfBox(C0).data), {head_bytes.begin(), head_bytes.begin() + 128});
  host.presentMask[2] = 1;
  host.reported[2] = 5;  // camera 2's channel reports file 5 at close
  ASSERT_TRUE(Init().ok());
  EXPECT_EQ(host.headAudio[4], 9);

  std::vector<uint8_t> buf;
  const size_t sizes[] = {100, 250, 40};
  for (uint32_t i = 0; i < 3; ++i) {
    store.SetFrameTime(At(2026, 1, 1, 10, 0, static_cast<uint16_t>(i)));
    ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, i, sizes[i], static_cast<uint8_t>(i)), i == 0));
  }
  // The summary record of the box being written is zero.
  std::vector<uint8_t> total = ReadFileBytes(Map("C:\\total.inx"));
  ASSERT_EQ(total.size(), 2 * 160u);
  EXPECT_TRUE(std::all_of(total.begin(), total.begin() + 160, [](uint8_t b) { return b == 0; }));
  store.StopStore();
  EXPECT_FALSE(store.boxOpen());

  std::vector<uint8_t> idx = ReadFileBytes(Map(NamesOfBox(C0).index));
  std::vector<uint8_t> dim = ReadFileBytes(Map(NamesOfBox(C0).mirror));
  std::vector<uint8_t> box = ReadFileBytes(Map(NamesOfBox(C0).data));
  ASSERT_EQ(idx.size(), geometry.indexSize);
  ASSERT_EQ(box.size(), geometry.dataSize);
  auto u32 = [](const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  EXPECT_EQ(u32(idx, 0), kIndexMagic);
  EXPECT_EQ(u32(idx, 12), 16u - 3u);  // free entries
  EXPECT_EQ(u32(dim, 12), 16u);       // the mirror keeps its value from the open
  EXPECT_EQ(u32(idx, 56), 3u);        // record count
  EXPECT_EQ(u32(idx, 60), 2u);        // last index
  EXPECT_EQ(idx[16 + 2], 5);
  EXPECT_EQ(idx[16 + 4], 9);
  EXPECT_EQ(box[16 + 2], 5);
  EXPECT_EQ(dim[16 + 4], 9);
  EXPECT_EQ(std::memcmp(idx.data() + 96, idx.data() + 128 + 2 * 32, 32), 0);  // copy of the last entry
  EXPECT_TRUE(std::equal(idx.begin() + 16, idx.end(), dim.begin() + 16));
  const uint32_t data_used = 3 * 129 + 100 + 250 + 40;
  EXPECT_EQ(u32(box, 12), geometry.dataSize - 128 - data_used);

  uint32_t offset = 128;
  for (uint32_t i = 0; i < 3; ++i) {
    IdxEntry e;
    std::memcpy(&e, idx.data() + 128 + 32 * i, 32);
    EXPECT_EQ(e.offset, offset);
    EXPECT_EQ(e.recordLength, 129 + sizes[i]);
    EXPECT_EQ(e.camera, i);
    EXPECT_EQ(e.time.wSecond, i);
    EXPECT_EQ(u32(box, offset), 1u);           // codec kind
    EXPECT_EQ(u32(box, offset + 4), i == 0);   // key-frame flag
    EXPECT_EQ(box[offset + 8], 15);            // frame rate
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&box[offset + 9])), "CAM0" + std::to_string(i + 1));
    EXPECT_EQ(u32(box, offset + 129), i);      // the picture follows the header
    offset += e.recordLength;
  }
  total = ReadFileBytes(Map("C:\\total.inx"));
  EXPECT_TRUE(std::equal(total.begin(), total.begin() + 160, idx.begin()));
}

// Next-box rule: each case stores frames (picture size, frame time) and names
// the ring position each frame lands in.
struct RuleCase {
  const char* what;
  std::vector<std::pair<size_t, SYSTEMTIME>> frames;
  std::vector<uint32_t> positions;
};

class NextBoxRule : public StoreTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(NextBoxRule, SwitchesExactlyWhenTheRuleSays) {
  const RuleCase& c = GetParam();
  Prepare({3, 0});
  ASSERT_TRUE(Init().ok());
  std::vector<uint8_t> buf;
  for (size_t i = 0; i < c.frames.size(); ++i) {
    store.SetFrameTime(c.frames[i].second);
    ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, static_cast<uint32_t>(i), c.frames[i].first), 1));
    EXPECT_EQ(store.current(), c.positions[i]) << "frame " << i;
  }
}

std::vector<std::pair<size_t, SYSTEMTIME>> Repeat(size_t n, size_t size, SYSTEMTIME t) {
  return std::vector<std::pair<size_t, SYSTEMTIME>>(n, {size, t});
}

const SYSTEMTIME kDay1 = At(2026, 1, 1, 10);  // the virtual clock's day
const SYSTEMTIME kDay2 = At(2026, 1, 2, 0, 0, 1);

INSTANTIATE_TEST_SUITE_P(
    Cases, NextBoxRule,
    ::testing::Values(
        RuleCase{"data full", Repeat(3, 7000, kDay1), {0, 0, 1}},
        RuleCase{"fewer than 2 free entries", Repeat(17, 100, kDay1),
                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
        RuleCase{"first frame after midnight", {{100, kDay1}, {100, kDay2}, {100, kDay2}}, {0, 1, 1}},
        RuleCase{"same day, later hour", {{100, kDay1}, {100, At(2026, 1, 1, 23, 59, 59)}}, {0, 0}},
        RuleCase{"frame without a date", {{100, kDay1}, {100, SYSTEMTIME{}}}, {0, 0}}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(StoreTest, FrameWithoutDateTakesTheClockTime) {
  Prepare({1, 0});
  ASSERT_TRUE(Init().ok());
  std::vector<uint8_t> buf;
  store.SetFrameTime(SYSTEMTIME{});
  ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, 0, 10), 1));
  store.StopStore();
  EXPECT_EQ(CompareSystemTime(Entries(C0)[0].time, clock.LocalTime()), 0);
}

TEST_F(StoreTest, FramesTheBoxCannotHoldAreRefusedWithoutSwitchingBoxes) {
  Prepare({2, 0});
  ASSERT_TRUE(Init().ok());
  std::vector<uint8_t> buf;
  EXPECT_FALSE(store.StoreFrame(MakeFrame(buf, 0, geometry.dataSize), 1));
  EXPECT_TRUE(host.Logged("cannot fit"));
  EXPECT_FALSE(store.StoreFrame(MakeFrame(buf, 0, 10, 16), 1));  // no camera 16 in the format
  EXPECT_TRUE(host.Logged("camera 16"));
  EXPECT_EQ(store.current(), 0u);
  EXPECT_EQ(store.lastIndex(), kNoIndex);
}

TEST_F(StoreTest, DayCheckComparesTheWholeDate) {
  Prepare({2, 0});
  std::vector<uint8_t> buf;
  clock.SetWallUnixMs(UnixMsFromSystemTime(At(2025, 1, 1, 9)));  // a year before, same month and day
  ASSERT_TRUE(Init().ok());
  store.SetFrameTime(clock.LocalTime());
  ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, 0, 10), 1));
  store.StopStore();

  clock.SetWallUnixMs(UnixMsFromSystemTime(At(2026, 1, 1, 9)));
  ASSERT_TRUE(Init().ok());
  EXPECT_EQ(store.current(), 1u);
  store.StopStore();
  ASSERT_TRUE(Init().ok());  // box 1 is empty: no further change
  EXPECT_EQ(store.current(), 1u);
}

TEST_F(StoreTest, NoBoxesRecordsNothingAndSaysSo) {
  ASSERT_TRUE(Init().ok());  // no list file needed either
  EXPECT_FALSE(store.recording());
  EXPECT_TRUE(host.Logged("nothing will be recorded"));
  std::vector<uint8_t> buf;
  EXPECT_FALSE(store.StoreFrame(MakeFrame(buf, 0, 10), 1));
  EXPECT_FALSE(store.NextBox().ok());
  EXPECT_EQ(store.freeBoxes(), 0u);
}

TEST_F(StoreTest, InitStoreRefusesABadRing) {
  Prepare({2, 0});
  struct Bad {
    const char* what;
    void (*spoil)(StoreSetup&);
    const char* message;
  };
  const Bad cases[] = {
      // (With the ring's boxes per drive unknown: else the list is made again.)
      {"drive B:",
       [](StoreSetup& s) {
         s.boxList[1] = 0x00000001;
         s.info.driveBoxes[0] = 0;
       },
       "names no drive C: to Z:"},
      {"drive past Z:",
       [](StoreSetup& s) {
         s.boxList[0] = 0x19000000;
         s.info.driveBoxes[0] = 0;
       },
       "names no drive C: to Z:"},
      {"oldest outside", [](StoreSetup& s) { s.info.oldestBox = 2; }, "must lie below the 2 boxes"},
      {"current outside", [](StoreSetup& s) { s.info.currentBox = 7; }, "must lie below the 2 boxes"},
      {"short list", [](StoreSetup& s) { s.boxList.resize(1); }, "box list holds 1"},
  };
  for (const Bad& c : cases) {
    StoreSetup setup = Setup();
    c.spoil(setup);
    Status s = store.InitStore(setup);
    EXPECT_FALSE(s.ok()) << c.what;
    EXPECT_NE(s.message().find(c.message), std::string::npos) << c.what << ": " << s.message();
    EXPECT_FALSE(store.boxOpen());
  }
}

TEST_F(StoreTest, CatalogThatCannotBeWrittenIsRetriedAtTheNextClose) {
  Prepare({3, 0});
  ASSERT_TRUE(Init().ok());
  std::vector<uint8_t> buf;
  ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, 0, 10), 1));
  fs::path total = Map("C:\\total.inx");
  fs::remove(total);
  fs::create_directory(total);  // total.inx cannot be opened for writing
  ASSERT_TRUE(store.NextBox().ok());
  EXPECT_TRUE(host.Logged("Box summary not written"));
  EXPECT_EQ(store.current(), 1u);
  EXPECT_TRUE(store.boxOpen());  // the next box opened all the same

  fs::remove(total);
  WriteFileBytes(total, std::vector<uint8_t>(3 * 160, 0));
  ASSERT_TRUE(store.NextBox().ok());
  std::vector<uint8_t> t = ReadFileBytes(total);
  uint32_t count0, count1;
  std::memcpy(&count0, t.data() + 56, 4);
  std::memcpy(&count1, t.data() + 160 + 56, 4);
  EXPECT_EQ(count0, 1u);                       // the failed record, written on retry
  EXPECT_EQ(std::memcmp(t.data() + 160, "IDXB", 4), 0);
  EXPECT_EQ(count1, 0u);
}

TEST_F(StoreTest, WriteFailureMovesOnWithoutAdvancingPastIt) {
  Prepare({3, 0});
  ASSERT_TRUE(Init().ok());
  // Writes past 8 KB fail as on a full disk.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = {8192, old.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<uint8_t> buf;
  int stored = 0;
  for (uint32_t i = 0; i < 6; ++i)
    if (store.StoreFrame(MakeFrame(buf, i, 2000), 1)) ++stored;
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  store.StopStore();

  EXPECT_EQ(stored, 6);  // the failed frame went into the next box
  EXPECT_TRUE(host.Logged("Recording error"));
  BoxFileHeader h0 = IndexHead(C0), h1 = IndexHead(C1);
  EXPECT_EQ(h0.recordCount, 3u);  // 128 + 3 x 2129 < 8192 <= 128 + 4 x 2129
  EXPECT_EQ(h1.recordCount, 3u);
  EXPECT_EQ(Entries(C0)[3].recordLength, 0u);  // no entry for the failed write
  uint32_t seq;
  std::vector<uint8_t> box1 = ReadFileBytes(Map(NamesOfBox(C1).data));
  std::memcpy(&seq, box1.data() + 128 + 129, 4);
  EXPECT_EQ(seq, 3u);
}

TEST_F(StoreTest, RingStateThatCannotBeSavedIsRetriedAndTheStartFollowsTheBoxes) {
  Prepare({4, 0});
  ASSERT_TRUE(Init().ok());
  std::vector<uint8_t> buf;
  auto store_frames = [&](uint32_t from, uint32_t n) {
    for (uint32_t i = from; i < from + n; ++i) {
      clock.Advance(100);
      store.SetFrameTime(clock.LocalTime());
      ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, i, 300), 1));
    }
  };
  store_frames(0, 3);
  ring.fail = true;
  ASSERT_TRUE(store.NextBox().ok());
  store_frames(3, 3);
  ASSERT_TRUE(store.NextBox().ok());
  store_frames(6, 3);
  store.StopStore();  // the end tries once more
  EXPECT_EQ(std::count_if(host.events.begin(), host.events.end(),
                          [](const std::string& e) { return e.find("Ring state not saved") != e.npos; }),
            3);
  EXPECT_TRUE(store.ringStatePending());
  EXPECT_EQ(ring.Load().currentBox, 0u);  // the state on disk lags two box changes

  // The next start finds the newer recordings in boxes 1 and 2 and goes on
  // in box 2 instead of filling box 0 and re-initialising box 1.
  ring.fail = false;
  host.events.clear();
  clock.Advance(1000);
  ASSERT_TRUE(Init().ok());
  EXPECT_EQ(store.current(), 2u);
  EXPECT_EQ(store.lastIndex(), 2u);
  EXPECT_TRUE(host.Logged("newer recordings follow"));
  EXPECT_EQ(ring.Load().currentBox, 2u);
  EXPECT_FALSE(store.ringStatePending());
  store_frames(9, 1);
  store.StopStore();
  EXPECT_EQ(IndexHead(C1).recordCount, 3u);
  EXPECT_EQ(IndexHead(C2).recordCount, 4u);

  // An empty box after the current one, or one of older recordings, ends the walk.
  ASSERT_TRUE(Init().ok());
  EXPECT_EQ(store.current(), 2u);
  store.StopStore();
  // So does a box whose recordings lie ahead of the clock (the clock was set
  // back since): they cannot be the newest.
  ImageboxInfo lagging = ring.Load();
  lagging.currentBox = 1;
  ASSERT_TRUE(ring.Save(lagging).ok());
  clock.SetWallUnixMs(UnixMsFromSystemTime(clock.LocalTime()) - 3'600'000);
  ASSERT_TRUE(Init().ok());
  EXPECT_EQ(store.current(), 1u);
}

// The only other box gone: the box of the newest recordings is the one box
// left, and recording goes on over it as in a ring of one box. When it is
// that box that fails (a write), recording stops and keeps what it holds.
TEST_F(StoreTest, OnlyBoxLeftIsRecordedOverButNeverAfterItsOwnFailure) {
  Prepare({2, 0});
  ASSERT_TRUE(Init().ok());
  std::vector<uint8_t> buf;
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, i, 300), 1));
  // The only other box cannot be opened: neither its index nor its mirror is there.
  fs::remove(Map(NamesOfBox(C1).index));
  fs::remove(Map(NamesOfBox(C1).mirror));
  ASSERT_TRUE(store.NextBox().ok());
  EXPECT_TRUE(host.Logged("Image box skipped"));
  EXPECT_TRUE(host.Logged("No other image box opens"));
  EXPECT_EQ(store.current(), 0u);
  EXPECT_EQ(ring.Load().currentBox, 0u);
  EXPECT_TRUE(store.recording());
  for (uint32_t i = 3; i < 5; ++i) ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, i, 300), 1));
  EXPECT_EQ(store.lastIndex(), 1u);

  // Writes past 8 KB fail from here on, as on a full disk: box 0 fails
  // itself, and is never re-initialised for the frame that failed.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = {8192, old.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool stored = true;
  for (uint32_t i = 5; i < 9 && stored; ++i) stored = store.StoreFrame(MakeFrame(buf, i, 2000), 1);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(stored);
  EXPECT_TRUE(store.stopped());
  EXPECT_TRUE(host.Logged("Recording stopped"));
  EXPECT_EQ(store.current(), 0u);
  const uint32_t kept = store.lastIndex() + 1;
  EXPECT_GE(kept, 3u);
  EXPECT_FALSE(store.StoreFrame(MakeFrame(buf, 99, 300), 1));
  store.StopStore();
  EXPECT_EQ(IndexHead(C0).recordCount, kept);  // box 0 was closed, not re-initialised
  EXPECT_EQ(Entries(C0)[1].recordLength, 300u + kFrameHeaderSize);
}

TEST_F(StoreTest, BoxWhoseReinitialisationFailsKeepsItsHeadAndEntries) {
  Prepare({3, 0});
  ASSERT_TRUE(Init().ok());
  std::vector<uint8_t> buf;
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, i, 300), 1));
  ASSERT_TRUE(store.NextBox().ok());
  ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, 3, 300), 1));
  ASSERT_TRUE(store.NextBox().ok());
  ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, 4, 300), 1));
  const std::vector<uint8_t> index_before = ReadFileBytes(Map(NamesOfBox(C0).index));
  const std::vector<uint8_t> total_before = ReadFileBytes(Map("C:\\total.inx"));
  // Box 0, the oldest, is next: its mirror is a device that takes no writes.
  fs::remove(Map(NamesOfBox(C0).mirror));
  fs::create_symlink("/dev/full", Map(NamesOfBox(C0).mirror));
  ASSERT_TRUE(store.NextBox().ok());
  EXPECT_TRUE(host.Logged("Image box skipped"));
  EXPECT_TRUE(host.Logged("IMG00000.DIM: not a regular file"));
  EXPECT_EQ(store.current(), 1u);  // box 1 is the oldest now, and is reused
  EXPECT_EQ(store.oldest(), 2u);
  // Box 0 was refused before anything of it was written: neither an empty
  // head over old entries nor a head naming cleared entries, and its
  // summary record still lists its recordings.
  EXPECT_TRUE(ReadFileBytes(Map(NamesOfBox(C0).index)) == index_before);
  std::vector<uint8_t> total = ReadFileBytes(Map("C:\\total.inx"));
  EXPECT_TRUE(std::equal(total.begin(), total.begin() + 160, total_before.begin()));
}

TEST_F(StoreTest, MissingBoxIsSkippedForTheNextOne) {
  Prepare({3, 0});
  ASSERT_TRUE(Init().ok());
  // Index and mirror gone: neither can restore the other.
  fs::remove(Map(NamesOfBox(C1).index));
  fs::remove(Map(NamesOfBox(C1).mirror));
  ASSERT_TRUE(store.NextBox().ok());
  EXPECT_EQ(store.current(), 2u);
  EXPECT_TRUE(host.Logged("Image box skipped"));
}


TEST_F(StoreTest, BoxThatCannotBeOpenedKeepsItsSummaryRecord) {
  Prepare({3, 0});
  ASSERT_TRUE(Init().ok());
  std::vector<uint8_t> buf;
  ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, 0, 10), 1));
  store.StopStore();
  // The data file's head and its one record are lost: the head cannot be
  // made again.
  WriteFileBytes(Map(NamesOfBox(C0).data), std::vector<uint8_t>(kBoxHeaderSize + kFrameHeaderSize + 10, 0));
  ASSERT_TRUE(Init().ok());
  EXPECT_EQ(store.current(), 1u);
  EXPECT_TRUE(host.Logged("TAG Not Found"));
  std::vector<uint8_t> total = ReadFileBytes(Map("C:\\total.inx"));
  uint32_t count0;
  std::memcpy(&count0, total.data() + 56, 4);
  EXPECT_EQ(count0, 1u);  // box 0's frame is still listed for the readers
  store.StopStore();

  // A box cleared for reuse that then fails to open no longer lists the
  // recordings it has lost. Its data file, emptied, cannot get its size
  // back (no file may grow past 200 bytes now), so its head is cut short.
  ASSERT_TRUE(Init().ok());
  fs::resize_file(Map(NamesOfBox(C0).data), 0);
  ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, 1, 10), 1));  // box 1 holds the newest recordings
  ASSERT_TRUE(store.NextBox().ok());  // to box 2
  ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, 2, 10), 1));
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = {200, old.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status next = store.NextBox();  // box 0 is cleared, fails, and box 1 follows
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(next.ok());
  EXPECT_TRUE(host.Logged("Cannot allocate C:\\Imagebox\\IMG00000.BOX"));
  EXPECT_EQ(store.current(), 1u);
  total = ReadFileBytes(Map("C:\\total.inx"));
  EXPECT_TRUE(std::all_of(total.begin(), total.begin() + 160, [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace dvr::testing
