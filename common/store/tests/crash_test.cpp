// Crash recovery: a recorder killed while writing loses nothing it wrote, and
// a reused box never offers its previous life's entries as new ones.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "store/box_list.h"
#include "store_fixture.h"

namespace dvr::testing {
namespace {

const BoxListEntry kCrashBox = MakeBoxListEntry('C', 0);

class CrashTest : public StoreTest {
 protected:
  uint32_t PayloadSeq(const std::vector<uint8_t>& box, const IdxEntry& e) {
    uint32_t seq;
    std::memcpy(&seq, box.data() + e.offset + kFrameHeaderSize, 4);
    return seq;
  }
};

TEST_F(CrashTest, KilledWriterLosesNothingItWrote) {
  Prepare({1, 0}, BoxGeometry{4 << 20, 128 + 32 * 1024});
  int acks[2];
  ASSERT_EQ(::pipe(acks), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(acks[0]);
    if (!Init().ok()) ::_exit(2);
    std::vector<uint8_t> buf;
    for (uint32_t seq = 0; seq < 900; ++seq) {
      // Sixteen capture threads take their frames' times before they wait
      // for the store: entries step back in time by a few milliseconds.
      clock.Advance(10);
      const SYSTEMTIME t = SystemTimeFromUnixMs(UnixMsFromSystemTime(clock.LocalTime()) - (seq % 4) * 6);
      store.SetFrameTime(t);
      const auto camera = static_cast<uint8_t>(seq % 16);
      if (!store.StoreFrame(MakeFrame(buf, seq, 300 + (seq * 37) % 1200, camera), seq % 10 == 0)) ::_exit(3);
      if (::write(acks[1], &seq, 4) != 4) ::_exit(4);
      ::usleep(200);
    }
    for (;;) ::pause();
  }
  ::close(acks[1]);
  uint32_t acked = 0, seq;
  while (acked < 300 && ::read(acks[0], &seq, 4) == 4) ++acked;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own: " << status;
  while (::read(acks[0], &seq, 4) == 4) ++acked;
  ::close(acks[0]);
  ASSERT_GE(acked, 300u);  // more than one piece of the recovery scan

  clock.Advance(3'600'000);
  ASSERT_TRUE(Init().ok());
  EXPECT_TRUE(host.Logged("were kept"));
  const uint32_t recovered = store.lastIndex() + 1;
  EXPECT_GE(recovered, acked);
  std::vector<uint8_t> buf;
  for (uint32_t i = 0; i < 5; ++i) {
    store.SetFrameTime(clock.LocalTime());
    ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, 1000 + i, 500), 1));
  }
  store.StopStore();

  EXPECT_EQ(IndexHead(kCrashBox).recordCount, recovered + 5);
  std::vector<IdxEntry> entries = Entries(kCrashBox);
  std::vector<uint8_t> box = ReadFileBytes(Map(NamesOfBox(kCrashBox).data));
  uint32_t offset = kBoxHeaderSize;
  for (uint32_t j = 0; j < recovered + 5; ++j) {
    ASSERT_EQ(entries[j].offset, offset) << j;
    EXPECT_EQ(PayloadSeq(box, entries[j]), j < recovered ? j : 1000 + (j - recovered)) << j;
    offset += entries[j].recordLength;
  }
  // The mirror carries the recovered entries too.
  std::vector<uint8_t> idx = ReadFileBytes(Map(NamesOfBox(kCrashBox).index));
  std::vector<uint8_t> dim = ReadFileBytes(Map(NamesOfBox(kCrashBox).mirror));
  EXPECT_TRUE(std::equal(idx.begin() + 128, idx.end(), dim.begin() + 128));
}

TEST_F(CrashTest, ReusedBoxNeverOffersItsOldEntries) {
  Prepare({1, 0});
  ASSERT_TRUE(Init().ok());
  std::vector<uint8_t> buf;
  for (uint32_t i = 0; i < 10; ++i) {
    clock.Advance(1000);
    store.SetFrameTime(clock.LocalTime());
    ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, i, 300), 1));
  }
  ASSERT_TRUE(store.NextBox().ok());  // the only box is reused
  store.StopStore();
  std::vector<uint8_t> idx = ReadFileBytes(Map(NamesOfBox(kCrashBox).index));
  std::vector<uint8_t> dim = ReadFileBytes(Map(NamesOfBox(kCrashBox).mirror));
  EXPECT_TRUE(std::all_of(idx.begin() + 128, idx.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(dim.begin() + 128, dim.end(), [](uint8_t b) { return b == 0; }));

  // A recorder whose clock was set back writes three frames of the same size
  // into the reused box and dies without closing it.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    clock.SetWallUnixMs(UnixMsFromSystemTime(clock.LocalTime()) - 3'600'000);
    if (!Init().ok()) ::_exit(2);
    for (uint32_t i = 0; i < 3; ++i) {
      clock.Advance(1000);
      store.SetFrameTime(clock.LocalTime());
      if (!store.StoreFrame(MakeFrame(buf, 100 + i, 300), 1)) ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  ASSERT_TRUE(Init().ok());
  EXPECT_EQ(store.lastIndex(), 2u);
  store.StopStore();
  EXPECT_EQ(IndexHead(kCrashBox).recordCount, 3u);
}

TEST_F(CrashTest, EntriesPastTheRecoveredOnesAreCleared) {
  Prepare({1, 0}, BoxGeometry{64 * 1024, 128 + 32 * 64});
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!Init().ok()) ::_exit(2);
    std::vector<uint8_t> buf;
    for (uint32_t seq = 0; seq < 10; ++seq) {
      clock.Advance(10);
      store.SetFrameTime(clock.LocalTime());
      if (!store.StoreFrame(MakeFrame(buf, seq, 200), 1)) ::_exit(3);
    }
    ::_exit(0);  // dies without closing the box
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Entry 6's frame record was not written (a power cut), and behind the
  // gap lie entries that chain on among themselves.
  std::vector<IdxEntry> e = Entries(kCrashBox);
  std::vector<uint8_t> zeros(kFrameHeaderSize, 0);
  WriteFileBytes(Map(NamesOfBox(kCrashBox).data), zeros, e[6].offset);
  IdxEntry stray = e[9];
  stray.offset = e[9].offset + e[9].recordLength;
  std::vector<uint8_t> bytes(sizeof stray);
  std::memcpy(bytes.data(), &stray, sizeof stray);
  WriteFileBytes(Map(NamesOfBox(kCrashBox).index), bytes, 128 + 32 * 40);
  WriteFileBytes(Map(NamesOfBox(kCrashBox).mirror), bytes, 128 + 32 * 41);

  clock.Advance(1000);
  ASSERT_TRUE(Init().ok());
  EXPECT_EQ(store.lastIndex(), 5u);
  store.StopStore();
  const std::vector<IdxEntry> idx = Entries(kCrashBox);
  std::vector<uint8_t> dim = ReadFileBytes(Map(NamesOfBox(kCrashBox).mirror));
  for (uint32_t n = 6; n < 64; ++n) EXPECT_EQ(idx[n].recordLength, 0u) << "index entry " << n;
  EXPECT_TRUE(std::all_of(dim.begin() + 128 + 32 * 6, dim.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(IndexHead(kCrashBox).recordCount, 6u);
}

TEST_F(CrashTest, ShortIndexIsMadeWholeFromItsMirror) {
  Prepare({1, 0}, BoxGeometry{4 << 20, 128 + 32 * 1024});
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!Init().ok()) ::_exit(2);
    std::vector<uint8_t> buf;
    for (uint32_t seq = 0; seq < 200; ++seq) {
      clock.Advance(10);
      store.SetFrameTime(clock.LocalTime());
      if (!store.StoreFrame(MakeFrame(buf, seq, 100), 1)) ::_exit(3);
    }
    ::_exit(0);  // dies without closing the box
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The index file lost its tail after entry 150; the mirror, written in
  // runs of 64, holds the first 192 entries.
  std::filesystem::resize_file(Map(NamesOfBox(kCrashBox).index), 128 + 32 * 150);

  clock.Advance(1000);
  ASSERT_TRUE(Init().ok());
  EXPECT_TRUE(host.Logged("were restored from"));
  EXPECT_EQ(store.lastIndex() + 1, 192u);
  EXPECT_TRUE(host.Logged("192 frames recorded after the last close"));
}

// Says each line into a file, and kills its process at the `kill_at`-th
// line, before that line reaches the file (and so before what it says is
// done): as a recorder killed anywhere between two lines of its start check.
class KilledHost final : public StoreHost {
 public:
  KilledHost(const std::filesystem::path& file, int kill_at) : out_(file, std::ios::app), killAt_(kill_at) {}
  void LogEvent(std::string_view text) override {
    if (++said_ == killAt_) ::kill(::getpid(), SIGKILL);
    out_ << text << "\n" << std::flush;
  }

 private:
  std::ofstream out_;
  int killAt_;
  int said_ = 0;
};

std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A recorder killed inside its start check, after any mend and before the
// next line: every mend is in the event log once the next start has run
// (each is said before it is done), and that start finishes every mend the
// killed one left.
TEST_F(CrashTest, KilledInsideTheStartCheckLeavesNoMendUnsaid) {
  namespace fs = std::filesystem;
  Prepare({3, 2});
  ASSERT_TRUE(Init().ok());
  std::vector<uint8_t> buf;
  for (uint32_t box = 0; box < 4; ++box) {
    if (box > 0) {
      ASSERT_TRUE(store.NextBox().ok());
    }
    for (uint32_t i = 0; i < 3; ++i) {
      clock.Advance(1000);
      store.SetFrameTime(clock.LocalTime());
      ASSERT_TRUE(store.StoreFrame(MakeFrame(buf, box * 10 + i, 200), 1));
    }
  }
  store.StopStore();
  const fs::path pristine = root.path() / "pristine", log = root.path() / "said.txt";
  const auto copy = [](const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
  };
  copy(root.path() / "drives", pristine);
  const std::vector<BoxListEntry> list = Setup().boxList;
  // The ring's files as a power cut and a bad disk left them: the list names
  // box 2 where box 3 was being recorded, box 0's index is zero-filled, box
  // 1's data file cut short, box 2's data head zeroed, box 4's mirror gone
  // and its data file longer than a box's, and box 3's heads count one of its
  // three frames.
  const auto damage = [&] {
    copy(pristine, root.path() / "drives");
    std::vector<BoxListEntry> l = list;
    l[3] = l[2];
    ASSERT_TRUE(WriteBoxList(paths, l).ok());
    WriteFileBytes(Map(NamesOfBox(list[0]).index), std::vector<uint8_t>(geometry.indexSize, 0));
    fs::resize_file(Map(NamesOfBox(list[1]).data), 500);
    WriteFileBytes(Map(NamesOfBox(list[2]).data), std::vector<uint8_t>(kBoxHeaderSize, 0));
    fs::remove(Map(NamesOfBox(list[4]).mirror));
    fs::resize_file(Map(NamesOfBox(list[4]).data), geometry.dataSize + 100);
    const IdxEntry first = Entries(list[3])[0];
    for (const std::string& name : {NamesOfBox(list[3]).index, NamesOfBox(list[3]).mirror}) {
      std::vector<uint8_t> head = ReadFileBytes(Map(name));
      head.resize(kBoxHeaderSize);
      BoxFileHeader h;
      std::memcpy(&h, head.data(), sizeof h);
      h.recordCount = 1;
      h.lastIndex = 0;
      h.lastEntry = first;
      std::memcpy(head.data(), &h, sizeof h);
      WriteFileBytes(Map(name), head);
    }
  };
  // What an uninterrupted start says and leaves.
  ASSERT_NO_FATAL_FAILURE(damage());
  host.events.clear();
  ASSERT_TRUE(Init().ok());
  store.StopStore();
  const std::vector<std::string> said = host.events;
  ASSERT_GE(said.size(), 8u);
  std::map<std::string, std::vector<uint8_t>> mended;
  for (const auto& f : fs::recursive_directory_iterator(root.path() / "drives"))
    if (f.is_regular_file()) mended[f.path().string()] = ReadFileBytes(f.path());

  for (int kill_at = 1; kill_at <= static_cast<int>(said.size()); ++kill_at) {
    SCOPED_TRACE("killed at line " + std::to_string(kill_at));
    ASSERT_NO_FATAL_FAILURE(damage());
    fs::remove(log);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KilledHost killed(log, kill_at);
      CImageBoxStore starting(paths, ring, clock, killed);
      starting.InitStore(Setup());
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the start was not killed: " << status;
    host.events.clear();
    ASSERT_TRUE(Init().ok());
    store.StopStore();
    std::vector<std::string> all = Lines(log);
    all.insert(all.end(), host.events.begin(), host.events.end());
    for (const std::string& line : said)
      EXPECT_NE(std::find(all.begin(), all.end(), line), all.end()) << "never said: " << line;
    for (const auto& [file, bytes] : mended) EXPECT_TRUE(ReadFileBytes(file) == bytes) << "not mended: " << file;
  }
}

}  // namespace
}  // namespace dvr::testing
