// A box's files damaged between two runs of the recorder: what the next
// start mends, what it drops, what it passes over, what it says, and what it
// must keep. The first of two boxes holds 1,450 frames when it is damaged;
// the store starts again and records one frame more.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "store_fixture.h"

namespace dvr::testing {
namespace {

namespace fs = std::filesystem;

const BoxListEntry kBox0 = MakeBoxListEntry('C', 0), kBox1 = MakeBoxListEntry('C', 1);
constexpr uint32_t kFrames = 1450;
constexpr uint32_t kRecord = kFrameHeaderSize + 40;  // each frame's record
const BoxGeometry kGeometry{1 << 20, 128 + 32 * 2048};

class DamageTest;

struct Damage {
  const char* what;
  // Damages the files; may change the entries box 0 must keep.
  std::function<void(DamageTest&, std::vector<IdxEntry>& keep)> damage;
  uint32_t current;    // the ring position recording goes on in
  const char* logged;  // part of the event-log line that says what was done
  uint32_t kept;       // of box 0's frames, the ones it keeps (box 0 in use)
  bool twinsEqual = true;  // index and mirror hold the same entries after it
  bool afterClose = false;  // the heads count fewer than the index holds
};

class DamageTest : public StoreTest, public ::testing::WithParamInterface<Damage> {
 public:
  fs::path File(const std::string& name) { return Map(name); }
  fs::path Index() { return File(NamesOfBox(kBox0).index); }
  fs::path Mirror() { return File(NamesOfBox(kBox0).mirror); }
  fs::path Data() { return File(NamesOfBox(kBox0).data); }
  std::vector<IdxEntry> IndexEntries() { return Entries(kBox0); }
};

void CutTo(const fs::path& p, uintmax_t size) { fs::resize_file(p, size); }

void MakeFifo(const fs::path& p) {
  fs::remove(p);
  ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
}

void LinkToDevZero(const fs::path& p) {
  fs::remove(p);
  fs::create_symlink("/dev/zero", p);
}

// The entries after the head, as the file holds them.
std::vector<uint8_t> EntryBytes(const fs::path& p) {
  std::vector<uint8_t> b = ReadFileBytes(p);
  return b.size() > kBoxHeaderSize ? std::vector<uint8_t>(b.begin() + kBoxHeaderSize, b.end()) : b;
}

TEST_P(DamageTest, IsMendedDroppedOrPassedOverAndSaid) {
  const Damage& c = GetParam();
  Prepare({2, 0}, kGeometry);
  ASSERT_TRUE(Init().ok());
  std::vector<uint8_t> buf;
  for (uint32_t i = 0; i < kFrames; ++i) ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, i, kRecord - kFrameHeaderSize), 1));
  store.StopStore();
  std::vector<IdxEntry> keep = Entries(kBox0);
  keep.resize(kFrames);
  const std::vector<uint8_t> data_before = ReadFileBytes(Data());
  c.damage(*this, keep);
  const std::vector<uint8_t> index_damaged =
      fs::is_regular_file(Index()) ? ReadFileBytes(Index()) : std::vector<uint8_t>{};
  host.events.clear();

  ASSERT_TRUE(Init().ok());
  EXPECT_TRUE(host.Logged(c.logged)) << (host.events.empty() ? "nothing logged" : host.events.front());
  EXPECT_EQ(store.current(), c.current);
  if (c.current == 0 && !c.afterClose) {
    // Both heads count what the box keeps from its opening on: a recorder
    // that dies now leaves no head counting entries that are gone.
    const uint32_t last = c.kept == 0 ? kNoIndex : c.kept - 1;
    EXPECT_EQ(IndexHead(kBox0).lastIndex, last);
    BoxFileHeader mirror{};
    std::memcpy(&mirror, ReadFileBytes(Mirror()).data(), sizeof mirror);
    EXPECT_EQ(mirror.lastIndex, last);
  }
  ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, 9999, 40), 1));
  store.StopStore();

  if (c.current != 0) {
    // The box was passed over: nothing of it was written, its files are as
    // the damage left them; recording went on in the next box.
    EXPECT_EQ(IndexHead(kBox1).recordCount, 1u);
    if (fs::is_regular_file(Index())) {
      EXPECT_TRUE(ReadFileBytes(Index()) == index_damaged);
    }
    return;
  }
  const std::vector<IdxEntry> entries = Entries(kBox0);
  ASSERT_EQ(entries.size(), kGeometry.maxEntries());
  const BoxFileHeader head = IndexHead(kBox0);
  EXPECT_EQ(head.magic, kIndexMagic);
  EXPECT_EQ(head.recordCount, c.kept + 1);
  EXPECT_EQ(head.lastIndex, c.kept);
  for (uint32_t n = 0; n < c.kept; ++n)
    ASSERT_EQ(std::memcmp(&entries[n], &keep[n], sizeof(IdxEntry)), 0) << "entry " << n;
  // The new frame follows the last record kept, without a hole.
  const uint32_t at = c.kept == 0 ? kBoxHeaderSize : keep[c.kept - 1].offset + keep[c.kept - 1].recordLength;
  EXPECT_EQ(entries[c.kept].offset, at);
  IdxEntry none{};
  EXPECT_EQ(std::memcmp(&entries[c.kept + 1], &none, sizeof none), 0) << "an entry past the new one";
  // The records kept are as they were, the new one where its entry says;
  // the data file has its reserved size.
  const std::vector<uint8_t> data = ReadFileBytes(Data());
  ASSERT_EQ(data.size(), kGeometry.dataSize);
  EXPECT_TRUE(std::equal(data.begin() + kBoxHeaderSize, data.begin() + at, data_before.begin() + kBoxHeaderSize));
  uint32_t seq = 0;
  std::memcpy(&seq, data.data() + at + kFrameHeaderSize, 4);
  EXPECT_EQ(seq, 9999u);
  if (c.twinsEqual) {
    EXPECT_TRUE(EntryBytes(Mirror()) == EntryBytes(Index())) << "the mirror differs from its index";
    EXPECT_EQ(fs::file_size(Mirror()), kGeometry.indexSize);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamageTest,
    ::testing::Values(
        Damage{"IndexCutTo1000Bytes", [](DamageTest& t, auto&) { CutTo(t.Index(), 1000); }, 0,
               "IMG00000.IDX was cut short at 1000 bytes: its entries from 27 on were restored from "
               "C:\\Imagebox\\IMG00000.DIM",
               kFrames},
        Damage{"IndexCutInsideItsHead", [](DamageTest& t, auto&) { CutTo(t.Index(), 50); }, 0,
               "IMG00000.IDX was cut short at 50 bytes: it was restored whole from C:\\Imagebox\\IMG00000.DIM, "
               "head included",
               kFrames},
        Damage{"IndexEmpty", [](DamageTest& t, auto&) { CutTo(t.Index(), 0); }, 0,
               "IMG00000.IDX was cut short at 0 bytes: it was restored whole", kFrames},
        Damage{"IndexMissing", [](DamageTest& t, auto&) { fs::remove(t.Index()); }, 0,
               "C:\\Imagebox\\IMG00000.IDX was missing: it was restored whole from C:\\Imagebox\\IMG00000.DIM",
               kFrames},
        Damage{"MirrorEmpty", [](DamageTest& t, auto&) { CutTo(t.Mirror(), 0); }, 0,
               "IMG00000.DIM was cut short at 0 bytes: it was restored whole from C:\\Imagebox\\IMG00000.IDX",
               kFrames},
        Damage{"MirrorMissing", [](DamageTest& t, auto&) { fs::remove(t.Mirror()); }, 0,
               "C:\\Imagebox\\IMG00000.DIM was missing: it was restored whole from C:\\Imagebox\\IMG00000.IDX",
               kFrames},
        // The start check (the summary gone) mends the twins as well.
        Damage{"MirrorMissingWithTheSummary",
               [](DamageTest& t, auto&) {
                 fs::remove(t.Mirror());
                 fs::remove(t.File("C:\\total.inx"));
               },
               0, "IMG00000.DIM was missing: it was restored whole", kFrames},
        Damage{"IndexAndMirrorCut",
               [](DamageTest& t, auto&) {
                 CutTo(t.Index(), 1000);
                 CutTo(t.Mirror(), 1000);
               },
               1, "Cannot read C:\\Imagebox\\IMG00000.IDX whole (1000 of 65664 bytes), nor restore it", 0},
        Damage{"IndexAndMirrorMissing",
               [](DamageTest& t, auto&) {
                 fs::remove(t.Index());
                 fs::remove(t.Mirror());
               },
               1, "C:\\Imagebox\\IMG00000.IDX is missing, and C:\\Imagebox\\IMG00000.DIM cannot restore it", 0},
        // 590 records lie whole below 100,000 bytes (128 + 590 x 169 = 99,838).
        Damage{"DataCutShort", [](DamageTest& t, auto&) { CutTo(t.Data(), 100000); }, 0,
               "C:\\Imagebox\\IMG00000.BOX holds 100000 of its 1048576 bytes: the 860 frames whose records it lost "
               "were dropped from C:\\Imagebox\\IMG00000.IDX and C:\\Imagebox\\IMG00000.DIM",
               590},
        // The heads count 100 frames (the last close); the index holds the
        // 1,350 written after it too. Those whose records the cut data file
        // still holds whole are kept, the rest dropped.
        Damage{"DataCutWithFramesAfterTheLastClose",
               [](DamageTest& t, auto&) {
                 CutTo(t.Data(), 100000);
                 const std::vector<IdxEntry> all = t.IndexEntries();
                 for (const fs::path& p : {t.Index(), t.Mirror()}) {
                   BoxFileHeader head{};
                   std::memcpy(&head, ReadFileBytes(p).data(), sizeof head);
                   head.recordCount = 100;
                   head.lastIndex = 99;
                   head.lastEntry = all[99];
                   std::vector<uint8_t> bytes(sizeof head);
                   std::memcpy(bytes.data(), &head, sizeof head);
                   WriteFileBytes(p, bytes);
                 }
               },
               0, "490 frames recorded after the last close of C:\\Imagebox\\IMG00000.BOX were kept", 590, true,
               true},
        Damage{"DataCutInsideTheFirstRecord", [](DamageTest& t, auto&) { CutTo(t.Data(), 200); }, 0,
               "the 1450 frames whose records it lost were dropped", 0},
        // Garbage inside the head's count is kept, and where the chain of
        // records breaks is said.
        Damage{"GarbageEntriesInsideTheCount",
               [](DamageTest& t, std::vector<IdxEntry>& keep) {
                 std::mt19937 random(72);
                 std::vector<uint8_t> junk(500 * sizeof(IdxEntry));
                 for (uint8_t& b : junk) b = static_cast<uint8_t>(random());
                 WriteFileBytes(t.Index(), junk, kBoxHeaderSize + 100 * sizeof(IdxEntry));
                 std::memcpy(&keep[100], junk.data(), junk.size());
               },
               0, "C:\\Imagebox\\IMG00000.IDX: the chain of frame records breaks at entry 100 of the 1450", kFrames,
               false},
        // What is no regular file is not waited on, not read, and not used.
        Damage{"IndexAFifo", [](DamageTest& t, auto&) { MakeFifo(t.Index()); }, 1,
               "Cannot open C:\\Imagebox\\IMG00000.IDX: not a regular file", 0},
        Damage{"MirrorALinkToDevZero", [](DamageTest& t, auto&) { LinkToDevZero(t.Mirror()); }, 1,
               "Cannot open C:\\Imagebox\\IMG00000.DIM: not a regular file", 0},
        Damage{"DataALinkToDevZero", [](DamageTest& t, auto&) { LinkToDevZero(t.Data()); }, 1,
               "Cannot open C:\\Imagebox\\IMG00000.BOX: not a regular file", 0}),
    [](const ::testing::TestParamInfo<Damage>& i) { return std::string(i.param.what); });

}  // namespace
}  // namespace dvr::testing
