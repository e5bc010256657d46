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

template <typename T>
std::vector<uint8_t> Bytes(const T& v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

std::vector<uint8_t> Header(std::vector<uint8_t> first16, bool last_index_none) {
  std::vector<uint8_t> b(128, 0);
  std::copy(first16.begin(), first16.end(), b.begin());
  if (last_index_none) std::fill(b.begin() + 60, b.begin() + 64, 0xFF);
  return b;
}

TEST(StoreRecords, PreparedHeadersMatchTheStoredBytes) {
  BoxGeometry g;
  EXPECT_EQ(Bytes(MakeDataHeader(g, 1)),
            Header({'I', 'M', 'G', 'B', 1, 0, 0, 0, 0x00, 0x00, 0x00, 0x06, 0x80, 0xFF, 0xFF, 0x05}, true));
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
  ASSERT_EQ(fb.size(), 129u);
  EXPECT_EQ(std::vector<uint8_t>(fb.begin(), fb.begin() + 13),
            (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 30, 'G', 'a', 't', 'e'}));

  BoxCatalogRecord rec{};
  rec.head.recordCount = 7;
  rec.firstEntry.camera = 3;
  std::vector<uint8_t> rb = Bytes(rec);
  EXPECT_EQ(rb[56], 7);
  EXPECT_EQ(rb[128 + 16], 3);
}

TEST(StoreRecords, BoxListEntriesAndNames) {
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
  EXPECT_EQ(paths.Map("c:/imagebox/IMG00001.BOX"), root.Drive('C') / "ImageBox" / "IMG00001.BOX");
  EXPECT_TRUE(paths.Map("C:\\..\\etc\\passwd").empty());
  EXPECT_TRUE(paths.Map("C:total.inx").empty());
  EXPECT_TRUE(paths.Map("1:\\x").empty());
}

// Entries following a head, for the crash-recovery scan.
struct ScanCase {
  const char* what;
  void (*damage)(IdxEntry&);
  uint32_t good;
};

TEST(StoreRecords, RecoveryScanStopsAtTheFirstImplausibleEntry) {
  BoxGeometry g{16 * 1024, 128 + 32 * 16};
  auto chain = [] {
    std::vector<IdxEntry> v(3);
    uint32_t off = 128;
    for (int i = 0; i < 3; ++i) {
      v[i].time = {2026, 3, 0, 4, 10, 0, static_cast<uint16_t>(i), 0};
      v[i].camera = 1;
      v[i].recordLength = 200;
      v[i].offset = off;
      off += 200;
    }
    return v;
  };
  const ScanCase cases[] = {
      {"all plausible", [](IdxEntry&) {}, 3},
      {"gap in offsets", [](IdxEntry& e) { e.offset += 1; }, 1},
      {"shorter than a frame header", [](IdxEntry& e) { e.recordLength = 128; }, 1},
      {"past the data file", [](IdxEntry& e) { e.recordLength = 16 * 1024; }, 1},
      {"camera 16", [](IdxEntry& e) { e.camera = 16; }, 1},
      {"zero date", [](IdxEntry& e) { e.time = {}; }, 1},
      {"time goes back", [](IdxEntry& e) { e.time.wHour = 9; }, 1},
  };
  for (const ScanCase& c : cases) {
    std::vector<IdxEntry> v = chain();
    c.damage(v[1]);
    BoxFileHeader empty = MakeIndexHeader(g, 2);
    EXPECT_EQ(CountRecoverableEntries(empty, v, g), c.good) << c.what;
  }
  // After a head that already records entry 0: the scan continues from its last entry,
  // and an entry older than that last entry is refused.
  std::vector<IdxEntry> v = chain();
  BoxFileHeader head = MakeIndexHeader(g, 2);
  head.lastIndex = 0;
  head.lastEntry = v[0];
  EXPECT_EQ(CountRecoverableEntries(head, std::span(v).subspan(1), g), 2u);
  head.lastEntry.time.wHour = 23;
  EXPECT_EQ(CountRecoverableEntries(head, std::span(v).subspan(1), g), 0u);
  // Zeros (a cleared index) never count.
  std::vector<IdxEntry> zeros(4);
  EXPECT_EQ(CountRecoverableEntries(MakeIndexHeader(g, 2), zeros, g), 0u);
}

}  // namespace
}  // namespace dvr
