// Byte layouts of the stored records, pinned with hand-made bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "store/index_scan.h"
#include "store/records.h"
#include "store/store_paths.h"
#include "store_fixture.h"

namespace dvr {
namespace {

// Copies the memory image of v, padding included, so comparing it pins field order, field sizes
// and the little-endian byte order.
template <typename T>
std::vector<uint8_t> Bytes(const T& v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// Builds a 128-byte header from its first 16 bytes and zeros. Bytes 60 to 63 hold the last index,
// where all ones mean that no entry is recorded yet.
std::vector<uint8_t> Header(std::vector<uint8_t> first16, bool last_index_none) {
  std::vector<uint8_t> b(128, 0);
  std::copy(first16.begin(), first16.end(), b.begin());
  if (last_index_none) std::fill(b.begin() + 60, b.begin() + 64, 0xFF);
  return b;
}

TEST(StoreRecords, PreparedHeadersMatchTheStoredBytes) {
  BoxGeometry g;
  // After the magic and the version come the file size, 0x06000000, and the room behind the
  // 128-byte header, 0x05FFFF80.
  EXPECT_EQ(Bytes(MakeDataHeader(g, 1)),
            Header({'I', 'M', 'G', 'B', 1, 0, 0, 0, 0x00, 0x00, 0x00, 0x06, 0x80, 0xFF, 0xFF, 0x05}, true));
  // Here the last word is a count of entries, not bytes: (0x100000 - 128) / 32 = 32764, or 0x7FFC.
  EXPECT_EQ(Bytes(MakeIndexHeader(g, 1)),
            Header({'I', 'D', 'X', 'B', 1, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0xFC, 0x7F, 0x00, 0x00}, true));
  EXPECT_EQ(MakeIndexHeader(g, 2).version, 2u);
  EXPECT_EQ(g.maxEntries(), 32764u);
}

TEST(StoreRecords, EntryFrameHeaderAndCatalogLayouts) {
  IdxEntry e{};
  e.time = {2026, 12, 1, 14, 23, 59, 58, 999};
  e.camera = 15;
  e.events = 0x14;
  e.width = 704;
  e.height = 480;
  e.recordLength = 0x01020304;
  e.offset = 0xA0B0C0D0;
  // The time is eight 16-bit words in the order year, month, day of week, day, hour, minute,
  // second, millisecond. 2026 is 0x07EA, stored low byte first. Two zero bytes follow the events
  // byte, which puts the width at offset 20.
  const std::vector<uint8_t> want = {0xEA, 0x07, 12, 0, 1, 0, 14, 0, 23, 0, 59, 0, 58, 0, 0xE7, 0x03,
                                     15,   0x14, 0,  0, 0xC0, 0x02, 0xE0, 0x01, 0x04, 0x03, 0x02, 0x01,
                                     0xD0, 0xC0, 0xB0, 0xA0};
  EXPECT_EQ(Bytes(e), want);

  FrameHeader f{};
  f.codecKind = 2;
  f.keyFrame = 1;
  f.frameRate = 30;
  std::strcpy(f.title, "Gate");
  std::vector<uint8_t> fb = Bytes(f);
  // The odd size shows that the struct is packed: the one-byte frame rate at offset 8 is followed
  // directly by the title at 9.
  ASSERT_EQ(fb.size(), 129u);
  EXPECT_EQ(std::vector<uint8_t>(fb.begin(), fb.begin() + 13),
            (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 30, 'G', 'a', 't', 'e'}));

  BoxCatalogRecord rec{};
  rec.head.recordCount = 7;
  rec.firstEntry.camera = 3;
  std::vector<uint8_t> rb = Bytes(rec);
  EXPECT_EQ(rb[56], 7);
  // The first entry follows the 128-byte head, and the camera comes after the 16 bytes of its
  // time.
  EXPECT_EQ(rb[128 + 16], 3);
}

TEST(StoreRecords, BoxListEntriesAndNames) {
  // The top byte is the drive letter counted from B:, so C: is 1, E: is 3 and Z: is 0x18. The box
  // number is the low 20 bits, which is why 0x031FFFFF below gives 0xFFFFF.
  EXPECT_EQ(MakeBoxListEntry('C', 0), 0x01000000u);
  EXPECT_EQ(MakeBoxListEntry('E', 7), 0x03000007u);
  EXPECT_EQ(BoxDriveLetter(0x03000007u), 'E');
  EXPECT_EQ(BoxNumber(0x031FFFFFu), 0xFFFFFu);
  EXPECT_FALSE(BoxDriveValid(0x00000001u));  // B:
  EXPECT_FALSE(BoxDriveValid(0x19000001u));  // past Z:
  EXPECT_TRUE(BoxDriveValid(MakeBoxListEntry('Z', 1)));
  BoxNames n = NamesOfBox(MakeBoxListEntry('D', 12));
  EXPECT_EQ(n.data, "D:\\Imagebox\\IMG00012.BOX");
  EXPECT_EQ(n.index, "D:\\Imagebox\\IMG00012.IDX");
  EXPECT_EQ(n.mirror, "D:\\Imagebox\\IMG00012.DIM");
  EXPECT_EQ(n.audioFolder, "D:\\Imagebox\\00012");
  EXPECT_EQ(CatalogName('C'), "C:\\total.inx");
}

TEST(StoreRecords, PathsResolveEitherSpellingAndStayOnTheirDrive) {
  testing::TempRoot root;
  DirectoryStorePaths paths(root.path());
  testing::WriteFileBytes(root.Drive('C') / "total.inx", {1});
  std::filesystem::create_directories(root.Drive('C') / "ImageBox");
  EXPECT_EQ(paths.Map("C:\\Total.Inx"), root.Drive('C') / "total.inx");
  // The folder takes the spelling found on disk, while the file, which does not exist, keeps the
  // spelling it was asked for.
  EXPECT_EQ(paths.Map("c:/imagebox/IMG00001.BOX"), root.Drive('C') / "ImageBox" / "IMG00001.BOX");
  // An empty path is the refusal: for climbing out with "..", for a path without a slash after the
  // colon, and for a drive that is no letter.
  EXPECT_TRUE(paths.Map("C:\\..\\etc\\passwd").empty());
  EXPECT_TRUE(paths.Map("C:total.inx").empty());
  EXPECT_TRUE(paths.Map("1:\\x").empty());
}

// Entries following a head, for the crash-recovery scan: three frames of
// camera 1 and their record heads, one piece of damage at the middle one.
struct ScanCase {
  const char* what;
  void (*damage)(IdxEntry&, FrameHeader&);
  // Entries the scan should accept: 3 when the change is tolerated, otherwise 1, because the
  // intact entry after the damaged one must not be taken either.
  uint32_t good;
};

TEST(StoreRecords, RecoveryScanStopsAtTheFirstImplausibleEntry) {
  BoxGeometry g{16 * 1024, 128 + 32 * 16};
  auto chain = [] {
    std::vector<IdxEntry> v(3);
    // The records lie end to end behind the data header, at 128, 328 and 528, one second apart.
    // Each offset has to equal the end of the record before it.
    uint32_t off = 128;
    for (int i = 0; i < 3; ++i) {
      v[i].time = {2026, 3, 0, 4, 10, 0, static_cast<uint16_t>(10 + i), 0};
      v[i].camera = 1;
      v[i].recordLength = 200;
      v[i].offset = off;
      off += 200;
    }
    return v;
  };
  auto heads = [] {
    std::vector<FrameHeader> h(3);
    for (auto& f : h) {
      f = FrameHeader{};
      f.codecKind = 1;
      f.keyFrame = 1;
      f.frameRate = 15;
      std::strcpy(f.title, "CAM02");
    }
    return h;
  };
  // Two cases show the time margin. Entry 1 is at second 11; four seconds less makes it 7, three
  // before entry 0, and it still passes, while a whole hour back does not.
  const ScanCase cases[] = {
      {"all plausible", [](IdxEntry&, FrameHeader&) {}, 3},
      {"gap in offsets", [](IdxEntry& e, FrameHeader&) { e.offset += 1; }, 1},
      {"shorter than a frame header", [](IdxEntry& e, FrameHeader&) { e.recordLength = 128; }, 1},
      {"past the data file", [](IdxEntry& e, FrameHeader&) { e.recordLength = 16 * 1024; }, 1},
      {"camera 16", [](IdxEntry& e, FrameHeader&) { e.camera = 16; }, 1},
      {"zero date", [](IdxEntry& e, FrameHeader&) { e.time = {}; }, 1},
      // Capture threads reach the store a little out of time order.
      {"a few seconds back", [](IdxEntry& e, FrameHeader&) { e.time.wSecond -= 4; }, 3},
      {"an hour back", [](IdxEntry& e, FrameHeader&) { e.time.wHour = 9; }, 1},
      {"unknown codec kind", [](IdxEntry&, FrameHeader& f) { f.codecKind = 7; }, 1},
      {"key flag beyond a byte", [](IdxEntry&, FrameHeader& f) { f.keyFrame = 0x100; }, 1},
      {"frame rate 0 (zeros)", [](IdxEntry&, FrameHeader& f) { f = FrameHeader{}; }, 1},
      {"title without its end", [](IdxEntry&, FrameHeader& f) { std::memset(f.title, 'x', sizeof f.title); }, 1},
      {"another camera's title", [](IdxEntry&, FrameHeader& f) { std::strcpy(f.title, "CAM03"); }, 1},
      {"record head unreadable", [](IdxEntry&, FrameHeader& f) { f.frameRate = 0xEE; }, 1},
  };
  for (const ScanCase& c : cases) {
    std::vector<IdxEntry> v = chain();
    std::vector<FrameHeader> h = heads();
    c.damage(v[1], h[1]);
    // Stands in for reading the record head from the data file. It looks up the offset in the
    // already damaged entries, so a shifted offset is still found, and a frame rate of 0xEE plays
    // a failed read.
    const FrameHeadReader read = [&](const IdxEntry& e, FrameHeader* out) {
      for (size_t i = 0; i < v.size(); ++i)
        if (v[i].offset == e.offset) {
          *out = h[i];
          return h[i].frameRate != 0xEE;
        }
      return false;
    };
    RecoveryScan scan(MakeIndexHeader(g, 2), g);
    EXPECT_EQ(scan.Continue(v, read), c.good) << c.what;
    EXPECT_EQ(scan.stopped(), c.good < 3) << c.what;
  }
  // After a head that already records entry 0: the scan continues from its
  // last entry, in pieces, and an entry from before the head's last entry
  // (less the margin) is refused even when the entry before it was older.
  std::vector<IdxEntry> v = chain();
  BoxFileHeader head = MakeIndexHeader(g, 2);
  // Entry 0 counts as recorded, so the scan is fed from entry 1 on.
  head.lastIndex = 0;
  head.lastEntry = v[0];
  {
    RecoveryScan scan(head, g);
    // Continue returns the count for this piece alone, while the scan keeps the last accepted
    // entry between calls. With an empty reader the entries are judged without their record heads.
    EXPECT_EQ(scan.Continue(std::span(v).subspan(1, 1), {}), 1u);
    EXPECT_EQ(scan.Continue(std::span(v).subspan(2), {}), 1u);
  }
  // The head now ends at 23:00:10 while entry 1 is at 10:00:11. Its offset still fits, so the time
  // alone refuses it.
  head.lastEntry.time.wHour = 23;
  EXPECT_EQ(CountRecoverableEntries(head, std::span(v).subspan(1), g), 0u);
  // Zeros (a cleared index) never count.
  std::vector<IdxEntry> zeros(4);
  EXPECT_EQ(CountRecoverableEntries(MakeIndexHeader(g, 2), zeros, g), 0u);
}

// What the start-up check reads of a box: the first entry and the head's last.
TEST(StoreRecords, RecordingsOfABoxFromItsIndexStart) {
  BoxGeometry g{16 * 1024, 128 + 32 * 16};
  BoxCatalogRecord r{};
  r.head = MakeIndexHeader(g, 2);
  EXPECT_FALSE(RecordingsOf(r, g).newest());  // empty, cleared
  r.firstEntry.time = {2026, 3, 0, 4, 10, 0, 0, 0};
  r.firstEntry.recordLength = 300;
  // 128 is where the first record of a data file begins; an entry with another offset, such as 129
  // below, is not taken as the first.
  r.firstEntry.offset = 128;
  BoxRecordings got = RecordingsOf(r, g);
  ASSERT_TRUE(got.first);
  EXPECT_FALSE(got.last);  // written after the last close only
  r.head.lastIndex = 5;
  r.head.lastEntry.time = {2026, 3, 0, 4, 11, 0, 0, 0};
  got = RecordingsOf(r, g);
  ASSERT_TRUE(got.newest());
  // With both times known, the head's last entry at 11:00 wins over the first entry at 10:00.
  EXPECT_EQ(got.newest()->wHour, 11);
  r.firstEntry.offset = 129;  // not a first entry
  EXPECT_FALSE(RecordingsOf(r, g).first);
  // With a wrong magic the head's last entry is ignored too, although it is still filled in.
  r.head.magic = 0;
  EXPECT_FALSE(RecordingsOf(r, g).newest());
  EXPECT_EQ(LocalTimeMs({2026, 3, 0, 5, 0, 0, 0, 0}) - LocalTimeMs({2026, 3, 0, 4, 23, 59, 59, 999}), 1);
}

}  // namespace
}  // namespace dvr
