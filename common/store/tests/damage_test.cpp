// A box's files damaged between two runs of the recorder: what the next
// start mends, what it drops, what it passes over, what it says, and what it
// must keep; and that the start after it says nothing more of a box it has
// mended. Box 0 of a ring of three holds 1,450 frames when it is damaged,
// either as the box being recorded (the current one) or as a box the ring
// has moved past (box 1 then holds the newest frames).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "store_fixture.h"

namespace dvr::testing {
namespace {

namespace fs = std::filesystem;

const BoxListEntry kBox0 = MakeBoxListEntry('C', 0), kBox1 = MakeBoxListEntry('C', 1);
constexpr uint32_t kFrames = 1450;
constexpr uint32_t kRecord = kFrameHeaderSize + 40;  // each frame's record
const BoxGeometry kGeometry{1 << 20, 128 + 32 * 2048};
constexpr uint32_t kBoxes = 3;
// Box 0 cannot be read: passed over (the current box) or left out of the summary.
constexpr uint32_t kPassedOver = UINT32_MAX;

enum class Target { kCurrent, kPast };

class DamageTest;

struct Damage {
  const char* what;
  // Damages box 0's files; may change the entries it must keep.
  std::function<void(DamageTest&, std::vector<IdxEntry>& keep)> damage;
  // Parts of the event-log lines that say what was found and done, the
  // start check's first.
  std::vector<const char*> logged;
  uint32_t kept;                    // of box 0's frames, the ones it keeps, or kPassedOver
  bool twinsEqual = true;           // index and mirror hold the same entries after it
  bool currentOnly = false;         // a damage only the box being recorded meets
  std::optional<uint32_t> pastKept = std::nullopt;  // when a box the ring has moved past keeps another number
  bool saidAgain = false;            // what is wrong stays, and the next start says it again
  bool afterClose = false;           // the heads count fewer than the index holds
  bool mirrorHeadOlder = false;      // the mirror's head counts fewer (a close cut short), and keeps it
  const char* unsaid = nullptr;      // a part of a line that must not be said
};

class DamageTest : public StoreTest, public ::testing::WithParamInterface<std::tuple<Damage, Target>> {
 public:
  fs::path File(const std::string& name) { return Map(name); }
  fs::path Index() { return File(NamesOfBox(kBox0).index); }
  fs::path Mirror() { return File(NamesOfBox(kBox0).mirror); }
  fs::path Data() { return File(NamesOfBox(kBox0).data); }
  fs::path Summary() { return File("C:\\total.inx"); }
  std::vector<IdxEntry> IndexEntries() { return Entries(kBox0); }

  // Changes the index head as `change` says.
  void ChangeHead(const fs::path& p, const std::function<void(BoxFileHeader&)>& change) {
    BoxFileHeader head{};
    std::memcpy(&head, ReadFileBytes(p).data(), sizeof head);
    change(head);
    std::vector<uint8_t> bytes(sizeof head);
    std::memcpy(bytes.data(), &head, sizeof head);
    WriteFileBytes(p, bytes);
  }
  void ZeroFill(const fs::path& p, size_t size, size_t offset = 0) {
    WriteFileBytes(p, std::vector<uint8_t>(size, 0), offset);
  }
  // Both heads count only the first `n` frames, as after a close followed by
  // frames written up to a crash.
  void CountInHeads(uint32_t n) {
    const std::vector<IdxEntry> all = IndexEntries();
    for (const fs::path& p : {Index(), Mirror()}) {
      ChangeHead(p, [&](BoxFileHeader& h) {
        h.recordCount = n;
        h.lastIndex = n - 1;
        h.lastEntry = all[n - 1];
      });
    }
  }

  void ExpectLogged(const Damage& c) {
    for (const char* part : c.logged)
      EXPECT_TRUE(host.Logged(part)) << "not said: " << part << "\n" << AllEvents();
    if (c.unsaid) {
      EXPECT_FALSE(host.Logged(c.unsaid)) << "said: " << c.unsaid << "\n" << AllEvents();
    }
  }
  // Both heads count the first `n` frames, as the drop of a cut data file's
  // lost entries writes them; the entries after them are left as they are.
  void DropInHeads(uint32_t n, bool mirror_too = true) {
    const std::vector<IdxEntry> all = IndexEntries();
    for (const fs::path& p : {Index(), Mirror()}) {
      if (p == Mirror() && !mirror_too) continue;
      ChangeHead(p, [&](BoxFileHeader& h) {
        h.recordCount = n;
        h.lastIndex = n - 1;
        h.lastEntry = all[n - 1];
        if (p == Index()) h.freeSpace = kGeometry.maxEntries() - n;
      });
    }
  }
  std::string AllEvents() const {
    std::string all;
    for (const std::string& e : host.events) all += e + "\n";
    return all.empty() ? "nothing logged" : all;
  }
  BoxCatalogRecord SummaryRecord(uint32_t position) {
    const std::vector<uint8_t> total = ReadFileBytes(Summary());
    BoxCatalogRecord r{};
    if (total.size() >= (position + 1) * sizeof r) std::memcpy(&r, total.data() + position * sizeof r, sizeof r);
    return r;
  }
  BoxCatalogRecord IndexStart() {
    BoxCatalogRecord r{};
    std::memcpy(&r, ReadFileBytes(Index()).data(), sizeof r);
    return r;
  }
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

bool Same(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

TEST_P(DamageTest, IsMendedDroppedOrPassedOverAndSaid) {
  const auto& [c, target] = GetParam();
  const bool past = target == Target::kPast;
  const uint32_t kept = past && c.pastKept ? *c.pastKept : c.kept;
  Prepare({kBoxes, 0}, kGeometry);
  ASSERT_TRUE(Init().ok());
  std::vector<uint8_t> buf;
  for (uint32_t i = 0; i < kFrames; ++i)
    ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, i, kRecord - kFrameHeaderSize), 1));
  if (past) {
    ASSERT_TRUE(store.NextBox().ok());
    for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, 5000 + i, 40), 1));
  }
  store.StopStore();
  std::vector<IdxEntry> keep = Entries(kBox0);
  keep.resize(kFrames);
  const std::vector<uint8_t> data_before = ReadFileBytes(Data());
  c.damage(*this, keep);
  const std::vector<uint8_t> index_damaged =
      fs::is_regular_file(Index()) ? ReadFileBytes(Index()) : std::vector<uint8_t>{};
  host.events.clear();

  ASSERT_TRUE(Init().ok());
  ExpectLogged(c);
  EXPECT_EQ(store.current(), past || kept == kPassedOver ? 1u : 0u);
  if (!past) {
    if (kept != kPassedOver && !c.afterClose && !c.mirrorHeadOlder) {
      // Both heads count what the box keeps from its opening on: a recorder
      // that dies now leaves no head counting entries that are gone.
      const uint32_t last = kept == 0 ? kNoIndex : kept - 1;
      EXPECT_EQ(IndexHead(kBox0).lastIndex, last);
      BoxFileHeader mirror{};
      std::memcpy(&mirror, ReadFileBytes(Mirror()).data(), sizeof mirror);
      EXPECT_EQ(mirror.lastIndex, last);
    }
    ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, 9999, 40), 1));
  }
  store.StopStore();
  EXPECT_EQ(fs::file_size(Summary()), kBoxes * sizeof(BoxCatalogRecord));

  if (kept == kPassedOver) {
    // Nothing of the box was written: its files are as the damage left them.
    if (fs::is_regular_file(Index())) {
      EXPECT_TRUE(ReadFileBytes(Index()) == index_damaged);
    }
    if (past) {
      // The readers leave it out: its summary record is empty.
      const BoxCatalogRecord none{};
      const BoxCatalogRecord rec = SummaryRecord(0);
      EXPECT_TRUE(Same(&rec, &none, sizeof rec)) << "the summary lists a box that cannot be read";
    } else {
      EXPECT_EQ(IndexHead(kBox1).recordCount, 1u);  // recording went on in the next box
    }
  } else {
    const uint32_t added = past ? 0 : 1;  // the frame recorded after the start
    const std::vector<IdxEntry> entries = Entries(kBox0);
    ASSERT_EQ(entries.size(), kGeometry.maxEntries());
    ASSERT_EQ(fs::file_size(Index()), kGeometry.indexSize);
    const BoxFileHeader head = IndexHead(kBox0);
    EXPECT_EQ(head.magic, kIndexMagic);
    EXPECT_EQ(head.recordCount, kept + added);
    EXPECT_EQ(head.lastIndex, kept + added - 1);
    EXPECT_EQ(head.freeSpace, kGeometry.maxEntries() - head.recordCount);
    for (uint32_t n = 0; n < kept; ++n) ASSERT_TRUE(Same(&entries[n], &keep[n], sizeof(IdxEntry))) << "entry " << n;
    // A new frame follows the last record kept, without a hole; no entry
    // lies past the last.
    const uint32_t at = kept == 0 ? kBoxHeaderSize : keep[kept - 1].offset + keep[kept - 1].recordLength;
    if (!past) {
      EXPECT_EQ(entries[kept].offset, at);
    }
    const IdxEntry none{};
    EXPECT_TRUE(Same(&entries[kept + added], &none, sizeof none)) << "an entry past the last";
    // The records kept are as they were, the new one where its entry says;
    // the data file has its reserved size and its head, which counts the
    // bytes its records take when it was written since (a box recorded in,
    // or a head made again).
    const std::vector<uint8_t> data = ReadFileBytes(Data());
    ASSERT_EQ(data.size(), kGeometry.dataSize);
    BoxFileHeader data_head{};
    std::memcpy(&data_head, data.data(), sizeof data_head);
    EXPECT_EQ(data_head.magic, kBoxMagic);
    EXPECT_EQ(data_head.fileSize, kGeometry.dataSize);
    const uint32_t end = head.lastIndex == kNoIndex ? kBoxHeaderSize : head.lastEntry.offset + head.lastEntry.recordLength;
    if (!past || host.Logged("its head was made again")) {
      EXPECT_EQ(data_head.freeSpace, kGeometry.dataSize - end);
    }
    EXPECT_TRUE(std::equal(data.begin() + kBoxHeaderSize, data.begin() + at, data_before.begin() + kBoxHeaderSize));
    if (!past) {
      uint32_t seq = 0;
      std::memcpy(&seq, data.data() + at + kFrameHeaderSize, 4);
      EXPECT_EQ(seq, 9999u);
    }
    // The mirror is whole, with the index's head (its free-entries field
    // aside) and, but for garbage inside the count, its entries.
    EXPECT_EQ(fs::file_size(Mirror()), kGeometry.indexSize);
    BoxFileHeader mirror{};
    std::memcpy(&mirror, ReadFileBytes(Mirror()).data(), sizeof mirror);
    EXPECT_EQ(mirror.magic, kIndexMagic);
    if (!(past && c.mirrorHeadOlder)) {
      EXPECT_EQ(mirror.recordCount, head.recordCount);
      EXPECT_EQ(mirror.lastIndex, head.lastIndex);
      EXPECT_TRUE(Same(&mirror.lastEntry, &head.lastEntry, sizeof head.lastEntry));
    }
    if (c.twinsEqual) {
      EXPECT_TRUE(EntryBytes(Mirror()) == EntryBytes(Index())) << "the mirror differs from its index";
    }
    // The summary lists what the box holds now.
    const BoxCatalogRecord rec = SummaryRecord(0), start = IndexStart();
    EXPECT_TRUE(Same(&rec, &start, sizeof rec)) << "the summary record differs from the index";
    EXPECT_EQ(fs::file_size(Data()), kGeometry.dataSize);
  }

  // The next start finds a mended box whole, and says again what is wrong
  // with one it could not mend (the first line said of it).
  host.events.clear();
  ASSERT_TRUE(Init().ok());
  if (kept == kPassedOver || c.saidAgain) {
    EXPECT_TRUE(host.Logged(c.logged.front())) << "not said again: " << c.logged.front() << "\n" << AllEvents();
  } else {
    for (const std::string& e : host.events) EXPECT_EQ(e.find("IMG00000"), std::string::npos) << e;
  }
  store.StopStore();
}

std::vector<std::tuple<Damage, Target>> Cases() {
  const Damage table[] = {
      // An index missing or cut short is restored from its mirror; a cut
      // index keeps the entries it still holds whole.
      Damage{"IndexCutTo1000Bytes", [](DamageTest& t, auto&) { CutTo(t.Index(), 1000); },
             {"C:\\Imagebox\\IMG00000.IDX was cut short at 1000 bytes: its entries from 27 on were restored from "
              "C:\\Imagebox\\IMG00000.DIM"},
             kFrames},
      // The index keeps its own head and the entries it still holds, also
      // where its mirror's differ: a close cut short between the two heads,
      // or garbage in the mirror.
      Damage{"IndexCutBesideAnOlderMirrorHead",
             [](DamageTest& t, auto&) {
               const IdxEntry last = t.IndexEntries()[99];
               t.ChangeHead(t.Mirror(), [&](BoxFileHeader& h) {
                 h.recordCount = 100;
                 h.lastIndex = 99;
                 h.lastEntry = last;
               });
               CutTo(t.Index(), 1000);
             },
             {"C:\\Imagebox\\IMG00000.IDX was cut short at 1000 bytes: its entries from 27 on were restored from "
              "C:\\Imagebox\\IMG00000.DIM"},
             kFrames, true, false, std::nullopt, false, false, true},
      Damage{"IndexCutBesideGarbageInTheMirror",
             [](DamageTest& t, auto&) {
               WriteFileBytes(t.Mirror(), std::vector<uint8_t>(16 * kIdxEntrySize, 0x5A),
                              kBoxHeaderSize + 5 * kIdxEntrySize);
               CutTo(t.Index(), 1000);
             },
             {"C:\\Imagebox\\IMG00000.IDX was cut short at 1000 bytes: its entries from 27 on were restored"}, kFrames,
             false},
      Damage{"IndexCutInsideItsHead", [](DamageTest& t, auto&) { CutTo(t.Index(), 50); },
             {"C:\\Imagebox\\IMG00000.IDX was cut short at 50 bytes: it was restored whole from "
              "C:\\Imagebox\\IMG00000.DIM, head included"},
             kFrames},
      Damage{"IndexEmpty", [](DamageTest& t, auto&) { CutTo(t.Index(), 0); },
             {"IMG00000.IDX was cut short at 0 bytes: it was restored whole"}, kFrames},
      Damage{"IndexMissing", [](DamageTest& t, auto&) { fs::remove(t.Index()); },
             {"C:\\Imagebox\\IMG00000.IDX was missing: it was restored whole from C:\\Imagebox\\IMG00000.DIM"},
             kFrames},
      // An index of full length whose head is damaged: zeros, another magic,
      // numbers past what it can hold, or a head its entries contradict.
      Damage{"IndexZeroFilled", [](DamageTest& t, auto&) { t.ZeroFill(t.Index(), kGeometry.indexSize); },
             {"C:\\Imagebox\\IMG00000.IDX has a damaged head (its head is all zeros): its head and the 1450 entries "
              "it counts were restored from C:\\Imagebox\\IMG00000.DIM"},
             kFrames},
      Damage{"IndexHeadZeroed", [](DamageTest& t, auto&) { t.ZeroFill(t.Index(), kBoxHeaderSize); },
             {"C:\\Imagebox\\IMG00000.IDX has a damaged head (its head is all zeros)"}, kFrames},
      Damage{"IndexOfAnotherMagic", [](DamageTest& t, auto&) { WriteFileBytes(t.Index(), {'X', 'X', 'X', 'X'}); },
             {"IMG00000.IDX has a damaged head (its magic is 0x58585858, not IDXB)"}, kFrames},
      Damage{"IndexLastEntryNumberAbsurd",
             [](DamageTest& t, auto&) { t.ChangeHead(t.Index(), [](BoxFileHeader& h) { h.lastIndex = 0x7FFFFFFF; }); },
             {"IMG00000.IDX has a damaged head (its last-entry number 2147483647 lies past the 2048 entries an index "
              "holds): its head and the 1450 entries it counts were restored"},
             kFrames},
      Damage{"IndexLastEntryOutsideTheData",
             [](DamageTest& t, auto&) {
               t.ChangeHead(t.Index(), [](BoxFileHeader& h) { h.lastEntry.offset = kGeometry.dataSize; });
             },
             {"IMG00000.IDX has a damaged head (its last entry's record of 169 bytes at 1048576 lies outside the data "
              "file)"},
             kFrames},
      Damage{"IndexRecordCountContradicted",
             [](DamageTest& t, auto&) { t.ChangeHead(t.Index(), [](BoxFileHeader& h) { h.recordCount = 7; }); },
             {"IMG00000.IDX has a damaged head (its record count 7 is not its last-entry number 1449 plus one)"},
             kFrames},
      Damage{"IndexLastEntryCopyContradicted",
             [](DamageTest& t, auto&) { t.ChangeHead(t.Index(), [](BoxFileHeader& h) { h.lastEntry.camera = 5; }); },
             {"IMG00000.IDX has a damaged head (its copy of the last entry differs from entry 1449)"}, kFrames},
      // Frames written after the last close are kept: the index keeps its own
      // entries past those its mirror's head counts, and takes the mirror's
      // where it holds none.
      Damage{"IndexHeadZeroedWithFramesAfterTheLastClose",
             [](DamageTest& t, auto&) {
               t.CountInHeads(100);
               t.ZeroFill(t.Mirror(), kGeometry.indexSize - kBoxHeaderSize - 100 * kIdxEntrySize,
                          kBoxHeaderSize + 100 * kIdxEntrySize);
               t.ZeroFill(t.Index(), kBoxHeaderSize);
             },
             {"C:\\Imagebox\\IMG00000.IDX has a damaged head (its head is all zeros): its head and the 100 entries "
              "it counts were restored from C:\\Imagebox\\IMG00000.DIM",
              "1350 frames recorded after the last close of C:\\Imagebox\\IMG00000.BOX were kept"},
             kFrames, true, true, std::nullopt, false, true},
      Damage{"IndexZeroFilledWithFramesAfterTheLastClose",
             [](DamageTest& t, auto&) {
               t.CountInHeads(100);
               t.ZeroFill(t.Index(), kGeometry.indexSize);
             },
             {"IMG00000.IDX has a damaged head (its head is all zeros): its head and the 100 entries it counts were "
              "restored",
              "1350 frames recorded after the last close of C:\\Imagebox\\IMG00000.BOX were kept"},
             kFrames, true, true, std::nullopt, false, true},
      // A file of another magic is no index to cut: the box is passed over.
      Damage{"IndexOfAnotherMagicOneByteLonger",
             [](DamageTest& t, auto&) {
               CutTo(t.Index(), kGeometry.indexSize + 1);
               WriteFileBytes(t.Index(), {'X', 'X', 'X', 'X'});
             },
             {"Cannot open C:\\Imagebox\\IMG00000.IDX: 65665 bytes, more than the 65664 it may hold"}, kPassedOver},
      // A damaged mirror head is never written back: with an index that
      // cannot restore it (its copy of the last entry contradicts that
      // entry), the box being recorded is passed over.
      Damage{"IndexContradictedAndMirrorZeroFilled",
             [](DamageTest& t, auto&) {
               t.ChangeHead(t.Index(), [](BoxFileHeader& h) { h.lastEntry.camera = 5; });
               t.ZeroFill(t.Mirror(), kGeometry.indexSize);
             },
             {"are both damaged: neither can restore the other", "TAG Not Found in C:\\Imagebox\\IMG00000.DIM"},
             kPassedOver, true, true},
      // A damaged mirror is restored from its index, head included.
      Damage{"MirrorEmpty", [](DamageTest& t, auto&) { CutTo(t.Mirror(), 0); },
             {"IMG00000.DIM was cut short at 0 bytes: it was restored whole from C:\\Imagebox\\IMG00000.IDX"},
             kFrames},
      Damage{"MirrorMissing", [](DamageTest& t, auto&) { fs::remove(t.Mirror()); },
             {"C:\\Imagebox\\IMG00000.DIM was missing: it was restored whole from C:\\Imagebox\\IMG00000.IDX"},
             kFrames},
      Damage{"MirrorZeroFilled", [](DamageTest& t, auto&) { t.ZeroFill(t.Mirror(), kGeometry.indexSize); },
             {"C:\\Imagebox\\IMG00000.DIM has a damaged head (its head is all zeros): it was restored whole from "
              "C:\\Imagebox\\IMG00000.IDX, head included"},
             kFrames},
      // Its head saved, its entries not (a failed write at the last close).
      Damage{"MirrorEntriesLost",
             [](DamageTest& t, auto&) {
               WriteFileBytes(t.Mirror(), std::vector<uint8_t>(kGeometry.indexSize - kBoxHeaderSize, 0),
                              kBoxHeaderSize);
             },
             {"IMG00000.DIM has a damaged head (its copy of the last entry differs from entry 1449): it was restored "
              "whole"},
             kFrames},
      // The start check (the summary gone) mends the twins as well.
      Damage{"MirrorMissingWithTheSummary",
             [](DamageTest& t, auto&) {
               fs::remove(t.Mirror());
               fs::remove(t.Summary());
             },
             {"IMG00000.DIM was missing: it was restored whole"},
             kFrames},
      Damage{"IndexAndMirrorCut",
             [](DamageTest& t, auto&) {
               CutTo(t.Index(), 1000);
               CutTo(t.Mirror(), 1000);
             },
             {"Cannot read C:\\Imagebox\\IMG00000.IDX whole (1000 of 65664 bytes), nor restore it"}, kPassedOver},
      Damage{"IndexAndMirrorMissing",
             [](DamageTest& t, auto&) {
               fs::remove(t.Index());
               fs::remove(t.Mirror());
             },
             {"C:\\Imagebox\\IMG00000.IDX is missing, and C:\\Imagebox\\IMG00000.DIM cannot restore it"}, kPassedOver},
      Damage{"IndexAndMirrorZeroFilled",
             [](DamageTest& t, auto&) {
               t.ZeroFill(t.Index(), kGeometry.indexSize);
               t.ZeroFill(t.Mirror(), kGeometry.indexSize);
             },
             {"C:\\Imagebox\\IMG00000.IDX (its head is all zeros) and C:\\Imagebox\\IMG00000.DIM (its head is all "
              "zeros) are both damaged: neither can restore the other",
              "Error=>C:\\Imagebox\\IMG00000.IDX    TAG Not Found"},
             kPassedOver},
      // A data file cut short loses the frames whose records it no longer
      // holds whole. 590 records lie whole below 100,000 bytes (128 + 590 x
      // 169 = 99,838).
      Damage{"DataCutShort", [](DamageTest& t, auto&) { CutTo(t.Data(), 100000); },
             {"C:\\Imagebox\\IMG00000.BOX holds 100000 of its 1048576 bytes: the 860 frames whose records it lost "
              "were dropped from C:\\Imagebox\\IMG00000.IDX and C:\\Imagebox\\IMG00000.DIM"},
             590},
      Damage{"DataCutAfterItsRecords", [](DamageTest& t, auto&) { CutTo(t.Data(), 500000); },
             {"C:\\Imagebox\\IMG00000.BOX holds 500000 of its 1048576 bytes: none of the 1450 frames its index counts "
              "is lost"},
             kFrames},
      // With a summary of another length the start check rebuilds it, and the
      // cut box stays in the ring.
      Damage{"DataCutWithTheSummaryOfAWrongLength",
             [](DamageTest& t, auto&) {
               CutTo(t.Data(), 100000);
               WriteFileBytes(t.Summary(), std::vector<uint8_t>(kBoxes * 160 + 7, 0xEE));
             },
             {"C:\\total.inx held 487 bytes, not the 480 of one record for each of the 3 boxes: it is made again "
              "from their index files",
              "the 860 frames whose records it lost were dropped"},
             590},
      // The heads count 100 frames (the last close); the index holds the
      // 1,350 written after it too. Those whose records the cut data file
      // still holds whole are kept, the rest dropped.
      Damage{"DataCutWithFramesAfterTheLastClose",
             [](DamageTest& t, auto&) {
               CutTo(t.Data(), 100000);
               t.CountInHeads(100);
             },
             {"490 frames recorded after the last close of C:\\Imagebox\\IMG00000.BOX were kept"}, 590, true, true,
             std::nullopt, false, true},
      Damage{"DataCutInsideTheFirstRecord", [](DamageTest& t, auto&) { CutTo(t.Data(), 200); },
             {"the 1450 frames whose records it lost were dropped"}, 0},
      // Cut into its head or to nothing, it loses its frames all the same,
      // and gets its head back.
      Damage{"DataCutTo0Bytes", [](DamageTest& t, auto&) { CutTo(t.Data(), 0); },
             {"C:\\Imagebox\\IMG00000.BOX holds 0 of its 1048576 bytes: the 1450 frames whose records it lost were "
              "dropped from C:\\Imagebox\\IMG00000.IDX and C:\\Imagebox\\IMG00000.DIM",
              "C:\\Imagebox\\IMG00000.BOX has a damaged head (it was cut to 0 bytes, inside its head): its head was "
              "made again from C:\\Imagebox\\IMG00000.IDX"},
             0},
      Damage{"DataCutInsideItsHead", [](DamageTest& t, auto&) { CutTo(t.Data(), 60); },
             {"holds 60 of its 1048576 bytes: the 1450 frames whose records it lost were dropped",
              "has a damaged head (it was cut to 60 bytes, inside its head)"},
             0},
      Damage{"DataHeadZeroedAndCut",
             [](DamageTest& t, auto&) {
               t.ZeroFill(t.Data(), kBoxHeaderSize);
               CutTo(t.Data(), 100000);
             },
             {"the 860 frames whose records it lost were dropped",
              "C:\\Imagebox\\IMG00000.BOX has a damaged head (its head is all zeros): its head was made again from "
              "C:\\Imagebox\\IMG00000.IDX, whose 590 frames it still holds"},
             590},
      // At its full length, a data file whose records stand gets its head back.
      Damage{"DataHeadZeroed", [](DamageTest& t, auto&) { t.ZeroFill(t.Data(), kBoxHeaderSize); },
             {"C:\\Imagebox\\IMG00000.BOX has a damaged head (its head is all zeros): its head was made again from "
              "C:\\Imagebox\\IMG00000.IDX, whose 1450 frames it still holds"},
             kFrames},
      // A recorder killed while dropping a cut data file's lost entries: the
      // next start says what it does, and "both damaged" only of twins that
      // cannot be mended. Killed between the entries' clearing and the heads
      // (as the drop once went), after both heads, or after the index's.
      Damage{"DataCutWithItsLostEntriesClearedUnderTheOldHeads",
             [](DamageTest& t, auto&) {
               CutTo(t.Data(), 100000);
               for (const fs::path& p : {t.Index(), t.Mirror()})
                 t.ZeroFill(p, 860 * kIdxEntrySize, kBoxHeaderSize + 590 * kIdxEntrySize);
             },
             {"C:\\Imagebox\\IMG00000.BOX holds 100000 of its 1048576 bytes: the 860 frames whose records it lost "
              "were dropped"},
             590, true, false, std::nullopt, false, false, false, "both damaged"},
      Damage{"DataCutWithItsLostEntriesStillUnderTheNewHeads",
             [](DamageTest& t, auto&) {
               CutTo(t.Data(), 100000);
               t.DropInHeads(590);
             },
             {"C:\\Imagebox\\IMG00000.BOX holds 100000 of its 1048576 bytes: none of the 590 frames its index "
              "counts is lost"},
             590, true, false, std::nullopt, false, false, false, "damaged"},
      Damage{"DataCutWithOnlyTheIndexHeadWritten",
             [](DamageTest& t, auto&) {
               CutTo(t.Data(), 100000);
               t.DropInHeads(590, false);
             },
             {"none of the 590 frames its index counts is lost"}, 590, true, false, std::nullopt, false, false, false,
             "damaged"},
      // Bytes past a format's size are cut off.
      Damage{"IndexOneByteLonger", [](DamageTest& t, auto&) { CutTo(t.Index(), kGeometry.indexSize + 1); },
             {"C:\\Imagebox\\IMG00000.IDX was 65665 bytes long, 1 more than the 65664 of its format: it was cut to "
              "65664 bytes"},
             kFrames},
      Damage{"MirrorOneByteLonger", [](DamageTest& t, auto&) { CutTo(t.Mirror(), kGeometry.indexSize + 1); },
             {"C:\\Imagebox\\IMG00000.DIM was 65665 bytes long, 1 more than the 65664 of its format"}, kFrames},
      Damage{"DataOneByteLonger", [](DamageTest& t, auto&) { CutTo(t.Data(), kGeometry.dataSize + 1); },
             {"C:\\Imagebox\\IMG00000.BOX was 1048577 bytes long, 1 more than the 1048576 of its format: it was cut "
              "to 1048576 bytes"},
             kFrames},
      // Garbage inside the head's count is kept, and where the chain of
      // records breaks is said when the box is opened.
      Damage{"GarbageEntriesInsideTheCount",
             [](DamageTest& t, std::vector<IdxEntry>& keep) {
               std::mt19937 random(72);
               std::vector<uint8_t> junk(500 * sizeof(IdxEntry));
               for (uint8_t& b : junk) b = static_cast<uint8_t>(random());
               WriteFileBytes(t.Index(), junk, kBoxHeaderSize + 100 * sizeof(IdxEntry));
               std::memcpy(&keep[100], junk.data(), junk.size());
             },
             {"C:\\Imagebox\\IMG00000.IDX: the chain of frame records breaks at entry 100 of the 145"}, kFrames,
             false, true, std::nullopt, true},
      Damage{"DataOfAnotherMagic", [](DamageTest& t, auto&) { WriteFileBytes(t.Data(), {'X'}); },
             {"C:\\Imagebox\\IMG00000.BOX has a damaged head (its magic is 0x42474D58, not IMGB): its head was made "
              "again"},
             kFrames},
      // Its head lost with the records it counts: the current box is passed
      // over (a box the ring has moved past keeps its recordings listed for
      // the readers, and is made ready anew when the ring comes to it).
      Damage{"DataHeadAndFirstRecordZeroed",
             [](DamageTest& t, auto&) { t.ZeroFill(t.Data(), kBoxHeaderSize + kRecord); },
             {"Error=>C:\\Imagebox\\IMG00000.BOX    TAG Not Found"}, kPassedOver, true, true, std::nullopt, true},
      // What is no regular file is not waited on, not read, and not used.
      Damage{"IndexAFifo", [](DamageTest& t, auto&) { MakeFifo(t.Index()); },
             {"Cannot open C:\\Imagebox\\IMG00000.IDX: not a regular file"}, kPassedOver},
      Damage{"MirrorALinkToDevZero", [](DamageTest& t, auto&) { LinkToDevZero(t.Mirror()); },
             {"Cannot open C:\\Imagebox\\IMG00000.DIM: not a regular file"}, kPassedOver},
      Damage{"DataALinkToDevZero", [](DamageTest& t, auto&) { LinkToDevZero(t.Data()); },
             {"Error=>C:\\Imagebox\\IMG00000.BOX    File Open Error (not a regular file)"}, kPassedOver},
  };
  std::vector<std::tuple<Damage, Target>> cases;
  for (const Damage& d : table) {
    cases.emplace_back(d, Target::kCurrent);
    if (!d.currentOnly) cases.emplace_back(d, Target::kPast);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Damages, DamageTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<std::tuple<Damage, Target>>& i) {
                           return std::string(std::get<0>(i.param).what) +
                                  (std::get<1>(i.param) == Target::kPast ? "_InABoxMovedPast" : "_InTheCurrentBox");
                         });

}  // namespace
}  // namespace dvr::testing
