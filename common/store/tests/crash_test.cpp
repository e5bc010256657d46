// Crash recovery: a recorder killed while writing loses nothing it wrote, and
// a reused box never offers its previous life's entries as new ones.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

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

}  // namespace
}  // namespace dvr::testing
