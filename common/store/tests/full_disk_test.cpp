// Drives that fill while the store records: the settings drive C: (ring
// state, box summary), one box drive, both of two box drives. A recorder
// that fills them and then dies loses no frame it stored, and the next start
// goes on after the newest recordings.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

#include "store/box_list.h"
#include "store_fixture.h"
#include "testing/small_fs.h"

namespace dvr::testing {
namespace {

namespace fs = std::filesystem;

struct FillCase {
  const char* what;
  std::vector<char> boxDrives;  // six boxes in all, shared by these drives
  std::vector<char> filled;     // drives filled while recording
};

class FullDiskTest : public StoreTest, public ::testing::WithParamInterface<FillCase> {
 protected:
  // Mounts a small file system on every drive the case uses.
  bool MountDrives() {
    mounts_.push_back(std::make_unique<SmallFileSystem>(root.Drive('C'), 8u << 20));  // the box list is 4 MB
    for (char d : GetParam().boxDrives) mounts_.push_back(std::make_unique<SmallFileSystem>(root.Drive(d), 1u << 20));
    for (auto& m : mounts_)
      if (!m->ok()) {
        why_ = m->why();
        return false;
      }
    return true;
  }
  SmallFileSystem& Mount(char d) {
    for (auto& m : mounts_)
      if (m->dir() == root.Drive(d)) return *m;
    ADD_FAILURE() << "no mount for " << d;
    return *mounts_.front();
  }
  void PrepareBoxes() {
    ring.MoveTo(root.Drive('C') / "ringstate.bin");
    std::vector<DriveDesc> drives = {{'C', DriveType::Fixed, 100ull << 30, 50ull << 30}};
    for (char d : GetParam().boxDrives) drives.push_back({d, DriveType::Fixed, 100ull << 30, 50ull << 30});
    CFileMaker maker(paths, ring, geometry);
    ASSERT_TRUE(maker.Load(ring.Load(), drives).ok());
    std::vector<uint32_t> add(maker.rows().size(), 0);
    for (size_t r = 0; r < maker.rows().size(); ++r)
      if (maker.rows()[r].letter != 'C') add[r] = static_cast<uint32_t>(6 / GetParam().boxDrives.size());
    ASSERT_TRUE(maker.MakeBoxes(add).ok());
  }
  bool Store(uint32_t seq) {
    clock.Advance(40);
    store.SetFrameTime(clock.LocalTime());
    std::vector<uint8_t> buf;
    return store.StoreFrame(MakeFrame(buf, seq, 1500), 1);  // nine frames a box
  }
  // Every frame the closed boxes hold, by its number, in ring order.
  std::vector<uint32_t> FramesInBoxes() {
    std::vector<BoxListEntry> list;
    EXPECT_TRUE(ReadBoxList(paths, &list).ok());
    const ImageboxInfo info = ring.Load();
    std::vector<uint32_t> seqs;
    for (uint32_t i = 0; i < info.boxCount; ++i) {
      const BoxListEntry box = list[(info.oldestBox + i) % info.boxCount];
      const std::vector<uint8_t> data = ReadFileBytes(Map(NamesOfBox(box).data));
      const std::vector<IdxEntry> entries = Entries(box);
      for (uint32_t n = 0; n < IndexHead(box).recordCount; ++n) {
        uint32_t seq = 0;
        std::memcpy(&seq, data.data() + entries[n].offset + kFrameHeaderSize, 4);
        seqs.push_back(seq);
      }
    }
    return seqs;
  }

  std::vector<std::unique_ptr<SmallFileSystem>> mounts_;
  std::string why_;
};

TEST_P(FullDiskTest, RecorderKeepsEveryFrameAndARestartGoesOnAfterTheNewest) {
  if (!MountDrives()) GTEST_SKIP() << "small file systems not available: " << why_;
  PrepareBoxes();
  const fs::path child_log = root.path() / "child_events.txt";
  // The recorder: five frames, then the drives fill, thirty more (three box
  // changes), and it dies without closing anything.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int bad = 0;
    if (!Init().ok()) bad = 2;
    for (uint32_t seq = 0; seq < 5 && !bad; ++seq) bad = Store(seq) ? 0 : 3;
    for (char d : GetParam().filled) Mount(d).Fill();
    for (uint32_t seq = 5; seq < 35 && !bad; ++seq) bad = Store(seq) ? 0 : 4;
    std::ofstream out(child_log);
    for (const auto& e : host.events) out << e << "\n";
    out << "current " << store.current() << "\n";
    out.close();
    ::_exit(bad);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the recorder stopped storing frames";
  std::ifstream in(child_log);
  std::vector<std::string> events;
  for (std::string line; std::getline(in, line);) events.push_back(line);
  ASSERT_FALSE(events.empty());
  const uint32_t child_current = static_cast<uint32_t>(std::stoul(events.back().substr(8)));
  // Each failure is logged once, not once a frame.
  const auto count = [&](const char* text) {
    return std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.find(text) != e.npos; });
  };
  const bool c_full = std::count(GetParam().filled.begin(), GetParam().filled.end(), 'C') > 0;
  EXPECT_EQ(count("Ring state not saved"), c_full ? 3 : 0);
  EXPECT_EQ(count("skipped"), 0);
  EXPECT_EQ(count("Recording stopped"), 0);

  // The next start, with the drives still full.
  host.events.clear();
  clock.Advance(10'000);
  ASSERT_TRUE(Init().ok());
  EXPECT_EQ(store.current(), child_current) << "the start did not go on in the newest box";
  EXPECT_TRUE(host.Logged("were kept"));
  EXPECT_EQ(host.Logged("newer recordings follow"), c_full);
  for (uint32_t seq = 35; seq < 40; ++seq) ASSERT_TRUE(Store(seq));
  for (auto& m : mounts_) m->Free();
  // Space is back: the next box change saves the ring state again.
  for (uint32_t seq = 40; seq < 50; ++seq) ASSERT_TRUE(Store(seq));
  store.StopStore();
  EXPECT_FALSE(store.ringStatePending());
  EXPECT_EQ(host.Logged("Ring state saved again"), c_full);
  EXPECT_EQ(ring.Load().currentBox, store.current());

  std::vector<uint32_t> want(50);
  for (uint32_t i = 0; i < 50; ++i) want[i] = i;
  EXPECT_EQ(FramesInBoxes(), want);
}

INSTANTIATE_TEST_SUITE_P(Drives, FullDiskTest,
                         ::testing::Values(FillCase{"SettingsDrive", {'D'}, {'C'}},
                                           FillCase{"BoxDrive", {'D'}, {'D'}},
                                           FillCase{"BothBoxDrives", {'D', 'E'}, {'D', 'E'}},
                                           FillCase{"Everything", {'D', 'E'}, {'C', 'D', 'E'}}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace dvr::testing
