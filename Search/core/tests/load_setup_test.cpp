// The settings and store files the search program reads at start, each of
// its failures with the message the user sees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "profile/profile_file.h"
#include "search_fixture.h"

namespace dvr::search {
namespace {

namespace fs = std::filesystem;
using testing::StoredBox;
using testing::Entry;
using testing::SearchRoot;

// Each test builds settings and a store under a SearchRoot, then lets a CSearchSetup created
// afterwards load them. The first test walks a table: every case damages a complete tree in one
// way and compares both the return value of LoadSetup and the exact list of messages. The second
// checks the values a successful load leaves in the object, then reduces the same tree to zero
// boxes and loads it again. The order is fixed: write the tree, change it, construct the setup,
// load. The constants hold text and caption exactly as expected, down to the trailing space in
// kNoBoxes.
const SetupMessage kNoSetup{"Setup Information Not Found.", "Setup Error"};
const SetupMessage kNoCommon{"Read Apply Registry Error", "Setup Error"};
const SetupMessage kNoBoxes{"ImageBox Info Not Found : Create ImageBox and Run Main Program. ", "Setup Error"};
const SetupMessage kBoxListError{"Image Box Error", "Image Box Error"};
const SetupMessage kIndexError{"Index File Error", "Error"};

// Works in both directions: a smaller size cuts the tail off, a larger one extends the file with
// bytes that read as zero.
void Resize(const fs::path& p, uintmax_t size) { fs::resize_file(p, size); }

// The regular file has to go first, since mkfifo fails on an existing path. Opening a FIFO for
// reading normally blocks until a writer appears, so a loader that simply opened it would hang the
// test.
void MakeFifo(const fs::path& p) {
  fs::remove(p);
  ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
}

// /dev/zero never reports an end of file, so a loader that read until the end would not return.
// The old file is removed because create_symlink refuses an existing path.
void LinkToDevZero(const fs::path& p) {
  fs::remove(p);
  fs::create_symlink("/dev/zero", p);
}

// One row of the table: change runs on a tree that would otherwise load, so the messages result
// from that change alone.
struct Case {
  const char* name;
  std::function<void(SearchRoot&)> change;
  std::vector<SetupMessage> messages;  // empty: loads
};

TEST(LoadSetup, EachFailureShowsItsMessage) {
  // The lambdas that capture by reference use this path when they run, so it must outlive the loop
  // below.
  const fs::path c = "drives/C";
  const std::vector<Case> cases = {
      {"all present", [](SearchRoot&) {}, {}},
      {"AutoExcute missing, every record present", [](SearchRoot& r) {
         ProfileFile(r.where().SettingsFile()).DeleteKey(kSetupSection, kAutoExcuteKey);
       }, {kNoSetup}},
      {"CommonInfo missing", [](SearchRoot& r) {
         ProfileFile(r.where().SettingsFile()).DeleteKey(kSetupSection, kCommonInfoKey);
       }, {kNoCommon}},
      {"ImageboxInfo missing", [](SearchRoot& r) {
         ProfileFile(r.where().SettingsFile()).DeleteKey(kSetupSection, kImageboxInfoKey);
       }, {kNoBoxes}},
      {"box list missing", [&](SearchRoot& r) { fs::remove(r.root() / c / "Imagebox.inx"); }, {kNoBoxes}},
      {"box list longer than a list holds", [&](SearchRoot& r) {
         // Four bytes too many give two messages, and their order counts because the vectors are
         // compared element by element.
         Resize(r.root() / c / "Imagebox.inx", kBoxListFileSize + 4);
       }, {kBoxListError, kNoBoxes}},
      {"box list at its full length", [&](SearchRoot& r) {
         Resize(r.root() / c / "Imagebox.inx", kBoxListFileSize);
       }, {}},
      {"summary missing", [&](SearchRoot& r) { fs::remove(r.root() / c / "total.inx"); }, {kIndexError}},
      {"summary one byte over N x 160", [&](SearchRoot& r) { Resize(r.root() / c / "total.inx", 3 * 160 + 1); }, {}},
      {"summary one record short", [&](SearchRoot& r) { Resize(r.root() / c / "total.inx", 2 * 160); }, {kIndexError}},
      // What is no regular file is not waited on nor read: it gets the
      // message an unreadable file gets.
      {"settings file a FIFO", [](SearchRoot& r) { MakeFifo(r.where().SettingsFile()); }, {kNoSetup}},
      {"settings file a link to /dev/zero", [](SearchRoot& r) { LinkToDevZero(r.where().SettingsFile()); }, {kNoSetup}},
      {"box list a FIFO", [&](SearchRoot& r) { MakeFifo(r.root() / c / "Imagebox.inx"); }, {kNoBoxes}},
      {"summary a link to /dev/zero", [&](SearchRoot& r) { LinkToDevZero(r.root() / c / "total.inx"); }, {kIndexError}},
      {"more boxes than a box list names", [&](SearchRoot& r) {
         r.WriteSettings(0, kBoxListCapacity + 1);
         // The summary is grown to a full 160 bytes for every box in the settings, so the refusal
         // cannot come from a short file.
         Resize(r.root() / c / "total.inx", uintmax_t{kBoxListCapacity + 1} * 160);  // sparse
       }, {kIndexError}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh root for each case keeps one case's damage out of the next.
    SearchRoot root;
    // Three boxes make N = 3 for the summary cases: 481 bytes still load, while 320 bytes hold
    // only two records and fail.
    root.WriteSettings(0, 3);
    root.WriteStore({{'D', 1, {Entry(2024, 5, 14, 10, 0, 0, 0, 0)}},
                     {'D', 2, {Entry(2024, 5, 14, 11, 0, 0, 0, 0)}},
                     {'E', 3, {Entry(2024, 5, 15, 9, 0, 0, 0, 1)}}});
    k.change(root);
    CSearchSetup setup(root.where(), root.paths());
    std::vector<SetupMessage> messages;
    // An empty message list stands for success, so a load that fails silently or succeeds with a
    // message is caught.
    EXPECT_EQ(setup.LoadSetup(&messages), k.messages.empty());
    EXPECT_EQ(messages, k.messages);
  }
}

TEST(LoadSetup, ReadsTheStoreAndTheAudioSource) {
  SearchRoot root;
  root.WriteSettings(2, 2);
  // Box 9 has no entries; its record reads back with magic 0, yet it still counts as a box and
  // keeps its place in the selection.
  root.WriteStore({{'D', 7, {Entry(2024, 5, 14, 10, 0, 0, 0, 0)}}, {'E', 9, {}, 0, true}});
  {
    ProfileFile f(root.where().SettingsFile());
    EtcInfo etc{};
    etc.audioMode = 4;  // plays through the sound card
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kEtcInfoKey, &etc, sizeof etc).ok());
  }
  CSearchSetup setup(root.where(), root.paths());
  // A null message list is accepted when the caller needs only the result.
  ASSERT_TRUE(setup.LoadSetup(nullptr));
  EXPECT_EQ(setup.autoExcute, 2);
  EXPECT_EQ(setup.common.audioSource, 1);
  EXPECT_EQ(setup.boxCount(), 2u);
  EXPECT_EQ(setup.boxEntry(0), MakeBoxListEntry('D', 7));
  EXPECT_EQ(setup.boxEntry(1), MakeBoxListEntry('E', 9));
  EXPECT_EQ(setup.boxEntry(kBoxListCapacity - 1), 0u);  // the list keeps its full capacity
  EXPECT_EQ(setup.record(0).head.recordCount, 1u);
  EXPECT_EQ(setup.record(1).head.magic, 0u);
  EXPECT_EQ(setup.selection().size(), 2u);

  // EtcInfo missing: the audio source stays as stored. An empty box list
  // with no boxes loads.
  ProfileFile(root.where().SettingsFile()).DeleteKey(kSetupSection, kEtcInfoKey);
  root.WriteSettings(0, 0);
  // Deleted again after WriteSettings, so the key is absent whatever that call writes.
  ProfileFile(root.where().SettingsFile()).DeleteKey(kSetupSection, kEtcInfoKey);
  // Emptied, not removed: a missing box list or summary fails in the table above, while zero bytes
  // agree with zero boxes.
  fs::resize_file(root.Drive('C') / "Imagebox.inx", 0);
  fs::resize_file(root.Drive('C') / "total.inx", 0);
  CSearchSetup empty(root.where(), root.paths());
  ASSERT_TRUE(empty.LoadSetup(nullptr));
  EXPECT_EQ(empty.common.audioSource, 0);
  EXPECT_EQ(empty.boxCount(), 0u);

  // Only AutoExcute is written, as "0".
  ASSERT_TRUE(empty.WriteAutoExcuteZero().ok());
  EXPECT_EQ(root.AutoExcute(), "0");
}

}  // namespace
}  // namespace dvr::search
